/*
 * Writes the register programs that make the JPEG engine take in a bitstream, decode it into an
 * output surface and signal a fence. WriteJpegProgram chooses the command buffer and one of three
 * program classes by dialect, and Run chooses the method by the role of the buffer. Each call
 * covers one buffer, and nothing is remembered between calls except in the engine's registers. The
 * ring dialects therefore need the same bitstream size for the bitstream and the output, because
 * Output waits until the read position reaches the end that Bitstream has set.
 */
#include "gpu/planes/jpeg_programs.h"

#include <algorithm>

#include "core/cmd/cmd_buf.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "gpu/packets/packet_format.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFF;

// Values of the control register.
constexpr uint32_t kReset = 1;
constexpr uint32_t kRun = 6;
constexpr uint32_t kStop = 4;

constexpr uint32_t kLargestRing = 0xFFFFFFF0;
// Leaves only bit 0 clear.
constexpr uint32_t kAllInterruptsButFirst = 0xFFFFFFFE;
constexpr uint32_t kUsualWaitTiming = 0x01400200;
constexpr uint32_t kOutputWaitTiming = 0x00400800;

// The engine counts pitches in units of 16 bytes and the bitstream in dwords.
uint32_t LumaPitch(const JpegJob& job) { return job.lumaPitch >> 4; }
// The chroma pitch is doubled before the division, so a chroma pitch of 960 and a luma pitch of
// 1920 both give 120.
uint32_t ChromaPitch(const JpegJob& job) { return job.chromaPitch * 2 >> 4; }
// Rounds down: sizes of 1000 and 1002 bytes both give 250.
uint32_t BitstreamEnd(const JpegJob& job) { return job.bitstreamSize >> 2; }

// Rearranges a message's tile configuration for the tiling registers, above the dialect's own low byte.
uint32_t PackTileConfig(uint32_t config) {
  return Field(config, 8, 2) | Field(config >> 3, 10, 2) | Field(config >> 6, 12, 2) | Field(config >> 9, 14, 2) |
         Field(config >> 20, 16, 2) | Field(config >> 12, 18, 8);
}

// 3 for the standard swizzle modes that the engine can write, 2 for the display ones, 0 for linear and all others.
uint32_t GetSwizzleClass(uint32_t swizzleMode) {
  if (IsAnyOf(swizzleMode, 1u, 5u, 9u, 21u, 25u)) return 3;
  return IsAnyOf(swizzleMode, 2u, 6u, 10u, 22u, 26u) ? 2 : 0;
}

// Up to Corvash the registers keep their distance from a base.
namespace reg {
constexpr uint32_t kControl = 0x200;
constexpr uint32_t kRingStart = 0x201;
constexpr uint32_t kRingEnd = 0x202;
constexpr uint32_t kRingPosition = 0x203;
constexpr uint32_t kRingSize = 0x204;
constexpr uint32_t kOutputOptions = 0x21A;
constexpr uint32_t kChromaTiling = 0x21C;
constexpr uint32_t kLumaTiling = 0x21E;
constexpr uint32_t kPicturesTaken = 0x220;
constexpr uint32_t kPicturesDone = 0x221;
constexpr uint32_t kLumaPitch = 0x222;
constexpr uint32_t kInterruptMask = 0x229;
constexpr uint32_t kErrors = 0x22A;
constexpr uint32_t kChromaPitch = 0x22B;
constexpr uint32_t kOffsetPlane = 0x23E;
constexpr uint32_t kOffset = 0x23F;
constexpr uint32_t kOutputHigh = 0x438;
constexpr uint32_t kOutputLow = 0x439;
constexpr uint32_t kBitstreamHigh = 0x45A;
constexpr uint32_t kBitstreamLow = 0x45B;
constexpr uint32_t kIndex = 0x528;
constexpr uint32_t kData = 0x529;
constexpr uint32_t kMemoryStatus = 0x567;
constexpr uint32_t kResetStatus = 0x5A0;
}  // namespace reg

