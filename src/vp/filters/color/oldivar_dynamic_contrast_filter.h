// The later pixel-shader dynamic-contrast filters. They apply the curve, with the static gamma, as a table of 256
// levels: on the luma with dither, or in studio-range RGB when gamma is on. The histogram filter measures each frame
// with a 32-bin luma histogram that the GPU counts and the CPU adds up a frame later, and equalises it within limits.
#pragma once

#include <array>

#include "vp/filters/color/pelvar_dynamic_contrast_filter.h"

namespace zyl {

class OldivarDynamicContrastFilter : public PelvarDynamicContrastFilter {
 public:
  // Its own statistics take blocks of 4 x 16 and count the shares of shadows and highlights for the curve.
  OldivarDynamicContrastFilter() : PelvarDynamicContrastFilter({contrast_pass::FirstBlock::Oldivar, true}) {}

  Status Execute(Device& device, const Job& job) override;
  void ReleaseResources(Device& device) override;

 protected:
  Status AllocateResources(Device& device) override;
  Status ProcessDCStatistics(Device& device, const Plane& luma) override;
  Status DCLoadLut(Device& device, const Job& job) override;
  Status ApplyLut(Device& device, const Job& job) override;
  // The noise and debug surfaces, cleared.
  Status AllocateApplyResources(Device& device);

  bool m_rangeLimitedApply = false;  // the table works on studio levels, in RGB

 private:
  Status UpdateDitherNoise(Device& device, Surface& noise, bool dither);
  // The curve, and the second one, over the reference picture's top left corner.
  Status DrawDebugCurve(Device& device, Surface& reference);

  std::array<WorkSurface, 2> m_ditherNoise;  // one is written while the other is read
  uint32_t m_ditherIndex = 0;
  bool m_ditherCleared = false;
  WorkSurface m_debugSurface;
};

class OldivarDynamicContrastHistFilter final : public OldivarDynamicContrastFilter {
 public:
  OldivarDynamicContrastHistFilter();

  Status Execute(Device& device, const Job& job) override;
  void ReleaseResources(Device& device) override;

  // The counts of the frame before, as the curve saw them.
  const std::array<float, 32>& GetHistogram() const { return m_histogram; }

 protected:
  Status AllocateResources(Device& device) override;
  Status ProcessDCStatistics(Device& device, const Plane& luma) override;
  void ComputeCurve(Device& device) override;
  Status ApplyLut(Device& device, const Job& job) override;

 private:
  static constexpr uint32_t kBins = 32;
  static constexpr uint32_t kBinPlanes = kBins / 4;
  using BinPlanes = std::array<WorkSurface, kBinPlanes>;

  // Adds up the first columns x rows elements of each plane into four bins.
  Status HistoSurfaceSW(Device& device, const BinPlanes& planes, Size elements);
  Status DrawDebugHistogram(Device& device, Surface& destination);
  Status ComputeCpuHistogram(Device& device, Surface& statistics);
  Size Blocks() const;
  void ReloadCurveSettings(Device& device);

  // What, when it changes, restarts the curve's running averages.
  struct CurveSettings {
    float strength = 0;
    float middleBlend = 0;
    float maxDeviation = 0;
    int32_t mode = 0;
    uint32_t outputBlack = 0;
    uint32_t outputWhite = 0;
    bool operator==(const CurveSettings&) const = default;
  };

  std::array<WorkSurface, 2> m_histPass1;
  BinPlanes m_histPass2;
  std::array<BinPlanes, 2> m_histPass3;  // the GPU writes one set while the CPU reads the other
  uint32_t m_statsIndex = 0;
  WorkSurface m_histDebugSurface;
  std::array<float, kBins> m_histogram{};
  std::array<float, kBins> m_debugHistogram{};
  int32_t m_curveMode = 1;  // 0: the equalised curve itself; others blend it with the identity
  CurveSettings m_lastSettings;
};

}  // namespace zyl
