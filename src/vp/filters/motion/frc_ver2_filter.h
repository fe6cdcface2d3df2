// The second frame-rate converter. Per output frame it passes a queued frame on or makes one between two queued frames
// by motion-compensated interpolation. Its global-model estimator searches forward on the call that brings a new
// frame and backward on the next; the two fields are then post-processed (a plain conversion while the history is
// short, the fallback analysis afterwards) and the last three of each are kept. A regional luma-histogram measure of
// scene change feeds the search and the fallback.
#pragma once

#include <array>
#include <memory>

#include "vp/filters/base/surface_ring.h"
#include "vp/filters/motion/frc_base_filter.h"
#include "vp/filters/motion/global_motion_filter.h"

namespace zyl {

class MoravelFRCVer2Filter : public MoravelFRCBaseFilter {
 public:
  // 1 blends, 2 interpolates with the separable kernel, 3 with the 4 x 4 one and the uniform phases.
  enum class Mode : uint32_t { Blend = 1, Separate = 2, Uniform = 3 };

  ~MoravelFRCVer2Filter() override;
  void ReleaseResources(Device& device) override;
  void Reset() override;
  FrcMode GetFrcType() const override { return FrcMode::Ver2; }
  uint32_t GetFrameDelay(uint32_t cadence) const override { return GetCadenceFrameCount(cadence); }
  uint32_t GetCadenceFrameCount(uint32_t cadence) const;
  void ConfigureMode(Mode mode);

  // Where between the two frames that it is made of an output frame lies; 0 passes a frame on.
  float GetInterpolationCoeff(uint32_t cadence, uint32_t phase) const;

 protected:
  void UpdateSettings(Device& device) override;
  Status Process(Device& device, FrameQueue& queue, Surface& dst, Surface& source, const RectF& srcRect,
                 uint32_t cadence, uint32_t phase, float strength) override;

 private:
  Status AllocateResources(Device& device, Surface& source);
  Status AllocateBuffers(Device& device);
  Status NewFrame(Device& device, FrameQueue& queue);
  Status UpdateVectors(Device& device, Surface* pSceneChange);
  Status Interpolate(Device& device, FrameQueue& queue, Surface& dst, float coeff, int32_t extra);
  void ResetVectors();
  void ReleaseSizeDependent(Device& device);

  RingSurfaceBuffer m_blurredLevels{4};
  RingSurfaceBuffer m_forwardFields{3};
  RingSurfaceBuffer m_backwardFields{3};
  std::unique_ptr<MoravelMotionEstimationVer2Filter> m_motionEstimator;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  bool m_kernelOption = true;
  bool m_useSceneChange = true;
  bool m_uniformCoefficients = true;
  bool m_separateKernels = false;
  int32_t m_strength = 50;
  bool m_blendOnly = false;
  uint32_t m_level = 1;
  bool m_debugMode = false;
  uint32_t m_sceneChangeIndex = 0;
  bool m_backwardSearchPending = false;
  bool m_delayedOutput = false;
  float m_previousCoeff = -1;
  uint32_t m_allocatedLevel = 0;
  int32_t m_fallbackThresholdA = 0;
  int32_t m_fallbackThresholdB = 0;
  Mode m_mode = Mode::Uniform;

  WorkSurface m_staticGainState;
  WorkSurface m_staticGain;
  WorkSurface m_blockMap;
  WorkSurface m_fallbackBuffer;
  WorkSurface m_vectorBuffer;
  WorkSurface m_neutralSceneChange;
  std::array<WorkSurface, 2> m_divergenceState;
  WorkSurface m_sceneChangeOutput;
  WorkSurface m_histogram;
  WorkSurface m_previousHistogram;
  WorkSurface m_globalState;
};

}  // namespace zyl
