#include "host/common/power/power_service.h"

#include <algorithm>

#include "runtime/bytes.h"
#include "runtime/check.h"
#include "runtime/events.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

// The bits of the setting EnabledPowerServices.
enum Service {
  kPowerSource,
  kBattery,
  kConsoleDisplay,
  kUserPresence,
  kMonitorPower,
  kVideoPlayback,
  kAwayMode,
  kScheme
};

constexpr Guid kPowerServiceTable[] = {
    MakeGuid("5d3e9a59-e9d5-4b00-a6bd-ff34ff516548"), MakeGuid("a7ad8041-b45a-4cae-87a3-eecbb468a9e1"),
    MakeGuid("6fe69556-704a-47a0-8f24-c28d936fda47"), MakeGuid("786e8a1d-b427-4344-9207-09e70bdcbea9"),
    MakeGuid("02731015-4510-4526-99e6-e5a17ebd1aea"), MakeGuid("34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4"),
    MakeGuid("98a7f580-01f7-48aa-9c0f-44352c29e5c0"), MakeGuid("245d8541-3943-4422-b025-13a784f679b7"),
};
constexpr Guid kMultimediaSubgroup = MakeGuid("9596fb26-9850-41fd-ac3e-f7c3c00afd4b");

// The GUIDs of a setting's values 1 to 3, from saving power to the best performance.
using Levels = std::array<Guid, 3>;
constexpr Levels kVideoPlaybackLevels = {MakeGuid("16260968-c914-4aa1-8736-b7a6f3c5ae9b"),
                                         MakeGuid("651288e5-a7ed-4076-a96b-6cc62d848fe1"),
                                         MakeGuid("5c67a112-a4c9-483f-b4a7-1d473becafdc")};
constexpr Levels kSchemeLevels = {MakeGuid("a1841308-3541-4fab-bc81-f71556f20b4a"),
                                  MakeGuid("381b4222-f694-41f0-9685-ff5bb260df2e"),
                                  MakeGuid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c")};

int32_t LevelOf(const std::optional<Guid>& guid, const Levels& levels, int32_t otherwise) {
  const auto found = std::find(levels.begin(), levels.end(), guid);
  return found == levels.end() ? otherwise : static_cast<int32_t>(found - levels.begin()) + 1;
}

bool Has(uint32_t services, size_t service) { return services >> service & 1; }

}  // namespace

void ZylPowerServiceVista::Create(const Registry& registry) {
  ReadDirectly(1u << kVideoPlayback);

  const uint32_t services = registry.Raw(Setting::EnabledPowerServices);
  const auto callback = [](void* self, const Guid& setting, std::span<const std::byte> data) {
    static_cast<ZylPowerServiceVista*>(self)->OnSettingChanged(setting, data);
  };
  for (size_t service = 0; service < kServices; ++service) {
    if (!Has(services, service)) continue;
    ZYL_CHECK(!m_notifications[service]);
    m_notifications[service] = platform::PowerNotification::Register(kPowerServiceTable[service], callback, this);
    if (ZYL_CHECK(m_notifications[service])) continue;
    Destroy();
    ReadDirectly(services);
    DispatchEvent(nullptr);
  }
}

void ZylPowerServiceVista::Destroy() {
  for (auto& notification : m_notifications) notification.reset();
}

void ZylPowerServiceVista::DispatchEvent(Device* device) const {
  const PowerSettings settings = m_settings.Load();
  ZylEventDispatcher::DispatchEvent({EventType::PowerNotice, device, reinterpret_cast<uintptr_t>(&settings)});
}

int32_t ZylPowerServiceVista::GetActivePowerScheme() {
  return LevelOf(platform::ActivePowerScheme(), kSchemeLevels, PowerSettings::kUnknown);
}

int32_t ZylPowerServiceVista::GetVideoPlaybackSetting() {
  const std::optional<Guid> scheme = platform::ActivePowerScheme();
  if (!scheme) return PowerSettings::kUnknown;
  const std::optional<uint32_t> index = platform::ReadPowerValueIndex(
      *scheme, kMultimediaSubgroup, kPowerServiceTable[kVideoPlayback], GetAcLineStatus());
  // The system counts from the best quality down.
  const size_t levels = kVideoPlaybackLevels.size();
  return index && *index < levels ? static_cast<int32_t>(levels - *index) : PowerSettings::kUnknown;
}

void ZylPowerServiceVista::ReadDirectly(uint32_t services) {
  m_settings.Update([services](PowerSettings& settings) {
    if (Has(services, kPowerSource) || Has(services, kVideoPlayback)) settings.onMains = GetAcLineStatus();
    if (Has(services, kBattery)) settings.batteryPercent = GetBatteryLifePercent();
    if (Has(services, kVideoPlayback)) settings.videoPlayback = GetVideoPlaybackSetting();
    if (Has(services, kScheme)) settings.scheme = GetActivePowerScheme();
  });
}

void ZylPowerServiceVista::OnSettingChanged(const Guid& setting, std::span<const std::byte> data) {
  if (data.empty()) return;
  const std::optional<int32_t> word = ReadRecord<int32_t>(data);
  const std::optional<Guid> guid = data.size() == sizeof(Guid) ? ReadRecord<Guid>(data) : std::nullopt;
  m_settings.Update([&](PowerSettings& settings) {
    if (setting == kPowerServiceTable[kPowerSource] && word) settings.onMains = *word == 0;
    if (setting == kPowerServiceTable[kBattery] && word) settings.batteryPercent = *word;
    if (setting == kPowerServiceTable[kVideoPlayback])
      settings.videoPlayback = LevelOf(guid, kVideoPlaybackLevels, settings.videoPlayback);
    if (setting == kPowerServiceTable[kScheme]) settings.scheme = LevelOf(guid, kSchemeLevels, settings.scheme);
  });
  DispatchEvent(nullptr);
}

}  // namespace zyl
