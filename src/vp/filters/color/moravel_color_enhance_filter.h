// Colour enhancement of two-plane video by compute programs: vibrance or colour stretch as tables of all chroma pairs
// made from six hue regions, skin-tone correction from a model that each frame's histograms refine, and blue stretch,
// all applied by one pass.
#pragma once

#include <array>

#include "shaders/color_enhance.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color_filters.h"

namespace zyl {

// Bounds of a picture's rectangle, truncated.
struct EnhanceRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;

  static EnhanceRect Of(const RectF& rect);
  // In words of four luma samples and in chroma rows; the last ones are inside.
  uint32_t FirstColumn() const { return static_cast<uint32_t>(left + 3) >> 2; }
  uint32_t LastColumn() const { return static_cast<uint32_t>(left + width - 1) >> 2; }
  uint32_t FirstRow() const { return static_cast<uint32_t>(top + 1) >> 1; }
  uint32_t LastRow() const { return static_cast<uint32_t>(top + height - 1) >> 1; }

  friend bool operator==(const EnhanceRect&, const EnhanceRect&) = default;
};

// The two chroma tables of the region records: the stretched pair, and what is added to it.
class MoravelColorStretchAlgorithm {
 public:
  // Makes the pass's buffers when missing, then the tables.
  Status Execute(Device& device, Surface& stretchLut, Surface& addLut, ConstantBuffer& regions);
  Status AllocateResources(Device& device);
  Status GenerateLUTs(Device& device, Surface& stretchLut, Surface& addLut, ConstantBuffer& regions);
  void ReleaseResources(Device& device);

 private:
  ConstantBuffer m_grid;
  ConstantBuffer m_arguments;
};

// Each frame: histograms of the source's hues and skin-hued saturations, the model refitted to them, on the GPU or on
// the CPU, and the table that draws skin-like hues towards the model's.
class MoravelSkinToneAlgorithm {
 public:
  Status Execute(Device& device, Surface& lut, Surface& src, Surface& lumaSrc, const RectF& rect, float strength);
  void ReleaseResources(Device& device);

 private:
  Status AllocateResources(Device& device, Size size);
  Status CalculateHistograms(Device& device, Surface& src, Surface& lumaSrc);
  Status NormalizeHistograms(Device& device, Surface& normalised, uint32_t divisor);
  Status CopyHistograms(Device& device);
  Status AnalysisCPU(Device& device);
  Status AnalysisGPU(Device& device, Surface& normalised, uint32_t divisor);
  Status GenerateUVLUT(Device& device, Surface& normalised, Surface& lut, uint32_t divisor);

  Size m_size;
  EnhanceRect m_rect;
  bool m_allocated = false;
  float m_strength = 1;
  color_enhance::SkinToneModel m_model;
  uint32_t m_current = 0;  // the normalised histogram of this frame on the GPU way, of the last on the CPU way

  ConstantBuffer m_histogramGrid, m_histogramArguments, m_normGrid, m_normArguments, m_analysisGrid,
      m_analysisArguments, m_lutGrid, m_lutArguments;
  WorkSurface m_histogram;
  std::array<WorkSurface, 2> m_normalised;
  WorkSurface m_hueHistory, m_saturationHistory, m_smoothedHue;
  WorkSurface m_hueParameters, m_saturationParameters, m_lumaParameters;
};

class MoravelColorEnhanceFilter final : public ColorEnhanceFilter {
 public:
  MoravelColorEnhanceFilter();

  Status Execute(Device& device, Surface& dst, Surface& src, Surface& lumaSrc, const RectF& rect) override;
  void ReleaseResources(Device& device) override;

 private:
  struct Switches {
    bool vibrance = false;
    bool stretch = false;
    bool skin = false;
    bool blue = false;

    friend bool operator==(const Switches&, const Switches&) = default;
  };
  using Regions = std::array<color_enhance::ColorRegion, color_enhance::kRegions>;

  Status AllocateResources(Device& device, Size size, bool& created);
  Switches ReadSwitches(const Device& device) const;
  void UpdateVibrance(const Device& device);
  void UpdateStretch(const Device& device);
  Status ApplyLUT(Device& device, Surface& dst, Surface& src, Surface& lumaSrc);

  MoravelSkinToneAlgorithm m_skinTone;
  MoravelColorStretchAlgorithm m_colorStretch;
  Size m_size;
  EnhanceRect m_rect;
  bool m_allocated = false;
  Regions m_stretchRegions{};
  Regions m_vibranceRegions{};
  float m_lastVibrance = 0.5f;
  Switches m_switches;
  bool m_rebuildPending = false;  // the region surface and the colour tables wait for a frame that builds them

  ConstantBuffer m_grid;
  ConstantBuffer m_arguments;
  ConstantBuffer m_regions{sizeof(Regions)};
  ConstantBuffer m_blueRegion{sizeof(color_enhance::ColorRegion)};
  WorkSurface m_skinToneLut;
  WorkSurface m_colorStretchLut;
  WorkSurface m_colorStretchAddLut;
};

}  // namespace zyl
