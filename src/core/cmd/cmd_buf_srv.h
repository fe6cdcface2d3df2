// The host's side of one engine's command buffer: space, relocations, submission and the scheduler context.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/cmd/engine.h"
#include "core/cmd/relocation.h"
#include "runtime/mutex.h"
#include "runtime/status.h"
#include "zyl/escape.h"

namespace zyl {

class Device;
class Surface;

// Bit i: work of kind i is in the submission.
struct JobTags {
  static constexpr uint32_t kCount = 50;
  std::array<uint32_t, 2> words{};
};

// Bit i: shader i runs in the submission.
struct ShaderJobTags {
  static constexpr uint32_t kCount = 256;
  std::array<uint32_t, kCount / 32> words{};
};

// Indexed by the parameter's number, 1 to 15.
using SchedulerParams = std::array<uint32_t, 16>;

namespace scheduler_param {
inline constexpr uint32_t kPictureSize = 2;
inline constexpr uint32_t kWorkloadValue = 3;
inline constexpr uint32_t kGraphicsFlags = 5;
inline constexpr uint32_t kNodeType = 6;
inline constexpr uint32_t kSchedulerFlag = 7;
inline constexpr uint32_t kMemoryClock = 9;
inline constexpr uint32_t kEngineClock = 10;
inline constexpr uint32_t kVideoClock = 11;
inline constexpr uint32_t kUnifiedVideoClock = 14;
inline constexpr uint32_t kWorkloadKind = 15;
}  // namespace scheduler_param

struct WorkloadInfo {
  uint32_t kind = 0;
  uint32_t value = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct SchedulerContextRequest {
  uint32_t commandBufferSize = 0;
  uint32_t handleEntries = 0;
  uint32_t nodeBits = 0;
};

// One user's hold on an engine.
struct EngineSession {
  uint32_t id = 0;
  uint64_t hostHandle = 0;
};

struct KmdSchedId {
  uint32_t first = 0;
  uint32_t second = 0;
};

class CmdBufSrv {
 public:
  // Half the rows of a constant surface.
  static constexpr uint32_t kConstRows = 36;

  // The space that the host handed out last. It is valid from `Reserve` to `Flush`.
  struct Reservation {
    uint32_t* write = nullptr;
    uint32_t written = 0;    // dwords not yet committed
    uint32_t committed = 0;  // by `IncPtr`
    uint32_t capacity = 0;
    uint64_t bufferStart = 0;  // CPU address of the host command buffer that holds the space
  };

  explicit CmdBufSrv(Engine engine) : m_engine(engine) {}
  virtual ~CmdBufSrv() = default;

  Engine GetEngine() const { return m_engine; }
  EngineNodeType GetEngineNodeType() const { return zyl::GetEngineNodeType(m_engine); }
  virtual Status IsAvailable() { return Status::Ok; }
  virtual void ReleaseResources(Device&) {}

  // The scheduler context lives while it has users.
  void AddRef() { ++m_refCount; }
  uint32_t ReleaseRef() { return m_refCount ? --m_refCount : 0; }
  virtual Status InitSchedulerContext(EngineSession&, const SchedulerContextRequest&) { return Status::Ok; }
  // Makes a JPEG engine's shared context anew, keeping its users.
  Status ReinitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request);
  virtual void Release(const EngineSession&) {}
  virtual uint64_t GetCmdBufHandle() const = 0;

  // Space and submission.
  virtual Status Reserve(uint32_t sizeDwords, uint32_t handleEntries) = 0;
  virtual uint32_t IncPtr() = 0;  // commits what was written and answers how much that was
  virtual void Flush() = 0;
  virtual uint32_t GetFreeEntries() { return m_reservation.capacity - m_reservation.written; }
  Reservation& GetReservation() { return m_reservation; }
  // The GPU address of the host command buffer.
  uint64_t GetContext() const { return m_context; }

  virtual void AddSurfaceHandle(const Relocation& relocation) = 0;
  virtual void AddSurfaceWideHandle(const WideRelocation& relocation) = 0;
  virtual void AddSessionId(uint32_t sessionId) = 0;
  virtual void SubmitJobTag(const JobTags&) {}
  virtual void SubmitShaderJobTag(const ShaderJobTags&) {}

  // Clocks and scheduling.
  virtual Status RequireThroughput(uint32_t throughput, uint32_t sessionId, uint64_t sessionHandle) = 0;
  virtual Status ReleaseThroughput(uint32_t sessionId, uint64_t sessionHandle) = 0;
  virtual Status GetKmdSchedId(KmdSchedId& id) = 0;
  virtual void SetWorkloadInfo(const WorkloadInfo& workload) = 0;
  void SetSchedulerFlag(bool enable);
  virtual void UpdateSchedulerParams(const SchedulerParams& params);
  virtual void SendSchedulerParams() = 0;
  virtual Status PassthruEscape(EscapeCode, std::span<const std::byte> /*input*/, std::span<std::byte> /*output*/) {
    return Status::Fail;
  }

  // A surface's pair of synchronisation objects, where the host has them. The graphics engine brackets its use of a
  // surface with `Sync1`, a video engine with `Sync2`; each waits for what the other has signalled.
  virtual void SignalSurfaceSync2(Surface&) {}
  virtual void WaitSurfaceSync2(Surface&) {}
  virtual void SignalSurfaceSync1(Surface&) {}
  virtual void WaitSurfaceSync1(Surface&) {}

  // The engine's fence, where the host has one.
  virtual Status SignalFence() { return Status::NotSupported; }
  virtual Status WaitForFence(uint64_t /*value*/) { return Status::NotSupported; }
  virtual Status GetFenceValue(uint32_t& /*value*/) { return Status::NotSupported; }

  // Asks the kernel-mode driver to tell how the submission went; `IsHealthy` has the answer.
  virtual void RequestCompletionStatus() {}
  virtual bool IsHealthy() { return true; }

 protected:
  // The caller holds `m_paramMutex`.
  void SetSchedulerParam(uint32_t number, uint32_t value);

  uint32_t m_refCount = 0;
  uint64_t m_context = 0;
  Reservation m_reservation;

  Mutex m_paramMutex;
  uint32_t m_dirtyParams = 0;  // bit i - 1: parameter i has not been sent
  SchedulerParams m_schedParams{};

 private:
  Engine m_engine;
};

}  // namespace zyl
