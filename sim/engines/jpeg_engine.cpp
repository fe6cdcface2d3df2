/*
 * Replays the register writes of a JPEG submission and decodes a picture when one of them starts
 * the engine. The chip decides which packet format is read and which register map applies, and
 * both packet readers feed the same Write. The start decodes at once from the registers as they
 * stand, so addresses, bitstream size and luma pitch must come before it, and the fence after it.
 * Registers last for one submission, while the decoder is kept for later ones.
 */
#include "sim/engines/jpeg_engine.h"

namespace zyl::sim {
namespace {

// The registers that decide where a picture comes from and goes to. The others only pace the hardware.
struct RegisterMap {
  uint32_t control, ringEnd, lumaPitch, chromaPitch, offsetPlane, offset;
  // The fence registers are where ring packets find the address to signal; command packets carry
  // that address themselves.
  uint32_t outputLow, outputHigh, bitstreamLow, bitstreamHigh, fenceLow, fenceHigh;
  uint32_t index = 0, data = 0;  // a window on further registers, which are kept here above kIndexed
};

// Lies far above the 18 bits of register number that a ring packet can hold, so its writes cannot
// hit a windowed register by number.
constexpr uint32_t kIndexed = 0x80000000;

// One layout serves several bases: with 0x3800 the control register is 0x3A00, with 0x9000 it is
// 0x9200. The fence does not move with the base, since it is reached through the window.
constexpr RegisterMap JpegRegistersAt(uint32_t base) {
  return {.control = base + 0x200,
          .ringEnd = base + 0x202,
          .lumaPitch = base + 0x222,
          .chromaPitch = base + 0x22B,
          .offsetPlane = base + 0x23E,
          .offset = base + 0x23F,
          .outputLow = base + 0x439,
          .outputHigh = base + 0x438,
          .bitstreamLow = base + 0x45B,
          .bitstreamHigh = base + 0x45A,
          .fenceLow = kIndexed + 452,
          .fenceHigh = kIndexed + 453,
          .index = base + 0x528,
          .data = base + 0x529};
}

constexpr RegisterMap kNewestRegisters = {.control = 0x4000,
                                          .ringEnd = 0x4002,
                                          .lumaPitch = 0x401F,
                                          .chromaPitch = 0x4020,
                                          .offsetPlane = 0x402C,
                                          .offset = 0x402D,
                                          .outputLow = 0x40E2,
                                          .outputHigh = 0x40E3,
                                          .bitstreamLow = 0x40E0,
                                          .bitstreamHigh = 0x40E1,
                                          .fenceLow = 0x40EE,
                                          .fenceHigh = 0x40EF};

bool TakesCommandPackets(const Chip& chip) { return chip.family < 141; }

// The order of the tests matters: the second engine has its own base whatever the family, once
// command packets are ruled out.
RegisterMap JpegRegistersOf(const Submission& submission) {
  const Chip& chip = submission.GetChip();
  if (TakesCommandPackets(chip)) return JpegRegistersAt(0x3800);
  if (submission.GetEngineType() == EngineType::SecondJpeg) return JpegRegistersAt(0x9000);
  return chip.family == 141 || chip.name == "CorvashA" ? JpegRegistersAt(0x7E00) : kNewestRegisters;
}

class JpegRun {
 public:
  JpegRun(const Submission& submission, JpegPictureDecoder* pDecoder)
      : m_submission(submission), m_map(JpegRegistersOf(submission)), m_pDecoder(pDecoder) {}

  // The older engines take the command processor's packets.
  void RunCommandPackets(std::span<const uint32_t> words) {
    enum Opcode : uint8_t { kNop = 0x10, kWrite = 0x37, kWait = 0x3C, kCopy = 0x40, kConditionalWrite = 0x45 };
    while (!words.empty()) {
      // The header's count is two less than the packet's length in dwords: 0xC0033700 has count 3,
      // so it is a write of 5 dwords, whose last, word 4, is the value.
      const size_t size = (words[0] >> 16 & 0x3FFF) + 2;
      Require(words[0] >> 30 == 3 && size <= words.size(), "a packet is malformed");
      // Bounded by the packet and not by the buffer, so a short packet cannot borrow words from
      // the next one.
      const auto word = [&](size_t at) {
        Require(at < size, "a packet is too short");
        return words[at];
      };
      switch (words[0] >> 8 & 0xFF) {
        case kWrite: Write(word(2), word(4)); break;
        case kCopy: Write(word(4), word(2)); break;
        case kConditionalWrite: Signal(uint64_t{word(7)} << 32 | word(6), word(8)); break;
        case kWait:
        case kNop: break;
        default: throw EngineFault("a packet is of no known kind");
      }
      words = words.subspan(size);
    }
  }

