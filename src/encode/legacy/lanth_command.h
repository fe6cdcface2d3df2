// One task's work for the older encode engine: records and surfaces attached to numbered buffer slots become firmware
// packages in a 4,096-byte indirect buffer, with each surface address written as a high and a low word and registered
// with the command buffer, and the buffer goes to the engine through the device's command buffer of one engine slot.
//
// Calling order for one task: BeginSession, SetTaskInfo, AddBuffer ..., BuildIBPackage, Submit (which resets).
// Several builds may share one buffer before a submission.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/cmd/engine.h"
#include "core/geometry.h"
#include "core/power/lanth_power_states.h"
#include "encode/legacy/buffer_slots.h"
#include "encode/legacy/lanth_status.h"
#include "platform/files.h"

namespace zyl {

class CmdBuf;
class Device;
class Plane;
class Surface;

// The kinds of task, as the engine's task packages number them.
enum class LanthTaskType : uint32_t {
  None = 0,
  CreateSession = 1,
  DestroySession = 2,
  Configure = 3,
  EncodePicture = 4,
  TwoSurfaces = 5,
  Start = 6,
  Resynchronize = 7,  // after a rejected task
  Stop = 8,
  Replay = 9,
  PictureWithPackage = 10,
};

// The values of package 2 that a task manager chooses per submission.
struct LanthTaskInfo {
  LanthTaskType type = LanthTaskType::None;
  uint32_t dependencyA = 0;  // 1 or 2: the first or second of a pair whose second refers to the first
  uint32_t dependencyB = 0;
  uint32_t taskIndex = 0;  // of the task's feedback entry
  uint32_t instance = 0;   // of the engine
};

inline constexpr uint32_t kLanthIbBytes = 4096;

// The files of a captured command stream, in the current folder, numbered per submission from 1: the whole indirect
// buffer, the records that put this session's addresses and values into it, and the input picture when there is one.
class LANTHCommandDumpLoad {
 public:
  LANTHCommandDumpLoad() = default;
  LANTHCommandDumpLoad(const LANTHCommandDumpLoad&) = delete;
  LANTHCommandDumpLoad& operator=(const LANTHCommandDumpLoad&) = delete;
  ~LANTHCommandDumpLoad();

  // "<prefix>_<six-digit file number>.bin".
  std::string FileName(const char* prefix) const;
  uint32_t GetFileNumber() const { return m_fileNumber; }
  void Advance() { ++m_fileNumber; }

  // The picture's rows of `size`, luma then interleaved chroma, into the surface's frame sample. A missing file is no
  // picture (`loaded` false); a cut one fails.
  LanthStatus LoadInputPicture(Device& device, Surface* pSurface, Size size, bool& loaded) const;

  bool dumping = false;      // the device asks for captures; nothing in the driver writes them
  uint32_t loadedBytes = 0;  // of the last indirect buffer read
  platform::File patchFile;

 private:
  uint32_t m_fileNumber = 1;
};

class LANTHCommand {
 public:
  LANTHCommand() = default;
  LANTHCommand(const LANTHCommand&) = delete;
  LANTHCommand& operator=(const LANTHCommand&) = delete;
  virtual ~LANTHCommand() = default;

  virtual LanthStatus Initialize(Device& device) = 0;
  virtual void Release(Device& device) = 0;
  virtual LanthStatus UpdateClockMode(Device& device, uint32_t clockMode) = 0;
  virtual LanthStatus BeginSession(Device& device) = 0;
  // Clears the slots; the buffer keeps what earlier builds wrote.
  void SetTaskInfo(const LanthTaskInfo& info);
  virtual void Reset(Device& device);
  virtual LanthStatus RequireThroughput(Device& device, uint32_t throughput) = 0;
  virtual void ReleaseThroughput(Device& device) = 0;
  virtual LanthStatus WaitForFence(Device&, uint64_t) { return LanthStatus::NotSupported; }
  virtual LanthStatus SignalFence(Device&, uint64_t&) { return LanthStatus::NotSupported; }
  // Writes the plane's address into two words of the buffer, high half first, and registers both.
  virtual LanthStatus ResolveAddresses(Device& device, const Plane* pPlane, uint32_t firstWord,
                                       uint32_t secondWord) = 0;
  virtual LanthStatus SubmitToLANTH(Device& device) = 0;
  // Appends the task's packages. `Busy` when they do not fit behind what the buffer holds: nothing is kept then.
  virtual LanthStatus BuildIBPackage(Device& device);

  LanthStatus AddBuffer(uint32_t index, const LanthBuffer* pEntry);
  LanthStatus Submit(Device& device);

