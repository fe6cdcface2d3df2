#include "vp/compositor/rectangles.h"

#include <algorithm>
#include <cstdlib>

namespace zyl {
namespace {

// Unlike std::clamp it takes bounds in the wrong order, and gives the lower one for a NaN.
float Clamp(float value, float low, float high) { return std::min(high, std::max(low, value)); }

RectF ClampTo(const RectF& rect, const RectF& bounds) {
  return {Clamp(rect.left, bounds.left, bounds.right), Clamp(rect.top, bounds.top, bounds.bottom),
          Clamp(rect.right, bounds.left, bounds.right), Clamp(rect.bottom, bounds.top, bounds.bottom)};
}

// One axis of a rectangle, from the edge at which the source begins.
struct Span {
  int64_t begin;
  int64_t end;

  Span Reversed() const { return {end, begin}; }
};

// Where a position of the destination lies in the source, truncated. Two differences of 32-bit coordinates have a
// product that fits 64 bits only without its sign.
int32_t MapEdge(int64_t position, Span dest, Span source) {
  const int64_t distance = position - dest.begin, from = dest.end - dest.begin, to = source.end - source.begin;
  const auto magnitude = [](int64_t value) { return static_cast<uint64_t>(std::abs(value)); };
  const auto moved =
      static_cast<int64_t>(std::min<uint64_t>(magnitude(distance) * magnitude(to) / magnitude(from), UINT32_MAX));
  const bool negative = (distance < 0) ^ (from < 0) ^ (to < 0);
  return static_cast<int32_t>(std::clamp<int64_t>(source.begin + (negative ? -moved : moved), INT32_MIN, INT32_MAX));
}

// The axes of a destination along which the source's columns and rows run.
std::pair<Span, Span> SourceAxes(const Rect& dest, uint32_t rotation) {
  const Span across{dest.left, dest.right}, down{dest.top, dest.bottom};
  switch (QuarterTurns(rotation)) {
    case 1: return {down, across.Reversed()};
    case 2: return {across.Reversed(), down.Reversed()};
    case 3: return {down.Reversed(), across};
    default: return {across, down};
  }
}

}  // namespace

RectF RotatedRectangle(const RectF& rect, Size surface, uint32_t rotation) {
  const auto width = static_cast<float>(surface.width), height = static_cast<float>(surface.height);
  switch (QuarterTurns(rotation)) {
    case 1: return {width - rect.bottom, rect.left, width - rect.top, rect.right};
    case 2: return {width - rect.right, height - rect.bottom, width - rect.left, height - rect.top};
    case 3: return {rect.top, height - rect.right, rect.bottom, height - rect.left};
    default: return rect;
  }
}

RectF ClampRectangle2Surface(const RectF& rect, Size surface) { return ClampTo(rect, RectF::Of(surface)); }

RectF ClampRectangle2RotatedSurface(const RectF& rect, Size surface, uint32_t rotation) {
  return ClampRectangle2Surface(rect, SwapsAxes(rotation) ? Size{surface.height, surface.width} : surface);
}

Rect ClampRectangle2Rectangle(const Rect& rect, const RectF& bounds) {
  return Truncate(ClampTo(ToRectF(rect), bounds));
}

Rect UpdateSrcRectangle(const Rect& source, const Rect& oldDest, const Rect& newDest, uint32_t rotation) {
  if (oldDest.left == oldDest.right || oldDest.top == oldDest.bottom) return source;
  const auto [oldX, oldY] = SourceAxes(oldDest, rotation);
  const auto [newX, newY] = SourceAxes(newDest, rotation);
  const Span x{source.left, source.right}, y{source.top, source.bottom};
  return {MapEdge(newX.begin, oldX, x), MapEdge(newY.begin, oldY, y), MapEdge(newX.end, oldX, x),
          MapEdge(newY.end, oldY, y)};
}

}  // namespace zyl
