#include "vp/filters/blit/pelvar_blt_filter.h"

#include "core/blt/blt_route.h"
#include "vp/compositor/pelvar/pelvar_pcom_program.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/blit/copy_shader.h"
#include "vp/filters/blit/video_textures.h"
#include "vp/filters/blit/yuv_to_rgb_shader.h"

namespace zyl {
namespace {

// The planes of P010 blit to and from those of NV12.
PlaneFormat EightBitFormatOf(const Plane& plane) {
  switch (plane.GetFormat()) {
    case PlaneFormat::R16: return PlaneFormat::R8;
    case PlaneFormat::Rg16: return PlaneFormat::Rg8;
    default: return plane.GetFormat();
  }
}

bool IsPlain(const BltParams& params) { return !params.filtered && !params.rotated; }

// Whether the blit only moves bytes, and can move them four at a time.
bool MovesWords(const Plane& dst, const Plane& src, const BltRects& rects, const BltParams& params) {
  return IsPlain(params) && dst.IsAlignedForFormat(rects.dst) && src.IsAlignedForFormat(rects.src) &&
         CoversWholeWords(dst, rects.dst) && CoversWholeWords(src, rects.src) &&
         InElements(dst, kFourSamples, rects.dst).HasSizeOf(InElements(src, kFourSamples, rects.src));
}

}  // namespace

// A 16-bit plane squeezed into an 8-bit one of twice the width is a conversion, though the bytes would fit.
bool PelvarBltFilter::ChangesDepth(const Plane& dst, const Plane& src) {
  return dst.GetFormat() != src.GetFormat() && EightBitFormatOf(dst) == EightBitFormatOf(src);
}

bool PelvarBltFilter::CanBltPlane(const Plane& dst, const Plane& src, const BltRects& rects, const BltParams& params) {
  using enum PlaneFormat;
  const PlaneFormat to = EightBitFormatOf(dst);
  const PlaneFormat from = EightBitFormatOf(src);
  if (to != from && MovesWords(dst, src, rects, params)) return true;

  // An interleaved plane can be sampled like any other, but written only by an unscaled copy.
  const PlaneFormat linear = to == R8Interleaved ? R8 : Rg8;
  if (IsAnyOf(to, R8Interleaved, Rg8Interleaved)) {
    return IsPlain(params) && rects.IsUnscaled() &&
           (from == to || (from == linear && src.IsAlignedForFormat(rects.src)));
  }
  return from == to || (from == R8Interleaved && to == R8) || (from == Rg8Interleaved && to == Rg8);
}

Status PelvarBltFilter::BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                                 const BltParams& params, uint32_t) {
  using enum PlaneFormat;
  const BltRects rects{dstRect, srcRect};
  if (!CanBltPlane(dst, src, rects, params)) return Status::Fail;

  if (MovesWords(dst, src, rects, params) && !ChangesDepth(dst, src)) {
    return PelvarCopyShader::Copy(device, {dst, kFourSamples}, {src, kFourSamples}, rects);
  }
  if (params.rotated && src.GetFormat() == Rgba8) {
    return PelvarCopyShader::Copy(device, {dst}, {src}, rects, params.rotation);
  }
  if (params.filtered && IsAnyOf(src.GetFormat(), Rgba8, R8) && !ChangesDepth(dst, src)) {
    return PelvarCopyShader::CopyFourTap(device, dst, src, rects);
  }
  return PelvarCopyShader::Copy(device, {dst}, {src}, rects);
}

Status PelvarBltFilter::Blt(Device& device, Sample& dst, Sample& src, const RectF& dstRect, const RectF& srcRect,
                            const BltParams& params, uint32_t flip) {
  const bool bothTwoPlane = IsTwoPlaneFormat(dst.GetFormat()) && IsTwoPlaneFormat(src.GetFormat());
  if ((!bothTwoPlane && dst.GetFormat() != src.GetFormat()) || src.CountPlanes() == 0) return Status::Fail;

  for (uint32_t i = 0; i < src.CountPlanes(); ++i) {
    Plane* to = dst.GetPlane(i);
    // The third plane of a tiled frame repeats its chroma.
    if (!to) return ToStatus(bothTwoPlane && i == 2);
    Plane& from = *src.GetPlane(i);
    const BltRects rects = InPlanes(*to, from, {dstRect, srcRect});
    ZYL_TRY(BltPlane(device, *to, from, rects.dst, rects.src, params, flip));
  }
  return Status::Ok;
}

