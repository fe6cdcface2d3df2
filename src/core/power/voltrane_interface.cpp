/*
 * Passes decode power-state requests on to the state object that Initialize makes, reads the
 * current clocks, and keeps track of the power source. The getters read both state pointers under
 * m_statesMutex, and while the decode one is null a state request succeeds without doing anything.
 * A power event stores its source in an atomic flag, which IsOnMainsPower reads unless an override
 * outranks it. ReleaseResources must run before destruction, because the destructor checks that
 * both objects are gone.
 */
#include "core/power/voltrane_interface.h"

#include "core/adapter/host_services.h"
#include "core/caps/cm_context.h"
#include "core/config/device_caps_query.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "zyl/escape_power.h"

namespace zyl {
namespace {

// This setting divides the two ways to handle clocks: GetCurrentClocks reads them only when it is
// on, and PowerEscapeRequest sends only when it is off.
bool UsesContextBasedPower(const Device& device) {
  return device.GetRegistryValue(Setting::Cm_EnableContextBasedPowerManagement) != 0;
}

// Idle is tested apart from the numeric order, so reaching it from another state always counts as
// lowering. None never counts, and the other targets are compared by number.
bool IsLowering(KestoPowerState from, KestoPowerState to) {
  return to == KestoPowerState::Idle ? from != to : to != KestoPowerState::None && to < from;
}

// A device whose decoders are made on a worker thread does not wait for power changes either.
bool UsesPowerQueue(const Device& device, const DeviceCapsQuery& decodeSettings) {
  return device.GetRegistryValue(Setting::EnableKestoPowerQueue) != 0 &&
         device.GetRegistryValue(Setting::EnableZYLQueues) != 0 && decodeSettings.GetSettings().delayedCreate;
}

// An explicit power source wins over the policy, which is read only when both of its valid bits
// are set. A record with neither counts as mains power.
bool ReportsMainsPower(const PowerPolicyEvent& record) {
  if (record.valid & PowerPolicyEvent::kHasPowerSource) return !(record.powerSource & PowerPolicyEvent::kOnBattery);
  if ((record.valid & PowerPolicyEvent::kHasPolicy) && (record.policyValid & PowerPolicyEvent::kPolicyValid))
    return record.policy & PowerPolicyEvent::kPerformance;
  return true;
}

Status QueryCurrentClocks(Device& device, CurrentClocks& clocks) {
  constexpr uint32_t kSlowestMegahertz = 32;
  const auto reply = device.Query(CurrentClocksQuery{});
  if (!reply) return Status::Fail;
  clocks.engine = reply->engineClock / kClockUnitsPerMegahertz;
  clocks.activity = reply->activity;
  // An engine clock under 32 MHz is accepted only with zero activity, and then the averages take
  // the place of the momentary values. A reading of 20 MHz with activity 5 fails at once.
  if (clocks.engine < kSlowestMegahertz) {
    if (reply->activity != 0) return Status::Fail;
    clocks = {reply->averageEngineClock / kClockUnitsPerMegahertz, reply->averageActivity,
              reply->averageMemoryClock / kClockUnitsPerMegahertz};
  }
  // The averages must pass the same floor, and an activity of zero fails even when the clock is
  // high enough.
  return ToStatus(clocks.engine >= kSlowestMegahertz && clocks.activity != 0);
}

}  // namespace

VoltraneInterface::~VoltraneInterface() {
  ZYL_CHECK(!m_pKestoPowerStates);
  ZYL_CHECK(!m_pLanthPowerStates);
}

void VoltraneInterface::ReleaseResources() {
  if (m_pKestoPowerStates) m_pKestoPowerStates->Shutdown();
  m_pKestoPowerStates.reset();
  m_pLanthPowerStates.reset();
}

MultiKestoPowerStatesInterface* VoltraneInterface::GetKestoPowerStates() const {
  std::scoped_lock lock(m_statesMutex);
  return m_pKestoPowerStates.get();
}

LANTHPowerStates* VoltraneInterface::GetLanthPowerStates() const {
  std::scoped_lock lock(m_statesMutex);
  return m_pLanthPowerStates.get();
}

Status VoltraneInterface::GetCurrentClocks(Device& device, CurrentClocks& clocks) const {
  // Succeeds with `clocks` untouched, so the caller's initial values stand.
  if (!UsesContextBasedPower(device)) return Status::Ok;
  if (!device.UsesCachedClocks()) return QueryCurrentClocks(device, clocks);

  const auto level = GetAdapterClockLevel(device, device.GetAdapter().GetEvents().GetPowerLevel());
  // The table's unit depends on the chip, and the divisor brings both kinds to MHz. A level beyond
  // the table gives zero clocks and a failure.
  const uint32_t divisor = device.GetResourceCollector().HasPowerLevelsInMegahertz() ? 1 : kClockUnitsPerMegahertz;
  clocks.engine = level ? level->engine / divisor : 0;
  clocks.memory = level ? level->memory / divisor : 0;
  return ToStatus(level.has_value());
}

Status VoltraneInterface::RequestKestoPowerState(Device& device, KestoPowerState state, uint32_t delaySeconds,
                                                 bool applyNow) {
  if (!GetKestoPowerStates()) return Status::Ok;
  MultiKestoPowerStatesInterface& engine = *GetKestoPowerStates();
  // Goes ahead of the delay and the queue, and leaves the cancelling below undone.
  if (applyNow) return engine.SetKestoPowerState(device, state, 0);
  if (delaySeconds != 0 && IsLowering(engine.GetCurrentState(), state))
    return engine.SetKestoPowerState(device, state, delaySeconds);

  // Past this point the change is not a delayed one, so a lowering that still waits is dropped
  // first. Otherwise it could take effect later and undo the state asked for here.
  engine.CancelPendingKestoPowerState();
  const DeviceCapsQuery* decodeSettings = device.GetDeviceCapsQuery();
  // Without decode settings no state is set, yet the pending change is already cancelled.
  if (!decodeSettings) return Status::Ok;
  return UsesPowerQueue(device, *decodeSettings) ? engine.SetDelayedKestoPowerState(device, state)
                                                 : engine.SetKestoPowerState(device, state, 0);
}

KestoPowerState VoltraneInterface::GetKestoPowerState() const {
  const MultiKestoPowerStatesInterface* states = GetKestoPowerStates();
  return states ? states->GetCurrentState() : KestoPowerState::HighDefinition;
}

void VoltraneInterface::ForgetDevice(Device& device) {
  if (auto* states = GetKestoPowerStates()) states->ForgetDevice(device);
}

void VoltraneInterface::SetPollEventData(Device& device, const PowerPolicyEvent& record) {
  // Stored before the encode states are told, so that IsOnMainsPower can already answer with the
  // new source while they handle the event.
  m_reportedMainsPower = ReportsMainsPower(record);
  if (auto* states = GetLanthPowerStates()) states->NotifyPowerEvent(device);
}

bool VoltraneInterface::IsOnMainsPower(const Device& device) const {
  // The override counts only for a context that uses power settings. There SavePower and Balanced
  // both read as battery, even on a plugged-in machine.
  if (!device.GetCmDeviceContext().UsesPowerSettings()) return m_reportedMainsPower;
  switch (m_sourceOverride.load()) {
    case PowerSourceOverride::SavePower:
    case PowerSourceOverride::Balanced: return false;
    case PowerSourceOverride::FavourQuality: return true;
    default: return m_reportedMainsPower;
  }
}

bool PowerEscapeQuerySupport(Device& device) {
  const auto reply = device.Query(PowerQueryRecord{.topic = PowerQueryRecord::Topic::KernelManagesPower});
  return reply && reply->supported != 0;
}

Status PowerEscapeRequest(Device& device, uint32_t engineClock, uint32_t memoryClock, uint32_t& handle) {
  if (UsesContextBasedPower(device)) return Status::Ok;
  PowerRequest::Reply reply{.dataSize = PowerRequest{}.dataSize};
  const PowerRequest request{.client = PowerRequest::kDecodeClient,
                             .handle = handle,
                             .clockMask = PowerRequest::kEngineAndMemoryClocks,
                             .engineClock = engineClock,
                             .memoryClock = memoryClock,
                             .chooseNode = 1};
  if (device.Send(request, reply) != kEscapeOk) return Status::Fail;
  // Replaced only after a successful send, so a failed call leaves the caller with the handle it
  // had.
  handle = reply.handle;
  return Status::Ok;
}

std::optional<ClockLevel> GetAdapterClockLevel(const Device& device, uint32_t level) {
  const PowerLevelTable& levels = device.GetResourceCollector().GetPowerLevels();
  return level < levels.size() ? std::optional(levels[level]) : std::nullopt;
}

}  // namespace zyl
