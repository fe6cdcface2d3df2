// Decides who does a blit.
#pragma once

#include "core/blt/blt_filters.h"
#include "core/surface/formats.h"

namespace zyl {

enum class BltRoute {
  Refused,
  HqDownscale,
  WeaveFields,   // stacked fields into a frame
  FieldByField,  // into stacked fields
  Repack,        // between YUV layouts
  YuvToRgb,
  RgbToNv12,
  Frames,            // by the blit filter, as the caller's parameters say
  UnfilteredFrames,  // the same, where a filter has nothing to do
  ScaleRgb,
  ScaleTwoPlane,
  Host,
};

struct BltFormats {
  SurfaceFormatId src;
  SurfaceFormatId dst;

  bool AreBoth(SurfaceFormatId format) const { return src == format && dst == format; }
  bool IsYuvToRgb() const;
  bool IsRgbToNv12() const;
  bool IsRepacking() const;
};

BltRoute ChooseBltRoute(BltFormats formats, const RectF& dstRect, const RectF& srcRect, const BltParams& params);

}  // namespace zyl
