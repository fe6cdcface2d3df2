// The compositor's rectangle arithmetic. Rotations are clockwise, in degrees; any but a quarter turn counts as none.
#pragma once

#include "core/geometry.h"
#include "zyl/pcom.h"

namespace zyl {

constexpr Rect ToRect(const PcomRect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

constexpr uint32_t QuarterTurns(uint32_t rotation) { return rotation % 90 == 0 && rotation < 360 ? rotation / 90 : 0; }
constexpr bool SwapsAxes(uint32_t rotation) { return QuarterTurns(rotation) % 2 == 1; }

// From the coordinates of a rotated display to those of its surface.
RectF RotatedRectangle(const RectF& rect, Size surface, uint32_t rotation);

RectF ClampRectangle2Surface(const RectF& rect, Size surface);
RectF ClampRectangle2RotatedSurface(const RectF& rect, Size surface, uint32_t rotation);
Rect ClampRectangle2Rectangle(const Rect& rect, const RectF& bounds);

// The part of `source` that lands on `newDest`, when all of it, turned by `rotation`, lands on `oldDest`.
Rect UpdateSrcRectangle(const Rect& source, const Rect& oldDest, const Rect& newDest, uint32_t rotation = 0);

}  // namespace zyl
