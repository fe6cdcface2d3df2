// One engine's command buffer, scheduler context and sessions, over the Direct3D 11 host's callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/cmd/cmd_buf_srv.h"
#include "zyl/d3d11/callbacks.h"

namespace zyl {

class DeviceDxx;
struct ThroughputRequest;

class CmdBufSrvDxx final : public CmdBufSrv {
 public:
  CmdBufSrvDxx(DeviceDxx& device, Engine engine);
  ~CmdBufSrvDxx() override;

  Status IsAvailable() override;

  Status InitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) override;
  void Release(const EngineSession& session) override;
  uint64_t GetCmdBufHandle() const override { return m_hContext; }

  Status Reserve(uint32_t sizeDwords, uint32_t handleEntries) override;
  uint32_t IncPtr() override;
  void Flush() override;
  void AddSurfaceHandle(const Relocation& relocation) override;
  void AddSurfaceWideHandle(const WideRelocation& relocation) override;
  void AddSessionId(uint32_t sessionId) override;

  Status RequireThroughput(uint32_t sessionId, uint32_t throughput, uint64_t sessionHandle) override;
  Status ReleaseThroughput(uint32_t sessionId, uint64_t sessionHandle) override;
  Status GetKmdSchedId(KmdSchedId& id) override;
  void SetWorkloadInfo(const WorkloadInfo& workload) override;
  void SendSchedulerParams() override;
  Status PassthruEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output) override;

  Status SignalFence() override;
  Status WaitForFence(uint64_t value) override;
  Status GetFenceValue(uint32_t& value) override;
  void RequestCompletionStatus() override;
  bool IsHealthy() override { return m_completionWord == 1; }

 private:
  bool IsEngineReady() const;
  bool HasReservation() const { return m_reservation.write && m_reservation.capacity != 0; }
  dxx::PatchEntry MakePatchEntry(uint64_t allocation, const RelocatedWord& word, uint32_t extra) const;
  Status SendThroughput(const ThroughputRequest& request, uint64_t sessionHandle);

  Status CreateContext(EngineSession& session, const SchedulerContextRequest& request);
  void DestroyContext();
  Status OpenSession(EngineSession& session, uint32_t flags);
  Status CloseSession(const EngineSession& session);
  Status RegisterHostSession(EngineSession& session, uint32_t flags);
  Status RegisterMMSession(EngineSession& session);
  Status UnRegisterMMSession(uint32_t sessionId);

  DeviceDxx& m_device;
  const dxx::HostDevice m_hostDevice;
  dxx::ContextHandle m_hContext = 0;  // the graphics engine borrows the host's own
  uint32_t m_syncObject = 0;
  uint32_t m_fenceValue = 0;
  std::atomic<uint32_t> m_completionWord = 1;  // the kernel driver writes 1 when the work has ended well
};

}  // namespace zyl
