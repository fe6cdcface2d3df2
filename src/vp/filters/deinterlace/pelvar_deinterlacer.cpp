/*
 * Carries one blit from its input to the output, along one of two paths. If the chosen mode has a
 * filter, the field path picks the surfaces, measures the cadence, denoises, builds the frame and
 * delivers it. Otherwise the frame path unstacks the fields if need be, looks for film, denoises
 * and copies. Both paths share the cadence filter, the motion estimation and the consolidated
 * pass, and hand a record of the blit from step to step. Cadence detection has to come before the
 * frame is built, because the weave decision is read there.
 */
#include "vp/filters/deinterlace/pelvar_deinterlacer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/blt/blt_srv.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/tuning.h"
#include "vp/qad_visualizer.h"

namespace zyl {
namespace {

using enum SurfaceFormatId;
using Stages = DynamicContrastGainFilter;

// The filters work on elements of four samples, and on both fields of subsampled chroma: their grid, in frame pixels.
constexpr PointF kGrid = {8, 4};

DeinterlaceMode ChooseMode(const Device& device, const VideoProcessParamsBlt& blt) {
  // The directional filter writes the rows of a linear frame, which the decode engine's layouts do not have.
  const bool isLinear = !IsAnyOf(blt.GetMainSample()->surface->GetFormat(), Nv12Stacked, Nv12Tiled);
  // This is an upper limit for the std::min below, which relies on the order of the enumerators,
  // as ChooseRoute does.
  const DeinterlaceMode best = isLinear ? DeinterlaceMode::EnhancedVectorAdaptive : DeinterlaceMode::VectorAdaptive;

  const DeinterlaceMode requested = DeinterlaceModeOf(CurrentMode(device, Capability::Deinterlace));
  const DeinterlaceMode mode = Deinterlacer::SelectMode(blt, std::min(requested, best));
  if (mode != DeinterlaceMode::VectorAdaptive) return mode;
  // Both switches matter only once VectorAdaptive is chosen, and this one goes first. For a
  // stacked or tiled input it changes nothing, since the best mode is then VectorAdaptive too.
  if (Tweak(device, tweak::kPreferDirectional, 0)) return best;
  return Tweak(device, tweak::kPreferBob, 0) ? DeinterlaceMode::Bob : mode;
}

bool IsNoiseAdaptive(const Device& device) {
  constexpr uint32_t kAdaptDenoiseOption = 0x2;
  return Tweak(device, tweak::kNoiseAdaptive,
               HasMode(device, Capability::Denoise, mode::kOn | mode::kDenoiseMotionCompensated) &&
                   HasMode(device, Capability::HolisticAdapt) &&
                   (device.GetCapManager().GetOptionWord() & kAdaptDenoiseOption));
}

// The stages left for the pass on the field path. An empty mask makes ProcessField drop the pass.
uint32_t ConsolidatedFieldStages(const Device& device) {
  const bool detail = HasMode(device, Capability::DetailEnhance, mode::kDetailConsolidated);
  const bool contrast = HasMode(device, Capability::DynamicContrast, mode::kDynamicContrastConsolidated);
  return Tweak(device, tweak::kConsolidatedStages, (detail ? Stages::kDetail : 0) | (contrast ? Stages::kContrast : 0));
}

// Whether a later stage wants the motion of deinterlaced frames.
bool NeedsFieldMotion(const Device& device, bool consolidated) {
  const bool stabilizes = HasMode(device, Capability::CameraShake, mode::kCameraShakeVer2);
  const bool denoises = HasMode(device, Capability::Denoise, mode::kDenoiseMotionCompensated);
  return Tweak(device, tweak::kStabilizationMotion, stabilizes) || Tweak(device, tweak::kAlwaysEstimateMotion, false) ||
         (!consolidated && Tweak(device, tweak::kMotionCompDenoise, denoises));
}

// The smallest rectangle on the filters' grid that holds `rect`, within the surface.
RectF OnGrid(const RectF& rect, const Surface& surface) {
  // A rectangle from (10, 6) to (100, 50) becomes 1.25, 1.5, 12.5 and 12.5 in cells, is rounded
  // outwards to 1, 1, 13 and 13, and ends as (8, 4) to (104, 52).
  const RectF cells = rect.Scaled(1 / kGrid.x, 1 / kGrid.y);
  const RectF whole = {std::floor(cells.left), std::floor(cells.top), std::ceil(cells.right), std::ceil(cells.bottom)};
  // The clipping lets a rectangle that ends at the surface's edge pass as aligned even if that
  // edge is off the grid: on a surface 100 wide, a right edge of 100 grows to 104 and comes back
  // to 100.
  return whole.Scaled(kGrid.x, kGrid.y).Intersection(surface.GetRect());
}

constexpr RectF InFieldLines(const RectF& rect) { return rect.Scaled(1, 0.5f); }

// From the corner of the surface, with whole lines of chroma.
RectF WholeFieldOf(const VideoSample& sample) {
  float bottom = InFieldLines(sample.srcRect).bottom;
  // Two lines of luma share one line of chroma, so an odd count is rounded up: a bottom of 486
  // gives 243 field lines, then 122 chroma lines, and so 244.
  if (IsAnyOf(sample.surface->GetFormat(), Nv12, Yv12)) bottom = 2 * std::ceil(std::trunc(bottom) / 2);
  return {0, 0, static_cast<float>(sample.surface->GetWidth()), bottom};
}

// A surface without a plane is skipped and a failed print is ignored, so the text cannot fail the
// blit. A level of 0.256 is shown as 25.
void PrintNoiseLevel(Device& device, const Surface& surface, float level) {
  constexpr int32_t kLeft = 6, kTop = 20;
  constexpr uint8_t kWhite = 255, kBlack = 0;
  Plane* luma = surface.GetPlane();
  if (!luma) return;
  const std::string text = "HA noise = " + std::to_string(Truncate(level * 100));
  static_cast<void>(QADVisualizer::PrintOnPlane(device, *luma, text, kLeft, kTop, kWhite, kBlack));
}

}  // namespace

// One blit's arguments and switches.
struct PelvarDeinterlacer::Call {
  Surface& Input() const { return *sample.surface; }

