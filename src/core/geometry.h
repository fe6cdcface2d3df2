// Points, sizes and rectangles, in pixels of the surface, sample or plane that they belong to.
#pragma once

#include <cstdint>

namespace zyl {

struct PointF {
  float x = 0;
  float y = 0;

  friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

struct Size {
  uint32_t width = 0;
  uint32_t height = 0;

  constexpr uint64_t Area() const { return uint64_t{width} * height; }

  friend constexpr bool operator==(const Size&, const Size&) = default;
};

// A picture of more pixels than this counts as high definition.
inline constexpr uint32_t kStandardDefinitionArea = 768 * 576;

// The right and the bottom edge lie outside the rectangle.
template <typename T>
struct BasicRect {
  T left = 0;
  T top = 0;
  T right = 0;
  T bottom = 0;

  static constexpr BasicRect Of(Size size) { return {0, 0, static_cast<T>(size.width), static_cast<T>(size.height)}; }

  constexpr T Width() const { return right - left; }
  constexpr T Height() const { return bottom - top; }
  constexpr bool IsEmpty() const { return !(left < right && top < bottom); }
  constexpr bool HasSizeOf(const BasicRect& other) const {
    return Width() == other.Width() && Height() == other.Height();
  }
  constexpr bool Contains(const BasicRect& other) const {
    return left <= other.left && top <= other.top && right >= other.right && bottom >= other.bottom;
  }

  constexpr BasicRect Scaled(T x, T y) const { return {left * x, top * y, right * x, bottom * y}; }
  constexpr BasicRect Moved(T x, T y) const { return {left + x, top + y, right + x, bottom + y}; }
  constexpr PointF Origin() const { return {static_cast<float>(left), static_cast<float>(top)}; }
  constexpr BasicRect MovedTo(PointF origin) const {
    return {origin.x, origin.y, origin.x + Width(), origin.y + Height()};
  }
  // Empty, but not necessarily all zero, when the two do not meet.
  constexpr BasicRect Intersection(const BasicRect& other) const {
    return {left > other.left ? left : other.left, top > other.top ? top : other.top,
            right < other.right ? right : other.right, bottom < other.bottom ? bottom : other.bottom};
  }

  friend constexpr bool operator==(const BasicRect&, const BasicRect&) = default;
};

using RectF = BasicRect<float>;
using Rect = BasicRect<int32_t>;

// Cuts `dest` down to the part that `visible` shows, and `source` to what lands there. A backward axis takes the
// source from its far end, as a mirror does. A destination that `visible` misses altogether is left as it is.
inline void CropToVisible(RectF& source, RectF& dest, const RectF& visible, bool backwardX, bool backwardY) {
  const RectF shown = dest.Intersection(visible);
  if (shown == dest || shown.IsEmpty()) return;
  const auto cropAxis = [](float& begin, float& end, float dstBegin, float dstEnd, float from, float to,
                           bool backward) {
    const float scale = (end - begin) / (dstEnd - dstBegin);
    const float first = backward ? end - (to - dstBegin) * scale : begin + (from - dstBegin) * scale;
    const float last = backward ? end - (from - dstBegin) * scale : begin + (to - dstBegin) * scale;
    begin = first;
    end = last;
  };
  cropAxis(source.left, source.right, dest.left, dest.right, shown.left, shown.right, backwardX);
  cropAxis(source.top, source.bottom, dest.top, dest.bottom, shown.top, shown.bottom, backwardY);
  dest = shown;
}

// Rounds toward zero. Coordinates come from applications, so those out of range saturate.
constexpr int32_t Truncate(float value) {
  constexpr float kLimit = 2147483648.0f;
  if (value >= kLimit) return INT32_MAX;
  return value > -kLimit ? static_cast<int32_t>(value) : INT32_MIN;
}

constexpr Rect Truncate(const RectF& rect) {
  return {Truncate(rect.left), Truncate(rect.top), Truncate(rect.right), Truncate(rect.bottom)};
}

constexpr RectF ToRectF(const Rect& rect) {
  return {static_cast<float>(rect.left), static_cast<float>(rect.top), static_cast<float>(rect.right),
          static_cast<float>(rect.bottom)};
}

}  // namespace zyl
