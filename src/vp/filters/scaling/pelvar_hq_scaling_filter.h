// Shrinks NV12 into NV12, YV12 or YUY2 with six taps, in two passes beyond a ratio of three, and sharpens the luma.
#pragma once

#include <span>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/blit/plane_rects.h"
#include "vp/filters/scaling/hq_kernels.h"

namespace zyl {

class PelvarHQScalingFilter final : public SurfaceScaler {
 public:
  struct TestRecord {
    struct Edges {
      float top, bottom, left, right, reserved;
    };
    Edges src;
    Edges dst;
    float rotation;
  };

  // One run from the second surface into the first, for the filter self-test.
  static Status RunTest(Device& device, SurfaceFormatId format, std::span<Surface* const> surfaces,
                        const TestRecord* record);

  void ReleaseResources(Device& device) override;
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t rotation) override;

 private:
  enum class Pass { First, Final };

  bool IsTwoPass() const { return m_horizontal.twoPass || m_vertical.twoPass; }
  // Whether anything changed.
  bool UpdateParameters(const Device& device, const BltRects& rects);
  Status AllocateResources(Device& device, const BltRects& rects);
  Status PrepareCoefficients(Device& device, WorkSurface& table, Pass pass, bool stale) const;
  Status RunPasses(Device& device, Surface& dst, Surface& src, const BltRects& rects, uint32_t rotation);
  Status BoostInto(Device& device, Surface& dst, const RectF& dstRect) const;

  PointF m_ratios;
  HqAxis m_horizontal;
  HqAxis m_vertical;

  WorkSurface m_intermediate;
  WorkSurface m_output;
  WorkSurface m_firstCoefficients;
  WorkSurface m_finalCoefficients;
};

}  // namespace zyl
