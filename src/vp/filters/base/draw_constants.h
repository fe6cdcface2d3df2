// The views and constant rows that the filters' draws share.
#pragma once

#include <array>
#include <initializer_list>

#include "core/blt/csc_matrix.h"
#include "gpu/launch.h"

namespace zyl {

// Eight-bit planes are drawn a word at a time.
inline constexpr PlaneFormat kFourSamples = PlaneFormat::Rgba8;
inline constexpr uint32_t kSamplesPerWord = 4;

// A draw that takes `rect` of `src`, unscaled, to `origin` of `dst`, both seen four samples at a time.
inline DrawCall FourSampleDraw(const Plane& dst, const Plane& src, const RectF& rect, PointF origin) {
  return {.textures = {Nearest(src, kFourSamples)},
          .targets = {{dst, kFourSamples}},
          .source = InView(src, kFourSamples, rect),
          .dest = InView(dst, kFourSamples, {origin.x, origin.y, origin.x + rect.Width(), origin.y + rect.Height()})};
}

// The vertex constant that follows the corners.
constexpr ShaderConstant ExtraRow(float x, float y = 0, float z = 0, float w = 0) { return {4, x, y, z, w}; }

// The size that a texture shows, and a value of the caller's, as register `index`.
inline ShaderConstant SizeRow(uint32_t index, const Texture& texture, float value = 0) {
  const RectF extent = RectF::Of(texture.GetSize());
  return {index, extent.right, extent.bottom, value};
}

// The size of `count` of its texels, across and down.
inline ShaderConstant TexelRow(uint32_t index, const Texture& texture, float count = 1) {
  const ShaderConstant size = SizeRow(index, texture);
  return {index, count / size.x, count / size.y};
}

// The three rows of a colour matrix, from register `first` on.
inline void AppendMatrixRows(ShaderConstants& constants, uint32_t first, const std::array<float, 12>& m) {
  for (uint32_t row = 0; row < 3; ++row)
    constants.push_back({first + row, m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]});
}

// The constants of a conversion: its matrix as registers 0 to 2, and then the caller's own.
inline ShaderConstants MatrixRows(const CscMatrix& matrix, std::initializer_list<ShaderConstant> more) {
  ShaderConstants rows;
  AppendMatrixRows(rows, 0, matrix.GetShaderConstants());
  for (const ShaderConstant& row : more) rows.push_back(row);
  return rows;
}

}  // namespace zyl
