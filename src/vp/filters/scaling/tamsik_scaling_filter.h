// The scalers from one YUV layout into another that the blit service uses: by draws, and by a kernel from Lussen on.
#pragma once

#include "vp/filters/scaling/bicubic_table.h"
#include "vp/filters/scaling/pelvar_scaling_filter.h"

namespace zyl {

// Scales NV12 into AYUV with four taps from a table, unless it is high definition. All else is bilinear.
class TamsikScalingFilter : public SurfaceScaler {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override;
  void ReleaseResources(Device& device) override;

 private:
  Status RunPolyphasePass(Device& device, const ScalingJob& job, const Plane& luma, const Plane& chroma);

  PelvarScalingFilter m_firstGeneration;
  BicubicTable m_coefficients;
};

// Keeps nothing from call to call.
class MoravelKolmScalingObject : public SurfaceScaler {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override;
  void ReleaseResources(Device&) override {}
};

}  // namespace zyl
