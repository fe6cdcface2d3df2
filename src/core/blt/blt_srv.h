// The device's service for moving and filling pixels. It picks a filter for each job, or leaves it to the host.
#pragma once

#include <cstdint>
#include <memory>

#include "core/blt/blt_filters.h"
#include "core/blt/cached_filter.h"

namespace zyl {

class BltSrv {
 public:
  virtual ~BltSrv() = default;

  void ReleaseResources(Device& device);

  // Surfaces: with scaling and format conversion.
  Status Blt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
             const BltParams& params = {}, uint32_t flip = 0);
  Status Copy(Device& device, Surface& dst, Surface& src, const BltParams& params = {});

  // Samples and planes: by the blit filter.
  Status BltSamples(Device& device, Sample& dst, Sample& src, const RectF& dstRect, const RectF& srcRect,
                    const BltParams& params = {}, uint32_t flip = 0);
  Status CopySample(Device& device, Sample& dst, Sample& src, const BltParams& params = {});
  Status BltPlane(Device& device, Plane& dst, Plane& src, const RectF& dstRect, const RectF& srcRect,
                  const BltParams& params = {});
  Status BltPlaneFull(Device& device, Plane& dst, Plane& src);

  // The colour is A-Y-U-V, highest byte first, for a YUV surface, and the pixel itself for any other.
  Status Fill(Device& device, Surface& surface, const RectF& rect, uint32_t color);
  Status FillSurface(Device& device, Surface& surface, uint32_t color);
  Status FillWithFilter(Device& device, Surface& surface, const RectF& rect, uint32_t color);
  // The colour is one element of the plane.
  Status FillPlaneRect(Device& device, Plane& plane, const RectF& rect, uint32_t color);
  Status FillPlane(Device& device, Plane& plane, uint32_t color);

  // Null when the factory cannot make them.
  BltFilter* GetBltFilter(Device& device);
  BltScaler* GetBltScaler(Device& device);

  virtual Status OSBlt(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                       const BltParams& params) = 0;
  // `NotSupported` leaves the fill to the blit filter.
  virtual Status OSFill(Device& device, Surface& surface, const RectF& rect, uint32_t color) = 0;

 private:
  struct Job;

  Status WeaveStackedFields(Device& device, const Job& job);
  Status BltIntoStackedFields(Device& device, const Job& job);
  Status BltThroughHost(Device& device, const Job& job);

  CachedFilter<BltFilter> m_bltFilter;
  std::unique_ptr<SurfaceScaler> m_pScaler;
  std::unique_ptr<BltScaler> m_pBltScaler;
  std::unique_ptr<SurfaceScaler> m_pHqScaler;
  bool m_logHostBlt = true;
};

}  // namespace zyl
