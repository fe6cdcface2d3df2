// The sub-stream filters of the compute lineage. They hold nothing on the device.
#pragma once

#include "vp/filters/blend_filters.h"

namespace zyl {

// Video that is neither NV12 nor YUY2 is left as it is, and that is no failure.
class MoravelSubStreamBlendFilter final : public SubstreamBlendFilter {
 public:
  void ReleaseResources(Device&) override {}
  Status Execute(Device& device, Surface& video, Surface& substream, const RectF& srcRect,
                 const RectF& dstRect) override;
  bool CanScale() const override { return false; }
};

// Declines a single field of the video, since its kernel sees whole frames.
class MoravelSubstreamBlendAndCscFilter final : public SubstreamBlendAndCscFilter {
 public:
  void ReleaseResources(Device&) override {}
  Status Execute(Device& device, Sample& dst, const RectF& region, const Layer& video, const Layer& substream,
                 uint32_t background, const CscMatrix& matrix) override;
};

}  // namespace zyl
