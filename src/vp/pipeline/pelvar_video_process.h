// The video-process engine of every chip: from the samples of one blit to the finished picture in the destination.
#pragma once

#include <array>
#include <optional>

#include "vp/filters/convert/video_sample_converter.h"
#include "vp/pipeline/blt_frame.h"
#include "vp/pipeline/enhancement_chain.h"
#include "vp/pipeline/video_process.h"

namespace zyl {

class PelvarVideoProcess final : public VideoProcess {
 public:
  Status Blt(Device& device, VideoProcessParamsBlt& blt) override;
  void ReleaseResources(Device& device) override;

 private:
  // pelvar_video_process.cpp: before and after the picture is made.
  static Status ResolveSurfaces(const BltFrame& frame);
  Status BltVideo(const BltFrame& frame);
  void Detile(const BltFrame& frame, SampleSubstitution& samples);
  Status DetileByPlaneCopy(Device& device, SampleSubstitution& samples, uint32_t index, SurfaceFormatId format);
  Status MarkDestination(const BltFrame& frame);

  // blt_paths.cpp: the paths.
  Status BltWithoutVideo(const BltFrame& frame);
  Status RunPath(const BltFrame& frame);
  Status BltDirect(const BltFrame& frame);
  Status BltConvert(const BltFrame& frame);
  Status BltScaleBlend(const BltFrame& frame);
  Status BltBlendConvert(const BltFrame& frame);
  Status BltScaleBlendConvert(const BltFrame& frame);
  Status FinishInBlendSurface(const BltFrame& frame, Surface& blendSurface);
  Status DeinterlaceInto(const BltFrame& frame, Surface& target);
  // Deinterlaces and enhances. `picture` may come in with the place where the caller would like the result.
  Status MakeMainPicture(const BltFrame& frame, PlacedPicture& picture);

  // blt_steps.cpp: what the paths are made of.
  // With the control panel's ProcAmp. Several steps of a blit ask for it, so it is worked out once a blit.
  const CscMatrix& MatrixFor(const BltFrame& frame);
  static CscMatrix MatrixFor(const BltFrame& frame, ProcAmpSource source);
  static Status FillBackground(const BltFrame& frame, Surface& surface, const RectF& area, const RectF& excluded = {});
  static Status FillAroundVideo(const BltFrame& frame, Surface& surface);
  bool IsProcAmpNeeded(const BltFrame& frame);
  Surface* GetTmpSubstreamBlending(const BltFrame& frame);
  Status SubstreamsBlending(const BltFrame& frame, Surface& surface);
  Status ConvertToDestination(const BltFrame& frame, const PlacedPicture& picture, const RectF& dstRect);
  // The shortcuts give true when they have written the whole target.
  static bool CanBlendInOnePass(const BltFrame& frame, const RectF& videoSrcRect);
  Status BlendAndConvert(const BltFrame& frame, Sample& dst, const RectF& region,
                         const SubstreamBlendAndCscFilter::Layer& video, const RectF& subStreamDstRect);
  bool TryBlendAndConvert(const BltFrame& frame, Sample* video, const RectF& srcRect);
  bool TryFieldBlendAndConvert(const BltFrame& frame);

  // blt_scaling.cpp: what changes the picture's size.
  BltScaler* GetScaler(Device& device);
  // False when it does not apply, or fails; a plain blit may then still do the job.
  bool BicubicScaling(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src);
  Status ScaleFromYuy2(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src);
  Status ScaleWithToneMapping(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src, uint32_t mode);
  Status ScalePlainly(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src, uint32_t mode);
  Status Scale(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src);
  Status SuperResolution(const BltFrame& frame, PlacedPicture& picture, bool mayOverwrite);
  Status EnlargeForSuperResolution(const BltFrame& frame, PlacedPicture& picture);
  bool ScaleAndBlendSingleSubstream(const BltFrame& frame, const PlacedPicture& video);

  EnhancementChain m_enhancements{m_filterManager, m_sharedServices};

  LazyFilter<VideoSampleConverter> m_detiler;
  std::array<WorkSurface, VideoProcessParamsBlt::kMaxSamples> m_detiled;  // on chips that have no detiler's programs

  LazyFilter<ProcAmpFilter> m_procAmpFilter;
  LazyFilter<SubstreamBlendAndCscFilter> m_blendAndCscFilter;
  WorkSurface m_blendSurface;

  // MatrixFor's answer in the blit under way, for the surface that it was worked out from: the input converters may
  // put another in the main sample's place.
  struct BlitMatrix {
    const Surface* reference = nullptr;
    Size size;
    CscMatrix matrix;
  };
  std::optional<BlitMatrix> m_blitMatrix;

  LazyFilter<BltScaler> m_scaler;
  LazyFilter<SuperResolutionFilter> m_superResolutionFilter;
  WorkSurface m_superResolved;
  WorkSurface m_reducedBlendSurface;

  bool m_firstBltNotified = false;
  uint32_t m_loggedFrames = 0;  // for a debugger, to match the log with the picture
};

}  // namespace zyl