// Behind the index and data pair.
namespace indexed {
constexpr uint32_t kMemoryControl = 5;
constexpr uint32_t kWaitTiming = 450;
constexpr uint32_t kWaitReference = 451;
constexpr uint32_t kFenceLow = 452;
constexpr uint32_t kFenceHigh = 453;
}  // namespace indexed

namespace lussen_reg {
// These are whole register numbers, for which LussenProgram passes a base of 0.
constexpr uint32_t kControl = 0x4000;
constexpr uint32_t kRingStart = 0x4001;
constexpr uint32_t kRingEnd = 0x4002;
constexpr uint32_t kRingPosition = 0x4003;
constexpr uint32_t kRingSize = 0x4004;
constexpr uint32_t kInterruptMask = 0x400A;
constexpr uint32_t kErrors = 0x400B;
constexpr uint32_t kOutputOptions = 0x400F;
constexpr uint32_t kOutputControl = 0x401C;
constexpr uint32_t kPicturesDone = 0x401D;
constexpr uint32_t kPicturesTaken = 0x401E;
constexpr uint32_t kLumaPitch = 0x401F;
constexpr uint32_t kChromaPitch = 0x4020;
constexpr uint32_t kLumaSwizzle = 0x4024;
constexpr uint32_t kChromaSwizzle = 0x4025;
constexpr uint32_t kSwizzleClasses = 0x4027;
constexpr uint32_t kOffsetPlane = 0x402C;
constexpr uint32_t kOffset = 0x402D;
constexpr uint32_t kReset = 0x402F;
constexpr uint32_t kWaitTiming = 0x408E;
constexpr uint32_t kWaitReference = 0x408F;
constexpr uint32_t kMemoryStatus = 0x40DF;
constexpr uint32_t kBitstreamLow = 0x40E0;
constexpr uint32_t kBitstreamHigh = 0x40E1;
constexpr uint32_t kOutputLow = 0x40E2;
constexpr uint32_t kOutputHigh = 0x40E3;
constexpr uint32_t kFenceLow = 0x40EE;
constexpr uint32_t kFenceHigh = 0x40EF;
}  // namespace lussen_reg

// Ruskel drives the engine with the command processor's own packets.
class RuskelProgram {
 public:
  RuskelProgram(CmdBuf& cmdBuf, bool hasChromaRegisters) : m_cmdBuf(cmdBuf), m_hasChromaRegisters(hasChromaRegisters) {}

  void Bitstream(GpuLocation buffer, const JpegJob& job) {
    constexpr uint32_t kRingSize = 0x00400000;
    // The reset is requested and released by two writes in a row, without the waits that the ring
    // programs put between them.
    Set(reg::kControl, kReset);
    Set(reg::kControl, 0);
    SetAddress(reg::kBitstreamHigh, reg::kBitstreamLow, buffer);
    Set(reg::kRingStart, 0);
    Set(reg::kRingSize, kRingSize);
    Set(reg::kRingEnd, BitstreamEnd(job));
  }

  void Output(GpuLocation buffer, const JpegJob& job) {
    // The tiling mode goes to bits 0 and 1 and the array mode to bits 4 to 7, all within the byte
    // that PackTileConfig leaves free.
    const uint32_t modes = Field(job.tilingMode, 0, 2) | Field(job.arrayMode, 4, 4);
    Set(reg::kLumaPitch, LumaPitch(job));
    // Only the RuskelLate dialect sets the chroma registers. For Ruskel the luma values are all
    // that is written.
    if (m_hasChromaRegisters) Set(reg::kChromaPitch, ChromaPitch(job));
    Set(reg::kLumaTiling, PackTileConfig(job.lumaTileConfig) | modes);
    if (m_hasChromaRegisters) Set(reg::kChromaTiling, PackTileConfig(job.chromaTileConfig) | modes);
    SetAddress(reg::kOutputHigh, reg::kOutputLow, buffer);
    // Both planes share one offset register, and this register selects the plane that the next
    // offset is for. Each selection must come directly before its offset.
    Set(reg::kOffsetPlane, 0);
    Set(reg::kOffset, job.lumaOffset);
    Set(reg::kOffsetPlane, 1);
    Set(reg::kOffset, job.chromaOffset);
    Set(reg::kPicturesTaken, 0);
    Set(reg::kInterruptMask, kAllInterruptsButFirst);
    Set(reg::kControl, kRun);
    // The command processor holds here until the engine reports the picture, so the stop that
    // follows cannot cut the decoding short.
    m_cmdBuf.WriteWaitRegEqual(kBase + reg::kPicturesDone, 1, kAllBits);
    Set(reg::kControl, kStop);
  }

