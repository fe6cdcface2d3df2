// Measures on the GPU how far the luma distribution of a frame moved from the previous frame's: the histograms of a
// 3 x 3 grid of regions, and their difference. Its users read the histograms and the record as inputs of their own
// passes; the CPU reads the value only through GetSceneChangeValue.
#pragma once

#include <array>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

class MoravelSceneChangeDetectorFilter : public VpFilter {
 public:
  // Which user's divergence pass runs.
  enum class Variant : uint8_t { FrameRateConversion = 0, ToneMapping = 1 };

  // The histograms are taken of the rectangle's size, from the top left of the luma plane. `Fail` for a rectangle
  // narrower than 12 pixels or lower than 3 rows, without work.
  Status Execute(Device& device, Surface& source, const RectF& sourceRect, Variant variant);
  // 0 until two frames have been compared. Prints the value on `pTextSurface` when the tuning tool asks.
  Status GetSceneChangeValue(Device& device, Surface* pTextSurface, float* pValue);
  void ReleaseResources(Device& device) override;

  // Nine histograms of 256 bins, and the record of motion_vectors.h.
  Surface* GetCurrentHistogram() const { return m_currentHistogram.Get(); }
  Surface* GetPreviousHistogram() const { return m_previousHistogram.Get(); }
  Surface* GetDivergenceOutput() const { return m_divergenceOutput.Get(); }

 private:
  Status AllocateResources(Device& device);
  Status AllocateConstantBuffers(Device& device);
  Status SetupCB1ForHistogramKernel(Device& device, uint32_t width, uint32_t height, uint32_t regionWidth,
                                    uint32_t regionHeight);
  Status SetupCB1ForDivergenceKernel(Device& device);
  static Status SetupAibInfo(Device& device, ConstantBuffer& buffer, uint32_t groupsX, uint32_t groupsY,
                             uint32_t groupsZ, uint32_t localX, uint32_t localY, uint32_t dimensions);

  ConstantBuffer m_histogramCB0;
  ConstantBuffer m_histogramCB1;
  ConstantBuffer m_divergenceCB0;
  ConstantBuffer m_divergenceCB1;
  uint32_t m_histGlobalWidth = 0;  // of the dispatch for which the histogram constants were written; 0 for none
  uint32_t m_histGlobalHeight = 0;

  WorkSurface m_currentHistogram;
  WorkSurface m_previousHistogram;
  WorkSurface m_divergenceOutput;
  std::array<WorkSurface, 2> m_sceneChangeValues;  // the running state of the divergence pass, used in turn
  uint32_t m_valuesIndex = 0;
  bool m_allocated = false;
  uint32_t m_executedCount = 0;  // passes since the constants were last written
};

// The detector's two passes, each in a shader session of its own. They answer the program's load status.
namespace scene_change_shader {

Status Histogram(Device& device, const Plane& source, const Plane& histogram, const Plane& constants0,
                 const Plane& constants1, uint32_t groupsX, uint32_t groupsY);

struct DivergencePlanes {
  const Plane& currentHistogram;
  const Plane& previousHistogram;
  const Plane& values;
  const Plane& otherValues;
  const Plane& output;
  const Plane& constants0;
  const Plane& constants1;
};
Status Divergence(Device& device, const DivergencePlanes& planes, MoravelSceneChangeDetectorFilter::Variant variant);

}  // namespace scene_change_shader

}  // namespace zyl
