// Dynamic contrast by pixel programs. The GPU reduces the luma to a few numbers for each block; the CPU reads those a
// frame later, so that it never waits, and makes the curve that the GPU applies.
#pragma once

#include <array>
#include <cstdint>

#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/contrast_passes.h"
#include "vp/filters/color/dynamic_contrast_filter.h"

namespace zyl {

class PelvarDynamicContrastFilter : public DynamicContrastFilter {
 public:
  PelvarDynamicContrastFilter() : PelvarDynamicContrastFilter(kPelvarStatistics) {}

  Status Execute(Device& device, const Job& job) override;
  // Leaves the state with the device, for the next filter to go on from.
  void ReleaseResources(Device& device) override;

  const DCState::Measurements& GetMeasurements() const { return m_state.measurements; }
  // The pixels darker than the first two marks and brighter than the last two, of the frame before.
  const std::array<float, 4>& GetShareCounts() const { return m_shareCounts; }

 protected:
  // How the luma is measured: the first reduction's block, and whether the shares of shadows and highlights are
  // counted as well.
  struct StatisticsLayout {
    contrast_pass::FirstBlock firstBlock;
    bool countsShares;
  };
  static constexpr StatisticsLayout kPelvarStatistics = {contrast_pass::FirstBlock::Pelvar, false};

  explicit PelvarDynamicContrastFilter(StatisticsLayout layout) : DynamicContrastFilter(32), m_layout(layout) {}

  // The steps of each frame, which the pixel-shader family's later filters replace.
  virtual Status AllocateResources(Device& device);
  virtual Status ProcessDCStatistics(Device& device, const Plane& luma);
  virtual void ComputeCurve(Device& device);
  virtual Status DCLoadLut(Device& device, const Job& job);
  virtual Status ApplyLut(Device& device, const Job& job);

  // The state from the device, as the last filter left it.
  void LoadState(Device& device);
  // The reductions of this frame's luma, and the read-back of the frame before's.
  Status MeasureStatistics(Device& device, const Plane& luma);

  bool m_allocated = false;
  RectF m_frameRect;
  uint32_t m_frameCounter = 0;
  WorkSurface m_lut;
  float m_gain = kUnityContrastGain;
  DCState m_state;
  std::array<float, 4> m_shareMarks{};  // 8-bit levels
  std::array<float, 4> m_shareCounts{};

 private:
  // One step of the reduction: minima and maxima; sums, sums of squares and, where they are counted, the shares.
  struct Level {
    std::array<WorkSurface, 2> extremes;
    std::array<WorkSurface, 6> moments;
  };

  Status Run(Device& device, const Job& job);
  Status AllocateLevel(Device& device, Level& level, uint32_t elementsPerBlock);
  Status Reduce(Device& device, const Plane& luma, Size size, const Level& results);
  Status ReadBack(Device& device, const Level& results, Size size);
  // Adds up each share's counts; a plane that cannot be read keeps its count from before.
  Status BinSurfaceSW(Device& device, const Level& results, Size elements);
  size_t MomentCount() const { return m_layout.countsShares ? 6 : 2; }
  Size FirstExtent(Size size) const;

  StatisticsLayout m_layout;
  Size m_blocks;
  std::array<Level, 3> m_levels;
  std::array<Level, 2> m_results;  // the GPU writes one while the CPU reads the other
  uint32_t m_resultSet = 0;
};

}  // namespace zyl
