// The life of an engine's scheduler context, and of the sessions that share it.

#include "host/d3d11/cmd_buf_srv_dxx.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/engine_clocks.h"
#include "host/d3d11/host_callbacks.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// Who chooses the power-management node of a context.
enum class NodeChoice { Nobody, Caller, PowerManager };

// The defaults describe an engine with its own context, with sessions and with a node picked by
// the power manager. RuleOf spells out only what differs.
struct EngineRule {
  bool hasContext = true;
  bool hasSessions = true;
  NodeChoice nodeChoice = NodeChoice::PowerManager;
  uint32_t extraFlags = 0;
};

constexpr EngineRule RuleOf(Engine engine) {
  switch (ToUnderlying(engine)) {
    // CreateContext refuses this engine, so its first InitSchedulerContext fails.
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

// The node is masked before the shift, so excess bits in a caller's request cannot spill into the
// neighbouring flags.
constexpr uint32_t ContextFlags(const EngineRule& rule, uint32_t node) {
  return dxx::kContextMultimedia | (node & dxx::kContextNodeMask) << dxx::kContextNodeShift | rule.extraFlags;
}

// Zero stands for no choice by the caller. For an engine whose node the power manager picks,
// CreateContext replaces it afterwards.
uint32_t CallerNode(const EngineRule& rule, const SchedulerContextRequest& request) {
  return rule.nodeChoice == NodeChoice::Caller ? request.nodeBits : 0;
}

}  // namespace

Status CmdBufSrvDxx::InitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) {
  if (GetEngine() == Engine::Graphics) return Status::Ok;
  // The first user creates the context, along with its own session if the engine has sessions.
  // Later users share that context and at most open a session. The reference count is not raised
  // here; that is left to the caller.
  if (m_refCount == 0) return CreateContext(session, request);
  const EngineRule rule = RuleOf(GetEngine());
  return rule.hasSessions ? OpenSession(session, ContextFlags(rule, CallerNode(rule, request))) : Status::Ok;
}

Status CmdBufSrvDxx::CreateContext(EngineSession& session, const SchedulerContextRequest& request) {
  // A context still present at a count of zero is destroyed first, because its handle would
  // otherwise be overwritten and lost.
  if (!ZYL_CHECK(m_hContext == 0)) DestroyContext();
  const EngineRule rule = RuleOf(GetEngine());
  if (!rule.hasContext) return Status::Fail;
  uint32_t powerNode = CallerNode(rule, request);
  // The node has to be known before the description is built, as it becomes part of the flags for
  // both the context and its first session. A failure at this point has nothing to undo.
  if (rule.nodeChoice == NodeChoice::PowerManager) ZYL_TRY(ChoosePowerNode(powerNode));

  const dxx::ContextDescription description{.node = m_device.GetEngineNodes().GetDxxZylSchedId(GetEngine()),
                                            .commandBufferSize = request.commandBufferSize,
                                            .allocationEntries = request.handleEntries,
                                            .patchEntries = request.handleEntries,
                                            .flags = ContextFlags(rule, powerNode)};
  dxx::HandleRecord context;
  // A zero handle counts as a failure even if the host reports success, since zero means no
  // context throughout this class.
  if (DxxCallbacks().createContext(m_hostDevice, &description, &context) != HResult::Ok || context.handle == 0)
    return Status::Fail;
  m_hContext = context.handle;

  // The caller takes its reference only after a success, so nobody else would give these back.
  ScopeExit destroyContext([this] { DestroyContext(); });
  if (rule.hasSessions) ZYL_TRY(OpenSession(session, description.flags));
  // If the clocks are refused, the session is closed here and the caller's copy is emptied. The
  // context goes only afterwards, when the scope guard runs on return.
  if (const Status status = RequestEngineClocks(m_device, GetEngine(), description.node); status != Status::Ok) {
    if (rule.hasSessions) static_cast<void>(CloseSession(std::exchange(session, {})));
    return status;
  }
  destroyContext.Dismiss();
  return Status::Ok;
}

void CmdBufSrvDxx::DestroyContext() {
  // The handle is cleared as it is taken, so a second call does nothing at the host. The
  // reservation is dropped too, as it points into the buffer of the context that is going away.
  const dxx::HandleRecord context{.handle = std::exchange(m_hContext, 0)};
  if (context.handle != 0) static_cast<void>(DxxCallbacks().destroyContext(m_hostDevice, &context));
  m_reservation = {};
}

void CmdBufSrvDxx::Release(const EngineSession& session) {
  // Commands still pending are submitted while the session and the context exist. The graphics
  // engine also gives up its reference but keeps its context, which is the host's.
  Flush();
  const bool wasLast = ReleaseRef() == 0;
  if (GetEngine() == Engine::Graphics || !ZYL_CHECK(m_hContext != 0)) return;
  // The session is closed before the context, even for the last user.
  if (RuleOf(GetEngine()).hasSessions) ZYL_CHECK(CloseSession(session) == Status::Ok);
  if (wasLast) DestroyContext();
}

std::optional<uint64_t> CmdBufSrvDxx::OpenHostSession(uint32_t sessionId, uint32_t flags) {
  const dxx::SessionDescription description{
      .node = m_device.GetEngineNodes().GetDxxZylSchedId(GetEngine()), .sessionId = sessionId, .flags = flags};
  const auto registerSession = DxxCallbacks().registerSession;
  dxx::HandleRecord sharedContext;
  if (!registerSession || registerSession(m_hostDevice, &description, &sharedContext) != HResult::Ok)
    return std::nullopt;
  // The caller receives the handle of the shared context and must give this same value to
  // CloseHostSession, which releases it at the host.
  return sharedContext.handle;
}

void CmdBufSrvDxx::CloseHostSession(uint64_t sessionHandle) {
  const dxx::HandleRecord sharedContext{.handle = sessionHandle};
  if (const auto release = DxxCallbacks().releaseSharedContext)
    static_cast<void>(release(m_hostDevice, &sharedContext));
}

}  // namespace zyl
