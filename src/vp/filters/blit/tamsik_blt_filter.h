// The blit filter of the chips before Lussen. It scales bicubically for a caller that brings a table of weights.
#pragma once

#include "vp/filters/blit/pelvar_blt_filter.h"

namespace zyl {

class TamsikBltFilter : public PelvarBltFilter {
 public:
  Status BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                  const BltParams& params, uint32_t) override {
    return BicubicBlt(device, dst, src, dstRect, srcRect, params);
  }
  Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                    const BltParams& params, uint32_t flip) override;

 protected:
  Status BicubicBlt(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                    const BltParams& params);
};

}  // namespace zyl
