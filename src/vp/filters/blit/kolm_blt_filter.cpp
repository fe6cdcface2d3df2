#include "vp/filters/blit/kolm_blt_filter.h"

#include "core/adapter/chip_family.h"
#include "core/blt/blt_route.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/blt_kernels.h"

namespace zyl {
namespace {

bool HasConversionKernels(const Device& device) {
  return device.GetResourceCollector().GetFamilyId() >= family::kLussen;
}

// Kernels see whole frames, and a surface of stacked fields has none.
bool HasFrame(const Plane& plane) { return plane.GetSurface().GetSample(); }

}  // namespace

bool MoravelKOLMBltFilter::CanCopy(const Plane& dst, const Plane& src, const BltRects& rects, const BltParams& params) {
  return CanBltPlane(dst, src, rects, params) && !ChangesDepth(dst, src);
}

Status MoravelKOLMBltFilter::BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect,
                                      const RectF& srcRect, const BltParams& params, uint32_t flip) {
  using enum PlaneFormat;
  const BltRects rects{dstRect, srcRect};
  if (!CanCopy(dst, src, rects, params)) return Status::Fail;

  const bool turns = params.rotated && src.GetFormat() == Rgba8;
  const bool isBicubic = params.filtered && IsAnyOf(src.GetFormat(), R8, Rgba8) && !turns;
  if (isBicubic || !HasFrame(dst) || !HasFrame(src)) return BicubicBlt(device, dst, src, dstRect, srcRect, params);

  // Planes with elements of different sizes were accepted as a copy of bytes.
  if (dst.GetBytesPerPixel() != src.GetBytesPerPixel()) {
    return RunCopyKernel(device, dst, src, {InElements(dst, Rgba8, dstRect), InElements(src, Rgba8, srcRect)}, {},
                         Rgba8);
  }
  return RunCopyKernel(device, dst, src, rects, {turns ? params.rotation : 0, flip}, src.GetFormat());
}

Status MoravelKOLMBltFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                        const RectF& srcRect, const BltParams& params, uint32_t flip) {
  if (!BltFormats{src.GetFormat(), dst.GetFormat()}.IsYuvToRgb()) return Status::Fail;
  const bool isYuy2 = src.GetFormat() == SurfaceFormatId::Yuy2;
  const bool hasKernel = HasConversionKernels(device) && (isYuy2 || (src.IsTwoPlaneFormat() && !params.filtered));
  if (!hasKernel) return TamsikBltFilter::YUVtoRGB32(device, dst, src, dstRect, srcRect, params, 0);

  const CscMatrix matrix = MatrixToRgb(device, src, params);
  const MoravelKolmBltHelper::Job job{
      dst, src, {dstRect, srcRect}, matrix, GetStaticGammaExponent(device), {params.rotation, flip}};
  return isYuy2 ? MoravelKolmBltHelper::ExecuteYuy2(device, job) : MoravelKolmBltHelper::Execute(device, job);
}

Status MoravelKOLMBltFilter::RGB32toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                         const RectF& srcRect, const BltParams& params) {
  if (!BltFormats{src.GetFormat(), dst.GetFormat()}.IsRgbToNv12() || params.rotation != 0) return Status::Fail;
  if (!HasConversionKernels(device)) return PelvarBltFilter::RGB32toNV12(device, dst, src, dstRect, srcRect, params);

  // Unlike the draw, the kernel defaults to BT.709 whatever the picture's size.
  const CscMatrix toYuv = params.matrix ? *params.matrix : CscMatrix(device, ColorSpaceId::RgbToBt709Full);
  return MoravelKolmRgbToNv12Kernel::Execute(device,
                                             {.dst = dst, .src = src, .rects = {dstRect, srcRect}, .toYuv = toYuv});
}

Status MoravelKOLMBltFilter::Yuy2ToNv12(Device& device, Plane& luma, Plane& chroma, Plane& packed, const RectF& dstRect,
                                        const RectF& srcRect, uint32_t field, const BltParams& params) {
  if (!HasConversionKernels(device)) {
    return PelvarBltFilter::Yuy2ToNv12(device, luma, chroma, packed, dstRect, srcRect, field, params);
  }
  return RunYuy2ToNv12Kernel(device, luma, chroma, packed, {dstRect, srcRect},
                             field != 0 ? SampleIndex{field} : packed.GetField());
}

}  // namespace zyl
