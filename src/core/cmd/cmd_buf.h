// The writer of one engine's command stream: the session protocol here, the packets in each generation's subclass.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "core/cmd/cmd_buf_srv.h"
#include "core/cmd/packets.h"
#include "runtime/fixed_list.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class SM4Const;
class Surface;

// Packets that come out the same while what they are made of stays the same: their words, and the relocations that
// announced their allocations, each at its distance from the first word. Only packets whose words do not depend on
// where they lie in the buffer may be recorded. Packets that did not fit, or that outgrow the lists, leave it empty.
class RecordedPackets {
 public:
  static constexpr size_t kMaxWords = 256;
  static constexpr size_t kMaxRelocations = 32;

  bool IsEmpty() const { return m_words.empty(); }

 private:
  friend class CmdBuf;
  // Its words counted from the first recorded word, as it is announced again.
  using Entry = std::variant<Relocation, WideRelocation>;

  void Clear() {
    m_words.clear();
    m_relocations.clear();
    m_lost = false;
  }

  FixedList<uint32_t, kMaxWords> m_words;
  FixedList<Entry, kMaxRelocations> m_relocations;
  uint32_t m_start = 0;
  bool m_lost = false;
};

// Work is written in sessions (see `CmdSession`) and reaches the kernel-mode driver with `Flush`. The first write of a
// session reserves its space. A packet that finds no room is dropped whole, with its relocations.
class CmdBuf {
 public:
  explicit CmdBuf(CmdBufSrv& service);
  virtual ~CmdBuf();

  // Ties the buffer to its device. Comes before everything else.
  Status Init(Device& device);
  void ReleaseResources(Device& device);

  CmdBufSrv& GetService() const { return m_service; }

  void BeginSession(uint32_t sizeDwords, bool writePreamble = true);
  // Every packet asks, so the answer once given comes back at once.
  Status Reserve() { return m_reservation ? *m_reservation : ReserveSpace(); }
  uint32_t EndSession();  // answers the number of dwords committed
  void CancelSession();
  // Tags the submission with a decoder's or an encoder's session id.
  Status Submit(uint32_t sessionId);
  // Does nothing while a reservation is held.
  void Flush();

  // Set by the shader manager for the shader that it loads; a new session starts without it.
  void SetComputeMode(bool compute) { m_computeMode = compute; }
  bool IsComputeMode() const { return m_computeMode; }

  void SetJobTag(uint32_t id);
  void SetShaderJobTag(uint32_t shaderId);

  // Reserves, and tells whether that many more dwords fit. Ask before relocating a packet of one's own making.
  bool HasRoom(uint32_t dwords) {
    const bool fits = Reserve() == Status::Ok && Fits(dwords);
    if (!fits && m_pRecording) m_pRecording->m_lost = true;
    return fits;
  }
  uint32_t GetWrittenDwords() const { return m_service.GetReservation().written; }
  // Reserves, and answers the bytes from the start of the host command buffer to the next word written.
  uint32_t GetWriteOffset();

  void WriteDwords(std::span<const uint32_t> dwords);
  void WriteBytes(const void* data, uint32_t byteCount);  // whole dwords only
  // The next `dwords` words of the buffer, counted as written, for a packet that fills them at once; null, and
  // nothing counted, when they do not fit.
  uint32_t* Claim(uint32_t dwords) {
    if (dwords == 0 || !HasRoom(dwords)) return nullptr;
    CmdBufSrv::Reservation& space = m_service.GetReservation();
    uint32_t* pWords = space.write + space.written;
    space.written += dwords;
    return pWords;
  }
  void AddSurfaceHandle(const Relocation& relocation);
  void AddSurfaceWideHandle(const WideRelocation& relocation);

  // What is written between the two goes into the buffer as always and into `recording` as well, which starts anew.
  void BeginRecording(RecordedPackets& recording);
  void EndRecording();
  bool IsRecording() const { return m_pRecording != nullptr; }
  // Writes the recorded packets again, with their relocations, and tells whether it did: packets that do not fit
  // whole are left to be written one by one, so that each is dropped or kept as it would be.
  bool Replay(const RecordedPackets& recording);

  // The graphics engine's constant ring. `BeginConstants` may flush, so it comes before the session's first write.
  Status BeginConstants();
  Status WriteConstants(std::span<const ShaderConstant> constants, std::span<const ShaderConstant> vsConstants);

