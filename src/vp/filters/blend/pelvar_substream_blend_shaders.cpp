/*
 * Builds the draws that put an AYUV sub-stream over video. The in-place blends share one helper
 * and differ in how they view the video plane, how they scale the destination and how they order
 * the sub-stream's channels, so that these line up with the bytes of the target. The blend to RGB
 * instead samples luma, chroma and sub-stream in one draw, and lets border colours fill whatever a
 * layer does not cover.
 */
#include "vp/filters/blend/pelvar_substream_blend_shaders.h"

#include "vp/filters/blit/video_textures.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using enum PlaneFormat;
using Layer = SubstreamBlendAndCscFilter::Layer;

// An AYUV pixel lies in memory as V, U, Y, A.
constexpr Swizzle kYuva = kSwizzleZyxw;
// Yields U, V, Y, A, so that the first two channels match the U and V of an NV12 chroma element.
constexpr Swizzle kUvya = {Channel::Y, Channel::X, Channel::Z, Channel::W};
// Yields Y, U, A, V: U and V sit where a YUY2 element (Y0, U, Y1, V) has them, and alpha takes the
// place of the second luma.
constexpr Swizzle kYuav = {Channel::Z, Channel::Y, Channel::W, Channel::X};

// `scale` takes pixels to the elements of `video`.
Status BlendInPlace(Device& device, ShaderId id, const Texture& video, PointF scale, const SubstreamBlend& blend,
                    Swizzle swizzle, const ShaderConstant& extra) {
  const Texture substream = Bilinear(blend.substream, Rgba8, swizzle);
  return Draw(device, id,
              {.textures = {video, substream},
               .targets = {{*video.plane, video.view.format}},
               .source = TexelCentres(blend.rects.src),
               .dest = blend.rects.dst.Scaled(scale.x, scale.y),
               .textureSize = substream.GetSize(),
               .vertexConstants = {extra}});
}

// The result is not clamped: values below 0 or above 1 are what reaches the border colour.
RectF Normalized(const RectF& rect, const Texture& texture) {
  const RectF extent = RectF::Of(texture.GetSize());
  return {rect.left / extent.right, rect.top / extent.bottom, rect.right / extent.right, rect.bottom / extent.bottom};
}

Texture Bordered(const Layer& layer, uint32_t plane, TextureFilter filter, Swizzle swizzle, const BorderColor& border) {
  return EndingAt(Filtered(filter, *layer.sample.GetPlane(plane), None, swizzle), layer.srcRect)
      .Addressed(AddressMode::ClampToBorder, border);
}

}  // namespace

Status PelvarSubstreamBlendShaderB::Run(Device& device, ShaderId id, const Plane& luma, const SubstreamBlend& blend) {
  return BlendInPlace(device, id, Nearest(luma, R8, select::kFirst), {1, 1}, blend, kYuva,
                      ExtraRow(blend.videoRect.Width(), blend.videoRect.Height()));
}

// Chroma has half the resolution both ways, so a destination from 100 to 300 becomes 50 to 150,
// and a 1920x1080 video is passed as 960x540.
Status PelvarSubstreamBlendShaderC::Run(Device& device, ShaderId id, const Plane& chroma, const SubstreamBlend& blend) {
  return BlendInPlace(device, id, Nearest(chroma, Rg8, select::kPair), {0.5f, 0.5f}, blend, kUvya,
                      ExtraRow(blend.videoRect.Width() / 2, blend.videoRect.Height() / 2));
}

Status PelvarSubstreamBlendShader::BlendNv12(Device& device, ShaderId id, const Surface& video,
                                             const SubstreamBlend& blend) {
  ZYL_TRY(PelvarSubstreamBlendShaderB::Run(device, id, *video.GetPlane(0), blend));
  return PelvarSubstreamBlendShaderC::Run(device, id, *video.GetPlane(1), blend);
}

// An Rgba8 element holds two pixels, hence x is halved for the destination and the plane's width
// doubled for the constants: 960 elements are 1920 pixels.
Status PelvarSubstreamBlendShader27::Run(Device& device, const Plane& yuy2, const SubstreamBlend& blend) {
  const RectF extent = yuy2.GetRect();
  return BlendInPlace(device, ShaderId::BlendSubstreamPacked, Nearest(yuy2, Rgba8), {0.5f, 1}, blend, kYuav,
                      ExtraRow(2 * extent.right, extent.bottom, 1 / blend.substream.GetRect().right));
}

Status PelvarSubstreamBlendAndCscShader::Run(Device& device, const Plane& dst, const RectF& region, const Layer& video,
                                             const Layer& substream, uint32_t background, const CscMatrix& matrix,
                                             float gamma) {
  // The divisor is 256, so 0x80 becomes exactly 0.5 and 0xFF stays just below 1. The top byte,
  // alpha, is not read.
  const auto component = [background](unsigned shift) { return static_cast<float>(Bits(background, shift, 8)) / 256; };
  const float y = component(16), u = component(8), v = component(0);
  const Texture luma = Bordered(video, 0, TextureFilter::Bilinear, select::kFirst, {y, y, y, y});
  const Texture chroma = Bordered(video, 1, TextureFilter::Bilinear, select::kPair, {u, v, u, v});
  const Texture overlay = Bordered(substream, 0, TextureFilter::Nearest, kYuva, {});

  // A region wider than the video maps beyond its source: with 0 to 720 shown at 240 to 1680, a
  // region from 0 to 1920 maps to -120 to 840. Being fractions of the luma size, the coordinates
  // serve the smaller chroma plane too.
  const RectF under = Normalized(TexelCentres(video.SourceOf(region)), luma);
  const RectF over = Normalized(substream.SourceOf(region), overlay);
  // Rows 2 to 5 must follow the corner order of rows 0 and 1: top left, top right, bottom right,
  // bottom left.
  return Draw(device, ShaderId::BlendSubstreamToRgb,
              {.textures = {luma, chroma, overlay},
               .targets = {Reversed(dst)},
               .constants = MatrixRows(matrix, {{3, gamma}}),
               .vertexConstants = {{0, region.left, region.top, region.right, region.top},
                                   {1, region.right, region.bottom, region.left, region.bottom},
                                   {2, under.left, under.top, over.left, over.top},
                                   {3, under.right, under.top, over.right, over.top},
                                   {4, under.right, under.bottom, over.right, over.bottom},
                                   {5, under.left, under.bottom, over.left, over.bottom}},
               .jobTags = TagsWithGamma(gamma)});
}

}  // namespace zyl
