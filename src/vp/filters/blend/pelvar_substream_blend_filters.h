// The sub-stream blends of the pixel-shader lineage. None of them holds anything on the device.
#pragma once

#include "vp/filters/blend_filters.h"

namespace zyl {

// Into NV12 or YUY2.
class PelvarSubstreamBlendFilter final : public SubstreamBlendFilter {
 public:
  void ReleaseResources(Device&) override {}
  Status Execute(Device& device, Surface& video, Surface& substream, const RectF& srcRect,
                 const RectF& dstRect) override;
};

class PelvarSubstreamBlendAndCscFilter final : public SubstreamBlendAndCscFilter {
 public:
  void ReleaseResources(Device&) override {}
  // Refuses a layer whose destination is empty.
  Status Execute(Device& device, Sample& dst, const RectF& region, const Layer& video, const Layer& substream,
                 uint32_t background, const CscMatrix& matrix) override;
};

// Copies a picture of the NV12 family into NV12, and blends an AYUV sub-stream over the copy.
class PelvarNv12SubstreamBlendFilter final : public VpFilter {
 public:
  struct Layer {
    Surface& surface;
    RectF srcRect;
    RectF dstRect;
  };

  void ReleaseResources(Device&) override {}
  Status Execute(Device& device, Surface& dst, const Layer& video, const Layer& substream);
};

}  // namespace zyl
