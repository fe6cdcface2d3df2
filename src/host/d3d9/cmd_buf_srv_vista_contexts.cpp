// The life of an engine's scheduler context, and of the sessions that share it.

#include <utility>

#include "core/resource_collector.h"
#include "host/common/clock_wishes.h"
#include "host/d3d9/cmd_buf_srv_vista.h"
#include "host/d3d9/device_vista.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using C = VistaHostCallbacks;
using Request = d3d9::ContextRequest;

// Decides which host call creates the context and who supplies the power-management node.
enum class ContextKind {
  None,          // this host cannot reach the engine
  Plain,         // nobody manages its power
  OlderEncoder,  // the caller chooses the power-management node
  PowerManaged,  // the kernel driver chooses it
};

struct EngineRule {
  ContextKind kind = ContextKind::PowerManaged;
  // False does not forbid a session: one is opened all the same once IsEngineReady says so.
  bool needsSession = true;  // even where the kernel driver would have to number it
  uint32_t extraFlags = 0;
};

// The cases are the numeric values of Engine, so renumbering that enum would silently change the
// rules. Fields left out keep their defaults: engine 4 gives OlderEncoder with a session and no
// extra flags, while engine 6 adds kLowLatency. An engine not listed is PowerManaged and needs a
// session.
constexpr EngineRule RuleOf(Engine engine) {
  switch (ToUnderlying(engine)) {
    case 2:
    case 3:
    case 7: return {ContextKind::Plain, false};
    case 4:
    case 5: return {ContextKind::OlderEncoder};
    case 6: return {ContextKind::OlderEncoder, true, Request::kLowLatency};
    case 10: return {ContextKind::OlderEncoder, true, Request::kRealTime};
    case 8:
    case 19: return {ContextKind::PowerManaged, false};
    case 9:
    case 11:
    case 20: return {ContextKind::None};
    default: return {};
  }
}

constexpr uint32_t ContextFlags(const EngineRule& rule, uint32_t powerNode) {
  return Request::kMultimedia | Request::PowerNode(powerNode) | rule.extraFlags;
}

uint32_t CallerNode(const EngineRule& rule, const SchedulerContextRequest& request) {
  // The caller's node bits count for older encoders only. For every other kind they are dropped.
  return rule.kind == ContextKind::OlderEncoder ? request.nodeBits : 0;
}

std::optional<ClockWish> WishOf(Device& device, Engine engine, ContextKind kind) {
  const uint32_t familyId = device.GetResourceCollector().GetFamilyId();
  if (kind == ContextKind::OlderEncoder) return EncodeClocks(device);
  // No wish at all differs from the empty ClockWish below, which still leads to a request. Plain
  // engines and families below kKq therefore make no request.
  if (kind != ContextKind::PowerManaged || familyId < family::kKq) return std::nullopt;
  if (engine != Engine::KestoEncode && engine != Engine::KestoEncodeAlternate) return ClockWish{};
  return HevcEncodeClocks(device, ClockPair::Lowest, /*mayBeMegahertz=*/familyId != family::kJx);
}

}  // namespace

Status CmdBufSrvVista::InitSchedulerContext(EngineSession& session, const SchedulerContextRequest& request) {
  if (GetEngine() == Engine::Graphics) return Status::Ok;
  // The first user creates the context. The others only add a session to it, or nothing if the
  // engine needs none and is not ready.
  if (m_refCount == 0) return CreateContext(session, request);
  const EngineRule rule = RuleOf(GetEngine());
  if (!rule.needsSession && !IsEngineReady()) return Status::Ok;
  return OpenSession(session, ContextFlags(rule, CallerNode(rule, request)));
}