Status PelvarBltFilter::WeaveFields(Device& device, Sample& dst, Sample& top, Sample& bottom, const RectF& dstRect,
                                    const RectF& srcRect, const BltParams& params) {
  const auto fits = [&dst](const Sample& field) {
    return field.GetFormat() == dst.GetFormat() || (IsNv12Format(field.GetFormat()) && IsNv12Format(dst.GetFormat()));
  };
  if (!dstRect.HasSizeOf(srcRect) || !fits(top) || !fits(bottom)) return Status::Fail;

  for (uint32_t i = 0; i < top.CountPlanes(); ++i) {
    Plane* frame = dst.GetPlane(i);
    if (!frame || !bottom.GetPlane(i)) return Status::Fail;
    const BltRects rects = InPlanes(*frame, *top.GetPlane(i), {dstRect, srcRect});
    ZYL_TRY(WeavePlanes(device, *frame, *top.GetPlane(i), *bottom.GetPlane(i), rects.dst, rects.src, params));
  }
  return Status::Ok;
}

Status PelvarBltFilter::WeavePlanes(Device& device, Plane& dst, Plane& top, Plane& bottom, const RectF& dstRect,
                                    const RectF& srcRect, const BltParams&) {
  if (!dstRect.HasSizeOf(srcRect)) return Status::Fail;
  return PelvarBltShader44::Run(device, dst, top, bottom, {dstRect, srcRect});
}

Status PelvarBltFilter::FillPlane(Device& device, Plane& plane, const RectF& rect, uint32_t color) {
  return PelvarBltShader45::Run(device, plane, rect, color);
}

CscMatrix PelvarBltFilter::MatrixToRgb(Device& device, const Surface& src, const BltParams& params) {
  return params.matrix ? *params.matrix : CscMatrix::CscMatrixForSurface(device, src);
}

CscMatrix PelvarBltFilter::MatrixToYuv(Device& device, const Surface& src, const BltParams& params) {
  if (params.matrix) return *params.matrix;
  const bool large = src.GetSize().Area() > kStandardDefinitionArea;
  return {device, MapColorSpaceId(large ? ColorSpaceId::Bt709Full : ColorSpaceId::Bt601Full)};
}

Status PelvarBltFilter::YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                   const RectF& srcRect, const BltParams& params, uint32_t) {
  using namespace PelvarBltYuvToRgbShader;
  if (!BltFormats{src.GetFormat(), dst.GetFormat()}.IsYuvToRgb() || !dst.GetPlane() || !src.GetPlane()) {
    return Status::Fail;
  }

  const CscMatrix matrix = MatrixToRgb(device, src, params);
  const RgbConversion job{*dst.GetPlane(), {dstRect, srcRect}, matrix, params.rotation, GetStaticGammaExponent(device)};
  const Plane& first = *src.GetPlane();
  switch (src.GetFormat()) {
    case SurfaceFormatId::Yuy2: return ConvertYuy2(device, job, first);
    case SurfaceFormatId::Uyvy: return ConvertUyvy(device, job, first);
    case SurfaceFormatId::Yv12: return ConvertPlanar(device, job, first, *src.GetPlane(1), *src.GetPlane(2));
    default: return (params.filtered ? ConvertNv12FourTap : ConvertNv12)(device, job, first, *src.GetPlane(1));
  }
}

Status PelvarBltFilter::NV12toRGB32(Device& device, Surface& dst, Surface& src, uint32_t alpha, const RectF& dstRect,
                                    const RectF& srcRect, const BltParams& params) {
  if (dst.GetFormat() != SurfaceFormatId::Xrgb8888 || src.GetFormat() != SurfaceFormatId::Nv12) return Status::Fail;
  const CscMatrix matrix = MatrixToRgb(device, src, params);
  return PelvarPcomProgram::Run160(device, m_vertices, {dst, src, dstRect, srcRect, matrix, alpha});
}

Status PelvarBltFilter::RGB32toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect,
                                    const RectF& srcRect, const BltParams& params) {
  if (!BltFormats{src.GetFormat(), dst.GetFormat()}.IsRgbToNv12() || params.rotation != 0) return Status::Fail;
  const CscMatrix matrix = MatrixToYuv(device, src, params);
  return PelvarPcomProgram::Run262(device, m_vertices, {dst, src, dstRect, srcRect, matrix});
}

Status PelvarBltFilter::Yuy2ToNv12(Device& device, Plane& luma, Plane& chroma, Plane& packed, const RectF& dstRect,
                                   const RectF& srcRect, uint32_t, const BltParams& params) {
  using enum PlaneFormat;
  ZYL_TRY(PelvarCopyShader::CopySwizzled(device, {luma, R8}, {packed, Rg8}, {dstRect, srcRect}, select::kFirst,
                                         params.rotation));
  return PelvarCopyShader::CopySwizzled(device, {chroma, Rg8}, {packed, Rgba8},
                                        {dstRect.Scaled(0.5f, 0.5f), srcRect.Scaled(0.5f, 1)}, select::kYuy2Chroma,
                                        params.rotation);
}

}  // namespace zyl