  const LanthTaskInfo& GetTaskInfo() const { return m_info; }
  std::span<const uint32_t> GetIB() const { return std::span(m_ib).first(m_ibLength); }
  bool IsEmpty() const { return m_ibLength == 0; }
  void SetDumping(bool dumping) { m_dumpLoad.dumping = dumping; }
  uint32_t GetSessionId() const { return m_sessionId; }

 protected:
  class Writer;

  virtual LanthStatus AddClockTablePackage(Device& device, Writer& writer) = 0;
  bool IsTossed(const Device& device) const;
  void ClearIB() { m_ibLength = 0; }
  // The replay ring loads whole buffers.
  std::array<uint32_t, kLanthIbBytes / 4>& IB() { return m_ib; }
  void SetIBLength(uint32_t dwords) { m_ibLength = dwords; }
  const LanthBuffer& Slot(uint32_t index) const { return m_slots[index]; }

  uint32_t m_sessionId = 0;
  std::array<Surface*, 2> m_syncSurfaces{};
  uint32_t m_syncSurfaceCount = 0;
  LANTHCommandDumpLoad m_dumpLoad;

 private:
  LanthStatus WriteTaskPackages(Device& device, Writer& writer);
  LanthStatus WriteSessionPackages(Device& device, Writer& writer);
  void WriteConfigurationPackages(Writer& writer);
  LanthStatus WritePicturePackages(Writer& writer);
  LanthStatus WritePictureWithPackage(Writer& writer);

  LanthTaskInfo m_info;
  std::array<uint32_t, kLanthIbBytes / 4> m_ib{};
  uint32_t m_ibLength = 0;  // in dwords
  std::array<LanthBuffer, kLanthBufferSlots> m_slots{};
};

// The command of every legacy encoder: bound to one engine command buffer and one encode session of the device's
// encode-engine power states.
class LANTHCommandRing : public LANTHCommand {
 public:
  // `clockMode` is the session's usage of the power states.
  static LanthStatus Create(Device& device, Engine engine, uint32_t clockMode,
                            std::unique_ptr<LANTHCommandRing>& pRing);
  // Resets and releases the ring, if there is one, and frees it.
  static void Destroy(Device& device, std::unique_ptr<LANTHCommandRing>& pRing);
  LANTHCommandRing(Engine engine, uint32_t clockMode);
  ~LANTHCommandRing() override;

  LanthStatus Initialize(Device& device) override;
  void Release(Device& device) override;
  LanthStatus UpdateClockMode(Device& device, uint32_t clockMode) override;
  LanthStatus BeginSession(Device& device) override;
  void Reset(Device& device) override;
  LanthStatus RequireThroughput(Device& device, uint32_t throughput) override;
  void ReleaseThroughput(Device& device) override;
  LanthStatus WaitForFence(Device& device, uint64_t value) override;
  LanthStatus SignalFence(Device& device, uint64_t& value) override;
  LanthStatus ResolveAddresses(Device& device, const Plane* pPlane, uint32_t firstWord, uint32_t secondWord) override;
  LanthStatus SubmitToLANTH(Device& device) override;

  Engine GetEngine() const { return m_engine; }
  uint32_t GetClockMode() const { return m_clockMode; }
  bool IsBound() const { return m_pCmdBuf != nullptr; }

 protected:
  LanthStatus AddClockTablePackage(Device& device, Writer& writer) override;

 private:
  Engine m_engine;
  uint32_t m_clockMode = 0;
  LANTHPowerStates::Registration m_registration;
  bool m_registered = false;
  CmdBuf* m_pCmdBuf = nullptr;
  bool m_sessionOpen = false;
};

// The ring of the replay encoder: a replay task's buffer is the next captured one, with this session's buffers patched
// in. The encoder's own tasks (the session's destruction) are built as by every ring.
class LANTHCommandRingPlayback final : public LANTHCommandRing {
 public:
  // `pictureSize`: of the captured input pictures.
  LANTHCommandRingPlayback(Engine engine, uint32_t clockMode, Size pictureSize)
      : LANTHCommandRing(engine, clockMode), m_pictureSize(pictureSize) {}

  LanthStatus BuildIBPackage(Device& device) override;
  // Whether the last replayed buffer came with an input picture.
  bool IsInputPictureLoaded() const { return m_inputPictureLoaded; }

 private:
  LanthStatus LoadPackage();
  LanthStatus ApplyPatchInfo(Device& device);

  Size m_pictureSize;
  bool m_inputPictureLoaded = false;
};

}  // namespace zyl
