// The filters that make one picture of a stereo pair, as the compositors see them. Both views have the same size.
// The filters hold nothing on the device.
#pragma once

#include "core/blt/blt_filters.h"

namespace zyl {

// The pair, and where in each view the destination rectangle begins.
struct StereoPair {
  Surface& left;
  Surface& right;
  PointF leftOrigin;
  PointF rightOrigin;
};

// Interleaves the views.
class ComposeViewsFilter : public VpFilter {
 public:
  enum class Layout : uint32_t { Checkerboard = 1, Rows = 2, Columns = 4 };

  void ReleaseResources(Device&) override {}

  virtual Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect,
                         Layout layout) = 0;
};

// Mixes the views for coloured glasses.
class AnaglyphFilter : public VpFilter {
 public:
  void ReleaseResources(Device&) override {}
  virtual Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect) = 0;
};

}  // namespace zyl
