// One engine's command buffer, scheduler context and sessions, over the Direct3D 11 host's callbacks.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/common/host_cmd_buf_srv.h"
#include "zyl/d3d11/callbacks.h"

namespace zyl {

class DeviceDxx;

class CmdBufSrvDxx final : public HostCmdBufSrv {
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

  void SetWorkloadInfo(const WorkloadInfo& workload) override;
  void SendSchedulerParams() override;

  Status SignalFence() override;
  Status WaitForFence(uint64_t value) override;
  Status GetFenceValue(uint32_t& value) override;
  void RequestCompletionStatus() override;
  bool IsHealthy() override { return m_completionWord == 1; }

 private:
  EngineType GetEngineType() const override;
  Status EngineEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                      std::optional<uint64_t> sessionHandle) override;
  std::optional<uint64_t> OpenHostSession(uint32_t sessionId, uint32_t flags) override;
  void CloseHostSession(uint64_t sessionHandle) override;

  // With a high word, the entry announces both words of an address.
  void AddPatchEntry(uint64_t allocation, const RelocatedWord& low, const RelocatedWord* pHigh, uint32_t extra);
  Status CreateContext(EngineSession& session, const SchedulerContextRequest& request);
  void DestroyContext();

  DeviceDxx& m_device;
  const dxx::HostDevice m_hostDevice;
  dxx::ContextHandle m_hContext = 0;  // the graphics engine borrows the host's own
  uint32_t m_syncObject = 0;
  uint32_t m_fenceValue = 0;
  std::atomic<uint32_t> m_completionWord = 1;  // the kernel driver writes 1 when the work has ended well
  dxx::PatchEntry m_patchEntry;
};

}  // namespace zyl
