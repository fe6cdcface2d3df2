#include "host/common/host_cmd_buf_srv.h"

#include <utility>

#include "core/cmd/engine_session_table.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "runtime/check.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {

bool HostCmdBufSrv::IsEngineReady() const { return m_owner.GetEngineSessionTable().IsEngineReady(GetEngine()); }

Status HostCmdBufSrv::ChoosePowerNode(uint32_t& node) const {
  if (!PowerEscapeQuerySupport(m_owner) || m_owner.GetRegistryValue(Setting::Cm_EnableContextBasedPowerManagement) != 0)
    return Status::Ok;
  return PowerEscapeRequest(m_owner, 0, 0, node);
}

Status HostCmdBufSrv::PassthruEscape(EscapeCode code, std::span<const std::byte> input, std::span<std::byte> output) {
  return EngineEscape(code, input, output, std::nullopt);
}

// Sessions

Status HostCmdBufSrv::OpenSession(EngineSession& session, uint32_t flags) {
  if (!IsEngineReady()) return ToStatus(ZYL_CHECK(RegisterMMSession(session) == Status::Ok));
  EngineSessionTable& table = m_owner.GetEngineSessionTable();
  const uint32_t id = table.NewSessionId(GetEngine());
  const std::optional<uint64_t> handle = id != 0 ? OpenHostSession(id, flags) : std::nullopt;
  if (!handle) return Status::Fail;
  table.SetSession(id, true, GetEngine());
  session = {id, *handle};
  return Status::Ok;
}

Status HostCmdBufSrv::CloseSession(const EngineSession& session) {
  if (!IsEngineReady()) return UnRegisterMMSession(session.id);
  CloseHostSession(session.hostHandle);
  m_owner.GetEngineSessionTable().SetSession(session.id, false, GetEngine());
  return Status::Ok;
}

Status HostCmdBufSrv::RegisterMMSession(EngineSession& session) {
  ZYL_CHECK(GetCmdBufHandle() != 0);
  SessionRecord reply;
  ZYL_TRY(PassthruEscape(EscapeCode::RegisterSession, {}, WritableBytesOf(reply)));
  session.id = reply.sessionId;
  return Status::Ok;
}

// After a submission that went wrong the kernel driver has dropped the session by itself.
Status HostCmdBufSrv::UnRegisterMMSession(uint32_t sessionId) {
  ZYL_CHECK(GetCmdBufHandle() != 0);
  if (!IsHealthy()) return Status::Ok;
  const SessionRecord request{.sessionId = sessionId};
  // This is the session's only way out: a refusal would leave it with the kernel driver, so it is asked once more.
  if (PassthruEscape(EscapeCode::UnregisterSession, BytesOf(request), {}) == Status::Ok) return Status::Ok;
  return PassthruEscape(EscapeCode::UnregisterSession, BytesOf(request), {});
}

// Throughput

Status HostCmdBufSrv::SendThroughput(const ThroughputRequest& request, uint64_t sessionHandle) {
  ZYL_CHECK(GetCmdBufHandle() != 0);
  ThroughputRequest::Reply reply;
  return EngineEscape(request.kCode, BytesOf(request), WritableBytesOf(reply),
                      IsEngineReady() ? std::optional(sessionHandle) : std::nullopt);
}

Status HostCmdBufSrv::RequireThroughput(uint32_t throughput, uint32_t sessionId, uint64_t sessionHandle) {
  return SendThroughput({.first = throughput, .second = sessionId}, sessionHandle);
}

Status HostCmdBufSrv::ReleaseThroughput(uint32_t sessionId, uint64_t sessionHandle) {
  return SendThroughput({.first = sessionId, .operation = ThroughputRequest::Operation::Release}, sessionHandle);
}

Status HostCmdBufSrv::GetKmdSchedId(KmdSchedId& id) {
  const auto reply = m_owner.Query(
      ThroughputRequest{.engineType = ToUnderlying(GetEngineType()), .operation = ThroughputRequest::Operation::Query});
  if (reply) id = {.first = reply->available, .second = reply->total};
  return ToStatus(reply.has_value());
}

// The scheduler's parameters

void HostCmdBufSrv::SetWorkloadParams(const WorkloadInfo& workload) {
  using namespace scheduler_param;
  constexpr uint32_t kLastWorkloadKind = 3;
  SetSchedulerParam(kPictureSize, Field(workload.width, 16, 16) | Field(workload.height, 0, 16));
  SetSchedulerParam(kWorkloadValue, workload.value);
  SetSchedulerParam(kNodeType, ToUnderlying(GetEngineNodeType()));
  SetSchedulerParam(kWorkloadKind, workload.kind <= kLastWorkloadKind ? workload.kind : 0);
}

HostCmdBufSrv::ChangedParams HostCmdBufSrv::TakeChangedParams() {
  ChangedParams changed{.mask = std::exchange(m_dirtyParams, 0)};
  for (uint32_t number = 1; number < m_schedParams.size(); ++number)
    if (Bits(changed.mask, number - 1, 1)) changed.values.push_back(m_schedParams[number]);
  return changed;
}

}  // namespace zyl
