// What the draws that read YUV pictures have in common: channel selections, sample steps and job tags.
#pragma once

#include "vp/filters/base/draw_constants.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {

namespace select {
inline constexpr Swizzle kFirst = {Channel::X, Channel::Zero, Channel::Zero, Channel::Zero};
inline constexpr Swizzle kPair = {Channel::X, Channel::Y, Channel::Zero, Channel::Zero};
// U and V of a packed element.
inline constexpr Swizzle kYuy2Chroma = {Channel::Y, Channel::W, Channel::Zero, Channel::Zero};
inline constexpr Swizzle kUyvyChroma = {Channel::X, Channel::Z, Channel::Zero, Channel::Zero};
}  // namespace select

// The extra row of a draw whose target packs several samples into an element: the way from one of them to the next.
ShaderConstant SampleStepRow(const Texture& texture, const BltRects& rects);

// The source of a scaled draw of subsampled chroma by a program that samples at each pixel's low corner, with every
// sample on its own centre. Chroma sited on the left luma sample of its pair lies a quarter of a chroma sample left of
// the pair's middle: a quarter of a source sample for the source, and of a target sample for the target.
RectF ChromaCentres(const BltRects& rects, ChromaSiting source, ChromaSiting target);

// The tags of a draw, with that of gamma correction if the exponent does anything.
JobTagList TagsWithGamma(float gamma, JobTagList tags = {});

// Hides what lies to the right of and below `rect`, which counts pixels, from the filter.
Texture EndingAt(const Texture& texture, const RectF& rect);

// Two corners of the source rectangle, in the coordinates of `first`, for a program that samples nothing of the surface
// outside it.
ShaderConstant SourceRow(uint32_t index, const RectF& source, const Texture& first);

// A program that writes R, G, B or Y, U, V into a 32-bit picture, where they lie in the opposite order.
inline Target Reversed(const Plane& plane, PlaneFormat format = PlaneFormat::None) {
  return {plane, format, ChannelOrder::Bgra, NumberType::Unorm};
}

}  // namespace zyl