  // Has the command processor write 1 to the buffer by a conditional write that polls the error
  // register. The address halves are at dwords 6 and 7 of its 9 dwords.
  void Fence(GpuLocation buffer) {
    constexpr uint32_t kFenceDwords = 9;
    if (!m_cmdBuf.HasRoom(kFenceDwords)) return;
    m_cmdBuf.AddSurfaceWideHandle(RelocateVideoBuffer(buffer, 6, 7));
    m_cmdBuf.WriteCondWriteReg({.poll = kBase + reg::kErrors, .writeAddress = buffer.address, .data = 1});
  }

 private:
  static constexpr uint32_t kBase = 0x3800;

  void Set(uint32_t reg, uint32_t value) { m_cmdBuf.WriteRegData(kBase + reg, value); }

  // The two copies take 6 dwords each, with the value at dword 4. The high half is thus at 4 and
  // the low half at 6 + 4 = 10, and changing the order of the writes means changing the relocation
  // indices too.
  void SetAddress(uint32_t highRegister, uint32_t lowRegister, GpuLocation buffer) {
    constexpr uint32_t kAddressDwords = 12;
    if (!m_cmdBuf.HasRoom(kAddressDwords)) return;
    m_cmdBuf.AddSurfaceWideHandle(RelocateVideoBuffer(buffer, 10, 4));
    m_cmdBuf.WriteRegCopyImmediate(kBase + highRegister, High32(buffer.address));
    m_cmdBuf.WriteRegCopyImmediate(kBase + lowRegister, Low32(buffer.address));
  }

  CmdBuf& m_cmdBuf;
  bool m_hasChromaRegisters;
};

// From Ostvald on the engine has a ring of its own, whose packets are a register and a value.
class RingProgram {
 protected:
  // A wait ends when the register, masked by the value, meets the condition against the wait reference.
  enum Type : uint32_t { kWrite = 0, kRead = 1, kWait = 3, kSignal = 4 };
  enum Condition : uint32_t { kDefault = 0, kEqual = 3, kOnError = 6 };

  RingProgram(CmdBuf& cmdBuf, uint32_t base) : m_cmdBuf(cmdBuf), m_base(base) {}

  void Packet(Type type, Condition condition, uint32_t reg, uint32_t value) {
    m_cmdBuf.WriteJpegRegPacket(m_base + reg, condition, type, value);
  }
  void Set(uint32_t reg, uint32_t value) { Packet(kWrite, kDefault, reg, value); }

  // Announces an address that the next packets carry; false when there is no room for them.
  bool Relocate(GpuLocation buffer, uint32_t lowIndex, uint32_t highIndex) {
    // A packet is two dwords, the register and then its value, so values are at odd indices.
    // Indices 3 and 1 need 4 dwords, which is two packets.
    if (!m_cmdBuf.HasRoom(std::max(lowIndex, highIndex) + 1)) return false;
    m_cmdBuf.AddSurfaceWideHandle(RelocateVideoBuffer(buffer, lowIndex, highIndex));
    return true;
  }

  void SetAddress(uint32_t highRegister, uint32_t lowRegister, GpuLocation buffer) {
    // The high half is written first, which puts its value at dword 1 and that of the low half at
    // dword 3.
    if (!Relocate(buffer, 3, 1)) return;
    Set(highRegister, High32(buffer.address));
    Set(lowRegister, Low32(buffer.address));
  }

  void SetOffsets(uint32_t planeRegister, uint32_t offsetRegister, const JpegJob& job) {
    Set(planeRegister, 0);
    Set(offsetRegister, job.lumaOffset);
    Set(planeRegister, 1);
    Set(offsetRegister, job.chromaOffset);
  }

