// Runs the enhancements that were decided for a frame, in their fixed order. Every stage leaves the picture where it
// lies in the source. A stage whose filter cannot be made is reported, and the picture passes on without it.
#pragma once

#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/surface_copy.h"
#include "vp/filters/base/surface_ring.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/dynamic_contrast_filter.h"
#include "vp/filters/color_filters.h"
#include "vp/filters/motion/block_motion_fields.h"
#include "vp/pipeline/enhancements.h"

namespace zyl {

// A work surface in the plain form of `format`, which is NV12 or YUY2. One of the right size is kept, whatever it is.
Surface* CreateTmpDstSurface(Device& device, WorkSurface& slot, Size size, SurfaceFormatId format);

class EnhancementChain {
 public:
  EnhancementChain(FilterManager& filters, VpSharedServices& services)
      : m_filterManager(filters), m_services(services) {}

  // Once for each blit with video, before the deinterlacer runs.
  void BeginFrame(const BltFrame& frame, bool demoBaseline);
  const EnhancementFlags& Flags() const { return m_decision.Flags(); }
  MotionRecord& Motion() { return m_motion; }

  // From the main sample's source rectangle in `src`, which is left as it is. The result goes to `output`; where that
  // names no surface, it is set to a work surface of the chain.
  Status DetailAndColorEnhance(const BltFrame& frame, Surface& src, PlacedPicture& output);

  void ReleaseResources(Device& device);

 private:
  struct Pass;

  void SetUpFrameRateConversion(const BltFrame& frame, FrcMode mode, bool demoBaseline);
  void PrepareMotionRecord(const Device& device);

  Status Run(Pass& pass, Surface& dst);
  Status ConvertFrameRate(Pass& pass, Surface& dst);
  Status Stabilize(Pass& pass, Surface& dst);
  Status Enhance(Pass& pass, Surface& dst);
  Status RunPictureStages(Pass& pass, Surface& dst);
  Status Denoise(Pass& pass);
  Status DetectArtifacts(Pass& pass);
  Status EnhanceColor(Pass& pass, Surface& dst);
  Status RemoveArtifacts(Pass& pass, Surface& dst);
  Status RemoveFalseContours(Pass& pass, Surface& dst);
  Status CorrectChroma(Pass& pass, Surface& dst);
  Status EnhanceDetail(Pass& pass, Surface& dst);
  Status StretchContrast(Pass& pass, Surface& dst);
  void ApplyGamma(Pass& pass, Surface& surface);
  // Brings into `dst` whichever plane the stages have left elsewhere.
  Status Gather(Pass& pass, Surface& dst);

  FilterManager& m_filterManager;
  VpSharedServices& m_services;
  EnhancementDecision m_decision;

  WorkSurface m_denoised;
  WorkSurface m_artifactsRemoved;
  WorkSurface m_contoursRemoved;
  WorkSurface m_contrastInput;
  WorkSurface m_warpInput;
  WorkSurface m_output;

  LazyFilter<MotionCompDenoiseFilter> m_denoiseFilter;
  BlockMotionFields m_motionFields;  // what the denoiser follows
  LazyFilter<CompressionArtifactsFilter> m_artifactFilter;
  LazyFilter<ColorEnhanceFilter> m_firstColorFilter;
  LazyFilter<ColorEnhanceFilter> m_secondColorFilter;
  LazyFilter<FcRemoveAndMnrFilter> m_falseContourFilter;
  LazyFilter<VerticalChromaCorrectorFilter> m_chromaCorrector;
  LazyFilter<DetailEnhanceVer2Filter> m_detailVer2Filter;
  LazyFilter<DynamicContrastFilter> m_contrastFilter;
  LazyFilter<DynamicContrastFilter> m_contrastVer2Filter;
  LazyFilter<GammaFilter> m_gammaFilter;
  LazyFilter<CopyFilter> m_copyFilter;

  LazyFilter<WarpFuseFilter> m_warpFilter;
  MotionRecord m_motion;
  MotionRecord m_previousMotion;
  bool m_previousMotionValid = false;

  LazyFilter<FrcFilter> m_frcFilter;
  FrameQueue m_frameQueue;
  uint32_t m_forcedFrcPhase = 0;
};

}  // namespace zyl