  // Hands the first plane to the estimator. A missing picture or estimator just means no
  // measurement, so callers may pass samples that can be null.
  void EstimateNoise(const Sample* picture) const {
    if (!noiseAdaptive || !picture) return;
    if (auto* estimator = context.services.GetNoiseEstimationFilter(device)) {
      static_cast<void>(estimator->PreservePlane(device, *picture->GetPlane(0)));
    }
  }

  // Frame-rate conversion hears of a cadence through the blit, once.
  bool Reports(Cadence cadence) const {
    // Report sets this state, so a second detection in the same blit cannot overwrite the phase.
    if (blt.cadenceState != CadenceState::None) return false;
    return (cadence == Cadence::ThreeTwo && reportsThreeTwo) || (cadence == Cadence::TwoTwo && reportsTwoTwo);
  }

  // Ask Reports first: a cadence other than 3:2 would be noted as 2:2 here.
  void Report(const CadencePattern& pattern, int32_t phaseShift) const {
    blt.cadencePhase = WrapCadencePhase(pattern.cadence, static_cast<int32_t>(pattern.phase) + phaseShift);
    blt.cadenceState = pattern.cadence == Cadence::ThreeTwo ? CadenceState::ThreeTwo : CadenceState::TwoTwo;
  }

  bool DetectsPulldown() const { return reportsThreeTwo || reportsTwoTwo || HasMode(device, Capability::Pulldown); }