  // The newer ones take pairs of a register and a value.
  void RunRingPackets(std::span<const uint32_t> words) {
    enum Type : uint32_t { kWrite = 0, kRead = 1, kWait = 3, kSignal = 4 };
    Require(words.size() % 2 == 0, "a packet is malformed");
    for (; !words.empty(); words = words.subspan(2)) {
      switch (words[0] >> 28) {
        case kWrite: Write(words[0] & 0x3FFFF, words[1]); break;
        // The address is read from the registers at this point, so both halves must have been
        // written even if the picture failed.
        case kSignal: Signal(Address(m_map.fenceHigh, m_map.fenceLow), 1); break;
        case kRead:
        case kWait: break;
        default: throw EngineFault("a packet is of no known kind");
      }
    }
  }

  void Finish() const { Require(m_succeeded.has_value(), "the engine is never started"); }

 private:
  void Write(uint32_t reg, uint32_t value) {
    constexpr uint32_t kRunBit = 2;
    // The index must be written before the data: index 452 sends the next data write to kIndexed +
    // 452, the low half of the fence.
    m_registers[reg == m_map.data ? kIndexed + Read(m_map.index) : reg] = value;
    // One register serves both planes, so the plane must be selected before each offset; zero
    // selects luma.
    if (reg == m_map.offset) (Read(m_map.offsetPlane) ? m_target.chromaOffset : m_target.lumaOffset) = value;
    if (reg == m_map.control && (value & kRunBit)) m_succeeded = DecodePicture();
  }

  // A register never written is a fault and not zero, so an incomplete setup stops the submission.
  uint32_t Read(uint32_t reg) const {
    if (!m_registers.contains(reg)) throw EngineFault("register " + std::to_string(reg) + " was never written");
    return m_registers.at(reg);
  }

  GpuAddress Address(uint32_t high, uint32_t low) const { return uint64_t{Read(high)} << 32 | Read(low); }

  // The bitstream is counted in dwords, and pitches in units of 16 bytes.
  bool DecodePicture() {
    // Widened before multiplying, since a count of 0x40000000 dwords would wrap to 0 in 32 bits.
    const ByteView file = RequireMemory(m_submission, Address(m_map.bitstreamHigh, m_map.bitstreamLow),
                                        uint64_t{4} * Read(m_map.ringEnd), "the JPEG bitstream");
    const GpuAddress output = Address(m_map.outputHigh, m_map.outputLow);
    m_target.lumaPitch = 16 * Read(m_map.lumaPitch);
    m_target.chromaPitch = m_registers.contains(m_map.chromaPitch) ? 8 * Read(m_map.chromaPitch) : 0;
    // Without a decoder nothing is written, and success depends only on finding one luma row's
    // length of memory at the output.
    if (!m_pDecoder) return m_submission.Find(output, m_target.lumaPitch, "the JPEG target");

    const std::optional<DecodedPicture> picture = m_pDecoder->Decode(file);
    if (picture) WriteJpegPicture(m_submission, output, m_target, *picture);
    // A damaged picture is still written out, but counts as failed, so its fence stays
    // unsignalled.
    return picture && !picture->damaged;
  }

  void Signal(GpuAddress fence, uint32_t value) const {
    // Does nothing before the first start or after a failed picture.
    if (m_succeeded.value_or(false)) m_submission.Write(fence, value, "the JPEG status");
  }

  const Submission& m_submission;
  RegisterMap m_map;
  JpegPictureDecoder* m_pDecoder;
  std::map<uint32_t, uint32_t> m_registers;
  engine::TargetDescription m_target{};
  // Empty until the engine is started, then the result of the latest start. Finish faults only on
  // empty, not on a failed decode.
  std::optional<bool> m_succeeded;
};

}  // namespace

void JpegEngine::Execute(const Submission& submission) {
  if (!m_pDecoder) m_pDecoder = MakeJpegPictureDecoder();
  // A fault ends the run at the packet that raised it; what earlier packets wrote to memory
  // remains.
  ReportingFaults(submission, [&] {
    JpegRun run(submission, m_pDecoder.get());
    if (TakesCommandPackets(submission.GetChip())) {
      run.RunCommandPackets(submission.Words());
    } else {
      run.RunRingPackets(submission.Words());
    }
    run.Finish();
  });
}

}  // namespace zyl::sim
