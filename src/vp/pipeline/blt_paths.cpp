// The paths of a blit, each as its sequence of steps.

#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "vp/pipeline/blt_path.h"
#include "vp/pipeline/pelvar_video_process.h"

namespace zyl {
namespace {

bool IsBackgroundVisible(const BltFrame& frame) { return !frame.Main().dstRect.Contains(frame.blt.targetRect); }

Status Copy(const BltFrame& frame, const PlacedPicture& dst, const PlacedPicture& src) {
  if (dst == src) return Status::Ok;
  return frame.device.GetBltSrv().Blt(frame.device, *dst.surface, *src.surface, dst.rect, src.rect);
}

// A stage writes only a part of its work surface, but the filters after it read a little further. There they are to
// find the stage's input, and not what the memory happened to hold.
Status CopyMargin(const BltFrame& frame, const PlacedPicture& written, Surface& input) {
  Surface& work = *written.surface;
  const bool alike = work.GetFormat() == input.GetFormat() || (work.IsNv12Format() && input.IsNv12Format());
  if (&work == &input || !alike) return Status::Ok;

  const Rect whole = Truncate(written.rect);
  const RectF even = ToRectF({whole.left & ~1, whole.top & ~1, (whole.right + 1) & ~1, (whole.bottom + 1) & ~1});
  for (const RectF& band : BandsAround(WithFilterMargin(even, work.GetRect().Intersection(input.GetRect())), even))
    if (!band.IsEmpty()) ZYL_TRY(Copy(frame, {&work, band}, {&input, band}));
  return Status::Ok;
}

// Fields are deinterlaced from the top and in their whole width.
RectF DeinterlacedPart(const BltFrame& frame) {
  const VideoSample& main = frame.Main();
  if (main.format.kind == SampleKind::Progressive) return main.srcRect;
  return {0, 0, frame.Input().GetRect().right, main.srcRect.bottom};
}

// Lets the GPU start on the enhancements while the rest is written. A background fill has flushed already.
void SubmitEnhancements(const BltFrame& frame, const EnhancementFlags& flags) {
  if (flags.IsEnhancementNeeded() && !IsBackgroundVisible(frame)) frame.device.GetGraphicsCmdBuf().Flush();
}

}  // namespace

Status PelvarVideoProcess::BltWithoutVideo(const BltFrame& frame) {
  const RectF& target = frame.blt.targetRect;
  if (frame.blt.GetSubCount() == 0) return FillBackground(frame, frame.destination, target);

  const bool converts = IsProcAmpNeeded(frame) || frame.destination.IsRgbFormat();
  Surface* canvas = converts ? GetTmpSubstreamBlending(frame) : &frame.destination;
  if (!canvas) return Status::Fail;
  ZYL_TRY(FillBackground(frame, *canvas, target));
  ZYL_TRY(SubstreamsBlending(frame, *canvas));
  return converts ? ConvertToDestination(frame, {canvas, target}, target) : Status::Ok;
}

Status PelvarVideoProcess::RunPath(const BltFrame& frame) {
  const SurfaceFormatId input = frame.Input().GetFormat();
  const SurfaceFormatId output = frame.destination.GetFormat();
  const BltFacts facts{.enhanced = m_enhancements.Flags().IsEnhancementNeeded(),
                       .subStreams = frame.blt.GetSubCount() != 0,
                       .scaled = !frame.Main().srcRect.HasSizeOf(frame.Main().dstRect),
                       .converted = input != output || IsProcAmpNeeded(frame),
                       .tenBit = input == SurfaceFormatId::P010 && output == input};
  switch (ChooseBltPath(facts)) {
    case BltPath::Direct: return BltDirect(frame);
    case BltPath::Convert: return BltConvert(frame);
    case BltPath::ScaleBlend: return BltScaleBlend(frame);
    case BltPath::BlendConvert: return BltBlendConvert(frame);
    case BltPath::ScaleBlendConvert: return BltScaleBlendConvert(frame);
  }
  return Status::Fail;
}

Status PelvarVideoProcess::BltDirect(const BltFrame& frame) {
  ZYL_TRY(FillAroundVideo(frame, frame.destination));
  if (m_enhancements.Flags().IsEnhancementNeeded()) {
    const PlacedPicture place{&frame.destination, frame.Main().dstRect};
    PlacedPicture picture = place;
    ZYL_TRY(MakeMainPicture(frame, picture));
    ZYL_TRY(Copy(frame, place, picture));
  } else {
    ZYL_TRY(DeinterlaceInto(frame, frame.destination));
  }
  return frame.blt.GetSubCount() != 0 ? SubstreamsBlending(frame, frame.destination) : Status::Ok;
}

Status PelvarVideoProcess::BltConvert(const BltFrame& frame) {
  ZYL_TRY(FillAroundVideo(frame, frame.destination));
  PlacedPicture picture;
  ZYL_TRY(MakeMainPicture(frame, picture));
  SubmitEnhancements(frame, m_enhancements.Flags());
  return ConvertToDestination(frame, picture, frame.Main().dstRect);
}

Status PelvarVideoProcess::BltScaleBlend(const BltFrame& frame) {
  ZYL_TRY(FillAroundVideo(frame, frame.destination));
  PlacedPicture picture;
  ZYL_TRY(MakeMainPicture(frame, picture));
  ZYL_TRY(Scale(frame, {&frame.destination, frame.Main().dstRect}, picture));
  return SubstreamsBlending(frame, frame.destination);
}

Status PelvarVideoProcess::BltBlendConvert(const BltFrame& frame) {
  const bool enhanced = m_enhancements.Flags().IsEnhancementNeeded();
  if (!enhanced && TryFieldBlendAndConvert(frame)) return Status::Ok;

  const PlacedPicture place{GetTmpSubstreamBlending(frame), frame.Main().dstRect};
  if (!place.surface) return Status::Fail;
  PlacedPicture picture = place;
  ZYL_TRY(enhanced ? MakeMainPicture(frame, picture) : DeinterlaceInto(frame, *place.surface));
  if (TryBlendAndConvert(frame, picture.surface->GetSample(), picture.rect)) return Status::Ok;

  ZYL_TRY(Copy(frame, place, picture));
  return FinishInBlendSurface(frame, *place.surface);
}

Status PelvarVideoProcess::BltScaleBlendConvert(const BltFrame& frame) {
  if (!m_enhancements.Flags().IsEnhancementNeeded() && TryFieldBlendAndConvert(frame)) return Status::Ok;

  PlacedPicture picture;
  ZYL_TRY(MakeMainPicture(frame, picture));
  SubmitEnhancements(frame, m_enhancements.Flags());
  if (ScaleAndBlendSingleSubstream(frame, picture)) return Status::Ok;

  const PlacedPicture place{GetTmpSubstreamBlending(frame), frame.Main().dstRect};
  if (!place.surface) return Status::Fail;
  if (!BicubicScaling(frame, place, picture)) {
    // The one-pass blend scales as well as a plain blit would.
    if (TryBlendAndConvert(frame, picture.surface->GetSample(), picture.rect)) return Status::Ok;
    ZYL_TRY(Copy(frame, place, picture));
  }
  if (TryBlendAndConvert(frame, place.surface->GetSample(), place.rect)) return Status::Ok;
  return FinishInBlendSurface(frame, *place.surface);
}

Status PelvarVideoProcess::FinishInBlendSurface(const BltFrame& frame, Surface& blendSurface) {
  ZYL_TRY(FillAroundVideo(frame, blendSurface));
  ZYL_TRY(SubstreamsBlending(frame, blendSurface));
  return ConvertToDestination(frame, {&blendSurface, frame.blt.targetRect}, frame.blt.targetRect);
}

Status PelvarVideoProcess::DeinterlaceInto(const BltFrame& frame, Surface& target) {
  Surface* output = &target;
  return m_deinterlacer->Deinterlace(frame.device, {m_filterManager, m_sharedServices, m_enhancements.Motion()}, output,
                                     /*toDestination=*/true, frame.blt);
}

Status PelvarVideoProcess::MakeMainPicture(const BltFrame& frame, PlacedPicture& picture) {
  Surface* deinterlaced = m_deinterlacer->GetTempSurface(frame.device, frame.blt);
  if (!deinterlaced) return Status::Fail;
  ZYL_TRY(m_deinterlacer->Deinterlace(frame.device, {m_filterManager, m_sharedServices, m_enhancements.Motion()},
                                      deinterlaced, /*toDestination=*/false, frame.blt));
  ZYL_TRY(CopyMargin(frame, {deinterlaced, DeinterlacedPart(frame)}, frame.Input()));

  const EnhancementFlags& flags = m_enhancements.Flags();
  if (flags.RunsChain()) {
    // Super-resolution changes all of its surface, so that must be one of the engine's own.
    if (flags.superResolution) picture = {};
    const bool placed = picture.surface != nullptr;
    ZYL_TRY(m_enhancements.DetailAndColorEnhance(frame, *deinterlaced, picture));
    if (!placed) ZYL_TRY(CopyMargin(frame, picture, *deinterlaced));
  } else {
    picture = {deinterlaced, frame.Main().srcRect};
  }
  return flags.superResolution ? SuperResolution(frame, picture, /*mayOverwrite=*/flags.RunsChain()) : Status::Ok;
}

}  // namespace zyl