Status CmdBufSrvVista::CreateContext(EngineSession& session, const SchedulerContextRequest& request) {
  // A context left over without users is reported and destroyed first, as its handle would
  // otherwise be overwritten and lost.
  if (!ZYL_CHECK(m_hContext == 0)) UMDDestroySchedulerContext();
  const EngineRule rule = RuleOf(GetEngine());
  uint32_t powerNode = CallerNode(rule, request);
  if (rule.kind == ContextKind::PowerManaged) {
    // Replaces the 0 from CallerNode. It must come before the flags are built, since the node is
    // part of them.
    if (const Status status = ChoosePowerNode(powerNode); !ZYL_CHECK(status == Status::Ok)) return status;
  }

  const uint32_t flags = ContextFlags(rule, powerNode);
  // The plain call takes no flags and is used only where the host has nothing newer. For None
  // neither branch runs, the handle stays 0 and the check below fails.
  if (rule.kind == ContextKind::Plain && !VistaCallbacks().createContextEx) {
    m_hContext = UMDCreateSchedulerContext();
  } else if (rule.kind != ContextKind::None) {
    m_hContext = UMDCreateSchedulerContextEx(flags);
  }
  if (!ZYL_CHECK(m_hContext != 0)) return Status::Fail;

  // The engine works at the clocks it has, if need be.
  if (const auto wish = WishOf(m_device, GetEngine(), rule.kind))
    static_cast<void>(RequestClocks(m_device, GetEngine(), *wish));

  // The caller takes its reference only after a success, so nobody else would give the context back.
  ScopeExit destroyContext([this] { UMDDestroySchedulerContext(); });
  // A failed OpenSession returns from here, and the guard then destroys the new context. Only the
  // Dismiss below lets it live on.
  if (rule.needsSession || IsEngineReady()) ZYL_TRY(OpenSession(session, flags));
  destroyContext.Dismiss();
  return Status::Ok;
}

void CmdBufSrvVista::Release(const EngineSession& session) {
  // Pending words are submitted while their context still exists, and for every user, not just the
  // last.
  Flush();
  const bool wasLast = ReleaseRef() == 0;
  if (GetEngine() == Engine::Graphics || !ZYL_CHECK(m_hContext != 0)) return;
  // The same test as for opening in CreateContext, and the two must stay alike. The session is
  // closed before the context that holds it goes.
  if (RuleOf(GetEngine()).needsSession || IsEngineReady()) ZYL_CHECK(CloseSession(session) == Status::Ok);
  if (wasLast) UMDDestroySchedulerContext();
}

d3d9::ContextHandle CmdBufSrvVista::UMDCreateSchedulerContext() const {
  return m_host.Require(ZYL_SITE, &C::createContext, ToUnderlying(GetEngineType()), 0);
}

d3d9::ContextHandle CmdBufSrvVista::UMDCreateSchedulerContextEx(uint32_t flags) const {
  const Request request{flags, ToUnderlying(GetEngineType())};
  d3d9::ContextReply reply;
  return m_host.Require(ZYL_SITE, &C::createContextEx, &request, &reply) ? reply.handle : 0;
}

void CmdBufSrvVista::UMDDestroySchedulerContext() {
  if (m_hContext == 0) return;
  // The handle is cleared before the host is called, so a failed destroy is never tried twice.
  // Only NotImplemented is reported. The reservation goes too, as it pointed into this context's
  // buffer.
  ZYL_CHECK(m_host.Call(&C::destroyContext, std::exchange(m_hContext, 0)) != d3d9::Error::NotImplemented);
  m_reservation = {};
}

std::optional<uint64_t> CmdBufSrvVista::OpenHostSession(uint32_t sessionId, uint32_t flags) {
  const Request request{flags, ToUnderlying(GetEngineType()), sessionId};
  d3d9::SessionReply reply;
  // An empty optional means failure, which keeps it apart from a host that succeeds with a handle
  // of 0.
  return m_host.Call(&C::openSession, &request, &reply) ? std::optional(reply.handle) : std::nullopt;
}

void CmdBufSrvVista::CloseHostSession(uint64_t sessionHandle) {
  // A handle of 0 has nothing to close. The host's answer is not looked at.
  if (sessionHandle != 0) m_host.Call(&C::closeSession, sessionHandle);
}

}  // namespace zyl
