// Dynamic contrast by compute programs. Each frame the GPU counts a 256-bin luma histogram of the source; the histogram
// of the frame before becomes a luma table and a chroma gain, on the GPU or the CPU, so that no pass waits for the
// frame it works on; then the luma goes through the table and the chroma is scaled by the gain.
#pragma once

#include <array>
#include <memory>

#include "shaders/contrast_curve.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/dynamic_contrast_filter.h"

namespace zyl {

class OldivarDynamicContrastVer2Filter final : public DynamicContrastFilter {
 public:
  OldivarDynamicContrastVer2Filter() : DynamicContrastFilter(dynamic_contrast::kBins) {}

  Status Execute(Device& device, const Job& job) override;
  void ReleaseResources(Device& device) override;

  // Where the table and the gain come from.
  enum class Way { GpuPass, Kernel, CpuCurve, BaseCurve };
  struct Generation {
    Surface& histogram;
    Surface& lut;
    float strength;
    int32_t left;
    int32_t top;
    bool external;  // for a filter that has its own histograms: the GPU pass does not run
  };
  // The gain for the chroma pass: 0 when the GPU pass leaves it in its record.
  Status GenerateLUT(Device& device, const Generation& generation, float& gainOut);
  // The chroma pass alone, for a filter that made the luma itself; `SetSize` first.
  Status ApplyGainUV(Device& device, Surface& dst, Surface& src, PointF origin, float gain);
  void SetSize(Size size);
  bool IsAllocated() const { return m_allocated; }
  uint32_t& FrameCounter() { return m_frameCounter; }
  // The base curve over the target, as a 256 x 256 box at the top left, or half that under 720 rows.
  Status DrawDebugCurve(Device& device, Surface& target) const;

 private:
  Status AllocateResources(Device& device, Size size);
  Way ChooseWay(const Device& device, bool external) const;
  Status RunGpuGeneration(Device& device, const Generation& generation);
  Status SetupOCLArgumentsAlgorithm(Device& device, uint32_t pixelCount, float strength);
  Status RunGenerateDCLUTKernel(Device& device, const Generation& generation);
  uint32_t RegionPixels(int32_t left, int32_t top) const;
  Status RunCpuGeneration(Device& device, const Generation& generation, Way way, float& gain);
  float GenerateLUTFromBaseCurve(const Device& device, std::span<const uint32_t> histogram, std::span<float> lut);
  static float EstimateChromaGainFromLut(std::span<float> counts, std::span<const float> lut, uint32_t pixels);
  void RefreshCurveSettings(const Device& device, bool& changed);
  // True when the gain or any of the ce3 parameters changed.
  bool UpdateGainParameters(const Device& device, float gain);

  Status WriteGrids(Device& device);
  Status WriteArguments(Device& device, Surface& dst);
  Status WriteChromaArguments(Device& device, Surface& dst, float gain);
  Status RunPasses(Device& device, Surface& dst, Surface& src);
  Status RunChromaPass(Device& device, Surface& dst, Surface& src);

  // Words of four samples, and the grids of the passes.
  uint32_t LumaWords() const { return (m_size.width + 3) >> 2; }
  uint32_t ChromaWords() const { return ((m_size.width & ~1u) + 2) >> 2; }
  uint32_t LumaGridWidth() const { return (LumaWords() + 31) & ~31u; }
  uint32_t ChromaGridWidth() const { return (ChromaWords() + 31) & ~31u; }
  uint32_t ChromaGridHeight() const { return ((m_size.height >> 1) + 7) & ~7u; }

  std::unique_ptr<dynamic_contrast::DcCurveState> m_pCurveState;
  DCState m_baseState;  // of the base filter's curve

  ConstantBuffer m_histogramGrid, m_lutGrid, m_chromaGrid, m_generationGrid;
  ConstantBuffer m_histogramArguments, m_lutArguments, m_chromaArguments, m_generationArguments;
  std::array<WorkSurface, 2> m_histograms;  // used in turn: the GPU counts into one while the other is read
  WorkSurface m_lut;
  WorkSurface m_gain;
  WorkSurface m_generationState;
  WorkSurface m_kernelState;
  WorkSurface m_kernelParameters;

  bool m_allocated = false;
  Size m_size;                  // of the source's frame sample at allocation
  uint32_t m_frameCounter = 0;  // frames since allocation
  float m_regionLeft = 0;
  float m_regionTop = 0;
  float m_regionHeight = 0;
  float m_strengthScale = 1;
  float m_curveScale = 0.5f;
  bool m_rolloff = true;
  float m_currentGain = -1;
  std::array<float, 8> m_ce3Parameters = {5.5f, 1.05f, 2.0f, 64.0f, 226.0f, 35.0f, 45.0f, 300.0f};
  bool m_useCe3 = false;
  uint32_t m_kernelFirstRun = 1;
};

}  // namespace zyl
