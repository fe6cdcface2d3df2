// What the draws that read YUV pictures have in common: channel selections, and the constants of a conversion.
#pragma once

#include "gpu/launch.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

class CscMatrix;

namespace select {
inline constexpr Swizzle kFirst = {Channel::X, Channel::Zero, Channel::Zero, Channel::Zero};
inline constexpr Swizzle kPair = {Channel::X, Channel::Y, Channel::Zero, Channel::Zero};
// U and V of a packed element.
inline constexpr Swizzle kYuy2Chroma = {Channel::Y, Channel::W, Channel::Zero, Channel::Zero};
inline constexpr Swizzle kUyvyChroma = {Channel::X, Channel::Z, Channel::Zero, Channel::Zero};
}  // namespace select

// The vertex constant that follows the corners.
constexpr ShaderConstant ExtraRow(float x, float y = 0, float z = 0, float w = 0) { return {4, x, y, z, w}; }
// The extra row of a draw whose target packs several samples into an element: the way from one of them to the next.
ShaderConstant SampleStepRow(const Texture& texture, const BltRects& rects);

// The size that a texture shows, and the reciprocal, as constant register `index`.
ShaderConstant SizeRow(uint32_t index, const Texture& texture);
ShaderConstant TexelRow(uint32_t index, const Texture& texture);

// The matrix as registers 0 to 2, and then the caller's own.
ShaderConstants MatrixRows(const CscMatrix& matrix, std::initializer_list<ShaderConstant> more = {});

// The tags of a draw, with that of gamma correction if the exponent does anything.
JobTagList TagsWithGamma(float gamma, JobTagList tags = {});

// Hides what lies to the right of and below `rect`, which counts pixels, from the filter.
Texture EndingAt(const Texture& texture, const RectF& rect);

// A program that writes R, G, B or Y, U, V into a 32-bit picture, where they lie in the opposite order.
inline Target Reversed(const Plane& plane, PlaneFormat format = PlaneFormat::None) {
  return {plane, format, ChannelOrder::Bgra, NumberType::Unorm};
}

}  // namespace zyl
