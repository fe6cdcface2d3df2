// The estimator of random noise in the luma of the video, which the denoisers follow. Each preserved plane is measured
// by three compute passes when a denoiser first asks; the CPU reads the result of the measurement before.
#pragma once

#include <array>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/readback_pair.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

namespace tweak {
inline constexpr std::string_view kNoiseEstimation = "NoiseEstimation";
}  // namespace tweak

// The three passes, as the estimator launches them.
class MoravelNoiseEstimationShader {
 public:
  struct Buffers {
    ConstantBuffer& grid;
    ConstantBuffer& sizes;
  };

  // The high-pass residue of each pixel of the newest plane.
  static Status Gauss(Device& device, const Buffers& constants, const Plane& newest, const Plane& previous,
                      const Plane& residues, uint32_t groupsX, uint32_t groupsY);
  // Per 32 x 8 tile the least of its spatial and temporal deviations; per row of tiles the eight smallest.
  static Status MinDiffs(Device& device, const Buffers& constants, const Plane& newest, const Plane& previous,
                         const Plane& residues, const Plane& selected, uint32_t rows);
  // The median of the selected deviations, as an f32 in 8-bit levels.
  static Status Deviation(Device& device, const Buffers& constants, const Plane& selected, const Plane& result);
};

class MoravelNoiseEstimationFilter final : public NoiseEstimationFilter {
 public:
  ~MoravelNoiseEstimationFilter() override;

  Status PreservePlane(Device& device, Plane& plane) override;
  Status GetSmoothedNoiseLevel(Device& device, float& level) override;
  float GetLastSmoothedNoiseLevel() const override { return m_smoothedLevel; }
  void ReleaseResources(Device& device) override;

  // The raw level of the measurement before the latest. `NothingToRead` before the first plane.
  Status GetNoiseLevel(Device& device, float& value);
  // The latest measurement's result buffer, for readers on the GPU.
  Status GetNoiseLevelPlane(Device& device, const Plane*& plane);

  // The raw level as the denoisers take it: 0.32 to 1.
  static float StrengthOf(float raw);

 private:
  struct Pass {
    ConstantBuffer grid;
    ConstantBuffer sizes;
    MoravelNoiseEstimationShader::Buffers Constants() { return {grid, sizes}; }
  };

  Status AllocateResources(Device& device, const Plane& plane);
  Status SetUpFirstFrame(Device& device, Plane& plane);
  Status SetupOCLArgumentsGauss(Device& device);
  Status SetupOCLArgumentsMinDiffs(Device& device);
  Status SetupOCLArgumentsDeviation(Device& device);
  Status Estimate(Device& device);

  Plane& FrameCopy(uint32_t index) const { return *m_frameCopies[index & 1]->GetPlane(); }

  Pass m_gauss;
  Pass m_minDiffs;
  Pass m_deviation;
  std::array<WorkSurface, 2> m_frameCopies;
  WorkSurface m_gaussDiffs;
  WorkSurface m_selectedDiffs;
  ReadbackPair m_results;
  bool m_allocated = false;
  bool m_estimated = false;
  Status m_estimateStatus = Status::Ok;
  float m_rawLevel = 0;
  bool m_read = false;
  uint32_t m_frameCount = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  float m_smoothedLevel = 0;
};

}  // namespace zyl
