// Sharpens the luma of an NV12 picture with a pixel program.
#pragma once

#include "vp/filters/noise_filters.h"

namespace zyl {

class OldivarDetailEnchanceFilter final : public DetailEnhanceFilter {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, PointF dstOrigin) override;
  void ReleaseResources(Device&) override {}

 private:
  static Status LegacyDetailEnhance(Device& device, Surface& dst, Surface& src, const RectF& srcRect, PointF dstOrigin);
};

}  // namespace zyl
