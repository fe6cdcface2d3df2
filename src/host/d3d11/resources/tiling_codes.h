// Between the Direct3D 11 host's tiling codes and the driver's. Swizzle modes have the same numbers on both sides.
#pragma once

#include <cstdint>

#include "zyl/bits.h"

namespace zyl::dxx {

inline constexpr uint32_t kSwizzleModeCount = 32;

// An unknown code gives 0, which is linear.
uint32_t FromHostTileMode(uint32_t hostMode);
uint32_t ToHostTileMode(uint32_t tileMode);
constexpr uint32_t CheckedSwizzleMode(uint32_t mode) { return mode < kSwizzleModeCount ? mode : 0; }

// The same for a set of tile modes, one bit each.
uint32_t ToHostTileModes(uint32_t tileModes);

// The host keeps two fields of the bank, split and pipe codes in the other order.
constexpr uint32_t DxxToZylTileInfo(uint32_t hostInfo) {
  return Bits(hostInfo, 0, 20) | Bits(hostInfo, 23, 5) << 20 | Bits(hostInfo, 20, 3) << 25;
}

}  // namespace zyl::dxx
