// Gives each YUY2 input of a blit an NV12 twin, so that the filters that take only NV12 can work on it.
#pragma once

#include <array>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/convert/sample_substitution.h"

namespace zyl {

class Yuy2ToNv12CsFilter : public VpFilter {
 public:
  // Replaces all video samples, or none.
  Status Execute(Device& device, SampleSubstitution& samples);
  void ReleaseResources(Device& device) override;

 private:
  Status AllocateYuy2ToNv12Filter(Device& device, Size size, uint32_t sampleCount);

  LazyFilter<BltFilter> m_bltFilter;
  std::array<WorkSurface, VideoProcessParamsBlt::kMaxSamples> m_twins;
};

}  // namespace zyl
