/*
 * Turns one call on a picture into kernel launches plane by plane. A packed source takes a single
 * launch on plane 0, an NV12 source one on luma and then one on chroma, and other formats fail.
 * Each route binds its planes and the settings it needs, and leaves rectangles and sizes to one
 * shared template. Nothing is kept between calls.
 */
#include "vp/filters/color/kolm_proc_amp_filter.h"

#include <algorithm>

#include "compute/kernel_launch.h"
#include "core/blt/csc_matrix.h"
#include "core/performance.h"
#include "shaders/kernels/proc_amp.h"

namespace zyl {
namespace {

// Adds the arguments that the three kernels share.
template <template <class> class Arguments>
Status Launch(Device& device, KernelId id, Arguments<OnHost> a, const BltRects& rects) {
  // Position and size are cut separately: edges at 10.6 and 20.4 give a start of 10 and a width of
  // 9, from 9.8.
  a.destX = Truncate(rects.dst.left);
  a.destY = Truncate(rects.dst.top);
  a.sourceX = Truncate(rects.src.left);
  a.sourceY = Truncate(rects.src.top);
  a.destWidth = Truncate(rects.dst.Width());
  a.destHeight = Truncate(rects.dst.Height());
  a.sourceWidth = Truncate(rects.src.Width());
  a.sourceHeight = Truncate(rects.src.Height());
  a.planeWidth = a.source.plane->GetWidth();
  a.planeHeight = a.source.plane->GetHeight();

  // Only the grid is clamped: a target 2000 wide on a plane of 1920 launches 1920 items across,
  // while destWidth stays 2000 in the arguments. A negative size gives an empty range.
  const Rect plane = Truncate(a.dest.plane->GetRect());
  return LaunchKernel<Arguments>(
      device, id, a, Items(std::clamp(a.destWidth, 0, plane.right), std::clamp(a.destHeight, 0, plane.bottom)));
}

}  // namespace

Status MoravelKOLMProcAmpFilter::Execute(Device& device, const ProcAmp& procAmp, Surface& dst, Surface& src,
                                         const RectF& dstRect, const RectF& srcRect) {
  using enum SurfaceFormatId;
  const FilterScope scope(device, FilterId::ProcAmp);
  const auto run = [&](auto launcher, uint32_t plane) {
    const Plane *pTo = dst.GetPlane(plane), *pFrom = src.GetPlane(plane);
    if (!pTo || !pFrom) return Status::Fail;
    // The launchers expect rectangles in plane elements, so the picture's are converted here for
    // each plane.
    return launcher(device, procAmp, *pTo, *pFrom, InPlanes(*pTo, *pFrom, {dstRect, srcRect}));
  };

  if (IsAnyOf(src.GetFormat(), Yuy2, Uyvy)) return run(RunProcAmpYUY2, 0);
  if (!IsAnyOf(src.GetFormat(), Nv12Tiled, Nv12)) return Status::Fail;
  ZYL_TRY(run(RunProcAmpY, 0));
  return run(RunProcAmpUV, 1);
}

Status MoravelKOLMProcAmpFilter::RunProcAmpY(Device& device, const ProcAmp& procAmp, const Plane& dst, const Plane& src,
                                             const BltRects& rects) {
  // The source is read normalised and the target written as integers: a byte of 255 arrives as
  // 1.0, and the kernel has to return to the 0 to 255 scale itself.
  return Launch<ProcAmpYArguments>(device, KernelId::ProcAmpY,
                                   {.source = {src, kR8Unorm},
                                    .dest = {dst, kR8Uint},
                                    .brightness = procAmp.brightness,
                                    .contrast = procAmp.contrast},
                                   rects);
}

Status MoravelKOLMProcAmpFilter::RunProcAmpUV(Device& device, const ProcAmp& procAmp, const Plane& dst,
                                              const Plane& src, const BltRects& rects) {
  // Contrast scales chroma as well as luma; brightness belongs to luma alone and is not passed.
  return Launch<ProcAmpUvArguments>(device, KernelId::ProcAmpUv,
                                    {.source = {src, kRg8Unorm},
                                     .dest = {dst, kRg8Uint},
                                     .hue = procAmp.hue,
                                     .contrast = procAmp.contrast,
                                     .saturation = procAmp.saturation},
                                    rects);
}

Status MoravelKOLMProcAmpFilter::RunProcAmpYUY2(Device& device, const ProcAmp& procAmp, const Plane& dst,
                                                const Plane& src, const BltRects& rects) {
  // One four-byte element holds two pixels with their shared chroma, so a single launch needs all
  // four settings. The flag tells the kernel which bytes are luma.
  return Launch<ProcAmpYuy2Arguments>(device, KernelId::ProcAmpYuy2,
                                      {.source = {src, kRgba8Unorm},
                                       .dest = {dst, kRgba8Uint},
                                       .hue = procAmp.hue,
                                       .contrast = procAmp.contrast,
                                       .saturation = procAmp.saturation,
                                       .brightness = procAmp.brightness,
                                       .isUyvy = src.GetSurface().GetFormat() == SurfaceFormatId::Uyvy},
                                      rects);
}

}  // namespace zyl
