// Brightness, contrast, hue and saturation by kernels, for NV12, YUY2 and UYVY.
#pragma once

#include "vp/filters/blit/plane_rects.h"
#include "vp/filters/color_filters.h"

namespace zyl {

class MoravelKOLMProcAmpFilter final : public ProcAmpFilter {
 public:
  void ReleaseResources(Device&) override {}
  Status Execute(Device& device, const ProcAmp& procAmp, Surface& dst, Surface& src, const RectF& dstRect,
                 const RectF& srcRect) override;

  // The rectangles count the planes' own elements.
  static Status RunProcAmpY(Device& device, const ProcAmp& procAmp, const Plane& dst, const Plane& src,
                            const BltRects& rects);
  static Status RunProcAmpUV(Device& device, const ProcAmp& procAmp, const Plane& dst, const Plane& src,
                             const BltRects& rects);
  static Status RunProcAmpYUY2(Device& device, const ProcAmp& procAmp, const Plane& dst, const Plane& src,
                               const BltRects& rects);
};

}  // namespace zyl
