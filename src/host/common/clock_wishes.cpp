#include "host/common/clock_wishes.h"

#include <algorithm>

#include "core/adapter/host_services.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "zyl/escape_power.h"

namespace zyl {
namespace {

// In units of 10 kHz.
constexpr uint32_t kHevcEncodeEngineClock = 70'000;
constexpr uint32_t kEncodeEngineClock = 85'000;

bool HasTwoVideoInstances(const ResourceCollector& chip) {
  return chip.GetRevisionId() >= 40 && chip.GetRevisionId() <= 49;
}

ClockLevel PresentClocks(Device& device, ClockPair pair, bool mayBeMegahertz) {
  ClockLevel level;
  if (device.UsesCachedClocks()) {
    level = GetAdapterClockLevel(device, device.GetAdapter().GetEvents().GetPowerLevel()).value_or(ClockLevel{});
  } else if (const auto reply = device.Query(ClockLevelsQuery{})) {
    const PowerStateClocks& clocks = reply->clocks;
    level = pair == ClockPair::Highest ? ClockLevel{.engine = clocks.maxEngineClock, .memory = clocks.maxMemoryClock}
                                       : ClockLevel{.engine = clocks.minEngineClock, .memory = clocks.minMemoryClock};
  }
  // Some kernel drivers answer in MHz.
  const auto isMegahertz = [](uint32_t clock) { return clock != 0 && clock < 20'000; };
  if (mayBeMegahertz && isMegahertz(level.engine) && isMegahertz(level.memory))
    return {level.engine * 100, level.memory * 100};
  return level;
}

}  // namespace

ClockWish HevcEncodeClocks(Device& device, ClockPair pair, bool mayBeMegahertz) {
  const ResourceCollector& chip = device.GetResourceCollector();
  if (chip.GetFamilyId() != family::kJx && !HasTwoVideoInstances(chip)) return {.takesCounterOffer = true};
  const ClockLevel present = PresentClocks(device, pair, mayBeMegahertz);
  return {{.engine = std::min(present.engine, kHevcEncodeEngineClock), .memory = std::min(present.memory, kFullClock)},
          true};
}

std::optional<ClockWish> EncodeClocks(Device& device) {
  if (!HasTwoVideoInstances(device.GetResourceCollector())) return std::nullopt;
  const auto reply = device.Query(ClockLevelsQuery{});
  if (!reply) return std::nullopt;
  const PowerStateClocks& now = reply->clocks;
  if (now.minMemoryClock >= kFullClock && now.minEngineClock >= kEncodeEngineClock) return std::nullopt;

  if (DeviceCapsInfo* pSettings = device.GetDeviceCapsInfo()) pSettings->NoteRaisedClocks();
  return ClockWish{
      {.engine = std::max(now.minEngineClock, kEncodeEngineClock), .memory = std::max(now.minMemoryClock, kFullClock)},
      true};
}

Status RequestClocks(Device& device, Engine engine, const ClockWish& wish) {
  VoltraneInterface& power = device.GetAdapter().GetPowerInterface();
  ClockLevel offer;
  const Status status = power.RequestHardwareClocksKq(device, wish.clocks, ClockRequestKind::Require, engine, &offer);
  if (status != kClocksAdjusted || !wish.takesCounterOffer) return status;
  return power.RequestHardwareClocksKq(device, {.engine = offer.engine, .memory = offer.memory},
                                       ClockRequestKind::Require, engine, nullptr);
}

}  // namespace zyl
