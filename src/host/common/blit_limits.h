// What both hosts demand of the rectangles that an application gives for a blit.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/geometry.h"

namespace zyl {

// A rectangle may overhang its surface. But compute filters launch a thread for each of its pixels, so one that
// reaches beyond twice the largest surface would keep the GPU busy until it is reset.
inline bool IsWithinBlitLimits(const RectF& rect) {
  constexpr float kLimit = 2 * 16384;
  const float edges[] = {rect.left, rect.top, rect.right, rect.bottom};
  return std::ranges::all_of(edges, [](float edge) { return std::isfinite(edge) && std::abs(edge) <= kLimit; });
}

// Neither host mirrors by its rectangles, so one turned inside out is as outlandish as one far beyond the surfaces:
// the sizes, limits and halvings that the filters make of its width and height would be negative, and wrap. An empty
// one shows nothing, and would have the filters halve towards nothing.
inline bool IsSoundBlitRect(const RectF& rect) {
  return IsWithinBlitLimits(rect) && rect.left < rect.right && rect.top < rect.bottom;
}

}  // namespace zyl
