// The blit filter of the compute lineage. Kernels copy planes on every chip, and convert on those that have no pixel
// programs.
#pragma once

#include "vp/filters/blit/tamsik_blt_filter.h"

namespace zyl {

class MoravelKOLMBltFilter : public TamsikBltFilter {
 public:
  void ReleaseResources(Device& device) override;

  Status BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                  const BltParams& params, uint32_t flip) override;
  Status YUVtoRGB32(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                    const BltParams& params, uint32_t flip) override;
  Status RGB32toNV12(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                     const BltParams& params) override;
  Status Yuy2ToNv12(Device& device, Plane& luma, Plane& chroma, Plane& packed, const RectF& dstRect,
                    const RectF& srcRect, uint32_t field, const BltParams& params) override;

 private:
  static bool CanCopy(const Plane& dst, const Plane& src, const BltRects& rects, const BltParams& params);
  Status ShrinkByHalves(Device& device, const Plane& dst, const Plane& src, const BltRects& rects, uint32_t flip);
  Status ShrinkAndConvert(Device& device, Surface& dst, Surface& src, const BltRects& rects, const BltParams& params,
                          uint32_t flip);

  WorkSurface m_halves[2];  // what the halving passes draw into, in turn
  WorkSurface m_halvedPicture;
};

}  // namespace zyl
