// Sharpens the luma of an NV12 picture with a pixel program, after a pre-pass that smooths mosquito noise and
// blocking where the feature manager asks for it.
#pragma once

#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

class OldivarDetailEnchanceFilter final : public DetailEnhanceFilter {
 public:
  ~OldivarDetailEnchanceFilter() override;

  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, PointF dstOrigin) override;
  void ReleaseResources(Device& device) override;

  // The pre-pass, into `output`; each strength from 0 to 1.
  Status MosquitoNR(Device& device, Surface& output, Surface& src, float mosquito, float deblocking);

 private:
  Status AllocatePrePass(Device& device, const Surface& src, const Surface& dst);
  static Status LegacyDetailEnhance(Device& device, Surface& dst, Surface& src, const RectF& srcRect, PointF dstOrigin);

  WorkSurface m_half;
  WorkSurface m_output;
  WorkSurface m_eighth;
  WorkSurface m_eighthNv12;
  bool m_deblocking = false;
  bool m_mosquito = false;
};

}  // namespace zyl
