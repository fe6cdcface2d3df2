// Brightness, contrast, hue and saturation by pixel programs, for NV12, YUY2 and UYVY.
#pragma once

#include "shaders/proc_amp_map.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/blit/plane_rects.h"
#include "vp/filters/color_filters.h"

namespace zyl {

// The rectangles count the planes' own elements.
namespace PelvarProcAmpShader36 {
Status Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& luma, const BltRects& rects);
}  // namespace PelvarProcAmpShader36

namespace PelvarProcAmpShader37 {
Status Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& chroma, const BltRects& rects,
           ChromaSiting from, ChromaSiting to);
}  // namespace PelvarProcAmpShader37

namespace PelvarProcAmpShader38 {
Status Run(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& yuy2, const RectF& rect);
Status RunSwapped(Device& device, const ProcAmpMap& map, const Plane& dst, const Plane& uyvy, const RectF& rect);
}  // namespace PelvarProcAmpShader38

class PelvarProcAmpFilter final : public ProcAmpFilter {
 public:
  void ReleaseResources(Device& device) override { m_temporary.ReleaseResources(device); }
  Status Execute(Device& device, const ProcAmp& procAmp, Surface& dst, Surface& src, const RectF& dstRect,
                 const RectF& srcRect) override;

 private:
  Status ExecutePacked(Device& device, const ProcAmpMap& map, Surface& dst, Surface& src, const BltRects& rects);

  WorkSurface m_temporary;
};

}  // namespace zyl
