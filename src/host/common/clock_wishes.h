// The clocks that both hosts ask for when they make an engine's scheduler context.
#pragma once

#include <optional>

#include "core/cmd/engine.h"
#include "core/power/voltrane_interface.h"

namespace zyl {

inline constexpr uint32_t kFullClock = 100'000;  // in units of 10 kHz

// One without clocks still tells the kernel driver that the engine is in use.
struct ClockWish {
  ClockRequest clocks;
  bool takesCounterOffer = false;
};

// Which pair of the kernel driver's clock levels for the present power state a host starts from.
enum class ClockPair { Lowest, Highest };

ClockWish HevcEncodeClocks(Device& device, ClockPair pair, bool mayBeMegahertz);
// Nothing when the clocks are high enough as they are.
std::optional<ClockWish> EncodeClocks(Device& device);

Status RequestClocks(Device& device, Engine engine, const ClockWish& wish);

}  // namespace zyl