  Device& device;
  const Context& context;
  VideoProcessParamsBlt& blt;
  const VideoSample& sample;
  // Refers to the caller's pointer, which ProcessFrame may set to another surface instead of
  // copying the picture.
  Surface*& output;
  bool toDestination;
  DeinterlaceMode mode;
  bool noiseAdaptive;
  bool reportsThreeTwo;
  bool reportsTwoTwo;
  bool consolidated;
  float noiseLevel = 0;
};

// The surfaces that a field passes through on its way to the output.
struct PelvarDeinterlacer::FieldRoute {
  // With a tiled surface, this holds the picture only after Deliver has filled it from the work
  // surface.
  Surface& Frame() const { return tiled ? *tiled : *work; }

  Surface* work = nullptr;   // what the filter writes
  Surface* tiled = nullptr;  // takes the woven frame, where the filter can only write fields
  bool copyToOutput = false;
  RectF rect;
  // Counted in field lines like the rectangle. When unset, the picture stays at its source
  // position.
  std::optional<PointF> dstOrigin;
};

Status PelvarDeinterlacer::Initialize(Device& device) {
  using enum DeinterlaceMode;
  const Factory& factory = device.GetFactory();

  // Stops at the first filter that cannot be created, as the deinterlacer does not start without
  // the full set.
  const bool complete =
      FilterOf(Adaptive).GetOrCreate([&] { return factory.CreateAdaptiveDeinterlacingFilter(device); }) &&
      FilterOf(MotionAdaptive).GetOrCreate([&] { return factory.CreateMotionAdaptiveDeinterlacingFilter(device); }) &&
      FilterOf(VectorAdaptive).GetOrCreate([&] {
        return factory.CreateDirMotionAdaptiveDeinterlacingFilter(device);
      }) &&
      FilterOf(EnhancedVectorAdaptive).GetOrCreate([&] { return factory.CreateDirectionalDeinterlacingFilter(); }) &&
      m_cadenceFilter.GetOrCreate([&] { return factory.CreateCadenceDetectionFilter(); }) &&
      FilterOf(Bob).GetOrCreate([&] { return factory.CreateBobDeinterlacingFilter(device); });
  if (!complete) return Status::Fail;

  // The result is not checked: motion estimation is optional, so callers test the member before
  // they call EstimateMotion.
  m_motionEstimation.GetOrCreate([&] { return factory.CreateMotionEstimationFilterVer2(); });
  return Status::Ok;
}

void PelvarDeinterlacer::ReleaseResources(Device& device) {
  Deinterlacer::ReleaseResources(device);
  ReleaseAll(device, m_frames, m_copyFilter, m_consolidatedPass);
}

Status PelvarDeinterlacer::Deinterlace(Device& device, const Context& context, Surface*& output, bool toDestination,
                                       VideoProcessParamsBlt& blt) {
  const VideoSample* sample = blt.GetMainSample();
  if (!sample || !ZYL_CHECK(output)) return Status::Fail;
  const Surface& input = *sample->surface;
  // The one change of format let through is from a two-plane input to an NV12 output; otherwise
  // both formats must match.
  const bool toNv12 = output->IsNv12Format() && input.IsTwoPlaneFormat();
  if (!toNv12 && output->GetFormat() != input.GetFormat()) return Status::Fail;

  Call call{.device = device,
            .context = context,
            .blt = blt,
            .sample = *sample,
            .output = output,
            .toDestination = toDestination,
            .mode = ChooseMode(device, blt),
            .noiseAdaptive = IsNoiseAdaptive(device),
            .reportsThreeTwo = Tweak(device, tweak::kReportThreeTwo, false),
            .reportsTwoTwo = Tweak(device, tweak::kReportTwoTwo, false),
            .consolidated = PrepareConsolidatedPass(device, input)};

  DeinterlacingFilter* filter = FilterOf(call.mode).Get();
  // A mode that has no filter sends the picture down the path for whole frames.
  const Status status = filter ? ProcessField(call, *filter) : ProcessFrame(call);
  // Comes last, so that the text lands on the finished picture, on whichever surface the output
  // pointer names by now.
  if (call.noiseAdaptive) PrintNoiseLevel(device, *output, call.noiseLevel);
  return status;
}

uint32_t PelvarDeinterlacer::WrapCadencePhase(Cadence cadence, int32_t phase) {
  if (!IsAnyOf(cadence, Cadence::ThreeTwo, Cadence::TwoTwo)) return 0;
  const int32_t period = cadence == Cadence::ThreeTwo ? 5 : 2;
  // The remainder of a negative number is negative in C++, so period - 1 is added before the
  // second one. For 3:2, phase 6 wraps to 1, 0 to 5 and -1 to 4.
  return static_cast<uint32_t>((phase % period + period - 1) % period + 1);
}

// Whether the pass is wanted, and the chip has it.
bool PelvarDeinterlacer::PrepareConsolidatedPass(Device& device, const Surface& input) {
  const CapManager& caps = device.GetCapManager();
  const bool wanted =
      Tweak(device, tweak::kConsolidatedPass, caps.IsAnyEnhancementActive() && input.IsTwoPlaneFormat()) &&
      !caps.IsTestContextActive();
  // The flag still holds the previous blit's answer here, so the pass is let go when it stops
  // being wanted.
  if (m_consolidatedActive && !wanted) m_consolidatedPass->Reset();
  // If the pass cannot be created this is false, and the blit takes the separate stages instead.
  m_consolidatedActive =
      wanted && m_consolidatedPass.GetOrCreate([&] { return device.GetFactory().CreateDynamicContrastGainFilter(); });
  return m_consolidatedActive;
}

Status PelvarDeinterlacer::EstimateMotion(Call& call, Surface& picture) {
  const Status status = m_motionEstimation->Execute(call.device, picture, call.context.motion, call.blt.historyReset);
  // Set after success and failure alike, so that a failed estimate does not leave older motion
  // marked as valid.
  call.context.motion.valid = status == Status::Ok;
  return status;
}

Status PelvarDeinterlacer::ProcessFrame(Call& call) {
  Device& device = call.device;
  const VideoSample& sample = call.sample;
  // The steps below need whole lines in order, so stacked fields are woven first. Other layouts
  // are used as they are.
  Surface* frame = call.Input().GetFormat() == Nv12Stacked ? UnstackFields(call) : &call.Input();
  if (!frame) return Status::Fail;

  if (call.Reports(Cadence::ThreeTwo) || call.Reports(Cadence::TwoTwo)) {
    static_cast<void>(DetectFrameCadence(call, *frame));
  }

  // These failures are answered, but the picture is still delivered.
  Status status = Status::Ok;
  const bool progressive = call.blt.requestedMode == DeinterlaceMode::Weave;
  // Runs before the enhancement and denoising below, on the picture as it came in.
  if (m_motionEstimation && progressive && !IsProcessed(call.Input())) status = EstimateMotion(call, *frame);
  if (call.consolidated) {
    status = m_consolidatedPass->Execute(device, *call.output, *frame, sample.dstRect, sample.srcRect,
                                         Stages::kDenoise | Stages::kDetail | Stages::kContrast);
    // The pass has written the output itself, so nothing is left to do. After a failure the plain
    // path still fills the output, and the failure is what the caller gets.
    if (status == Status::Ok) return status;
  }

  // The filter has already written the output, and a copy of the frame would overwrite its work.
  if (DenoiseFrame(call, *frame)) return status;
  if (call.toDestination) {
    ZYL_TRY(device.GetBltSrv().Blt(device, *call.output, *frame, sample.dstRect, sample.srcRect, {}, call.blt.flip));
  } else {
    // Nothing is copied: the caller's pointer now names the input or the unstacked frame.
    call.output = frame;
  }
  return status;
}

// Weaves an input of stacked fields into a tiled frame.
Surface* PelvarDeinterlacer::UnstackFields(Call& call) {
  Device& device = call.device;
  // With a destination the frame is only an intermediate, since ProcessFrame still has to place
  // it. Without one it is the output itself.
  Surface* frame = call.toDestination ? GetTempSurface(device, call.blt) : call.output;
  if (!ZYL_CHECK(frame) || ChangeNv12Layout(device, *frame, Nv12Tiled) != Status::Ok) return nullptr;

  const RectF& rect = call.sample.srcRect;
  // The same rectangle on both sides keeps the size, and leaves scaling to the later blit.
  return device.GetBltSrv().Blt(device, *frame, call.Input(), rect, rect) == Status::Ok ? frame : nullptr;
}

// True when the filter has produced the output.
bool PelvarDeinterlacer::DenoiseFrame(Call& call, Surface& frame) {
  DenoiseFilter* denoise = call.context.filters.GetDenoiseFilter(call.device);
  if (!denoise || IsProcessed(call.Input())) return false;

  // Blits marked as a bottom field add no measurement of their own.
  if (!call.blt.bottomField) call.EstimateNoise(frame.GetSample());
  const Status status = denoise->Execute(call.device, call.context.services, call.output, frame, call.sample.dstRect,
                                         call.sample.srcRect, call.toDestination);
  call.noiseLevel = denoise->GetNoiseLevel();
  return status == Status::Ok;
}

// Film shown as 60 Hz frames repeats them in the rhythm of a pull-down, so one field of each frame stands for it.
Status PelvarDeinterlacer::DetectFrameCadence(Call& call, Surface& frame) {
  constexpr uint64_t kShortest60HzFrame = 166001, kLongest60HzFrame = 166999;
  constexpr uint32_t kRunToConfirm = 100;

  // If the end lies before the start, the unsigned difference wraps to a huge value, which is out
  // of range and resets the run.
  const uint64_t duration = static_cast<uint64_t>(call.sample.end) - static_cast<uint64_t>(call.sample.start);
  // In units of 100 ns a frame lasts 166667 at 60 Hz and 166833 at 59.94 Hz, both within the
  // bounds. A single frame outside them starts the count again.
  m_runAt60Hz = duration >= kShortest60HzFrame && duration <= kLongest60HzFrame ? m_runAt60Hz + 1 : 0;
  // Detection needs five frames in the ring. Once a cadence is confirmed, a break in the run no
  // longer stops it.
  if (m_runAt60Hz < kCadenceFrames && !m_cadenceConfirmed) return Status::Ok;

  ZYL_TRY(m_frames.AddSurface(call.device, frame));
  // The detection looks back over five frames, so each is kept as a copy that outlasts its blit.
  ZYL_TRY(VpCopySurface(call.device, frame, *m_frames.Get(), m_copyFilter));

  const auto field = [&](uint32_t age) -> Sample* {
    const Surface* surface = m_frames.Get(age);
    // Ages 4, 2 and 0 give top fields, 3 and 1 bottom fields, so the five frames read like five
    // fields of interlaced video. The current one, of age 2, is a top field, as the call below
    // says.
    return surface ? surface->GetSample(age % 2 ? SampleIndex::BottomField : SampleIndex::TopField) : nullptr;
  };
  const DeinterlaceSampleSet samples = {
      .beforePrevious = field(4), .previous = field(3), .current = field(2), .next = field(1), .afterNext = field(0)};
  ZYL_TRY(m_cadenceFilter->Detection(call.device, samples, /*bottomField=*/false));

  const CadencePattern& pattern = m_cadenceFilter->GetPattern();
  // The first report waits for a run of 100, so that a chance match in real 60 Hz video is not
  // taken for film. After that a shorter run is enough.
  if (call.Reports(pattern.cadence) && (pattern.runLength >= kRunToConfirm || m_cadenceConfirmed)) {
    m_cadenceConfirmed = true;
    call.Report(pattern, +1);
  }
  return Status::Ok;
}

Status PelvarDeinterlacer::ProcessField(Call& call, DeinterlacingFilter& filter) {
  Device& device = call.device;
  // Settled before the route is chosen, because a consolidated blit claims the second temporary
  // surface.
  if (call.consolidated && ConsolidatedFieldStages(device) == 0) {
    call.consolidated = false;
    m_consolidatedPass->Reset();
  }

  FieldRoute route;
  ZYL_TRY(ChooseRoute(call, filter, route));
  FieldJob job{.rect = route.rect, .dstOrigin = route.dstOrigin, .bottomField = call.blt.bottomField};
  // Has to follow ChooseRoute, which provides the work surface and may switch the filter to frame
  // output.
  filter.SelectSamples(job.samples, *route.work, call.blt);

  // A repeated frame brings no new field. Measuring it again would upset the cadence, so
  // BuildFrame goes by the decision that already stands.
  if (!call.blt.repeatFrame) {
    if (call.DetectsPulldown()) {
      // Measures the fields before the denoiser gets to change the samples. A failure is ignored
      // and the blit goes on.
      static_cast<void>(m_cadenceFilter->Detection(device, job.samples, job.bottomField));
    }
    DenoiseFields(call, job.samples);
  }
  ZYL_TRY(BuildFrame(call, filter, job));
  ZYL_TRY(Deliver(call, route));

  Status status = Status::Ok;
  // Waits for Deliver, because a tiled frame is empty until then.
  if (m_motionEstimation && NeedsFieldMotion(device, call.consolidated)) status = EstimateMotion(call, route.Frame());
  if (!call.consolidated) return status;
  // Reads the unscaled frame and brings it to the destination itself. The denoise stage is left
  // out, since the fields have already been offered to the denoiser.
  return m_consolidatedPass->Execute(device, *call.output, route.Frame(), call.sample.dstRect, call.sample.srcRect,
                                     Stages::kDetail | Stages::kContrast);
}

Status PelvarDeinterlacer::ChooseRoute(Call& call, DeinterlacingFilter& filter, FieldRoute& route) {
  const RectF& src = call.sample.srcRect;
  const RectF& dst = call.sample.dstRect;
  // A motion history is a target of the same draw, so it is written where the picture is, and read where its source is.
  const bool keepsHistory = call.mode >= DeinterlaceMode::MotionAdaptive;
  // The directional filter knows no rectangles.
  const bool overshoots = call.mode == DeinterlaceMode::EnhancedVectorAdaptive &&
                          (src != call.Input().GetRect() || dst != call.output->GetRect());
  // Says whether the filter may draw straight into the output. An unscaled picture that moves from
  // (0, 0) to (16, 8) qualifies in Adaptive mode, but not in MotionAdaptive, whose history would
  // be written away from where it is read.
  const bool direct = !call.consolidated && !overshoots && (keepsHistory ? src == dst : src.HasSizeOf(dst)) &&
                      OnGrid(src, call.Input()) == src && OnGrid(dst, *call.output) == dst;

  route.copyToOutput = call.toDestination && !direct && !call.consolidated;
  // A consolidated blit works in the second temporary and a copied one in the first; otherwise the
  // filter writes the output.
  route.work = call.consolidated    ? Get2ndTempSurface(call.device, call.blt)
               : route.copyToOutput ? GetTempSurface(call.device, call.blt)
                                    : call.output;
  if (!ZYL_CHECK(route.work)) return Status::Fail;

  if (call.toDestination) {
    // Widening to the grid may take in pixels outside the source. They do no harm in a temporary
    // surface, as the later copy uses the exact rectangles.
    route.rect = InFieldLines(OnGrid(src, call.Input()));
    const RectF place = direct ? InFieldLines(dst) : route.rect;
    route.dstOrigin = {place.left, place.top};
  } else {
    route.rect = WholeFieldOf(call.sample);
  }
  return IsAnyOf(route.work->GetFormat(), Nv12Stacked, Nv12Tiled) ? RouteAroundTiling(call, filter, route) : Status::Ok;
}

// Later stages need a frame, which a stacked surface has not. So it becomes a tiled one, which has no fields.
Status PelvarDeinterlacer::RouteAroundTiling(Call& call, DeinterlacingFilter& filter, FieldRoute& route) {
  const bool frameOutput = filter.IsFrameOutputMode(call.device);
  if (call.consolidated && !frameOutput) return Status::Ok;  // the second temporary is taken

  ZYL_TRY(ChangeNv12Layout(call.device, *route.work, Nv12Tiled));
  if (frameOutput) {
    // Both are told, because BuildFrame lets either of them make the frame. It must happen before
    // the samples are selected, which ProcessField does next.
    filter.SetFrameOutput();
    m_cadenceFilter->SetFrameOutput();
    return Status::Ok;
  }

  // The surface chosen so far becomes the tiled target, and the filter writes its fields to the
  // second temporary instead.
  route.tiled = std::exchange(route.work, Get2ndTempSurface(call.device, call.blt));
  // The fields now stay at their source position, because Deliver moves them when it weaves.
  if (route.dstOrigin) route.dstOrigin = {route.rect.left, route.rect.top};
  return ToStatus(ZYL_CHECK(route.work));
}

void PelvarDeinterlacer::DenoiseFields(Call& call, DeinterlaceSampleSet& samples) {
  DenoiseFilter* denoise = call.context.filters.GetDenoiseFilter(call.device);
  if (!denoise || IsProcessed(call.Input())) return;

  // These two fields have the same parity, so they show the same lines at two moments.
  call.EstimateNoise(samples.beforePrevious);
  call.EstimateNoise(samples.current);
  // On failure the samples stay as they came.
  static_cast<void>(denoise->Execute(call.device, call.context.services, samples));
  call.noiseLevel = denoise->GetNoiseLevel();
}

// Weaves the two fields of a film picture, and deinterlaces all else.
Status PelvarDeinterlacer::BuildFrame(Call& call, DeinterlacingFilter& filter, const FieldJob& job) {
  // Without the first test, a decision left from an earlier blit could still weave fields after
  // detection is turned off.
  const bool isFilm = call.DetectsPulldown() && m_cadenceFilter->GetDecision() != WeaveDecision::None;
  if (!isFilm) return filter.Execute(call.device, job);

  if (const CadencePattern& pattern = m_cadenceFilter->GetPattern(); call.Reports(pattern.cadence)) {
    call.Report(pattern, -1);
  }
  const Status status = m_cadenceFilter->Reconstruct(call.device, job);
  // The filter did not draw this picture, but its motion history has to keep up, or it would be
  // out of date when film gives way to video. A failure here does not spoil the woven picture.
  static_cast<void>(filter.UpdateHistory(call.device, job));
  return status;
}

Status PelvarDeinterlacer::Deliver(Call& call, const FieldRoute& route) {
  Device& device = call.device;
  BltSrv& blitter = device.GetBltSrv();
  const RectF& src = call.sample.srcRect;
  const RectF& dst = call.sample.dstRect;

  if (route.tiled) {
    // If the tiled surface is the output, the weave also places the picture. If a copy follows,
    // the picture stays at its source position, where that copy reads it.
    const bool isDestination = call.toDestination && !route.copyToOutput;
    ZYL_TRY(blitter.Blt(device, *route.tiled, *route.work, isDestination ? dst : src, src));
  }
  // Direct and consolidated routes end here: the first has its picture in place, and the second is
  // finished by the pass in ProcessField.
  if (!route.copyToOutput) return Status::Ok;

  if (route.Frame().GetFormat() == Nv12Tiled && call.output->GetFormat() == Nv12Stacked) {
    // The layout has to change before the blit, so that the output can take a woven frame.
    ZYL_TRY(ChangeNv12Layout(device, *call.output, Nv12Tiled));
  }
  return blitter.Blt(device, *call.output, route.Frame(), dst, src);
}

}  // namespace zyl
