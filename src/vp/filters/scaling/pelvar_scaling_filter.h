// Scales a YUV surface into another layout, by the draw that suits the two formats.
#pragma once

#include "core/blt/blt_filters.h"
#include "vp/filters/scaling/pelvar_scaling_shaders.h"

namespace zyl {

class PelvarScalingFilter final : public SurfaceScaler {
 public:
  void ReleaseResources(Device&) override { m_state = {}; }

  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override {
    return ExecuteShaders(device, dst, src, dstRect, srcRect, rotation);
  }
  // NV12 goes into YV12 or YUY2 where `dst` is one of them; everything else is written as AYUV.
  Status ExecuteShaders(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                        uint32_t rotation);

 private:
  PelvarScalingShaderState m_state;
};

}  // namespace zyl