 private:
  CmdBuf& m_cmdBuf;
  uint32_t m_base;
};

class OstvaldProgram : RingProgram {
 public:
  OstvaldProgram(CmdBuf& cmdBuf, JpegDialect dialect, int32_t instance)
      : RingProgram(cmdBuf, GetKestoRegisterBase(instance)), m_dialect(dialect) {}

  void Bitstream(GpuLocation buffer, const JpegJob& job) {
    Set(reg::kControl, kReset);
    // Must come before FinishReset, whose two waits run with this timing.
    SetIndexed(indexed::kWaitTiming, kUsualWaitTiming);
    FinishReset();
    SetAddress(reg::kBitstreamHigh, reg::kBitstreamLow, buffer);
    Set(reg::kRingStart, 0);
    Set(reg::kRingSize, kLargestRing);
    Set(reg::kRingEnd, BitstreamEnd(job));
  }

  void Output(GpuLocation buffer, const JpegJob& job) {
    Set(reg::kLumaPitch, LumaPitch(job));
    Set(reg::kChromaPitch, ChromaPitch(job));
    Set(reg::kLumaTiling, PackTileConfig(job.lumaTileConfig) | PackModes(job));
    Set(reg::kChromaTiling, PackTileConfig(job.chromaTileConfig) | PackModes(job));
    SetAddress(reg::kOutputHigh, reg::kOutputLow, buffer);
    SetOffsets(reg::kOffsetPlane, reg::kOffset, job);
    Set(reg::kOutputOptions, 0);
    Set(reg::kPicturesTaken, 0);
    Set(reg::kInterruptMask, kAllInterruptsButFirst);
    Set(reg::kControl, kRun);
    WaitForPicture(job);
    Set(reg::kControl, kStop);
    // Unlike the Lussen program, this one leaves the engine freshly reset after each picture.
    ResetAfterPicture();
  }

  void Fence(GpuLocation buffer) {
    // Each indexed write is two packets, first the index and then the data. The low half is
    // therefore the value of the second packet, at dword 3, and the high half that of the fourth,
    // at dword 7.
    if (!Relocate(buffer, 3, 7)) return;
    SetIndexed(indexed::kFenceLow, Low32(buffer.address));
    SetIndexed(indexed::kFenceHigh, High32(buffer.address));
    SetIndexed(indexed::kWaitReference, 0);
    Packet(kSignal, kOnError, reg::kErrors, kAllBits);
  }

 private:
  void SetIndexed(uint32_t index, uint32_t value) {
    Set(reg::kIndex, index);
    Set(reg::kData, value);
  }
  void Wait(uint32_t reg, uint32_t mask) { Packet(kWait, kDefault, reg, mask); }

  // Fills the low byte of a tiling register. Corvash puts the swizzle mode in bits 3 to 7 and its
  // class in bits 0 and 1, so that mode 9, of class 3, gives 72 + 3 = 0x4B. The other dialects put
  // the tiling mode in the low bits, and above it the array mode for DualKesto or the tile swizzle
  // mode for Ostvald.
  uint32_t PackModes(const JpegJob& job) const {
    if (m_dialect == JpegDialect::Corvash) return GetSwizzleClass(job.swizzleMode) | Field(job.swizzleMode, 3, 5);
    const uint32_t mode = m_dialect == JpegDialect::DualKesto ? job.arrayMode : job.tileSwizzleMode;
    return Field(job.tilingMode, 0, 2) | Field(mode, 3, 5);
  }

  // Expects that kReset has been written to the control register already. It waits for the status
  // bit to show the reset, releases the control register and then waits for the bit to clear. Both
  // waits look at the same bit, so the reference has to change between them.
  void FinishReset() {
    constexpr uint32_t kInReset = 0x200;
    SetIndexed(indexed::kWaitReference, kInReset);
    Wait(reg::kResetStatus, kInReset);
    Set(reg::kControl, 0);
    SetIndexed(indexed::kWaitReference, 0);
    Wait(reg::kResetStatus, kInReset);
  }

