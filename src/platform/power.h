// The system's power state and its change notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "zyl/guid.h"

namespace zyl::platform {

struct PowerStatus {
  uint8_t acLine = 255;          // 0 offline, 1 online, 255 unknown
  uint8_t batteryPercent = 255;  // 255 unknown
};
PowerStatus QueryPowerStatus();

std::optional<Guid> ActivePowerScheme();
std::optional<uint32_t> ReadPowerValueIndex(const Guid& scheme, const Guid& subgroup, const Guid& setting,
                                            bool onAcPower);

// While it lives, the callback hears of changes to one power setting, on a thread of the system.
class PowerNotification {
 public:
  using Callback = void (*)(void* context, const Guid& setting, std::span<const std::byte> data);

  // Null on failure.
  static std::unique_ptr<PowerNotification> Register(const Guid& setting, Callback callback, void* context);
  virtual ~PowerNotification() = default;
};

}  // namespace zyl::platform
