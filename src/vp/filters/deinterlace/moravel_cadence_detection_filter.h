// Measures fields for pull-down detection with a kernel. It looks one field ahead and reads each result on the next
// call, so that it does not wait for the GPU.
#pragma once

#include <array>

#include "vp/filters/base/work_surface.h"
#include "vp/filters/deinterlace/pelvar_cadence_detection_filter.h"

namespace zyl {

class MoravelCadenceDetectionFilter final : public PelvarCadenceDetectionFilter {
 public:
  // A field that cannot be measured is no failure: it is deinterlaced.
  Status Detection(Device& device, const DeinterlaceSampleSet& samples, bool bottomField) override;
  void ReleaseResources(Device& device) override;

 private:
  void FollowSize(Device& device, const Sample& field);
  Status AllocateResources(Device& device);
  void TakeResult(Device& device, Surface& result);

  std::array<WorkSurface, 2> m_results;
  uint32_t m_nextResult = 0;
  Size m_alignedSize;
};

}  // namespace zyl
