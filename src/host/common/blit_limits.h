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
  return std::max({std::abs(rect.left), std::abs(rect.top), std::abs(rect.right), std::abs(rect.bottom)}) <= kLimit;
}

}  // namespace zyl
