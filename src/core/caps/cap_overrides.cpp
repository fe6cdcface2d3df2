// The capability manager's answers, and the process-wide hook that may replace them.

#include <array>
#include <mutex>
#include <optional>

#include "core/caps/cap_manager.h"
#include "core/caps/capability_table.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// One instance serves the whole process, across all devices. The mutex guards both the hook and
// the stored values.
struct ProcessOverrides {
  std::mutex mutex;
  std::optional<CapsOverrideHook> hook;
  std::array<SplitU64, 2> storedValues{};
};

ProcessOverrides g_overrides;

// Returns a copy so that no lock is held while a callback runs; a callback that installs or
// removes a hook would otherwise deadlock on the mutex. The hook may be gone by the time the lock
// is taken, so the result can be empty even after the flag read true.
std::optional<CapsOverrideHook> CopyHook() {
  if (!CapManager::IsHooked()) return std::nullopt;
  std::scoped_lock lock(g_overrides.mutex);
  return g_overrides.hook;
}

template <typename Callback>
Callback CallbackOf(const CapsOverrideHook& hook) {
  return reinterpret_cast<Callback>(static_cast<uintptr_t>(hook.callback.Value()));
}

uint32_t KeepExternalBits(Capability capability, uint32_t value) {
  const CapabilityRow* row = FindCapability(capability);
  // A capability without a row in the table passes through unmasked.
  return row ? value & row->externalBits : value;
}

Status RunPrivateCommand(Device& device, const CmPrivateCommand& request) {
  if (request.command == CmPrivateCommand::kStoreValues) {
    std::scoped_lock lock(g_overrides.mutex);
    // A request with `store` unset resets both values to zero.
    g_overrides.storedValues = request.store ? std::to_array(request.values) : std::array<SplitU64, 2>{};
    return Status::Ok;
  }
  if (request.command < CmPrivateCommand::kFirstRefresh || request.command > CmPrivateCommand::kLastRefresh)
    return Status::Fail;
  // Every command in the range, both ends included, does the same full refresh.
  device.GetCapManager().RefreshModes(device);
  return Status::Ok;
}

}  // namespace

Status Device::HandleCmPrivateRequest(std::span<const std::byte> request) {
  const auto hook = ReadRecord<CapsOverrideHook>(request);
  // Both kinds of request are first read as a hook record to learn their kind. A command must
  // therefore also be at least as large as a hook record, in its bytes and in its size field.
  if (!hook || hook->size < sizeof(CapsOverrideHook)) return Status::Fail;
  if (hook->kind == CmPrivateRequestKind::SetHook) {
    CapManager::SetCapsOverrideHook(*hook);
    return Status::Ok;
  }
  const auto command = ReadRecord<CmPrivateCommand>(request);
  if (!command || command->kind != CmPrivateRequestKind::Command || command->size < sizeof(CmPrivateCommand))
    return Status::Fail;
  return RunPrivateCommand(*this, *command);
}

Status Device::ReadCmPrivateValues(std::span<std::byte> record) {
  const auto head = ReadRecord<CapsOverrideHook>(record);
  if (!head || head->kind != CmPrivateRequestKind::Command) return Status::Fail;
  std::scoped_lock lock(g_overrides.mutex);
  // Only the values are written, at their place in a command record; the caller's other fields
  // stay as they were.
  return ToStatus(WriteRecord(record, g_overrides.storedValues, offsetof(CmPrivateCommand, values)));
}

void CapManager::SetCapsOverrideHook(const CapsOverrideHook& hook) {
  std::scoped_lock lock(g_overrides.mutex);
  g_overrides.hook = hook.callback.Value() != 0 ? std::optional(hook) : std::nullopt;
  // Stored while the mutex is held, so that flag and hook change in the same order when two
  // threads set hooks at once.
  s_hooked.store(g_overrides.hook.has_value(), std::memory_order_release);
}

bool CapManager::HasCapsOverrideHook() { return CopyHook().has_value(); }

uint32_t CapManager::ExportZylFlagsToCaps(Capability capability, uint32_t value) {
  const uint32_t external = capability == Capability::Decode ? Bits(value, 0, 27) | Bits(value, 28, 2) << 29
                                                             : KeepExternalBits(capability, value);
  // Catches a nonzero mode that has no external bits at all, which the hook would otherwise see as
  // off. A mode that loses only some of its bits passes.
  ZYL_CHECK(external != 0 || value == 0, "Error: unknown CapManager mode for a ZYL capability met");
  return external;
}

uint32_t CapManager::ImportZylFlagsFromCaps(Capability capability, uint32_t value) {
  const uint32_t internal = KeepExternalBits(capability, value);
  ZYL_CHECK(internal != 0 || value == 0, "Error: unknown zylcaps mode for a ZYL capability met");
  return internal;
}

