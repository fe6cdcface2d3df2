// The first motion-compensated frame-rate converter. Per output frame it passes a queued frame on, or makes one between
// two queued frames by motion-compensated interpolation. The work of each new source frame is spread over the phases
// that follow it: its pyramid, blur, scene-change measure and coarse search on one, the finest level and the vectors'
// post-processing on the next.
#pragma once

#include <array>
#include <memory>

#include "vp/filters/base/surface_ring.h"
#include "vp/filters/motion/frc_base_filter.h"
#include "vp/filters/motion/full_search_filter.h"
#include "vp/filters/motion/scene_change_detector.h"

namespace zyl {

class MoravelFRCMciFilter : public MoravelFRCBaseFilter {
 public:
  // The output frame's place between the two frames it is made of, by phase of cadence 1, at full strength.
  static constexpr std::array<float, 5> kPhaseWeights = {0.6667f, 1.0f, 0.5f, 1.0f, 0.3333f};
  // How far towards the later frame of its pair each phase lies at a strength of 0 to 100; the fifth phase's weight
  // also follows the cadence.
  static std::array<float, 5> PhaseWeightsFor(int32_t strength);

  void ReleaseResources(Device& device) override;
  void Reset() override;
  FrcMode GetFrcType() const override { return FrcMode::MotionCompensated; }
  uint32_t GetFrameDelay(uint32_t cadence) const override { return GetCadenceFrameCount(cadence); }
  uint32_t GetCadenceFrameCount(uint32_t cadence) const;

 protected:
  void UpdateSettings(Device& device) override;
  Status Process(Device& device, FrameQueue& queue, Surface& dst, Surface& source, const RectF& srcRect,
                 uint32_t cadence, uint32_t phase, float strength) override;

 private:
  static constexpr int32_t kLabelCalls = 60;

  struct Pair {
    std::unique_ptr<VectorFieldPyramid> forward;
    std::unique_ptr<VectorFieldPyramid> backward;
  };

  Status AllocateResources(Device& device, Surface& source);
  Status AllocateFixedSurfaces(Device& device);
  Status AllocateLabels(Device& device);
  void SetWeights(uint32_t cadence);
  void WatchPhase(uint32_t cadence, uint32_t phase);
  Status RunSchedule(Device& device, FrameQueue& queue, Surface& dst, const RectF& srcRect, uint32_t phase);
  Status NewFrame(Device& device, FrameQueue& queue, const RectF& srcRect);
  Status Search(Device& device, const RectF& srcRect, bool earlyForwardLevel0);
  Status FinishVectors(Device& device);
  Status CopyPath(Device& device, FrameQueue& queue, Surface& dst, const RectF& srcRect);
  Status DrawLabels(Device& device, Surface& dst);

  void DebugFallbackResult(Device& device);
  Status PassHistoryFrame(Device& device, int32_t offset, FrameQueue& queue, Surface& dst, const RectF& srcRect);
  Status AddFrame(Device& device, FrameQueue& queue);
  Status AdaptiveBlur(Device& device);
  Status DetectSceneChange(Device& device, FrameQueue& queue, const RectF& srcRect);
  Status CalcStaticMask(Device& device);
  Status ShiftVectors(Device& device);
  Status Fallback(Device& device);
  Status MergeOcclusionMasks(Device& device, int32_t offsetA, int32_t offsetB, float weight, const RectF& srcRect);
  Status Interpolate(Device& device, int32_t offsetA, int32_t offsetB, FrameQueue& queue, Surface& dst, float weight,
                     const RectF& srcRect);
  Status DrawLabel(Device& device, Surface& dst, Surface* pLabel, uint32_t row);
  void ResetHistory();
  void ReleaseSizeDependent(Device& device);

  // The finest fields of the current pair.
  VectorFieldPyramid::Field* FinestForward() const;
  VectorFieldPyramid::Field* FinestBackward() const;

  RingSurfaceBuffer m_blurredLevels{4};  // level 1 of each new frame, blurred
  RingSurfaceBuffer m_staticMasks{4};    // one for each new frame from the second on
  RingSurfaceBuffer m_forwardFields{3};  // interpolation vectors
  RingSurfaceBuffer m_backwardFields{3};
  RingSurfaceBuffer m_interpolationMasks{3};
  std::unique_ptr<MoravelMotionEstimationFullSearchFilter> m_motionEstimator;
  MoravelSceneChangeDetectorFilter m_sceneChangeDetector;
  uint32_t m_fieldIndex = 0;  // which pair is current
  std::array<Pair, 2> m_fields;

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_blockWidth = 0;
  float m_vectorScale = 0;
  uint32_t m_fieldColumns = 0;
  uint32_t m_fieldLevels = 5;

  bool m_useSceneChange = true;
  int32_t m_strength = 100;  // percent
  int32_t m_fallbackStrength = 50;
  std::array<float, 5> m_phaseWeights = kPhaseWeights;
  int32_t m_lastStrength = 100;
  uint32_t m_expectedPhase = 1;
  int32_t m_easyLabelFrames = 0;
  int32_t m_hardLabelFrames = 0;
  std::array<uint32_t, 2> m_fallbackResult{};
  Surface* m_pSceneChangeSurface = nullptr;

  WorkSurface m_staticMaskState;
  WorkSurface m_maskWork;
  WorkSurface m_fallbackBufferA;
  WorkSurface m_fallbackBufferB;
  WorkSurface m_fallbackStatistics;
  WorkSurface m_neutralSceneChange;
  WorkSurface m_fallbackResultSurface;
  WorkSurface m_easyLabel;
  WorkSurface m_hardLabel;
  WorkSurface m_fallbackLabel;
};

}  // namespace zyl
