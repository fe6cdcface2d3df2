/*
 * Keeps a table of encode sessions and asks for the clocks that the most demanding active session
 * of each instance needs. Registering, updating or closing a session, or a power event, leads to
 * RequestClocks, which picks a row of the clock table, sends it and tells the scheduler the
 * result. The settings choose between two schemes: clocks requested per instance through a handle,
 * or per scheduler context. The scheme decides whether the clocks are requested before or after
 * that context is created.
 */
#include "core/power/lanth_power_states.h"

#include <algorithm>
#include <optional>

#include "core/cmd/cmd_buf.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr Engine kSecondInstanceRing{5};
constexpr uint32_t kCommandBufferSize = 4096;
constexpr uint32_t kHandleEntries = 5;

// These rings take only the clocks that their usage needs, even on mains power.
bool IsLowPowerRing(Engine engine) {
  return engine == Engine::LanthLowLatency || engine == Engine::LanthQueue || engine == Engine::LanthQueueLowLatency;
}

}  // namespace

Status LANTHPowerStates::RegisterEncodeSession(Device& device, uint32_t usage, Engine engine,
                                               Registration& registration) {
  if (!device.GetDeviceCapsInfo()) return Status::Fail;
  // The table is loaded by the first registration that finds power management enabled. A failed
  // load leaves the flag unset, so the next registration tries again.
  if (!m_initialized && !device.GetDeviceCapsInfo()->GetSettings().powerManagementDisabled) {
    ZYL_TRY(LoadClockTable(device));
    m_initialized = true;
  }
  // Other engines succeed without taking a slot, and the registration is left as it was.
  if (!IsLanthEngine(engine)) return Status::Ok;

  const auto free = std::find_if(m_sessions.begin(), m_sessions.end(), [](const Session& s) { return !s.active; });
  if (free == m_sessions.end()) return Status::Fail;
  *free = {.active = true, .usage = usage, .engine = engine, .instance = engine == kSecondInstanceRing};
  registration.index = static_cast<uint32_t>(free - m_sessions.begin());

  // The slot is already active here because RequestClocks looks at active sessions only. A failure
  // frees it again.
  const Status status = OpenSession(device, *free, registration);
  free->active = status == Status::Ok;
  return status;
}

// Clocks that belong to a scheduler context are asked for once it exists; the others are handed to it.
Status LANTHPowerStates::OpenSession(Device& device, const Session& session, Registration& registration) {
  const LanthSettings& settings = device.GetDeviceCapsInfo()->GetSettings();
  const bool managesPower = !settings.powerManagementDisabled;
  // Read before the clocks are requested, because that request is given the handle and may fill it
  // in.
  const bool firstOfInstance = m_clockHandles[session.instance] == 0;
  if (managesPower && !settings.contextBasedPowerManagement) ZYL_TRY(RequestClocks(device, session.instance));
  // With clocks kept per instance, later sessions find a handle and need no further scheduler
  // context.
  if (!settings.contextBasedPowerManagement && !firstOfInstance) return Status::Ok;

  CmdBuf* cmdBuf = device.GetCmdBuf(session.engine);
  if (!cmdBuf) return Status::Fail;
  CmdBufSrv& service = cmdBuf->GetService();
  ZYL_TRY(service.InitSchedulerContext(registration.session,
                                       {kCommandBufferSize, kHandleEntries, m_clockHandles[session.instance]}));
  ZYL_CHECK(registration.session.id != 0);
  service.AddRef();
  if (!managesPower || !settings.contextBasedPowerManagement || device.GetDeviceCapsInfo()->AreClocksRaised())
    return Status::Ok;

  const Status status = RequestClocks(device, session.instance);
  // Gives back the context just created, since the caller will not keep a session whose clocks
  // were refused.
  if (status != Status::Ok) service.Release(registration.session);
  return status;
}

Status LANTHPowerStates::UnregisterEncodeSession(Device& device, const Registration& registration) {
  if (registration.index >= kMaxSessions || !m_sessions[registration.index].active) return Status::Fail;
  Session& session = m_sessions[registration.index];
  // Cleared first, so that the session no longer counts in HasSessions or in the new choice of
  // clocks. The sessions that remain may then get by with a lower row.
  session.active = false;
  if (HasSessions(session.instance))
    ZYL_CHECK(RequestClocks(device, session.instance) == Status::Ok, "Failed to request LANTH clocks.");
  else
    m_clockHandles[session.instance] = 0;

  ZYL_CHECK(registration.session.id != 0);
  if (CmdBuf* cmdBuf = device.GetCmdBuf(session.engine)) cmdBuf->GetService().Release(registration.session);
  return Status::Ok;
}

