/*
 * Checks the surfaces of a sub-stream blend and turns them into pixel-shader draws. The first
 * filter blends in place and picks the draw by the video's format. The second passes both layers
 * and the background to a single draw that writes RGB. The third copies the video into its
 * destination and then blends over that copy. They keep no state between calls, and a failure
 * after the copy or the first draw can leave the target partly written.
 */
#include "vp/filters/blend/pelvar_substream_blend_filters.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blend/pelvar_substream_blend_shaders.h"

namespace zyl {

Status PelvarSubstreamBlendFilter::Execute(Device& device, Surface& video, Surface& substream, const RectF& srcRect,
                                           const RectF& dstRect) {
  const FilterScope scope(device, FilterId::SubstreamBlend);
  if (!substream.GetPlane()) return Status::Fail;

  // BltRects takes the destination first, the reverse of the parameter order here.
  const SubstreamBlend blend{*substream.GetPlane(), {dstRect, srcRect}, video.GetRect()};
  switch (video.GetFormat()) {
    case SurfaceFormatId::Nv12:
      return PelvarSubstreamBlendShader::BlendNv12(device, ShaderId::BlendSubstreamPlane, video, blend);
    case SurfaceFormatId::Yuy2: return PelvarSubstreamBlendShader27::Run(device, *video.GetPlane(), blend);
    default: return Status::Fail;
  }
}

Status PelvarSubstreamBlendAndCscFilter::Execute(Device& device, Sample& dst, const RectF& region, const Layer& video,
                                                 const Layer& substream, uint32_t background, const CscMatrix& matrix) {
  const FilterScope scope(device, FilterId::SubstreamBlendAndCsc);
  // Layer::SourceOf divides by the width and height of the destination, so an empty one must be
  // turned away before the draw.
  if (video.dstRect.IsEmpty() || substream.dstRect.IsEmpty()) return Status::Fail;
  if (!dst.GetPlane(0) || !video.sample.GetPlane(1) || !substream.sample.GetPlane(0)) return Status::Fail;

  const Status status = PelvarSubstreamBlendAndCscShader::Run(device, *dst.GetPlane(0), region, video, substream,
                                                              background, matrix, GetStaticGammaExponent(device));
  ZYL_CHECK(status == Status::Ok, "PelvarSubstreamBlendAndCscFilter::Execute FAILED!");
  return status;
}

Status PelvarNv12SubstreamBlendFilter::Execute(Device& device, Surface& dst, const Layer& video,
                                               const Layer& substream) {
  if (!video.surface.IsNv12Format() || dst.GetFormat() != SurfaceFormatId::Nv12 ||
      substream.surface.GetFormat() != SurfaceFormatId::Ayuv8888) {
    return Status::Fail;
  }
  // The copy has to come first, because the blend reads dst as the video beneath the sub-stream.
  if (device.GetBltSrv().Blt(device, dst, video.surface, video.dstRect, video.srcRect) != Status::Ok) {
    return Status::Fail;
  }
  const SubstreamBlend blend{*substream.surface.GetPlane(), {substream.dstRect, substream.srcRect}, video.dstRect};
  return ToStatus(PelvarSubstreamBlendShader::BlendNv12(device, ShaderId::BlendOverlayPlane, dst, blend) == Status::Ok);
}

}  // namespace zyl