  // Registers.
  virtual void WriteSeqContextRegs(uint32_t firstRegister, std::span<const uint32_t> values) = 0;
  virtual void WriteSeqConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) = 0;
  virtual void WriteSeqShaderRegs(uint32_t firstRegister, std::span<const uint32_t> values) = 0;
  virtual void WriteSeqUConfigRegs(uint32_t firstRegister, std::span<const uint32_t> values) = 0;  // from Sindrel on
  void WriteOneContextReg(uint32_t reg, uint32_t value) { WriteSeqContextRegs(reg, {&value, 1}); }
  void WriteOneConfigReg(uint32_t reg, uint32_t value) { WriteSeqConfigRegs(reg, {&value, 1}); }
  void WriteOneShaderReg(uint32_t reg, uint32_t value) { WriteSeqShaderRegs(reg, {&value, 1}); }
  void WriteOneUConfigReg(uint32_t reg, uint32_t value) { WriteSeqUConfigRegs(reg, {&value, 1}); }
  // Two registers receive the address that lies `byteOffset` into the host command buffer.
  virtual void WriteShaderRegOffset(uint32_t reg, uint32_t byteOffset, uint32_t highBits = 0) = 0;
  // Data inside a packet that the GPU skips.
  virtual void WriteEmbeddedData(uint32_t paddingDwords, std::span<const uint32_t> data) = 0;
  virtual void WriteNopCmd() = 0;

  // Draws and dispatches.
  virtual void WritePrimitiveType(PrimitiveType type) = 0;
  virtual void WriteIndexTypeCmd() = 0;
  virtual void WriteNumInstancesCmd(uint32_t count) = 0;
  virtual void WriteDrawAutoCmd(uint32_t vertexCount) = 0;
  // One primitive of three consecutive vertices from each entry on.
  virtual void WriteDrawTrianglesCmd(std::span<const uint32_t> firstVertices) = 0;
  virtual void WriteComputeThreadGroupSize(uint32_t x, uint32_t y, uint32_t z) = 0;
  virtual void WriteComputeScratchSize(uint32_t waveCount, uint32_t waveBytes) = 0;
  virtual void WriteDispatchCmd(uint32_t x, uint32_t y, uint32_t z) = 0;

  // Synchronisation.
  virtual void WriteWaitIdle() = 0;
  virtual void WriteFullCacheSync() = 0;
  virtual void WriteSurfaceSyncCmd(uint32_t size, uint32_t base, uint32_t control) = 0;  // in units of 256 bytes
  virtual void WriteSyncFetcherCmd() = 0;
  virtual void WriteEventWriteCmd(uint32_t event) = 0;
  virtual void WriteEventWriteEopCmd(const EndOfPipeWrite& write) = 0;
  virtual void WriteTimestamp(const Surface& surface, uint32_t index) = 0;  // into the index-th eight bytes
  virtual void WriteWaitRegMemCmd(const WaitCondition& wait) = 0;

  // Memory.
  virtual void WriteCondWriteCmd(const ConditionalWrite& write) = 0;
  // The next `dwordCount` words are skipped when the word at `condition` is 0.
  virtual void WriteCondExecCmd(GpuLocation condition, uint32_t dwordCount) = 0;
  virtual void WriteWriteDataCmd(const DataWrite& write, std::span<const uint32_t> data) = 0;
  virtual void WriteCopyDataCmd(const DataCopy& copy) = 0;
  virtual void WriteCpDma(const DmaCopy& copy) = 0;

  // The decode engine.
  virtual void WriteOneReg(uint32_t reg, uint32_t value) = 0;
  virtual void WriteSeqRegs(uint32_t firstRegister, std::span<const uint32_t> values) = 0;
  virtual void WriteKestoData0(uint32_t value) = 0;
  virtual void WriteKestoData1(uint32_t value) = 0;
  virtual void WriteKestoCmd(uint32_t command) = 0;
  // Data0 and Data1 with the two halves of `address`, then the command that hands it over, in one go.
  virtual void WriteKestoBuffer(uint32_t command, uint64_t address) = 0;
  virtual void WriteKestoStart() = 0;
  virtual void WriteKestoPad() = 0;  // two dwords; none on chips that need no padding

  // The JPEG engine: the first four from Ruskel on, the last from Ostvald on.
  virtual void WriteRegData(uint32_t /*reg*/, uint32_t /*value*/) {}
  virtual void WriteRegCopyImmediate(uint32_t /*reg*/, uint32_t /*value*/) {}
  virtual void WriteWaitRegEqual(uint32_t /*reg*/, uint32_t /*reference*/, uint32_t /*mask*/) {}
  virtual void WriteCondWriteReg(const ConditionalRegisterWrite&) {}
  virtual void WriteJpegRegPacket(uint32_t /*reg*/, uint32_t /*condition*/, uint32_t /*type*/, uint32_t /*value*/) {}

 protected:
  Device& GetDevice() const { return *m_pDevice; }

  // Puts the graphics engine into a known state.
  virtual void WritePreamble() = 0;

 private:
  bool Fits(uint32_t dwords) {
    const CmdBufSrv::Reservation& space = m_service.GetReservation();
    return space.write && uint64_t{space.written} + dwords <= space.capacity;
  }
  // Keeps `relocation` in the recording, its words counted from the recording's first.
  template <typename AnyRelocation>
  void Record(AnyRelocation relocation);
  Status ReserveSpace();
  void CloseSession();
  void ClearJobTags();

  CmdBufSrv& m_service;
  Device* m_pDevice = nullptr;
  std::unique_ptr<SM4Const> m_pSM4Const;

  // An upper bound until a preamble of the kind has been measured.
  uint32_t m_graphicsPreambleSize = 1000;
  uint32_t m_computePreambleSize = 1000;
  uint32_t m_sessionSize = 0;  // 0 outside a session
  std::optional<Status> m_reservation;
  RecordedPackets* m_pRecording = nullptr;
  bool m_writePreamble = true;
  bool m_computeMode = false;

  JobTags m_jobTags;
  ShaderJobTags m_shaderJobTags;
};

// A session for a scope. What `End` has not committed is abandoned.
class CmdSession {
 public:
  CmdSession(CmdBuf& cmdBuf, uint32_t sizeDwords, bool writePreamble = true) : m_cmdBuf(cmdBuf) {
    cmdBuf.BeginSession(sizeDwords, writePreamble);
  }
  CmdSession(const CmdSession&) = delete;
  CmdSession& operator=(const CmdSession&) = delete;
  ~CmdSession() {
    if (m_open) m_cmdBuf.CancelSession();
  }

  uint32_t End() {
    m_open = false;
    return m_cmdBuf.EndSession();
  }

 private:
  CmdBuf& m_cmdBuf;
  bool m_open = true;
};

}  // namespace zyl