// Translates the value to the hook's bits, lets the hook replace it, and translates the answer
// back. The round trip happens even if neither mode applies, so internal-only bits are dropped
// whenever a hook is installed.
uint32_t CapManager::QueryHook(Capability capability, uint32_t value, CapQuery query) const {
  const auto hook = CopyHook();
  if (!hook) return value;

  const uint32_t id = ToUnderlying(capability);
  const bool testContext = IsTestContextActive();
  uint32_t external = ExportZylFlagsToCaps(capability, value);
  if (hook->mode == CapsOverrideMode::PerQuery) {
    // The callback gets the kind of query and the test-context flag and decides for itself; the
    // table below serves only current modes outside a test context.
    external = CallbackOf<CapsQueryCallback>(*hook)(hook->context.AsPointer<void>(), id, external, testContext,
                                                    ToUnderlying(query));
  } else if (hook->mode == CapsOverrideMode::Table && !testContext && query == CapQuery::Current) {
    std::scoped_lock lock(m_overrideMutex);
    // Capability numbers start at 1, so Scaling (21) is at index 20. An id of 0 would wrap to a
    // huge number and fail the test as well.
    if (id - 1 < m_overrideTable.size()) external = m_overrideTable[id - 1].value;
  }
  return ImportZylFlagsFromCaps(capability, external);
}

void CapManager::UpdateCapsOverrideTable(uint32_t deviceNumber, uint32_t processorNumber) {
  const auto hook = CopyHook();
  if (!hook || hook->mode != CapsOverrideMode::Table || !m_pCore) return;

  const ModeRecord current = m_pCore->GetCurrentModeRecord();
  // Slots for numbers without a capability row stay zero.
  OverrideTable table{};
  for (const CapabilityRow& row : kCapabilities)
    table[ToUnderlying(row.id) - 1] = {ToUnderlying(row.id), ExportZylFlagsToCaps(row.id, current.*row.field)};
  CapsOverrideNotice notice{processorNumber, deviceNumber, table.data(), static_cast<uint32_t>(table.size())};
  // The callback edits the local table in place through the notice. It runs before the lock is
  // taken, so queries made meanwhile still read the previous table and are not blocked.
  CallbackOf<CapsTableCallback> (*hook)(hook->context.AsPointer<void>(), &notice);

  std::scoped_lock lock(m_overrideMutex);
  m_overrideTable = table;
}

uint32_t CapManager::QueryOffered(Capability capability) const {
  return QueryCap(capability, m_pCore ? m_pCore->GetAvailableModes().Get(capability) : 0, CapQuery::Offered);
}

uint32_t CapManager::GetScalingTaps() const {
  const uint32_t scaling = QueryCurrent(Capability::Scaling);
  // Two taps is the value 0, so a manager without core or hook also answers 2. Any other form,
  // such as kScalingDirectional, gives 0: no tap count applies.
  return scaling == mode::kScalingTwoTaps ? 2 : scaling == mode::kScalingFourTaps ? 4 : 0;
}

uint32_t CapManager::GetHorizontalScalingTaps(const Device& device) const {
  const uint32_t taps = GetScalingTaps();
  ZYL_CHECK(taps <= device.GetResourceCollector().GetMaxHorizontalTaps());
  return taps;
}

uint32_t CapManager::GetVerticalScalingTaps(const Device& device) const {
  const uint32_t taps = GetScalingTaps();
  ZYL_CHECK(taps <= device.GetResourceCollector().GetMaxVerticalTaps());
  return taps;
}

bool CapManager::IsSpecialModeActive() const {
  if (!m_pCore) return false;
  // Reads the core's modes directly, so an override hook has no influence on this answer.
  const bool stabilizing =
      m_pCore->GetCurrentMode(Capability::CameraShake) & (mode::kCameraShakeVer2 | mode::kCameraShakeVer3);
  return !stabilizing && (m_pCore->GetCurrentMode(Capability::ShakeDetection) & mode::kOn) &&
         (m_pCore->GetSupportedModes().cameraShake & mode::kCameraShakeVer2);
}

bool CapManager::IsAnyEnhancementActive() const {
  // These go through QueryCurrent, so a hook can change them. While super resolution is on, detail
  // reads as kDetailSuperResolution (0x8), which lacks the consolidated bit (0x10), and only the
  // other two can count.
  return (QueryCurrent(Capability::Denoise) & mode::kDenoiseConsolidated) ||
         (QueryCurrent(Capability::DynamicContrast) & mode::kDynamicContrastConsolidated) ||
         (QueryCurrent(Capability::DetailEnhance) & mode::kDetailConsolidated);
}

}  // namespace zyl
