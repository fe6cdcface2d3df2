// Positions in a surface, its sizes, and addresses.
#pragma once

#include <cstdint>

#include "plotrix/arithmetic.h"

namespace zyl::plotrix {

struct Coord {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t slice = 0;
  uint32_t sample = 0;

  friend bool operator==(const Coord&, const Coord&) = default;
};

struct BitAddress {
  uint64_t byte = 0;
  uint32_t bit = 0;

  // 13 bits give byte 1, bit 5, so the bit part stays below 8.
  static constexpr BitAddress FromBits(uint64_t bits) { return {bits / 8, static_cast<uint32_t>(bits % 8)}; }
  // Three nibbles are 12 bits: byte 1, bit 4.
  static constexpr BitAddress FromNibbles(uint64_t nibbles) { return FromBits(nibbles * 4); }
  constexpr uint64_t InBits() const { return byte * 8 + bit; }
};

struct Extent {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth = 1;

  friend bool operator==(const Extent&, const Extent&) = default;
};

constexpr uint64_t CountOf(const Extent& size) { return Product(size.width, size.height, size.depth); }

constexpr bool FitsIn(const Extent& size, const Extent& room) {
  return size.width <= room.width && size.height <= room.height && size.depth <= room.depth;
}

constexpr Extent Times(const Extent& count, const Extent& unit) {
  return {count.width * unit.width, count.height * unit.height, count.depth * unit.depth};
}

constexpr Extent DivideUp(const Extent& size, const Extent& unit) {
  return {DivideUp(size.width, unit.width), DivideUp(size.height, unit.height), DivideUp(size.depth, unit.depth)};
}

// 5 x 9 x 1 in units of 4 x 4 x 1 gives 8 x 12 x 1.
constexpr Extent RoundUp(const Extent& size, const Extent& unit) { return Times(DivideUp(size, unit), unit); }

// Halved `level` times, rounding up.
constexpr Extent LevelOf(const Extent& size, uint32_t level) {
  // The level must stay below 32, the width of the shifted integer. A side of 5 gives 3 at level 1
  // and 2 at level 2. Because the division rounds up, a side above 0 does not drop to 0.
  const uint32_t divisor = 1u << level;
  return DivideUp(size, {divisor, divisor, divisor});
}

// False for a surface so large that its padded size could not be counted.
constexpr bool IsWithinLimits(const Extent& size) {
  constexpr uint32_t kMaxSide = 1 << 28;
  constexpr uint64_t kMaxElements = uint64_t{1} << 40;
  // The sides are tested first: once none exceeds 2^28, width times height is at most 2^56 and
  // fits in 64 bits. The depth divides the limit instead of multiplying the product, which could
  // overflow, and raising it to at least 1 avoids a division by zero.
  return FitsIn(size, {kMaxSide, kMaxSide, kMaxSide}) &&
         Product(AtLeastOne(size.width), AtLeastOne(size.height)) <= kMaxElements / AtLeastOne(size.depth);
}

}  // namespace zyl::plotrix
