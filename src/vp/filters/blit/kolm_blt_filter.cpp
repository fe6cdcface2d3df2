#include "vp/filters/blit/kolm_blt_filter.h"

#include "core/adapter/chip_family.h"
#include "core/blt/blt_route.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "gpu/launch.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/blt_kernels.h"

namespace zyl {
namespace {

bool HasConversionKernels(const Device& device) {
  return device.GetResourceCollector().GetFamilyId() >= family::kLussen;
}

// Kernels see whole frames, and a surface of stacked fields has none.
bool HasFrame(const Plane& plane) { return plane.GetSurface().GetSample(); }

// From family 143 on the tables hold no pixel programs, the bicubic ones among them.
bool HasBicubicPrograms(Device& device, PlaneFormat format) {
  return HasProgram(device, format == PlaneFormat::Rgba8 ? ShaderId::BicubicRgb : ShaderId::BicubicPlane);
}

// The surface format whose one plane has `format`.
SurfaceFormatId HoldingFormat(PlaneFormat format) {
  switch (format) {
    case PlaneFormat::Rgba8: return SurfaceFormatId::Xrgb8888;
    case PlaneFormat::Rg8: return SurfaceFormatId::Xx88;
    default: return SurfaceFormatId::X8;
  }
}

// What is left of `from` after every halving.
RectF Halved(RectF from, const RectF& to) {
  for (RectF next = HalfStep(from, to); !next.HasSizeOf(from); next = HalfStep(from, to)) from = next;
  return from;
}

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
  if (isBicubic && HasFrame(dst) && HasFrame(src) && !HasBicubicPrograms(device, src.GetFormat()))
    return ShrinkByHalves(device, dst, src, rects, flip);
  if (isBicubic || !HasFrame(dst) || !HasFrame(src)) return BicubicBlt(device, dst, src, dstRect, srcRect, params);

  // Planes with elements of different sizes were accepted as a copy of bytes.
  if (dst.GetBytesPerPixel() != src.GetBytesPerPixel()) {
    return RunCopyKernel(device, dst, src, {InElements(dst, Rgba8, dstRect), InElements(src, Rgba8, srcRect)}, {},
                         Rgba8);
  }
  return RunCopyKernel(device, dst, src, rects, {turns ? params.rotation : 0, flip}, src.GetFormat());
}

void MoravelKOLMBltFilter::ReleaseResources(Device& device) {
  for (WorkSurface& half : m_halves) half.ReleaseResources(device);
  m_halvedPicture.ReleaseResources(device);
  TamsikBltFilter::ReleaseResources(device);
}

// A filtered blit without the bicubic programs: a bilinear copy that lands exactly between the texels of a 2 x 2 block
// takes their mean, so halving the picture until at most a halving is left gives the box pyramid, which does not alias
// as one bilinear copy would when it shrinks by more than two.
Status MoravelKOLMBltFilter::ShrinkByHalves(Device& device, const Plane& dst, const Plane& src, const BltRects& rects,
                                            uint32_t flip) {
  const Plane* pFrom = &src;
  RectF from = rects.src;
  for (uint32_t pass = 0;; ++pass) {
    const RectF to = HalfStep(from, rects.dst);
    if (to.HasSizeOf(from)) break;
    Surface* pHalf = m_halves[pass % 2].Ensure(device, SizeHolding(to), HoldingFormat(src.GetFormat()));
    if (!pHalf || !pHalf->GetPlane()) return Status::Fail;
    ZYL_TRY(RunCopyKernel(device, *pHalf->GetPlane(), *pFrom, {to, from}, {}, src.GetFormat()));
    pFrom = pHalf->GetPlane();
    from = to;
  }
  return RunCopyKernel(device, dst, *pFrom, {rects.dst, from}, {0, flip}, src.GetFormat());
}

// The same for a filtered conversion: both planes shrink by halves into a picture at most twice the target's size,
// which the conversion kernel then takes.
Status MoravelKOLMBltFilter::ShrinkAndConvert(Device& device, Surface& dst, Surface& src, const BltRects& rects,
                                              const BltParams& params, uint32_t flip) {
  const RectF halved = Halved(rects.src, rects.dst);
  Surface* pFrom = &src;
  if (!halved.HasSizeOf(rects.src)) {
    pFrom = m_halvedPicture.Ensure(device, SizeHolding(halved), src.GetFormat());
    if (!pFrom || !pFrom->GetPlane(0) || !pFrom->GetPlane(1) || !src.GetPlane(0) || !src.GetPlane(1))
      return Status::Fail;
    const auto inChroma = [](const RectF& rect) {
      return RectF{rect.left / 2, rect.top / 2, rect.right / 2, rect.bottom / 2};
    };
    ZYL_TRY(ShrinkByHalves(device, *pFrom->GetPlane(0), *src.GetPlane(0), {halved, rects.src}, 0));
    ZYL_TRY(ShrinkByHalves(device, *pFrom->GetPlane(1), *src.GetPlane(1), {inChroma(halved), inChroma(rects.src)}, 0));
    pFrom->Traits() = src.Traits();
  }
  const CscMatrix matrix = MatrixToRgb(device, src, params);
  return MoravelKolmBltHelper::Execute(device, {dst,
                                                *pFrom,
                                                {rects.dst, pFrom == &src ? rects.src : halved},
                                                matrix,
                                                GetStaticGammaExponent(device),
                                                {params.rotation, flip}});
}

Status MoravelKOLMBltFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                        const RectF& srcRect, const BltParams& params, uint32_t flip) {
  if (!BltFormats{src.GetFormat(), dst.GetFormat()}.IsYuvToRgb()) return Status::Fail;
  const bool isYuy2 = src.GetFormat() == SurfaceFormatId::Yuy2;
  const bool hasKernel = HasConversionKernels(device) && (isYuy2 || (src.IsTwoPlaneFormat() && !params.filtered));
  if (!hasKernel && HasConversionKernels(device) && src.IsNv12Format() &&
      !HasProgram(device, ShaderId::BicubicYuvToRgb))
    return ShrinkAndConvert(device, dst, src, {dstRect, srcRect}, params, flip);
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
