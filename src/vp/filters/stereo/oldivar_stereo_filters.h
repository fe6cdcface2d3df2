// The stereo filters of the pixel-shader lineage: each is one draw, and holds nothing on the device.
#pragma once

#include "vp/filters/stereo_filters.h"

namespace zyl {

class OldivarAnaglyphFilter final : public AnaglyphFilter {
 public:
  Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect) override;
};

class OldivarComposeViewsFilter final : public ComposeViewsFilter {
 public:
  Status Execute(Device& device, Surface& dst, const StereoPair& views, const RectF& dstRect, Layout layout) override;
};

}  // namespace zyl
