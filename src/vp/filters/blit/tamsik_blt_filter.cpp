#include "vp/filters/blit/tamsik_blt_filter.h"

#include "vp/filters/base/tuning.h"
#include "vp/filters/scaling/bicubic_shader.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

// Null when the blit is not to be bicubic.
const Plane* BicubicTableOf(const BltParams& params) {
  return params.filtered && params.bicubicTable ? params.bicubicTable->GetPlane() : nullptr;
}

}  // namespace

Status TamsikBltFilter::BicubicBlt(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                                   const BltParams& params) {
  using enum PlaneFormat;
  const Plane* table = BicubicTableOf(params);
  const BltRects rects{dstRect, srcRect};
  const bool scalesChroma = IsAnyOf(src.GetFormat(), Rg8, Rg16, Rg8Interleaved) && !rects.IsUnscaled() &&
                            IsTwoPlaneFormat(src.GetSample().GetFormat());
  if (!table || !(scalesChroma || IsAnyOf(src.GetFormat(), R8, R16, R8Interleaved, Rgba8))) {
    return PelvarBltFilter::BltPlane(device, dst, src, dstRect, srcRect, params, 0);
  }
  if (!CanBltPlane(dst, src, rects, params)) return Status::Fail;
  if (scalesChroma) return BicubicShader::RunChromaPass(device, dst, src, rects);

  const bool rgb = src.GetFormat() == Rgba8;
  const Status status = (rgb ? BicubicShader::RunPass47 : BicubicShader::RunPass41)(device, dst, src, *table, rects);
  static_cast<void>(QADVisualizer::PrintOnPlane(device, dst, rgb ? "RGBtoRGB Bicubic" : "NV12toNV12 Bicubic",
                                                kLabelMargin, kLabelMargin, 0xFF, 0));
  return status;
}

Status TamsikBltFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                   const RectF& srcRect, const BltParams& params, uint32_t flip) {
  const Plane* table = BicubicTableOf(params);
  if (!table || !IsRgb32Format(dst.GetFormat()) || !src.IsTwoPlaneFormat()) {
    return PelvarBltFilter::YUVtoRGB32(device, dst, src, dstRect, srcRect, params, flip);
  }
  if (!dst.GetPlane() || !src.GetPlane()) return Status::Fail;

  const CscMatrix matrix = MatrixToRgb(device, src, params);
  const RgbConversion job{*dst.GetPlane(), {dstRect, srcRect}, matrix, params.rotation, GetStaticGammaExponent(device)};
  const Status status = BicubicShader::RunKernel(device, job, *src.GetPlane(0), *src.GetPlane(1), *table);
  static_cast<void>(QADVisualizer::PrintText(device, dst, "NV12toRGB Bicubic", kLabelMargin, kLabelMargin, kLabelWhite,
                                             kLabelBackground));
  return status;
}

}  // namespace zyl
