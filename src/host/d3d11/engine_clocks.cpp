#include "host/d3d11/engine_clocks.h"

#include <algorithm>
#include <optional>

#include "core/adapter/host_services.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "zyl/escape_power.h"

namespace zyl {
namespace {

using dxx::Node;

// In units of 10 kHz.
constexpr uint32_t kFullClock = 100'000;
constexpr uint32_t kHevcEncodeEngineClock = 70'000;
constexpr uint32_t kEncodeEngineClock = 85'000;

struct ClockWish {
  ClockRequest clocks;
  bool takesCounterOffer = false;
};

bool HasTwoVideoInstances(const ResourceCollector& chip) {
  return chip.GetRevisionId() >= 40 && chip.GetRevisionId() <= 49;
}

ClockLevel HighestClocks(Device& device) {
  ClockLevel level;
  if (device.UsesCachedClocks()) {
    level = GetAdapterClockLevel(device, device.GetAdapter().GetEvents().GetPowerLevel()).value_or(ClockLevel{});
  } else if (const auto reply = device.Query(ClockLevelsQuery{})) {
    level = {.engine = reply->clocks.maxEngineClock, .memory = reply->clocks.maxMemoryClock};
  }
  // Some kernel drivers answer in MHz.
  const auto isMegahertz = [](uint32_t clock) { return clock != 0 && clock < 20'000; };
  if (isMegahertz(level.engine) && isMegahertz(level.memory)) return {level.engine * 100, level.memory * 100};
  return level;
}

ClockWish HevcEncodeClocks(Device& device) {
  const ResourceCollector& chip = device.GetResourceCollector();
  if (chip.GetFamilyId() != family::kJx && !HasTwoVideoInstances(chip)) return {.takesCounterOffer = true};
  const ClockLevel highest = HighestClocks(device);
  return {{.engine = std::min(highest.engine, kHevcEncodeEngineClock), .memory = std::min(highest.memory, kFullClock)},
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

std::optional<ClockWish> WishOf(Device& device, Node node) {
  switch (node) {
    case Node::HevcEncode:
    case Node::HevcEncodeLowLatency:
    case Node::SecondHevcEncode:
    case Node::SecondHevcEncodeLowLatency: return HevcEncodeClocks(device);
    case Node::EncodeGeneral:
    case Node::Encode:
    case Node::EncodeLowLatency:
    case Node::EncodeQueue: return EncodeClocks(device);
    case Node::Auxiliary:
      if (device.GetResourceCollector().GetFamilyId() != family::kJx) return std::nullopt;
      return ClockWish{{.engine = kFullClock, .memory = kFullClock}};
    case Node::Copy:
    case Node::Graphics:
    case Node::AuxiliaryLowLatency:
    case Node::UnifiedEncodeJobs:
    case Node::JpegEncode:
    case Node::SecondUnifiedDecode:
    case Node::None: return std::nullopt;
    default: return ClockWish{};  // a request without clocks still tells the kernel driver that the engine is in use
  }
}

}  // namespace

Status RequestEngineClocks(Device& device, Engine engine, Node node) {
  if (device.GetResourceCollector().GetFamilyId() < family::kKq) return Status::Ok;
  const std::optional<ClockWish> wish = WishOf(device, node);
  if (!wish) return Status::Ok;

  VoltraneInterface& power = device.GetAdapter().GetPowerInterface();
  ClockLevel offer;
  const Status status = power.RequestHardwareClocksKq(device, wish->clocks, ClockRequestKind::Require, engine, &offer);
  if (status != kClocksAdjusted || !wish->takesCounterOffer) return status;
  return power.RequestHardwareClocksKq(device, {.engine = offer.engine, .memory = offer.memory},
                                       ClockRequestKind::Require, engine, nullptr);
}

}  // namespace zyl
