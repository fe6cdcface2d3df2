// Copies that use the chip's copy filter where it can do the job, and the blit service otherwise.
#pragma once

#include "core/blt/blt_filters.h"
#include "vp/filters/base/lazy_filter.h"

namespace zyl {

class CopyFilter : public VpFilter {
 public:
  // `NotSupported` leaves the copy to the blit service.
  virtual Status Execute(Device& device, Surface& src, Surface& dst) = 0;
};

Status VpCopySurface(Device& device, Surface& src, Surface& dst, LazyFilter<CopyFilter>& copyFilter);
Status VpCopySurfaceRegion(Device& device, Surface& src, Surface& dst, const RectF& srcRect, PointF dstOrigin,
                           LazyFilter<CopyFilter>& copyFilter);

}  // namespace zyl
