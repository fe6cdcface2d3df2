// Rectangles and constants that the one-draw passes share.
#pragma once

#include "gpu/launch.h"

namespace zyl {

// Eight-bit planes are drawn four samples at a time.
inline constexpr PlaneFormat kFourSamples = PlaneFormat::Rgba8;

// A draw that takes `rect` of `src`, unscaled, to `origin` of `dst`, both seen four samples at a time.
inline DrawCall FourSampleDraw(const Plane& dst, const Plane& src, const RectF& rect, PointF origin) {
  return {.textures = {Nearest(src, kFourSamples)},
          .targets = {{dst, kFourSamples}},
          .source = InView(src, kFourSamples, rect),
          .dest = InView(dst, kFourSamples, {origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()})};
}

// The size of `count` texels, across and down.
inline ShaderConstant TexelSize(uint32_t index, Size size, float count = 1) {
  return {index, count / static_cast<float>(size.width), count / static_cast<float>(size.height)};
}

// The three rows of a colour matrix, from register `first` on.
inline void AppendMatrixRows(ShaderConstants& constants, uint32_t first, const std::array<float, 12>& m) {
  for (uint32_t row = 0; row < 3; ++row)
    constants.push_back({first + row, m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]});
}

}  // namespace zyl
