/*
 * Reduces noise by blending a new picture with an already denoised one, giving the new picture
 * more weight where the two differ more. One Execute works on fields and rotates through three
 * histories; the other works on frames and keeps a single one. Each resets the other's history, so
 * a change between fields and frames starts with a copy instead of a blend. Both take their
 * strength from ReadSlider and go through Blend, which calls the virtual BlendPlane for luma and
 * chroma; a subclass can replace that step alone.
 */
#include "vp/filters/denoise/pelvar_denoise_filter.h"

#include <algorithm>
#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/performance.h"
#include "gpu/launch.h"
#include "vp/filters/base/draw_constants.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"

namespace zyl {
namespace {

constexpr float kKnee = 10;
constexpr float kSmallFieldKnee = 15;

// The motion-compensated filter, when it is on, replaces this one.
bool IsEnabled(const Device& device) {
  return Tweak(device, tweak::kDenoise, HasMode(device, Capability::Denoise)) &&
         !Tweak(device, tweak::kMotionCompDenoise,
                HasMode(device, Capability::Denoise, mode::kDenoiseMotionCompensated));
}

// Whether the pass, which covers whole planes, may write the output itself.
bool CoversOutput(const Surface& output, const Surface& src, const RectF& dstRect, const RectF& srcRect) {
  return output.GetFormat() == src.GetFormat() && output.GetSize() == src.GetSize() && dstRect == srcRect &&
         dstRect == output.GetRect();
}

}  // namespace

// Two straight lines meet at a slider of 0.64. With a knee of 10, a slider of 0.32 gives 0.5 * 8 +
// 2 = 6 and 0.82 gives 0.5 * 22 + 10 = 21. Sliders below 0 count as 0, so with a knee of at least
// 2 the result stays at 2 or more, which keeps the divisor in Blend positive.
float PelvarDenoiseFilter::ThresholdFor(float slider, float knee) {
  constexpr float kLowest = 2, kHighest = 32;
  constexpr float kBelowKnee = 0.64f, kAboveKnee = 0.36f;
  if (slider > kBelowKnee) return (slider - kBelowKnee) / kAboveKnee * (kHighest - knee) + knee;
  return std::max(0.0f, slider) / kBelowKnee * (knee - kLowest) + kLowest;
}

Status PelvarDenoiseFilter::Execute(Device& device, VpSharedServices& services, DeinterlaceSampleSet& samples) {
  FilterScope scope(device, FilterId::Denoise);
  m_frame.Reset();
  // Without a history to work on, the call answers how adapting the slider to the measured noise went.
  float slider = 0;
  const Status measured = ReadSlider(device, services, slider);

  // The field of the last call must be this call's previous one, or the histories belong to
  // another moment. The pointer is recorded on every call, and before the samples are replaced
  // below, so it names the caller's field and not a denoised one.
  const bool follows = std::exchange(m_pLastField, samples.current) == samples.previous;
  if (!samples.next || !IsNv12Format(samples.next->GetFormat()) || !follows || !IsEnabled(device)) {
    ResetFields();
    return measured;
  }

  Sample& field = *samples.next;
  const Size size = {field.GetWidth(), field.GetHeight()};
  const bool isProtected = field.GetSurface().Traits().isProtected;
  for (PictureHistory& history : m_fields) {
    if (const Status status = history.Ensure(device, size, SurfaceFormatId::Nv12, isProtected); status != Status::Ok) {
      ResetFields();
      return status;
    }
  }
  // A first field, or one after a reset, has nothing to blend with: it is copied into all three
  // histories and the samples stay as they came.
  if (!std::ranges::all_of(m_fields, &PictureHistory::IsPrimed)) return PrimeFields(device, field);

  // The next field has the parity of the previous one.
  ZYL_TRY(Blend(device, {.output = FieldAt(1).GetFrame(),
                         .input = field,
                         .history = FieldAt(-1).GetFrame(),
                         .updateHistory = false,
                         .threshold = ThresholdFor(slider, IsHighDefinition(size) ? kKnee : kSmallFieldKnee)}));

  // Primed copies do not count as denoised. After priming, the first two blends leave the samples
  // alone, and the third, which fills the last of the three slots, is the first to replace them.
  m_denoisedFields = std::min(m_denoisedFields + 1, kFields);
  if (m_denoisedFields == kFields) {
    // The samples now point into m_fields. The next call writes over the slot handed out here as
    // the previous field, so the pointers hold only until then.
    samples.previous = &FieldAt(-1).GetFrame();
    samples.current = &FieldAt(0).GetFrame();
    samples.next = &FieldAt(1).GetFrame();
  }
  // The slots rotate: with slot 0 current, the blend reads slot 2 and writes slot 1; with slot 1
  // current, it reads slot 0 and writes slot 2. Each field thus meets the one from two calls
  // before.
  m_currentField = (m_currentField + 1) % kFields;
  return Status::Ok;
}

Status PelvarDenoiseFilter::Execute(Device& device, VpSharedServices& services, Surface*& output, Surface& src,
                                    const RectF& dstRect, const RectF& srcRect, bool toDestination) {
  FilterScope scope(device, FilterId::Denoise);
  ResetFields();

  // The measured noise follows the video, and the caller reports it, whether or not this frame can be denoised.
  float slider = 0;
  ZYL_TRY(ReadSlider(device, services, slider));
  if (!src.IsNv12Format() || !IsEnabled(device)) {
    m_frame.Reset();
    return Status::Fail;
  }
  if (!ZYL_CHECK(output && src.GetSample())) return Status::Fail;

  ZYL_TRY(m_frame.Ensure(device, src.GetSize(), SurfaceFormatId::Nv12, src.Traits().isProtected));
  BltSrv& blitter = device.GetBltSrv();
  if (!m_frame.IsPrimed()) {
    // The first frame only fills the history. Fail tells the caller that the output was not
    // written, even when the copy went well.
    static_cast<void>(m_frame.NotePrimed(blitter.Copy(device, m_frame.GetSurface(), src)));
    return Status::Fail;
  }

  // A direct pass writes the destination and the history together. Otherwise the history frame is
  // itself the target, and it is then blitted to the destination or handed out as the output.
  const bool direct = toDestination && CoversOutput(*output, src, dstRect, srcRect);
  ZYL_TRY(Blend(device, {.output = direct ? *output->GetSample() : m_frame.GetFrame(),
                         .input = *src.GetSample(),
                         .history = m_frame.GetFrame(),
                         .updateHistory = direct,
                         .threshold = ThresholdFor(slider, kKnee)}));
  if (!toDestination) output = &m_frame.GetSurface();
  return toDestination && !direct ? blitter.Blt(device, *output, m_frame.GetSurface(), dstRect, srcRect) : Status::Ok;
}

void PelvarDenoiseFilter::ReleaseResources(Device& device) {
  for (PictureHistory& history : m_fields) history.ReleaseResources(device);
  m_frame.ReleaseResources(device);
  m_denoisedFields = 0;
}

Status PelvarDenoiseFilter::Blend(Device& device, const Pass& pass) {
  // The new picture's weight rises in a line from the least, at a quiet difference, to 1 at the threshold.
  constexpr float kLeastWeight = 0.1f, kWeightRange = 0.9f, kQuietDifference = 1.5f;
  // For a threshold of 10 the slope is 0.9 / 8.5, about 0.106 for each level, and the offset about
  // -0.059: a difference of 1.5 levels gives 0.1 and one of 10 gives 1. The factor 255 is there
  // because the shader sees samples scaled to the range 0 to 1.
  const float slope = kWeightRange / (pass.threshold - kQuietDifference);
  const Ramp ramp = {255 * slope, kLeastWeight - kQuietDifference * slope, kLeastWeight};

  for (uint32_t index : {0, 1}) {  // a tiled frame may have a third plane, which repeats the chroma
    ZYL_TRY(BlendPlane(device, {*pass.output.GetPlane(index), *pass.input.GetPlane(index),
                                *pass.history.GetPlane(index), pass.updateHistory, ramp}));
  }
  return Status::Ok;
}

Status PelvarDenoiseFilter::BlendPlane(Device& device, const PlanePass& pass) {
  const float line = 1 / static_cast<float>(pass.input.GetHeight());
  const RectF rect = RectF::Of({pass.input.GetWidthInFormat(kFourSamples), pass.input.GetHeight()});

  DrawCall call{
      .textures = {Nearest(pass.input, kFourSamples), Nearest(pass.history, kFourSamples)},
      .targets = {{pass.output, kFourSamples}},
      .source = rect,
      .dest = rect,
      .constants = {Uniform(0, pass.ramp.slope), Uniform(1, pass.ramp.offset), Uniform(2, pass.ramp.least)},
      .vertexConstants = {ExtraRow(-2 * line, 2 * line, -line, line)},
      .jobTags = {job_tag::kDenoise},
  };
  // The shader chosen below has to match the number of targets.
  if (pass.updateHistory) call.targets.push_back({pass.history, kFourSamples});
  return Draw(device, pass.updateHistory ? ShaderId::DenoiseWithHistory : ShaderId::Denoise, call);
}

// The slider is valid whatever the status, which is that of adapting it to the measured noise.
Status PelvarDenoiseFilter::ReadSlider(Device& device, VpSharedServices& services, float& slider) {
  Status status = Status::Ok;
  slider = device.GetPavoManager().GetDenoise();
  if (NoiseEstimationFilter* estimator = services.GetNoiseEstimationFilter(device)) {
    m_noiseLevel = estimator->GetLastSmoothedNoiseLevel();
    status = estimator->GetSmoothedNoiseLevel(device, slider);
  }
  // The tweak comes last, so it overrides both the panel's setting and the adapted value.
  slider = Tweak(device, tweak::kDenoiseStrength, slider);
  return status;
}

Status PelvarDenoiseFilter::PrimeFields(Device& device, Sample& field) {
  ResetFields();
  for (PictureHistory& history : m_fields) {
    // If a copy fails, the histories after it stay unprimed, and the next call that gets this far
    // primes all of them again.
    ZYL_TRY(history.NotePrimed(device.GetBltSrv().CopySample(device, history.GetFrame(), field)));
  }
  return Status::Ok;
}

void PelvarDenoiseFilter::ResetFields() {
  for (PictureHistory& history : m_fields) history.Reset();
  m_denoisedFields = 0;
}

}  // namespace zyl
