/*
 * Picks a draw by the source format and, for NV12, by the destination format too. NV12 into YV12
 * takes two steps, the luma plane first and then the chroma split in two, while the AYUV and YUY2
 * results take a single call. Only the four-tap draws use m_state, which keeps their kernel
 * between calls.
 */
#include "vp/filters/scaling/pelvar_scaling_filter.h"

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/surface/surface.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/copy_shader.h"

namespace zyl {
namespace {

// Chroma has half the luma's resolution each way. Edges are cut to whole samples, so an edge at
// 101 goes to 50.
RectF Halved(const RectF& rect) { return ToRectF(Truncate(rect.Scaled(0.5f, 0.5f))); }

Status ScaleToYv12(Device& device, Surface& dst, Surface& src, const BltRects& rects, uint32_t rotation) {
  Plane& to = *dst.GetPlane();
  Plane& from = *src.GetPlane();
  // The blit service turns none but 32-bit planes.
  ZYL_TRY(rotation == 0 ? device.GetBltSrv().BltPlane(device, to, from, rects.dst, rects.src)
                        : PelvarCopyShader::Copy(device, {to}, {from}, rects, rotation));
  return PelvarHQScalingShader50::Run(device, *dst.GetPlane(1), *dst.GetPlane(2), *src.GetPlane(1),
                                      {Halved(rects.dst), Halved(rects.src)}, rotation);
}

}  // namespace

Status PelvarScalingFilter::ExecuteShaders(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                           const RectF& srcRect, uint32_t rotation) {
  using enum SurfaceFormatId;
  const FilterScope scope(device, FilterId::Scaling);
  if (!dst.GetPlane() || !src.GetPlane()) return Status::Fail;

  const ScalingJob job{*dst.GetPlane(), {dstRect, srcRect}, rotation};
  const auto plane = [&src](uint32_t index) -> const Plane& { return *src.GetPlane(index); };
  // The size of the whole surface decides, not that of the source rectangle. Four taps are kept
  // for the smaller sources.
  const bool bilinear = IsHighDefinition(src.GetSize());
  switch (src.GetFormat()) {
    case Nv12:
      if (dst.GetFormat() == Yv12) return ScaleToYv12(device, dst, src, job.rects, rotation);
      // This draw and those for the packed sources below have no four-tap variant, so `bilinear`
      // has no say in them.
      if (dst.GetFormat() == Yuy2) return PelvarScalingShader51::Run(device, job, plane(0), plane(1));
      return bilinear ? PelvarScalingShader42A::Run(device, job, plane(0), plane(1))
                      : PelvarScalingShader42A::RunFourTap(device, m_state, job, plane(0), plane(1));
    case Yuy2: return PelvarScalingShader42B::Run(device, job, plane(0));
    case Uyvy: return PelvarScalingShader42C::Run(device, job, plane(0));
    case Yv12:
      return bilinear ? PelvarScalingShader43::Run(device, job, plane(0), plane(1), plane(2))
                      : PelvarScalingShader43::RunFourTap(device, m_state, job, plane(0), plane(1), plane(2));
    default: return Status::Fail;
  }
}

}  // namespace zyl
