// Dynamic contrast by pixel programs. The GPU reduces the luma to a few numbers for each block; the CPU reads those a
// frame later, so that it never waits, and makes the curve that the GPU applies.
#pragma once

#include <array>
#include <cstdint>

#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/dynamic_contrast_filter.h"

namespace zyl {

class PelvarDynamicContrastFilter : public DynamicContrastFilter {
 public:
  PelvarDynamicContrastFilter() : DynamicContrastFilter(32) {}

  Status Execute(Device& device, const Job& job) override;
  // Leaves the state with the device, for the next filter to go on from.
  void ReleaseResources(Device& device) override;

  const DCState::Measurements& GetMeasurements() const { return m_state.measurements; }

 protected:
  // The steps of each frame, which the pixel-shader family's later filters replace.
  virtual Status AllocateResources(Device& device);
  virtual Status ProcessDCStatistics(Device& device, const Plane& luma);
  virtual void ComputeCurve(Device& device);
  virtual Status DCLoadLut(Device& device, const Job& job);
  virtual Status ApplyLut(Device& device, const Job& job);

  // The state from the device, as the last filter left it.
  void LoadState(Device& device);

  bool m_allocated = false;
  RectF m_frameRect;
  uint32_t m_frameCounter = 0;
  WorkSurface m_lut;
  float m_gain = kUnityContrastGain;
  DCState m_state;

 private:
  // One step of the reduction: minima and maxima, sums and sums of squares.
  struct Level {
    std::array<WorkSurface, 2> extremes;
    std::array<WorkSurface, 2> sums;
  };

  Status Run(Device& device, const Job& job);
  Status AllocateLevel(Device& device, Level& level, uint32_t elementsPerBlock);
  Status Reduce(Device& device, const Plane& luma, Size size, const Level& results);
  Status ReadBack(Device& device, const Level& results, Size size);

  Size m_blocks;
  std::array<Level, 3> m_levels;
  std::array<Level, 2> m_results;  // the GPU writes one while the CPU reads the other
  uint32_t m_resultSet = 0;
};

}  // namespace zyl