Status LANTHPowerStates::UpdateEncodeSession(Device& device, const Registration& registration, uint32_t usage) {
  if (registration.index >= kMaxSessions || !m_sessions[registration.index].active) return Status::Fail;
  Session& session = m_sessions[registration.index];
  // Stored before the request, which reads it from the table. The new usage stays even when the
  // request fails.
  session.usage = usage;
  return RequestClocks(device, session.instance);
}

void LANTHPowerStates::NotifyPowerEvent(Device& device) {
  if (!device.GetDeviceCapsInfo()) return;
  const LanthSettings& settings = device.GetDeviceCapsInfo()->GetSettings();
  if (settings.fixedClocks) return;
  for (uint8_t instance : {1, 0}) {
    // Clocks are requested again because the row depends on mains power. An instance is in use
    // when it has sessions under the context scheme, or a handle under the other.
    if (settings.contextBasedPowerManagement ? HasSessions(instance) : m_clockHandles[instance] != 0)
      static_cast<void>(RequestClocks(device, instance));
  }
}

bool LANTHPowerStates::HasSessions(uint8_t instance) const {
  return std::any_of(m_sessions.begin(), m_sessions.end(),
                     [instance](const Session& session) { return session.active && session.instance == instance; });
}

Status LANTHPowerStates::RequestClocks(Device& device, uint8_t instance) {
  const bool onMains = device.GetAdapter().GetPowerInterface().IsOnMainsPower(device);
  const Session* hungriest = nullptr;
  LanthClockLevel clocks;
  for (const Session& session : m_sessions) {
    if (!session.active || session.instance != instance) continue;
    // Row 0 is for mains power, and usage n has row n + 1: usage 2 on battery, or on a low power
    // ring, takes row 3. The sum is 64 bits wide so that the largest usage cannot wrap round to
    // row 0.
    const uint64_t index = onMains && !IsLowPowerRing(session.engine) ? 0 : uint64_t{session.usage} + 1;
    if (index >= m_clockTable.size()) return Status::Fail;
    const LanthClockLevel& level = m_clockTable[index];
    // A row wins when either encode clock is higher, and is then taken whole. With 300 and 300
    // chosen, 400 and 300 replaces it, while 300 and 200 does not. On a tie the earlier session
    // stays.
    if (hungriest && level.encodeClock1 <= clocks.encodeClock1 && level.encodeClock2 <= clocks.encodeClock2) continue;
    hungriest = &session;
    clocks = level;
  }
  // An instance without active sessions needs nothing, which counts as success.
  if (!hungriest) return Status::Ok;

  Status status = SendClocks(device, *hungriest, clocks);
  if (!ZYL_CHECK(status == Status::Ok, "failed to change LANTH clocks according to settings in LANTH clock table.")) {
    // The second attempt keeps the encode clocks and gives up the demands on engine and memory
    // clocks.
    clocks.engineClock = clocks.memoryClock = 0;
    status = SendClocks(device, *hungriest, clocks);
  }
  // Runs after the retry, so the scheduler hears the values sent last, even if that attempt failed
  // too.
  TellScheduler(device, hungriest->engine, clocks);
  ZYL_CHECK(status == Status::Ok, "failed to change LANTH clocks.");
  return status;
}

Status LANTHPowerStates::SendClocks(Device& device, const Session& session, const LanthClockLevel& clocks) {
  // The context scheme addresses the session's ring, the other one the instance and its handle.
  if (device.GetDeviceCapsInfo()->GetSettings().contextBasedPowerManagement)
    return RequestClocksPassThrough(device, clocks, session.engine);
  return RequestClocksEscape(device, session.instance, clocks, m_clockHandles[session.instance]);
}

void LANTHPowerStates::TellScheduler(Device& device, Engine engine, const LanthClockLevel& clocks) {
  SchedulerParams params{};
  params[scheduler_param::kMemoryClock] = clocks.memoryClock;
  params[scheduler_param::kEngineClock] = clocks.engineClock;
  // The scheduler takes one video clock, so the higher of the two is passed: 300 and 400 give 400.
  params[scheduler_param::kVideoClock] = std::max(clocks.encodeClock1, clocks.encodeClock2);
  if (CmdBuf* cmdBuf = device.GetCmdBuf(engine)) cmdBuf->GetService().UpdateSchedulerParams(params);
}

}  // namespace zyl