  // Waits in stages: first until the read position reaches the end of the bitstream, then for the
  // finished picture and, on Corvash only, for the memory status. A bitstream of 4000 bytes makes
  // the first reference 1000. The reference and the timing are single registers, so they must be
  // set before the wait they are meant for.
  void WaitForPicture(const JpegJob& job) {
    constexpr uint32_t kWritesDone = 0x8000;
    const bool waitsForWrites = m_dialect == JpegDialect::Corvash;
    SetIndexed(indexed::kWaitReference, BitstreamEnd(job));
    SetIndexed(indexed::kWaitTiming, kUsualWaitTiming);
    Wait(reg::kRingPosition, kAllBits);
    SetIndexed(indexed::kWaitReference, kAllBits);
    if (waitsForWrites) SetIndexed(indexed::kWaitTiming, kOutputWaitTiming);
    Wait(reg::kPicturesDone, 1);
    if (!waitsForWrites) return;
    SetIndexed(indexed::kWaitReference, kAllBits);
    // The middle wait had a timing of its own on this dialect, so the usual one is put back.
    SetIndexed(indexed::kWaitTiming, kUsualWaitTiming);
    Wait(reg::kMemoryStatus, kWritesDone);
  }

  // The engine is cut off from memory while it is reset.
  void ResetAfterPicture() {
    constexpr uint32_t kDisconnect = 0x00800001;
    SetIndexed(indexed::kMemoryControl, kDisconnect);
    // The index register still points at the memory control, so this reads back the register just
    // written.
    Packet(kRead, kDefault, reg::kData, 0);
    Set(reg::kControl, kReset);
    FinishReset();
    // Memory is connected again only after FinishReset has seen the reset end.
    SetIndexed(indexed::kMemoryControl, 0);
  }

  JpegDialect m_dialect;
};

class LussenProgram : RingProgram {
 public:
  LussenProgram(CmdBuf& cmdBuf, bool waitsForWrites) : RingProgram(cmdBuf, 0), m_waitsForWrites(waitsForWrites) {}

  void Bitstream(GpuLocation buffer, const JpegJob& job) {
    constexpr uint32_t kInReset = 0x10000;
    // One register serves both directions here: the request is written to bit 0, and the state is
    // read from bit 16. The first wait sees that bit set, the second sees it cleared.
    Set(lussen_reg::kReset, 1);
    Set(lussen_reg::kWaitTiming, kUsualWaitTiming);
    Set(lussen_reg::kWaitReference, kInReset);
    Wait(lussen_reg::kReset, kInReset);
    Set(lussen_reg::kReset, 0);
    Set(lussen_reg::kWaitReference, 0);
    Wait(lussen_reg::kReset, kInReset);
    SetAddress(lussen_reg::kBitstreamHigh, lussen_reg::kBitstreamLow, buffer);
    Set(lussen_reg::kRingStart, 0);
    Set(lussen_reg::kRingSize, kLargestRing);
    Set(lussen_reg::kRingEnd, BitstreamEnd(job));
  }

  void Output(GpuLocation buffer, const JpegJob& job) {
    constexpr uint32_t kOutputControl = 0x14C7;
    const uint32_t swizzleClass = GetSwizzleClass(job.swizzleMode);
    Set(lussen_reg::kLumaPitch, LumaPitch(job));
    Set(lussen_reg::kChromaPitch, ChromaPitch(job));
    // Luma and chroma always get the same class, side by side. Swizzle mode 9 has class 3, which
    // gives 3 + 12 = 15.
    Set(lussen_reg::kSwizzleClasses, Field(swizzleClass, 0, 2) | Field(swizzleClass, 2, 2));
    Set(lussen_reg::kLumaSwizzle, Field(job.swizzleMode, 0, 5));
    Set(lussen_reg::kChromaSwizzle, Field(job.swizzleMode, 0, 5));
    SetAddress(lussen_reg::kOutputHigh, lussen_reg::kOutputLow, buffer);
    SetOffsets(lussen_reg::kOffsetPlane, lussen_reg::kOffset, job);
    Set(lussen_reg::kOutputOptions, 0);
    Set(lussen_reg::kPicturesTaken, 0);
    Set(lussen_reg::kOutputControl, kOutputControl);
    Set(lussen_reg::kInterruptMask, kAllInterruptsButFirst);
    Set(lussen_reg::kControl, kRun);
    WaitForPicture(job);
    Set(lussen_reg::kControl, kStop);
  }

