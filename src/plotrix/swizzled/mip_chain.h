// How families 141 and 142 arrange mip levels in one picture, for surfaces and for their metadata alike.
#pragma once

#include "plotrix/equation.h"
#include "plotrix/formats.h"

namespace zyl::plotrix {

// The longest side of level 0, counted in blocks. The smaller levels line up along it.
constexpr Axis LongSide(const Extent& blocks, bool volume) {
  if (volume && blocks.depth > blocks.width && blocks.depth > blocks.height) return Axis::Z;
  return blocks.width < blocks.height ? Axis::Y : Axis::X;
}

// Where the level after `index` starts. Levels 1 and 3 step aside from the long side, the others follow it.
constexpr Coord NextLevelOrigin(Coord origin, uint32_t index, const Extent& size, Axis longSide) {
  const Axis aside = longSide == Axis::Y ? Axis::X : Axis::Y;
  switch (index == 0 || index == 2 ? aside : longSide) {
    case Axis::X: origin.x += size.width; break;
    case Axis::Y: origin.y += size.height; break;
    case Axis::Z: origin.slice += size.depth; break;
  }
  return origin;
}

}  // namespace zyl::plotrix
