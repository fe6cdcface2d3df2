// Watches the system's power settings and announces each change as a power notice.
#pragma once

#include <array>
#include <memory>

#include "host/common/shared_record.h"
#include "platform/power.h"
#include "zyl/poll_events.h"

namespace zyl {

class Device;
class Registry;

class ZylPowerServiceVista {
 public:
  ~ZylPowerServiceVista() { Destroy(); }

  void Create(const Registry& registry);
  void Destroy();

  // A null device means every device.
  void DispatchEvent(Device* device) const;

  static int32_t GetActivePowerScheme();
  static int32_t GetVideoPlaybackSetting();
  static int32_t GetAcLineStatus() { return platform::QueryPowerStatus().acLine; }
  static int32_t GetBatteryLifePercent() { return platform::QueryPowerStatus().batteryPercent; }

 private:
  static constexpr size_t kServices = 8;

  void ReadDirectly(uint32_t services);
  void OnSettingChanged(const Guid& setting, std::span<const std::byte> data);

  SharedRecord<PowerSettings> m_settings;
  std::array<std::unique_ptr<platform::PowerNotification>, kServices> m_notifications;
};

}  // namespace zyl
