/*
 * Decides which picture enhancements run on a frame, from the device's capability modes, the
 * tuning overrides and a few properties of the frame. DecideEnhancements evaluates everything and
 * returns a complete set of flags, while EnhancementDecision::Decide calls it only when one of the
 * inputs it compares has changed and otherwise hands back the stored flags. Each decision also
 * reads the detail pass flag of the one before, so a stream needs its own EnhancementDecision and
 * its frames must arrive in order.
 */
#include "vp/pipeline/enhancements.h"

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "vp/filters/base/tuning.h"

namespace zyl {
namespace {

using enum Capability;

// After a frame with a detail pass, the source width must be a multiple of four: 1920 passes,
// while 1366 leaves 2 and turns super-resolution off.
bool WantsSuperResolution(const BltFrame& frame, bool afterDetailPass) {
  const Device& device = frame.device;
  if (!Tweak(device, "SuperResolution", CurrentMode(device, DetailEnhance) == mode::kDetailSuperResolution))
    return false;
  return !afterDetailPass || Truncate(frame.Main().srcRect.Width()) % 4 == 0;
}

// Static gamma belongs to the conversion to RGB, wherever one is still to come.
bool TakesGamma(const Surface& destination) {
  // Gamma is refused when the destination is marked for composition or conversion, or is already
  // RGB, since applying it here as well would apply it twice.
  const SurfaceRecordTable& records = destination.Records();
  const bool convertedLater = records.Get<CompositionMark>().set || records.Find<ConversionMark>();
  return !convertedLater && !destination.IsRgbFormat();
}

bool GetOutputEnhanceCap(const BltFrame& frame) {
  return HasMode(frame.device, StaticGamma) && TakesGamma(frame.destination);
}

// The two version switches only supply the default for "Stabilization", so an override of that
// last name wins over both.
bool WantsStabilization(const Device& device) {
  const bool first = Tweak(device, "StabilizationVer1", HasMode(device, CameraShake));
  const bool later =
      Tweak(device, "StabilizationVer2", HasMode(device, CameraShake, mode::kCameraShakeVer2 | mode::kCameraShakeVer3));
  return Tweak(device, "Stabilization", first || later);
}

// Colour stretch counts only on the second-generation path. With stretch as the sole active mode,
// the first generation yields None and the second yields SecondGeneration.
ColorFilter ChooseColorFilter(const Device& device) {
  const bool vibrance = Tweak(device, "ColorVibrance", HasMode(device, ColorVibrance));
  const bool fleshtone = Tweak(device, "Fleshtone", HasMode(device, Fleshtone));
  const bool blueStretch = Tweak(device, "BlueStretch", HasMode(device, BlueStretch));
  const bool any = vibrance || fleshtone || blueStretch;
  if (!Tweak(device, "SecondGenColor", device.GetCapManager().IsSecondGenColorPath())) {
    return any ? ColorFilter::FirstGeneration : ColorFilter::None;
  }
  return any || Tweak(device, "ColorStretch", HasMode(device, ColorStretch)) ? ColorFilter::SecondGeneration
                                                                             : ColorFilter::None;
}

// Blocking and mosquito noise go to the detail pass in the first generation, and to the artefact filter in the second.
void DecideNoiseAndDetail(const Device& device, EnhancementFlags& flags) {
  // The order matters: the motion-compensated denoise and second detail version flags are set
  // first because the detail pass flag at the end is built from them.
  const CapManager& caps = device.GetCapManager();
  flags.detectors = {HasMode(device, Deblocking), HasMode(device, MosquitoNR), HasMode(device, FalseContour)};
  flags.motionCompDenoise =
      Tweak(device, tweak::kMotionCompDenoise, HasMode(device, Denoise, mode::kDenoiseMotionCompensated));
  flags.detailVer2 = Tweak(device, "DetailVer2", HasMode(device, DetailEnhance, mode::kDetailVer2));
  flags.falseContourAndMosquito = Tweak(
      device, "FalseContourAndMosquito",
      HasMode(device, FalseContour, mode::kCombinedRemover) || HasMode(device, MosquitoNR, mode::kCombinedRemover));

  // These are the first-generation routes, and the second-generation branch below may redirect
  // them. With only deblocking on, the first generation sets the detail pass and leaves the
  // artefact filter off; the second does the reverse unless "LegacyDeblocking" is set.
  bool inDetailPass = flags.detectors.blocking || flags.detectors.mosquitoNoise;
  bool inArtifactFilter = Tweak(device, "FalseContour", flags.detectors.falseContours);
  if (Tweak(device, "SecondGenArtifacts", caps.IsSecondGenColorPath())) {
    const bool legacyDeblocking = Tweak(device, "LegacyDeblocking", false);
    const bool legacyMosquito = Tweak(device, "LegacyMosquitoNR", false);
    const bool deblocking = Tweak(device, "Deblocking", flags.detectors.blocking);
    const bool mosquito = Tweak(device, "MosquitoNR", flags.detectors.mosquitoNoise) ||
                          HasMode(device, CompressionArtifacts) || Tweak(device, "CompressionArtifacts", false);
    // Here the detail pass depends on the legacy switches alone, so the first-generation value is
    // overwritten, whereas the artefact filter keeps a request that false contours have already
    // made.
    inDetailPass = legacyDeblocking || legacyMosquito;
    inArtifactFilter |= (deblocking && !legacyDeblocking) || (mosquito && !legacyMosquito);
  }
  // Only the noise routes are dropped in a test context; the detail mode, denoising or the second
  // detail version can still request the detail pass below.
  if (caps.IsTestContextActive()) inDetailPass = inArtifactFilter = false;

  flags.artifactRemoval = inArtifactFilter;
  flags.detailPass = Tweak(device, "Detail", CurrentMode(device, DetailEnhance) != 0) || inDetailPass ||
                     flags.motionCompDenoise || flags.detailVer2;
}

}  // namespace

bool IsEnhanceable(const Surface& input) { return input.IsNv12Format() && !IsProcessed(input); }

EnhancementFlags DecideEnhancements(const BltFrame& frame, const EnhancementFlags& previous) {
  const Device& device = frame.device;
  EnhancementFlags flags;
  // The default flags have everything off, including frame rate conversion, so such an input also
  // clears the detail pass that the next decision will look at.
  if (!IsEnhanceable(frame.Input())) return flags;

  DecideNoiseAndDetail(device, flags);
  flags.color = ChooseColorFilter(device);
  // Chroma correction is limited to pictures below high definition, which is why Decide has to
  // track that property of the input.
  flags.chromaCorrection =
      Tweak(device, "ChromaCorrection",
            device.GetPavoManager().IsChromaCorrectorOn() && !IsHighDefinition(frame.Input().GetSize()));
  flags.dynamicContrast = Tweak(device, "DynamicContrast", CurrentMode(device, DynamicContrast) != 0);
  flags.outputEnhance = Tweak(device, "OutputEnhance", GetOutputEnhanceCap(frame));
  flags.stabilization = WantsStabilization(device);
  flags.frcMode = GetFrcMode(frame);
  // This reads the previous decision's final flag, after any clearing by the consolidated pass,
  // and not the value just computed for this frame.
  flags.superResolution = WantsSuperResolution(frame, previous.detailPass);

  // The deinterlacer's consolidated pass has done these already.
  if (Tweak(device, tweak::kConsolidatedPass, device.GetCapManager().IsAnyEnhancementActive())) {
    flags.detailPass = flags.detailVer2 = flags.motionCompDenoise = flags.dynamicContrast = false;
  }
  return flags;
}

// A change in the detail pass takes two decisions to settle. If the first frame turns it on, the
// stored inputs still say it was off, so the second frame differs and decides again; from the
// third on the flags are reused while nothing else changes.
const EnhancementFlags& EnhancementDecision::Decide(const BltFrame& frame) {
  // Without a version there is no way to tell whether the modes moved, so every frame is decided
  // afresh. Dropping the stored inputs also forces a new decision once a version is available
  // again.
  const std::optional<uint64_t> modes = GetModesVersion(frame.device);
  if (!modes) {
    m_inputs.reset();
    return m_flags = DecideEnhancements(frame, m_flags);
  }

  const Surface& input = frame.Input();
  // Whatever DecideEnhancements or its helpers read of the frame must be represented here; a
  // property left out would let stale flags survive a change in it.
  const Inputs inputs{.modes = *modes,
                      .enhanceable = IsEnhanceable(input),
                      .highDefinition = IsHighDefinition(input.GetSize()),
                      .chromaCorrector = frame.device.GetPavoManager().IsChromaCorrectorOn(),
                      .takesGamma = TakesGamma(frame.destination),
                      .convertsRate = frame.blt.frc.frame != 0,
                      .quadWidth = Truncate(frame.Main().srcRect.Width()) % 4 == 0,
                      .afterDetailPass = m_flags.detailPass};
  // An empty optional compares unequal to any inputs, so the first frame always gets decided.
  if (m_inputs != inputs) {
    m_flags = DecideEnhancements(frame, m_flags);
    m_inputs = inputs;
  }
  return m_flags;
}

// A zero frame number normally means no conversion, but either cadence report keeps the check
// going. A supported mode is still needed then, and the second version takes precedence over plain
// motion compensation.
FrcMode GetFrcMode(const BltFrame& frame) {
  const Device& device = frame.device;
  const bool detectsCadence =
      Tweak(device, tweak::kReportThreeTwo, false) || Tweak(device, tweak::kReportTwoTwo, false);
  if (frame.blt.frc.frame == 0 && !detectsCadence) return FrcMode::None;

  if (Tweak(device, "FrcVer2", HasMode(device, FrameRateConversion, mode::kFrcVer2))) return FrcMode::Ver2;
  const bool compensated = Tweak(device, "FrcMci", HasMode(device, FrameRateConversion, mode::kFrcMotionCompensated));
  return compensated ? FrcMode::MotionCompensated : FrcMode::None;
}

}  // namespace zyl
