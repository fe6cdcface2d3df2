/*
 * Maps a blit's formats, rectangles and parameters to one route through a chain of tests in which
 * the first match wins. The order is therefore part of the result: an unsupported rotation refuses
 * a blit before anything else is looked at, and shrinking NV12 is claimed ahead of repacking.
 * Nothing here touches a device or keeps state.
 */
#include "core/blt/blt_route.h"

namespace zyl {

using enum SurfaceFormatId;

bool BltFormats::IsYuvToRgb() const {
  return IsRgb32Format(dst) && (IsTwoPlaneFormat(src) || IsAnyOf(src, Yv12, Yuy2, Uyvy));
}

bool BltFormats::IsRgbToNv12() const { return IsRgb32Format(src) && dst == Nv12; }

bool BltFormats::IsRepacking() const {
  return (IsAnyOf(src, Nv12, Yv12, Yuy2, Uyvy) && dst == Ayuv8888) || (src == Nv12 && IsAnyOf(dst, Yv12, Yuy2));
}

BltRoute ChooseBltRoute(BltFormats formats, const RectF& dstRect, const RectF& srcRect, const BltParams& params) {
  const auto [src, dst] = formats;
  const bool canRotate = params.forceHost || formats.IsRepacking() || formats.IsYuvToRgb() || formats.AreBoth(Xrgb8888);
  if (params.rotation != 0 && !canRotate) return BltRoute::Refused;

  const bool shrinks = srcRect.Width() > dstRect.Width() || srcRect.Height() > dstRect.Height();
  // Shrinking along one axis is enough, even if the other one grows.
  if (params.allowHqDownscale && !params.forceHost && shrinks && src == Nv12 && IsAnyOf(dst, Nv12, Yv12, Yuy2)) {
    return BltRoute::HqDownscale;
  }

  // The host can do none of these three, however the caller insists.
  if (src == Nv12Stacked && IsAnyOf(dst, Nv12Tiled, Nv12)) return BltRoute::WeaveFields;
  // Stacked to stacked also lands here, because the test above wants another destination.
  if (IsAnyOf(src, Nv12, Nv12Stacked) && dst == Nv12Stacked) return BltRoute::FieldByField;
  if (formats.IsRepacking()) return BltRoute::Repack;
  if (params.forceHost) return BltRoute::Host;

  if (formats.IsYuvToRgb()) return BltRoute::YuvToRgb;
  if (formats.IsRgbToNv12()) return BltRoute::RgbToNv12;

  // The scaler makes the coefficients for a caller that has none, and comes back with them.
  const bool hasCoefficients = params.fourTapTable || params.bicubicTable;
  if (IsTwoPlaneFormat(src) && IsTwoPlaneFormat(dst)) {
    // Filtering without a coefficient table needs the scaler; unfiltered blits go straight to the
    // blit filter.
    return params.filtered && !hasCoefficients ? BltRoute::ScaleTwoPlane : BltRoute::Frames;
  }
  if (params.filtered && IsRgb32Format(src) && dst == src) {
    if (dstRect.HasSizeOf(srcRect)) return BltRoute::UnfilteredFrames;
    return hasCoefficients ? BltRoute::Frames : BltRoute::ScaleRgb;
  }
  // Remaining pairs fall to the host, for example Argb8888 to itself without filtering.
  return formats.AreBoth(Yuy2) || formats.AreBoth(Xrgb8888) ? BltRoute::Frames : BltRoute::Host;
}

}  // namespace zyl
