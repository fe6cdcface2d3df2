// The motion-compensated denoiser of the pixel-shader lineage: the luma of each NV12 frame blends with the filter's own
// output for the frame before, along the motion that the pipeline measured, as strongly as the noise estimate that the
// GPU keeps for the next frame allows.
#pragma once

#include "shaders/motion_comp_denoise_constants.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/noise_filters.h"

namespace zyl {

class OldivarMotionCompDenoiseFilter final : public MotionCompDenoiseFilter {
 public:
  ~OldivarMotionCompDenoiseFilter() override;

  // Writes the output's luma only. Without a motion field, that is a copy of the source's.
  Status Execute(Device& device, VpSharedServices& services, Surface& dst, Surface& src, MotionRecord& motion) override;
  void NoteFrame(Device& device) override { static_cast<void>(UpdateEnableState(device)); }
  void ReleaseResources(Device& device) override;

  // Whether the filter is on. Switched off, it forgets its history.
  bool UpdateEnableState(Device& device);
  Status AllocateResources(Device& device, const Surface& source);

  // The three values of the strength curve for a level from 0 to 1.
  static StrengthCurveValues CurveFor(float level);

 private:
  Status SetupExecutionParameters(Device& device);
  Status WriteArguments(Device& device);
  Status Denoise(Device& device, Surface& dst, Surface& src, const Surface& field);

  uint32_t m_blockColumns = 0;
  uint32_t m_alignedHeight = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_historyPitch = 0;
  uint32_t m_blockCount = 0;
  uint32_t m_paddedBlockCount = 0;
  uint32_t m_motionCountTerm = 0;
  float m_level = -1;
  WorkSurface m_previousProcessed;
  WorkSurface m_previousUnprocessed;
  WorkSurface m_blockStatistics;
  ConstantBuffer m_reductionGrid;
  ConstantBuffer m_reductionConstants;
  WorkSurface m_noiseEstimate;
  WorkSurface m_reductionStatistics;
  ConstantBuffer m_estimationGrid;
  ConstantBuffer m_estimationConstants;
  bool m_historyValid = false;
  bool m_parametersSet = false;
  bool m_tweakOverride = false;
  StrengthCurveValues m_curve{};
};

}  // namespace zyl
