// The stereo filters of the compute lineage: each is one launch, and holds nothing on the device.
#pragma once

#include "vp/filters/stereo_filters.h"

namespace zyl {

class MoravelKOLMAnaglyphFilter final : public AnaglyphFilter {
 public:
  Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect) override;
};

class MoravelKOLMComposeViewsFilter final : public ComposeViewsFilter {
 public:
  Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect, Layout layout) override;
};

}  // namespace zyl
