// One engine's command buffer, scheduler context and sessions, over the Direct3D 9 host's callbacks.
#pragma once

#include "host/common/host_cmd_buf_srv.h"
#include "host/d3d9/host_callbacks.h"

namespace zyl {

// One object serves all users of an engine. The first InitSchedulerContext creates the context,
// later ones share it, and the last Release destroys it. Words go in by Reserve, then IncPtr, then
// Flush, and a flush ends the reservation.
class CmdBufSrvVista final : public HostCmdBufSrv {
 public:
  CmdBufSrvVista(DeviceVista& device, Engine engine);
  // Gives back the context if one is left. It closes no sessions, so each user has to call Release
  // first.
  ~CmdBufSrvVista() override { UMDDestroySchedulerContext(); }

  Status InitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) override;
  void Release(const EngineSession& session) override;
  // It is 0 for the graphics engine and for an engine whose context has not been created.
  uint64_t GetCmdBufHandle() const override { return m_hContext; }

  Status Reserve(uint32_t sizeDwords, uint32_t handleEntries) override;
  uint32_t IncPtr() override;
  void Flush() override;
  uint32_t GetFreeEntries() override;
  void AddSurfaceHandle(const Relocation& relocation) override;
  void AddSurfaceWideHandle(const WideRelocation& relocation) override;
  void AddSessionId(uint32_t sessionId) override;
  void SubmitJobTag(const JobTags& tags) override;
  void SubmitShaderJobTag(const ShaderJobTags& tags) override;

  Status RequireThroughput(uint32_t throughput, uint32_t sessionId, uint64_t sessionHandle) override;
  void SetWorkloadInfo(const WorkloadInfo& workload) override;
  void UpdateSchedulerParams(const SchedulerParams& params) override;
  void SendSchedulerParams() override;

  void SignalSurfaceSync1(Surface& surface) override;
  void WaitSurfaceSync1(Surface& surface) override;
  void SignalSurfaceSync2(Surface& surface) override;
  void WaitSurfaceSync2(Surface& surface) override;

  // Asks the host each time, as no earlier error is remembered here.
  bool IsHealthy() override { return GetLastError() == Status::Ok; }

 private:
  EngineType GetEngineType() const override;
  Status EngineEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output,
                      std::optional<uint64_t> sessionHandle) override;
  std::optional<uint64_t> OpenHostSession(uint32_t sessionId, uint32_t flags) override;
  void CloseHostSession(uint64_t sessionHandle) override;

  // A zero handle is normal for the graphics engine, so only the other engines can lack a context.
  bool LacksContext() const { return GetEngine() != Engine::Graphics && m_hContext == 0; }
  d3d9::ContextQuery::Reply QueryContext() const;
  Status GetLastError() const;
  template <typename Payload>
  void SendTraceEvent(const Payload& payload);

  // Meant for the first user only: it makes the context and that user's session together, and
  // leaves neither behind if the session fails.
  Status CreateContext(EngineSession& session, const SchedulerContextRequest& request);
  d3d9::ContextHandle UMDCreateSchedulerContext() const;
  // The form that takes flags. The plain form remains for engines that can do without them on
  // hosts that lack this callback.
  d3d9::ContextHandle UMDCreateSchedulerContextEx(uint32_t flags) const;
  void UMDDestroySchedulerContext();

  uint32_t* UMDAllocCmdBuffer(uint32_t sizeDwords, uint32_t handleEntries) const;
  uint32_t UMDGetFreeEntriesCmdBuffer() const;
  void UMDIncPtrCmdBuffer(uint32_t dwords) const;
  void UMDFlushCmdBuffer() const;
  // Reads the current reservation, so it must not be called without one. Both Add methods test
  // this first.
  d3d9::PatchEntry MakePatchEntry(const Allocation* pAllocation, const RelocatedWord& word, uint32_t extra) const;
  void UMDAddSurfaceHandle(const d3d9::PatchEntry& entry) const;
  void UMDAddSurfaceHandleEx(const d3d9::PatchEntry& entry) const;
  void UMDAddSurfaceWideHandleEx(const d3d9::PatchEntry& low, const RelocatedWord& high) const;

  // Keeps the derived type, for the calls that only this host's device has.
  DeviceVista& m_device;
  const HostCalls m_host;
  d3d9::ContextHandle m_hContext = 0;  // the graphics engine has none: it writes into the host's own
};

}  // namespace zyl
