// The life of an engine's scheduler context, and of the sessions that share it.

#include "core/cmd/engine_session_table.h"
#include "core/power/voltrane_interface.h"
#include "host/d3d11/cmd_buf_srv_dxx.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/engine_clocks.h"
#include "host/d3d11/host_callbacks.h"
#include "runtime/bits.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

// Who chooses the power-management node of a context.
enum class NodeChoice { Nobody, Caller, PowerManager };

struct EngineRule {
  bool hasContext = true;
  bool hasSessions = true;
  NodeChoice nodeChoice = NodeChoice::PowerManager;
  uint32_t extraFlags = 0;
};

constexpr EngineRule RuleOf(Engine engine) {
  switch (ToUnderlying(engine)) {
    case 2: return {.hasContext = false};
    case 3:
    case 7: return {.hasSessions = false, .nodeChoice = NodeChoice::Nobody};
    case 4:
    case 5: return {.nodeChoice = NodeChoice::Caller};
    case 6:
    case 11: return {.nodeChoice = NodeChoice::Caller, .extraFlags = dxx::kContextLowLatency};
    case 9: return {.nodeChoice = NodeChoice::Caller, .extraFlags = dxx::kContextDisplayEncode};
    case 10: return {.nodeChoice = NodeChoice::Caller, .extraFlags = dxx::kContextRealTime};
    case 8:
    case 19:
    case 20: return {.hasSessions = false};
    default: return {};
  }
}

constexpr uint32_t ContextFlags(const EngineRule& rule, uint32_t node) {
  return dxx::kContextMultimedia | (node & dxx::kContextNodeMask) << dxx::kContextNodeShift | rule.extraFlags;
}

uint32_t CallerNode(const EngineRule& rule, const SchedulerContextRequest& request) {
  return rule.nodeChoice == NodeChoice::Caller ? request.nodeBits : 0;
}

Status ChoosePowerNode(Device& device, uint32_t& node) {
  if (!PowerEscapeQuerySupport(device) || device.GetRegistryValue(Setting::Cm_EnableContextBasedPowerManagement) != 0)
    return Status::Ok;
  return PowerEscapeRequest(device, 0, 0, node);
}

}  // namespace

bool CmdBufSrvDxx::IsEngineReady() const { return m_device.GetEngineSessionTable().IsEngineReady(GetEngine()); }

Status CmdBufSrvDxx::InitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) {
  if (GetEngine() == Engine::Graphics) return Status::Ok;
  if (m_refCount == 0) return CreateContext(session, request);
  const EngineRule rule = RuleOf(GetEngine());
  return OpenSession(session, ContextFlags(rule, CallerNode(rule, request)));
}

Status CmdBufSrvDxx::CreateContext(EngineSession& session, const SchedulerContextRequest& request) {
  if (!ZYL_CHECK(m_hContext == 0)) DestroyContext();
  const EngineRule rule = RuleOf(GetEngine());
  if (!rule.hasContext) return Status::Fail;
  uint32_t powerNode = CallerNode(rule, request);
  if (rule.nodeChoice == NodeChoice::PowerManager) ZYL_TRY(ChoosePowerNode(m_device, powerNode));

  const dxx::ContextDescription description{.node = m_device.GetEngineNodes().GetDxxZylSchedId(GetEngine()),
                                            .commandBufferSize = request.commandBufferSize,
                                            .allocationEntries = request.handleEntries,
                                            .patchEntries = request.handleEntries,
                                            .flags = ContextFlags(rule, powerNode)};
  dxx::HandleRecord context;
  if (DxxCallbacks().createContext(m_hostDevice, &description, &context) != HResult::Ok || context.handle == 0)
    return Status::Fail;
  m_hContext = context.handle;

  // The caller takes its reference only after a success, so nobody else would give these back.
  ScopeExit destroyContext([this] { DestroyContext(); });
  ZYL_TRY(OpenSession(session, description.flags));
  if (const Status status = RequestEngineClocks(m_device, GetEngine(), description.node); status != Status::Ok) {
    static_cast<void>(CloseSession(std::exchange(session, {})));
    return status;
  }
  destroyContext.Dismiss();
  return Status::Ok;
}

void CmdBufSrvDxx::DestroyContext() {
  const dxx::HandleRecord context{.handle = std::exchange(m_hContext, 0)};
  if (context.handle != 0) static_cast<void>(DxxCallbacks().destroyContext(m_hostDevice, &context));
  m_reservation = {};
}

void CmdBufSrvDxx::Release(const EngineSession& session) {
  Flush();
  const bool wasLast = ReleaseRef() == 0;
  if (GetEngine() == Engine::Graphics || !ZYL_CHECK(m_hContext != 0)) return;
  ZYL_CHECK(CloseSession(session) == Status::Ok);
  if (wasLast) DestroyContext();
}

// The driver numbers the sessions of the engines in its session table; the kernel driver numbers the others.
Status CmdBufSrvDxx::OpenSession(EngineSession& session, uint32_t flags) {
  if (!RuleOf(GetEngine()).hasSessions) return Status::Ok;
  if (IsEngineReady()) return RegisterHostSession(session, flags);
  return ToStatus(ZYL_CHECK(RegisterMMSession(session) == Status::Ok));
}

Status CmdBufSrvDxx::CloseSession(const EngineSession& session) {
  if (!RuleOf(GetEngine()).hasSessions) return Status::Ok;
  if (!IsEngineReady()) return UnRegisterMMSession(session.id);
  const dxx::HandleRecord sharedContext{.handle = session.hostHandle};
  if (const auto release = DxxCallbacks().releaseSharedContext)
    static_cast<void>(release(m_hostDevice, &sharedContext));
  m_device.GetEngineSessionTable().SetSession(session.id, false, GetEngine());
  return Status::Ok;
}

Status CmdBufSrvDxx::RegisterHostSession(EngineSession& session, uint32_t flags) {
  EngineSessionTable& table = m_device.GetEngineSessionTable();
  const dxx::SessionDescription description{.node = m_device.GetEngineNodes().GetDxxZylSchedId(GetEngine()),
                                            .sessionId = table.NewSessionId(GetEngine()),
                                            .flags = flags};
  const auto registerSession = DxxCallbacks().registerSession;
  dxx::HandleRecord sharedContext;
  if (description.sessionId == 0 || !registerSession ||
      registerSession(m_hostDevice, &description, &sharedContext) != HResult::Ok)
    return Status::Fail;
  table.SetSession(description.sessionId, true, GetEngine());
  session = {description.sessionId, sharedContext.handle};
  return Status::Ok;
}

Status CmdBufSrvDxx::RegisterMMSession(EngineSession& session) {
  SessionRecord reply;
  if (m_device.Escape(EscapeCode::RegisterSession, {}, WritableBytesOf(reply), EscapeOptions{.context = m_hContext}) !=
      kEscapeOk)
    return Status::Fail;
  session.id = reply.sessionId;
  return Status::Ok;
}

// After a submission that went wrong the kernel driver has dropped the session by itself.
Status CmdBufSrvDxx::UnRegisterMMSession(uint32_t sessionId) {
  if (!IsHealthy()) return Status::Ok;
  const SessionRecord request{.sessionId = sessionId};
  return ToStatus(m_device.Escape(EscapeCode::UnregisterSession, BytesOf(request), {},
                                  EscapeOptions{.context = m_hContext}) == kEscapeOk);
}

}  // namespace zyl
