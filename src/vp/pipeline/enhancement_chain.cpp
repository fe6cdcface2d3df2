/*
 * Takes a frame through the enhancement stages. BeginFrame settles what will run and prepares the
 * converter and the motion record; DetailAndColorEnhance then picks the output surface, and Run
 * leads to frame-rate conversion, stabilization or plain enhancement. A Pass notes which surfaces
 * hold the current luma and chroma: stages read from there, write elsewhere and update it, and
 * Gather finally joins both planes in the target. Filters and work surfaces are created when first
 * needed and kept between frames. A picture stage whose filter cannot be created is skipped, while
 * one that fails to execute ends the chain.
 */
#include "vp/pipeline/enhancement_chain.h"

#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "vp/filters/base/tuning.h"

// Ends the stage with the status of a step that failed, after reporting it.
#define ZYL_TRY_STAGE(step, message)                                                            \
  do {                                                                                          \
    if (const Status status = (step); !ZYL_CHECK(status == Status::Ok, message)) return status; \
  } while (false)

namespace zyl {
namespace {

constexpr uint32_t kLuma = 0;
constexpr uint32_t kChroma = 1;

// The filters take four pixels at a time.
RectF WidenToQuads(const RectF& rect, const Surface& surface) {
  // Rounds the left edge down and the right edge up to multiples of 4, within the surface: 6 to
  // 1910.5 becomes 4 to 1912. In a surface 1918 wide, a right edge of 1917 stops at 1918. The
  // final max keeps a fraction such as 1912.5, which the truncation would have cut off.
  constexpr float kQuad = 4;
  const float right =
      std::min(std::ceil(std::trunc(rect.right) / kQuad) * kQuad, static_cast<float>(surface.GetWidth()));
  return {std::floor(rect.left / kQuad) * kQuad, rect.top, std::max(right, rect.right), rect.bottom};
}

// The rectangle is given in picture coordinates, and each plane scales it to its own resolution,
// so one rectangle serves luma and chroma.
Status CopyPlane(Device& device, Surface& dst, Surface& src, uint32_t index, const RectF& rect) {
  Plane* to = dst.GetPlane(index);
  Plane* from = src.GetPlane(index);
  if (!to || !from) return Status::Fail;
  return device.GetBltSrv().BltPlane(device, *to, *from, to->ScaleRect(rect), from->ScaleRect(rect));
}

// One model whose last entry is zero makes the whole record unusable.
bool IsUsable(const MotionRecord& motion) {
  return motion.valid && std::ranges::all_of(motion.models, [](const auto& model) { return model.back() != 0; });
}

}  // namespace

// Reuses the slot's surface if it fits, with its old contents, and otherwise replaces it. The slot
// keeps ownership, and two requests for one slot at the same size yield the same surface, so
// stages that read and write must mind which slot they name. Formats of the NV12 family other than
// YUY2 get an Nv12 surface.
Surface* CreateTmpDstSurface(Device& device, WorkSurface& slot, Size size, SurfaceFormatId format) {
  using enum SurfaceFormatId;
  if (slot.Fits(size, format, WorkSurface::Match::Size)) return slot.Get();

  slot.ReleaseResources(device);
  if (!ZYL_CHECK(IsNv12Format(format) || format == Yuy2, "Detail And Color Enhance don't support this format."))
    return nullptr;
  ZYL_CHECK(slot.Ensure(device, size, format == Yuy2 ? Yuy2 : Nv12));
  return slot.Get();
}

// One frame's way through the stages. Some of them write only one plane, so the two may lie in different surfaces.
struct EnhancementChain::Pass {
  const BltFrame& frame;
  Surface& source;
  // The rectangle widened to quads, which the stages work on. The exact one remains in
  // frame.Main().srcRect.
  RectF rect;
  Surface* luma = &source;
  Surface* chroma = &source;
  // Initialisers run in declaration order: device needs frame, and factory needs device, so these
  // members cannot be reordered freely.
  Device& device = frame.device;
  const Factory& factory = device.GetFactory();

