// The filters that an engine shares with its deinterlacer and with its other filters.
#pragma once

#include "core/blt/blt_filters.h"
#include "core/blt/cached_filter.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

// The filters stay the manager's. Each getter gives null when the factory cannot make the filter.
class FilterManager {
 public:
  DetailEnhanceFilter* GetDetailFilter(Device& device);
  DenoiseFilter* GetDenoiseFilter(Device& device);
  BltFilter* GetBltFilter(Device& device);

  void ReleaseResources(Device& device) { ReleaseAll(device, m_detail, m_denoise, m_blt); }

 private:
  CachedFilter<DetailEnhanceFilter> m_detail;
  CachedFilter<DenoiseFilter> m_denoise;
  CachedFilter<BltFilter> m_blt;
};

class VpSharedServices {
 public:
  // Null on a chip that has none.
  NoiseEstimationFilter* GetNoiseEstimationFilter(Device& device);

  void ReleaseResources(Device& device) { m_noiseEstimation.ReleaseResources(device); }

 private:
  LazyFilter<NoiseEstimationFilter> m_noiseEstimation;
  bool m_absenceReported = false;
};

}  // namespace zyl
