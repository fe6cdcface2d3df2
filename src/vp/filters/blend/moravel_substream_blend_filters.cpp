#include "vp/filters/blend/moravel_substream_blend_filters.h"

#include <tuple>

#include "compute/kernel_launch.h"
#include "core/blt/csc_matrix.h"
#include "core/performance.h"
#include "shaders/kernels/substream_blend.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/plane_rects.h"

namespace zyl {
namespace {

using Layer = SubstreamBlendAndCscFilter::Layer;

// A pass without items has nothing to do.
template <template <class> class Arguments>
Status RunPass(Device& device, KernelId id, const Arguments<OnHost>& arguments, Int2 items) {
  if (items.x <= 0 || items.y <= 0) return Status::Ok;
  ZYL_TRY(LaunchKernel<Arguments>(device, id, arguments, Items(items.x, items.y)));
  return FlushKernels(device);
}

Int2 SizeOf(const RectF& rect) { return {Truncate(rect.Width()), Truncate(rect.Height())}; }

auto CornerAndSizeOf(const RectF& rect) {
  return std::tuple(Truncate(rect.left), Truncate(rect.top), SizeOf(rect).x, SizeOf(rect).y);
}

Status BlendPlane(Device& device, KernelId id, const ImageArgument& plane, const Surface& substream,
                  const RectF& srcRect, const RectF& dstRect, int32_t subsampling) {
  return RunPass<BlendPlaneArguments>(device, id,
                                      {.video = plane,
                                       .output = plane,
                                       .substream = {substream, kRgba8Uint},
                                       .destX = Truncate(dstRect.left) / subsampling,
                                       .destY = Truncate(dstRect.top) / subsampling,
                                       .sourceX = Truncate(srcRect.left),
                                       .sourceY = Truncate(srcRect.top)},
                                      SizeOf(srcRect) / subsampling);
}

Status BlendNv12(Device& device, const Surface& video, const Surface& substream, const RectF& srcRect,
                 const RectF& dstRect) {
  const Status luma =
      BlendPlane(device, KernelId::SubstreamBlendNv12Y, {video, kR8Uint}, substream, srcRect, dstRect, 1);
  const Status chroma = BlendPlane(device, KernelId::SubstreamBlendNv12Uv, {*video.GetPlane(1), kRg8Uint}, substream,
                                   srcRect, dstRect, 2);
  return ToStatus(luma == Status::Ok && chroma == Status::Ok);
}

Status BlendYuy2(Device& device, const Surface& video, const Surface& substream, const RectF& srcRect,
                 const RectF& dstRect) {
  return RunPass<BlendYuy2Arguments>(device, KernelId::SubstreamBlendYuy2,
                                     {.video = {video, kRgba8Uint},
                                      .output = {video, kRgba8Uint},
                                      .substream = {substream, kRgba8Uint},
                                      .width = SizeOf(srcRect).x,
                                      .destX = Truncate(dstRect.left),
                                      .destY = Truncate(dstRect.top),
                                      .sourceX = Truncate(srcRect.left),
                                      .sourceY = Truncate(srcRect.top)},
                                     SizeOf(srcRect) / Int2{2, 1});
}

namespace MoravelSubstreamBlendAndCscShader {

Status Execute(Device& device, const Plane& dst, const RectF& region, const Layer& video, const Layer& substream,
               uint32_t background, const CscMatrix& matrix, float gamma) {
  const Plane &luma = *video.sample.GetPlane(0), &chroma = *video.sample.GetPlane(1);
  // The video's sizes end with its source rectangle, so that the filter takes nothing of the surface beyond it.
  const Size lumaLimit = LimitIn(luma, video.srcRect.right, video.srcRect.bottom);
  const RectF inChroma = InPlane(chroma, video.srcRect);
  const Size chromaLimit = LimitIn(chroma, inChroma.right, inChroma.bottom);
  const auto component = [background](unsigned shift) { return static_cast<float>(Bits(background, shift, 8)) / 255; };
  BlendAndCscArguments<OnHost> a = {.luma = {luma, kR8Unorm},
                                    .chroma = {chroma, kRg8Unorm},
                                    .output = {dst, kRgba8Uint},
                                    .substream = {*substream.sample.GetPlane(0), kRgba8Unorm},
                                    .gamma = gamma,
                                    .backgroundY = component(16),
                                    .backgroundV = component(0),
                                    .backgroundU = component(8),
                                    .outputWidth = dst.GetWidthInFormat(PlaneFormat::Rgba8),
                                    .outputHeight = dst.GetHeight(),
                                    .lumaWidth = lumaLimit.width,
                                    .lumaHeight = lumaLimit.height,
                                    .chromaWidth = chromaLimit.width,
                                    .chromaHeight = chromaLimit.height};
  std::tie(a.redY, a.redU, a.redV, a.redOffset, a.greenY, a.greenU, a.greenV, a.greenOffset, a.blueY, a.blueU, a.blueV,
           a.blueOffset) = std::tuple_cat(matrix.GetShaderConstants());
  std::tie(a.videoSourceX, a.videoSourceY, a.videoSourceWidth, a.videoSourceHeight) =
      CornerAndSizeOf(video.SourceOf(region));
  std::tie(a.videoDestX, a.videoDestY, a.videoDestWidth, a.videoDestHeight) = CornerAndSizeOf(video.dstRect);
  std::tie(a.subSourceX, a.subSourceY, a.subSourceWidth, a.subSourceHeight) =
      CornerAndSizeOf(substream.SourceOf(region));
  std::tie(a.subDestX, a.subDestY, a.subDestWidth, a.subDestHeight) = CornerAndSizeOf(substream.dstRect);
  std::tie(a.regionX, a.regionY, a.regionWidth, a.regionHeight) = CornerAndSizeOf(region);

  const Status status = RunPass<BlendAndCscArguments>(device, KernelId::SubstreamBlendNv12AndCsc, a, SizeOf(region));
  ZYL_CHECK(status == Status::Ok, "MoravelSubstreamBlendAndCscFilter::Execute FAILED!");
  return status;
}

}  // namespace MoravelSubstreamBlendAndCscShader
}  // namespace

Status MoravelSubStreamBlendFilter::Execute(Device& device, Surface& video, Surface& substream, const RectF& srcRect,
                                            const RectF& dstRect) {
  switch (video.GetFormat()) {
    case SurfaceFormatId::Nv12: return BlendNv12(device, video, substream, srcRect, dstRect);
    case SurfaceFormatId::Yuy2: return BlendYuy2(device, video, substream, srcRect, dstRect);
    default: return Status::Ok;
  }
}

Status MoravelSubstreamBlendAndCscFilter::Execute(Device& device, Sample& dst, const RectF& region, const Layer& video,
                                                  const Layer& substream, uint32_t background,
                                                  const CscMatrix& matrix) {
  const FilterScope scope(device, FilterId::MoravelSubstreamBlendAndCsc);
  if (video.dstRect.IsEmpty() || substream.dstRect.IsEmpty()) return Status::Fail;
  if (!dst.GetPlane(0) || !video.sample.GetPlane(1) || !substream.sample.GetPlane(0)) return Status::Fail;
  if (video.sample.GetPlane(0)->GetField() != SampleIndex::Frame) return Status::Fail;

  return MoravelSubstreamBlendAndCscShader::Execute(device, *dst.GetPlane(0), region, video, substream, background,
                                                    matrix, GetStaticGammaExponent(device));
}

}  // namespace zyl
