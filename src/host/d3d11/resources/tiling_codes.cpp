#include "host/d3d11/resources/tiling_codes.h"

#include <algorithm>
#include <iterator>

namespace zyl::dxx {
namespace {

// Indexed by the driver's tile mode. The host's modes 1, 15, 16 and 17 have no counterpart.
constexpr uint32_t kHostTileModes[] = {0, 18, 2, 8, 19, 20, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14};
// What the host calls a mode that the driver has none for.
constexpr uint32_t kHostUnknownTileMode = 16;
constexpr uint32_t kUnknownTileMode = 18;

// Indexed likewise. In a set the host numbers its modes differently.
constexpr uint32_t kHostTileModeBits[] = {16, 0, 17, 7, 18, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 14, 15};

}  // namespace

uint32_t FromHostTileMode(uint32_t hostMode) {
  const auto* pFound = std::ranges::find(kHostTileModes, hostMode);
  return pFound == std::end(kHostTileModes) ? 0 : static_cast<uint32_t>(pFound - kHostTileModes);
}

uint32_t ToHostTileMode(uint32_t tileMode) {
  if (tileMode == kUnknownTileMode) return kHostUnknownTileMode;
  return tileMode < std::size(kHostTileModes) ? kHostTileModes[tileMode] : 0;
}

uint32_t ToHostTileModes(uint32_t tileModes) {
  uint32_t hostModes = 0;
  for (uint32_t mode = 0; mode < std::size(kHostTileModeBits); ++mode)
    hostModes |= Bits(tileModes, mode, 1) << kHostTileModeBits[mode];
  return hostModes;
}

}  // namespace zyl::dxx
