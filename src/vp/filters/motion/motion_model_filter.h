// Predicts on the GPU where each block of a pyramid level is searched, from the search results of the next coarser
// level; the coarsest level gets its plain grid the same way.
#pragma once

#include "vp/filters/base/constant_buffer.h"

namespace zyl {

struct MotionLevelParams;

class OldivarMotionModelFilter {
 public:
  ~OldivarMotionModelFilter();

  Status AllocateResources(Device& device);
  void ReleaseResources(Device& device);

  // The candidates of the coarsest level, from its parameter surface alone.
  Status PredictTopLevel(Device& device, Surface& candidates, Surface& parameters, const MotionLevelParams& level);
  // The candidates of a level from the results of the coarser one.
  Status PredictLevel(Device& device, Surface& candidates, Surface& coarserResults, Surface& parameters,
                      Surface& coarserParameters, const MotionLevelParams& level);

 private:
  // The grid of the first level that runs, kept for every later level and frame.
  Status SetupOCLAibInfo(Device& device, const MotionLevelParams& level);

  ConstantBuffer m_dispatch;
  ConstantBuffer m_data;
  bool m_constantsReady = false;
};

}  // namespace zyl