  void Fence(GpuLocation buffer) {
    // The fence registers are written directly and the low half first, so its value is at dword 1.
    // This is the reverse of the order in SetAddress.
    if (!Relocate(buffer, 1, 3)) return;
    Set(lussen_reg::kFenceLow, Low32(buffer.address));
    Set(lussen_reg::kFenceHigh, High32(buffer.address));
    // Output leaves the reference at all ones, so it has to be cleared before the signal packet
    // uses the error register.
    Set(lussen_reg::kWaitReference, 0);
    Packet(kSignal, kOnError, lussen_reg::kErrors, kAllBits);
  }

 private:
  // Uses kEqual where Ostvald's waits use kDefault. The wait for the memory status needs kDefault
  // here too, and so calls Packet itself.
  void Wait(uint32_t reg, uint32_t mask) { Packet(kWait, kEqual, reg, mask); }

  void WaitForPicture(const JpegJob& job) {
    constexpr uint32_t kWritesDone = 0x1000;
    Set(lussen_reg::kWaitReference, BitstreamEnd(job));
    Set(lussen_reg::kWaitTiming, kUsualWaitTiming);
    Wait(lussen_reg::kRingPosition, kAllBits);
    Set(lussen_reg::kWaitReference, kAllBits);
    // Only Lussen21 changes the timing for the picture and then goes on to wait for the memory
    // status. Lussen10 returns after the picture.
    if (m_waitsForWrites) Set(lussen_reg::kWaitTiming, kOutputWaitTiming);
    Wait(lussen_reg::kPicturesDone, 1);
    if (!m_waitsForWrites) return;
    Set(lussen_reg::kWaitReference, kAllBits);
    Set(lussen_reg::kWaitTiming, kUsualWaitTiming);
    Packet(kWait, kDefault, lussen_reg::kMemoryStatus, kWritesDone);
  }

  bool m_waitsForWrites;
};

// The program classes have no virtual methods in common, only the same three names, so the choice
// by role is a template.
template <typename Program>
void Run(Program program, JpegBufferRole role, GpuLocation buffer, const JpegJob& job) {
  if (role == JpegBufferRole::Bitstream) program.Bitstream(buffer, job);
  if (role == JpegBufferRole::Output) program.Output(buffer, job);
  if (role == JpegBufferRole::Fence) program.Fence(buffer);
}

}  // namespace

void WriteJpegProgram(Device& device, JpegDialect dialect, JpegBufferRole role, GpuLocation buffer,
                      const JpegJob& job) {
  using enum JpegDialect;
  if (dialect == None) return;
  // These three dialects are driven through the second JPEG engine's command buffer, all others
  // through the first.
  CmdBuf* cmdBuf = device.GetCmdBuf(IsAnyOf(dialect, Corvash, Lussen10, Lussen21) ? Engine::SecondJpeg : Engine::Jpeg);
  if (!ZYL_CHECK(cmdBuf)) return;

  if (IsAnyOf(dialect, Ruskel, RuskelLate)) {
    Run(RuskelProgram(*cmdBuf, dialect == RuskelLate), role, buffer, job);
  } else if (IsAnyOf(dialect, Lussen10, Lussen21)) {
    Run(LussenProgram(*cmdBuf, dialect == Lussen21), role, buffer, job);
  } else {
    const DecodeHWConfig* config = device.GetDecodeHWConfig();
    // Only DualKesto tells decoder instances apart. Without a decode configuration it falls back
    // to instance 0, which the other dialects of this branch use as well.
    const int32_t instance = dialect == DualKesto && config ? config->GetDecoderInstance() : 0;
    Run(OstvaldProgram(*cmdBuf, dialect, instance), role, buffer, job);
  }
}

}  // namespace zyl