  void MoveTo(Surface& surface) { luma = chroma = &surface; }
  Surface* GetTmpSurfaceLike(WorkSurface& slot) const {
    return CreateTmpDstSurface(device, slot, source.GetSize(), source.GetFormat());
  }
};

// The converter comes first, because a forced phase is written into the frame that Decide then
// looks at. The steps after Decide rely on its flags.
void EnhancementChain::BeginFrame(const BltFrame& frame, bool demoBaseline) {
  if (const FrcMode mode = GetFrcMode(frame); mode != FrcMode::None)
    SetUpFrameRateConversion(frame, mode, demoBaseline);

  m_decision.Decide(frame);
  // Does not create the denoiser, but tells an existing one about the frame even when denoising
  // will not run for it.
  if (m_denoiseFilter && IsEnhanceable(frame.Input())) m_denoiseFilter->NoteFrame(frame.device);
  if (Flags().IsEnhancementNeeded()) PrepareMotionRecord(frame.device);
}

void EnhancementChain::SetUpFrameRateConversion(const BltFrame& frame, FrcMode mode, bool demoBaseline) {
  constexpr uint32_t kPhases = 5;
  if (Tweak(frame.device, "FrcForcePhase", false)) {
    // Cycles through 1 to 5: 4 gives 5, and 5 gives 1. Phase 0 cannot occur, which matters because
    // ConvertFrameRate takes 0 as no interpolation.
    m_forcedFrcPhase = m_forcedFrcPhase % kPhases + 1;
    frame.blt.frc.phase = m_forcedFrcPhase;
  }

  // GetOrCreate keeps whatever filter exists, so one of the wrong type has to be released first.
  if (m_frcFilter && m_frcFilter->GetFrcType() != mode) m_frcFilter.ReleaseResources(frame.device);
  const Factory& factory = frame.device.GetFactory();
  m_frcFilter.GetOrCreate(
      [&] { return mode == FrcMode::Ver2 ? factory.CreateFrcVer2Filter() : factory.CreateFrcMciFilter(); });
  if (ZYL_CHECK(m_frcFilter, "FRCMciFilterEx was not created!")) m_frcFilter->SetEnabled(!demoBaseline);
}

// Until motion estimation says otherwise, each model is the zoom alone.
void EnhancementChain::PrepareMotionRecord(const Device& device) {
  const PAVOManager& panel = device.GetPavoManager();
  // The panel's value is a percentage: 90 becomes 0.9. The clamp also holds a tweak within 0.1 to
  // 1.
  const float zoom = std::clamp(Tweak(device, "StabilizationZoom", panel.GetCameraShakeZoom() / 100), 0.1f, 1.0f);
  for (MotionRecord::Model& model : m_motion.models) {
    model[0] = model[5] = zoom;
    model[1] = model[3] = model[4] = model[7] = 0;
    // Must not be zero, or IsUsable would reject the record.
    model[15] = 1;
  }
  m_motion.zoom = zoom;
  // Only a search of this frame counts.
  m_motion.searched = {};
  m_motion.delay = static_cast<uint32_t>(Tweak(device, "StabilizationDelay", Truncate(panel.GetCameraShakeDelay())));
}

// A surface in output is the wanted target; with a null surface the chain picks its own and
// reports it there, together with srcRect. That surface belongs to m_output and is overwritten by
// a later frame.
Status EnhancementChain::DetailAndColorEnhance(const BltFrame& frame, Surface& src, PlacedPicture& output) {
  const RectF& srcRect = frame.Main().srcRect;
  Pass pass{frame, src, WidenToQuads(srcRect, src)};

  Surface* wanted = output.surface;
  if (wanted && wanted->GetFormat() != src.GetFormat() && !(wanted->IsNv12Format() && src.IsNv12Format()))
    return Status::Fail;
  // Writing straight into the target requires that neither widening nor scaling is involved. With
  // srcRect ending at 1918 in a surface 1920 wide, the pass covers 1920 columns and would write
  // two too many, so a work surface is used.
  if (wanted && output.rect == pass.rect && output.rect == srcRect) return Run(pass, *wanted);

  Surface* work = pass.GetTmpSurfaceLike(m_output);
  if (!work) return Status::Fail;
  ZYL_TRY(Run(pass, *work));
  // Takes just srcRect from the work surface, which drops the columns added by WidenToQuads and
  // scales to output.rect if the sizes differ.
  if (wanted) return frame.device.GetBltSrv().Blt(frame.device, *wanted, *work, output.rect, srcRect);
  output = {work, srcRect};
  return Status::Ok;
}

// Stabilization has precedence over frame-rate conversion. Whenever the converter does not run,
// its history and the queue are emptied, so that it later does not interpolate across the gap.
Status EnhancementChain::Run(Pass& pass, Surface& dst) {
  if (Flags().frcMode != FrcMode::None && m_frcFilter && !Flags().stabilization) return ConvertFrameRate(pass, dst);

  if (m_frcFilter) m_frcFilter->Reset();
  m_frameQueue.Reset();
  return Flags().stabilization ? Stabilize(pass, dst) : Enhance(pass, dst);
}

// Each new input picture is enhanced once, into the queue; the converter makes the output from there.
Status EnhancementChain::ConvertFrameRate(Pass& pass, Surface& dst) {
  const FrameRateConversionParams& frc = pass.frame.blt.frc;
  // Phase 0 or frame 0 means a picture without interpolation: history is cleared, the input counts
  // as new, and the filter is disabled further down.
  const bool interpolates = frc.phase != 0 && frc.frame != 0;
  if (!interpolates || (frc.restart && !Tweak(pass.device, "FrcIgnoreRestart", true))) m_frcFilter->Reset();

  // An empty queue also forces a new frame, since the converter would otherwise have nothing to
  // read.
  const bool newFrame =
      !interpolates || m_frcFilter->IsNewFramePhase(frc.frame, frc.phase) || m_frameQueue.GetCount() == 0;
  // A new frame that the queue could not take, or that was not written into it, would leave the converter's history
  // out of step with the queue: both start again from the next frame.
  const auto forgetFrames = [&] {
    m_frcFilter->Reset();
    m_frameQueue.Reset();
  };
  if (m_frameQueue.Execute(pass.device, pass.source, newFrame) != Status::Ok) {
    forgetFrames();
    // The frame is still enhanced and shown, though without conversion.
    return Enhance(pass, dst);
  }
  if (newFrame) {
    // The enhanced picture goes into the queue, not into dst. Repeated phases of the same input
    // skip this work.
    if (const Status status = Enhance(pass, *m_frameQueue.GetFrame(0)); status != Status::Ok) {
      forgetFrames();
      return status;
    }
  }

  // Holds for this frame; SetUpFrameRateConversion sets the state again at the next one.
  if (!interpolates) m_frcFilter->SetEnabled(false);
  // Negative indices reach back in the queue, so a delay of 2 asks for -2.
  Surface* delayed = m_frameQueue.GetUniqueFrame(-static_cast<int32_t>(m_frcFilter->GetFrameDelay(frc.frame)));
  return delayed ? m_frcFilter->Execute(pass.device, m_frameQueue, dst, *delayed, pass.frame.Main().srcRect, frc)
                 : Status::Fail;
}

// Enhances into m_warpInput first, after which pass.luma names a surface with both planes for the
// warp to read. With no stage switched on, it still names the source, and the copy is saved.
Status EnhancementChain::Stabilize(Pass& pass, Surface& dst) {
  WarpFuseFilter* filter = m_warpFilter.GetOrCreate([&] { return pass.factory.CreateWarpFuseFilterVer2(); });
  if (!ZYL_CHECK(filter, "Warp and Fuse Filter was not created!")) return Enhance(pass, dst);

  if (Flags().HasPictureStages() || Flags().HasContrastStage()) {
    Surface* enhanced = pass.GetTmpSurfaceLike(m_warpInput);
    if (!enhanced) return Status::Fail;
    ZYL_TRY(Enhance(pass, *enhanced));
  }

  // The consolidated pass delays the picture by a frame, so the motion must wait for it.
  const bool usable = IsUsable(m_motion);
  const bool delayed =
      usable && Tweak(pass.device, tweak::kConsolidatedPass, pass.device.GetCapManager().IsAnyEnhancementActive());
  // The first delayed frame has no earlier motion to use and takes its own.
  const Status status = filter->Execute(pass.device, dst, *pass.luma, pass.frame.Main().srcRect,
                                        delayed && m_previousMotionValid ? m_previousMotion : m_motion, pass.frame.blt);
  // Stored after Execute, which may just have read the old m_previousMotion.
  if (delayed) m_previousMotion = m_motion;
  m_previousMotionValid = usable;
  return status;
}

// Picture stages write into m_contrastInput if a contrast stage follows, so that it can read there
// and write dst. If nothing ran, the closing Gather copies the source, and dst is filled either
// way.
Status EnhancementChain::Enhance(Pass& pass, Surface& dst) {
  if (Flags().HasPictureStages()) {
    Surface* enhanced = Flags().HasContrastStage() ? pass.GetTmpSurfaceLike(m_contrastInput) : &dst;
    if (!enhanced) return Status::Fail;
    ZYL_TRY(RunPictureStages(pass, *enhanced));
  }
  if (Flags().HasContrastStage()) ZYL_TRY(StretchContrast(pass, dst));
  return Gather(pass, dst);
}

// Artifacts are detected before the colour stage and removed after it, so detection sees the
// untouched source. The other stages follow in a fixed order, since the choice of surfaces in each
// depends on which flags come later.
Status EnhancementChain::RunPictureStages(Pass& pass, Surface& dst) {
  if (Flags().motionCompDenoise) ZYL_TRY(Denoise(pass));
  if (Flags().artifactRemoval) ZYL_TRY(DetectArtifacts(pass));
  if (Flags().color != ColorFilter::None) ZYL_TRY(EnhanceColor(pass, dst));
  if (Flags().artifactRemoval) ZYL_TRY(RemoveArtifacts(pass, dst));
  if (Flags().falseContourAndMosquito) ZYL_TRY(RemoveFalseContours(pass, dst));
  if (Flags().chromaCorrection) ZYL_TRY(CorrectChroma(pass, dst));
  if (Flags().detailPass) ZYL_TRY(EnhanceDetail(pass, dst));
  return Gather(pass, dst);
}

Status EnhancementChain::Denoise(Pass& pass) {
  auto* filter = m_denoiseFilter.GetOrCreate([&] { return pass.factory.CreateMotionCompDenoiseFilter(); });
  if (!ZYL_CHECK(filter, "MotionCompDenoise Filter Creation Failed!")) return Status::Ok;

  Surface* denoised = pass.GetTmpSurfaceLike(m_denoised);
  if (!denoised) return Status::Fail;
  // Without a field the denoiser passes the luma on, so a failure here costs the frame its denoising alone.
  ZYL_CHECK(m_motionFields.Update(pass.device, m_motion, pass.source.GetSize()) == Status::Ok);
  ZYL_TRY_STAGE(filter->Execute(pass.device, m_services, *denoised, pass.source, m_motion),
                "MotionCompDenoise Filter Execution Failed!");
  // Chroma stays with the source, as this stage improves luma alone.
  pass.luma = denoised;
  return Status::Ok;
}

Status EnhancementChain::DetectArtifacts(Pass& pass) {
  auto* filter = m_artifactFilter.GetOrCreate([&] { return pass.factory.CreateCompressionArtifactsFilter(); });
  if (!ZYL_CHECK(filter, "CAR filter creation failed")) return Status::Ok;

  // Leaves the pass as it is: the findings remain in m_artifactFilter until RemoveArtifacts uses
  // them.
  ZYL_TRY_STAGE(filter->ExecuteDetectors(pass.device, pass.source, pass.rect, pass.rect.Origin(), Flags().detectors),
                "CAR detector execution failed");
  return Status::Ok;
}

Status EnhancementChain::EnhanceColor(Pass& pass, Surface& dst) {
  auto* filter = Flags().color == ColorFilter::SecondGeneration
                     ? m_secondColorFilter.GetOrCreate([&] { return pass.factory.CreateColorEnhanceFilter2(); })
                     : m_firstColorFilter.GetOrCreate([&] { return pass.factory.CreateColorEnhanceFilter(); });
  if (!ZYL_CHECK(filter, "Color Enchance Filter was not created.")) return Status::Ok;

  // The removers will write to dst, so the colour output goes to a work surface when they follow.
  Surface* output = Flags().artifactRemoval ? pass.GetTmpSurfaceLike(m_artifactsRemoved) : &dst;
  if (!output) return Status::Fail;
  ZYL_TRY_STAGE(filter->Execute(pass.device, *output, pass.source, *pass.luma, pass.rect),
                "Color Enchance Filter execution failed");
  pass.chroma = output;
  // A detail pass that comes next reads the same luma from where it was, and so need not work in place.
  if (Flags().artifactRemoval || Flags().falseContourAndMosquito || !Flags().detailPass) pass.luma = output;
  return Status::Ok;
}

Status EnhancementChain::RemoveArtifacts(Pass& pass, Surface& dst) {
  // DetectArtifacts may have failed to create the filter, and then there are no findings to act
  // on.
  if (!m_artifactFilter) return Status::Ok;

  // If a detail pass follows, luma stops in a work surface, because that pass writes its own luma
  // to dst. Chroma goes to dst in both cases.
  Surface* luma = Flags().detailPass ? pass.GetTmpSurfaceLike(m_artifactsRemoved) : &dst;
  if (!luma) return Status::Fail;
  ZYL_TRY_STAGE(m_artifactFilter->ExecuteRemovers(pass.device, *luma, dst, *pass.luma, *pass.chroma, pass.rect,
                                                  pass.rect.Origin()),
                "CAR Execute removers failed, vp result is not correct");
  pass.luma = luma;
  pass.chroma = &dst;
  return Status::Ok;
}

Status EnhancementChain::RemoveFalseContours(Pass& pass, Surface& dst) {
  auto* filter = m_falseContourFilter.GetOrCreate([&] { return pass.factory.CreateFcRemoveAndMnrFilter(); });
  if (!ZYL_CHECK(filter, "FCRemoveAndMNR filter creation failed")) return Status::Ok;

  // As with the removers, luma avoids dst when the detail pass still has to read it.
  Surface* luma = Flags().detailPass ? pass.GetTmpSurfaceLike(m_contoursRemoved) : &dst;
  if (!luma) return Status::Fail;
  ZYL_TRY_STAGE(filter->Execute(pass.device, *luma, *pass.luma, pass.rect), "FCRemoveAndMNR Execution Failed!");
  pass.luma = luma;
  return Status::Ok;
}

Status EnhancementChain::CorrectChroma(Pass& pass, Surface& dst) {
  auto* filter = m_chromaCorrector.GetOrCreate([&] { return pass.factory.CreateVerticalChromaCorrectorFilter(); });
  if (!ZYL_CHECK(filter, "Vertical Chroma Corrector Filter Creation Failed!")) return Status::Ok;

  // It cannot work in place. No stage keeps chroma in the false-contour surface.
  if (pass.chroma == &dst) {
    pass.chroma = pass.GetTmpSurfaceLike(m_contoursRemoved);
    if (!pass.chroma) return Status::Fail;
    // With a detail pass ahead, the false-contour stage has left the current luma in this same
    // surface. Copying the chroma plane alone preserves it.
    ZYL_TRY(CopyPlane(pass.device, *pass.chroma, dst, kChroma, pass.rect));
  }
  ZYL_TRY_STAGE(filter->Execute(pass.device, dst, *pass.chroma, pass.rect),
                "Vertical Chroma Corrector Filter Execution Failed!");
  pass.chroma = &dst;
  return Status::Ok;
}

Status EnhancementChain::EnhanceDetail(Pass& pass, Surface& dst) {
  if (Flags().detailVer2) {
    auto* filter = m_detailVer2Filter.GetOrCreate([&] { return pass.factory.CreateDetailEnhanceVer2Filter(); });
    if (!ZYL_CHECK(filter, "DEver2 Filter Creation Failed!")) return Status::Ok;
    ZYL_TRY_STAGE(filter->Execute(pass.device, dst, *pass.luma, pass.rect, pass.rect),
                  "Detail Enchance Ver2 Filter execution failed");
  } else {
    // This filter comes from m_filterManager, so ReleaseResources below does not list it.
    auto* filter = m_filterManager.GetDetailFilter(pass.device);
    if (!ZYL_CHECK(filter, "Detail Enchance Filter was not created.")) return Status::Ok;
    ZYL_TRY_STAGE(filter->Execute(pass.device, dst, *pass.luma, pass.rect, pass.rect.Origin()),
                  "Detail Enchance Filter execution failed");
  }
  pass.luma = &dst;
  return Status::Ok;
}

// Reads the picture through pass.luma alone. That works because both planes lie together at this
// point, either in the source or where the picture stages gathered them. The contrast is measured
// on the source, not on the enhanced picture.
Status EnhancementChain::StretchContrast(Pass& pass, Surface& dst) {
  const bool ver2 = Tweak(pass.device, "SecondGenContrast", pass.device.GetCapManager().IsSecondGenColorPath());
  auto* filter = ver2 ? m_contrastVer2Filter.GetOrCreate([&] { return pass.factory.CreateDynamicContrastVer2Filter(); })
                      : m_contrastFilter.GetOrCreate([&] { return pass.factory.CreateDynamicContrastFilter(); });
  if (!ZYL_CHECK(filter, "Dynamic Contrast Filter was not created.")) return Status::Ok;

  ZYL_TRY(filter->Execute(pass.device, {.dst = dst,
                                        .measured = pass.source,
                                        .src = *pass.luma,
                                        .srcRect = pass.rect,
                                        .frameRect = pass.frame.Main().srcRect,
                                        .dstOrigin = pass.rect.Origin(),
                                        .dynamicContrast = Flags().dynamicContrast,
                                        .outputEnhance = Flags().outputEnhance,
                                        .strength = Tweak(pass.device, "DynamicContrastStrength", 1.0f)}));
  pass.MoveTo(dst);
  // ApplyGamma works in place on dst, so it has to follow the contrast output.
  if (ver2 && Flags().outputEnhance) ApplyGamma(pass, dst);
  return Status::Ok;
}

// The picture is whole without it, so a failure does not end the blit.
void EnhancementChain::ApplyGamma(Pass& pass, Surface& surface) {
  GammaFilter* filter = m_gammaFilter.GetOrCreate([&] { return pass.factory.CreateGammaFilter(); });
  if (!filter) return;
  const float slider = Tweak(pass.device, tweak::kStaticGamma, pass.device.GetPavoManager().GetStaticGamma());
  static_cast<void>(filter->Execute(pass.device, surface, surface, pass.rect, GammaExponentOf(slider), pass.frame.blt));
}

// Brings both planes into dst. If they share another surface, one region copy does it; otherwise
// just the plane that is missing is copied, and nothing at all if both are there. It can thus be
// called again at no cost.
Status EnhancementChain::Gather(Pass& pass, Surface& dst) {
  if (pass.luma == pass.chroma && pass.luma != &dst) {
    ZYL_TRY(VpCopySurfaceRegion(pass.device, *pass.luma, dst, pass.rect, pass.rect.Origin(), m_copyFilter));
  } else {
    if (pass.luma != &dst) ZYL_TRY(CopyPlane(pass.device, dst, *pass.luma, kLuma, pass.rect));
    if (pass.chroma != &dst) ZYL_TRY(CopyPlane(pass.device, dst, *pass.chroma, kChroma, pass.rect));
  }
  pass.MoveTo(dst);
  return Status::Ok;
}

// Filters and surfaces released here are created again when a later frame needs them.
void EnhancementChain::ReleaseResources(Device& device) {
  m_motionFields.ReleaseResources(device);
  ReleaseAll(device, m_denoised, m_artifactsRemoved, m_contoursRemoved, m_contrastInput, m_warpInput, m_output);
  ReleaseAll(device, m_firstColorFilter, m_secondColorFilter, m_artifactFilter, m_contrastFilter, m_contrastVer2Filter,
             m_warpFilter, m_copyFilter, m_frcFilter, m_frameQueue, m_denoiseFilter, m_chromaCorrector,
             m_detailVer2Filter, m_gammaFilter, m_falseContourFilter);
}

}  // namespace zyl
