// Removes the false contours that coarse quantisation leaves in smooth gradients, as the last stage of the
// compression-artefact filter: the luma filter finds the flat parts of the frame at quarter resolution and smooths
// them with dithering, at a strength that drops when the luma histogram has shown the comb of a banded picture for a
// while; the chroma filter does the same to the interleaved chroma without the histogram.
#pragma once

#include <array>

#include "shaders/false_contour_constants.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

// The strength from the control centre, 0 to 100, and the tuning tool's switches for the removal programs.
struct FalseContourSettings {
  static FalseContourSettings Of(const Device& device);
  uint32_t slider = 0;
  uint32_t switches = 0;
};

class MoravelFalseContourYFilter final : public VpFilter {
 public:
  ~MoravelFalseContourYFilter() override;

  Status Execute(Device& device, Surface& out, Surface& in, const RectF& rect, PointF position);
  void ReleaseResources(Device& device) override;

 private:
  struct Geometry {
    uint32_t width = 0, height = 0;
    uint32_t cellsAcross = 0, mapPitch = 0, cellsDown = 0;
  };

  Status AllocateFCResources(Device& device, const Surface& in);
  Status AllocateConstantBuffers(Device& device);
  Status ComputeHistogram(Device& device, const Surface& in, uint32_t slider);
  Status AnalyzeHistogramCPU(Device& device, uint32_t slider);
  Status AnalyzeHistogramGPU(Device& device, uint32_t slider);
  Status RunPasses(Device& device, Surface& out, const Surface& in);
  WorkSurface& HistogramOf(uint32_t frame) { return m_histograms[frame % 2]; }

  bool m_allocated = false;
  Geometry m_geometry;
  uint32_t m_frames = 0;
  std::array<uint32_t, kBandingRuns> m_banded{};
  uint32_t m_bandedIndex = 0;
  WorkSurface m_detectMap, m_filteredMap, m_slider, m_history;
  std::array<WorkSurface, 2> m_histograms;
  ConstantBuffer m_dithering{256 * sizeof(float)};
  ConstantBuffer m_detectCB0, m_detectCB1, m_histogramCB0, m_histogramCB1, m_analyzeCB0, m_analyzeCB1, m_lowPassCB0,
      m_lowPassCB1, m_removeCB0, m_removeCB1;
};

class MoravelFalseContourUVFilter final : public VpFilter {
 public:
  ~MoravelFalseContourUVFilter() override;

  Status Execute(Device& device, Surface& out, Surface& in, const RectF& rect, PointF position);
  void ReleaseResources(Device& device) override;

 private:
  Status AllocateFCResources(Device& device, const Plane& in);

  bool m_allocated = false;
  uint32_t m_width = 0, m_height = 0;  // of the chroma plane, in bytes and rows
  uint32_t m_cellsAcross = 0, m_mapPitch = 0, m_cellsDown = 0;
  WorkSurface m_map;
  ConstantBuffer m_dithering{256 * sizeof(float)};
  ConstantBuffer m_detectCB0, m_detectCB1, m_removeCB0, m_removeCB1;
};

// Runs the luma filter, then the chroma filter where asked.
class MoravelFalseContourFilter final : public VpFilter {
 public:
  ~MoravelFalseContourFilter() override;

  Status Execute(Device& device, Surface& lumaOut, Surface& chromaOut, Surface& lumaIn, Surface& chromaIn,
                 const RectF& rect, PointF position, bool doChroma);
  Status AllocateResources(Device& device);
  void ReleaseResources(Device& device) override;

 private:
  LazyFilter<MoravelFalseContourYFilter> m_luma;
  LazyFilter<MoravelFalseContourUVFilter> m_chroma;
};

}  // namespace zyl
