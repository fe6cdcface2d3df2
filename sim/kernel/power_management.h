// The kernel driver's power management: it knows the chip's clocks and grants every request.
#pragma once

#include "sim/kernel/escapes.h"

namespace zyl::sim {

// Full speed first, then battery power; the levels after them are the encode engine's, as pairs of two entries.
std::array<PowerLevel, kPowerLevelCount> PowerLevelsOf(const Chip& chip);

void ServePowerManagement(Escapes& escapes, const Chip& chip);

}  // namespace zyl::sim
