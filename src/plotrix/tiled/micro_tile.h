// Where the elements and samples of an 8 x 8 micro tile lie inside it.
#pragma once

#include <cstdint>

#include "plotrix/equation.h"
#include "plotrix/tile_modes.h"

namespace zyl::plotrix {

inline constexpr uint32_t kMicroTileSide = 8;
inline constexpr uint32_t kLog2MicroTileSide = 3;
inline constexpr uint32_t kMicroTileElements = kMicroTileSide * kMicroTileSide;

constexpr uint32_t MicroTileBytes(TileMode mode, uint32_t bitsPerElement, uint32_t samples = 1) {
  return Thickness(mode) * kMicroTileElements * bitsPerElement * samples / 8;
}

// False for an element size that the type has no order for, and for the thick order in a thin tile.
bool HasMicroTileOrder(MicroTileType type, uint32_t bitsPerElement, uint32_t thickness);
// Without an order, the elements of a slice share one index.
BitOrder MicroTileOrder(MicroTileType type, uint32_t bitsPerElement, uint32_t thickness);

struct MicroTile {
  MicroTileType type{};
  uint32_t bitsPerElement = 0;
  uint32_t thickness = 1;
  uint32_t samples = 1;
  bool samplesTogether = false;  // else the tile holds one plane per sample
  uint32_t componentBits = 0;    // when set, the surface is one component plane of the tile...
  uint32_t componentBase = 0;    // ...that starts at this bit

  uint32_t Bits() const { return thickness * kMicroTileElements * bitsPerElement * samples; }
  uint32_t BitOffsetOf(const Coord& at) const;
  Coord MicroElementCoord(uint32_t bitOffset) const;
};

}  // namespace zyl::plotrix
