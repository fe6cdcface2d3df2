/*
 * Carries out one blit: it checks the surfaces, prepares the video samples, runs the enhancement
 * decision and the processing path, and records on the destination what was done to it. Tiled or
 * YUY2 inputs are first swapped for converted copies through a SampleSubstitution, so the later
 * steps read the converted picture through the same frame. Conversion must precede BeginFrame,
 * because only NV12 input is enhanced. Failed conversions are tolerated, while a missing main or
 * substream surface fails the blit.
 */
#include "vp/pipeline/pelvar_video_process.h"

#include <utility>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/performance.h"
#include "core/resource_collector.h"
#include "runtime/log/log_levels.h"
#include "vp/filters/base/tuning.h"
#include "vp/pipeline/debug_text.h"
#include "vp/qad_visualizer.h"

namespace zyl {

Status PelvarVideoProcess::Blt(Device& device, VideoProcessParamsBlt& blt) {
  // Tossing a blit reports success with the destination untouched, and comes before the checks, so
  // it works even when the processor is not fully set up.
  if (device.GetBltProfilingSettings().tossPoints & BltProfilingSettings::kTossBlt) return Status::Ok;
  if (!ZYL_CHECK(GetDestination() && m_deinterlacer && m_substreamBlend)) return Status::Fail;

  const PerfTraceScope trace(device);
  // Cleared for each blit so that a matrix from the previous one cannot carry over.
  m_blitMatrix.reset();
  const BltFrame frame{device, blt, *GetDestination()};
  if (!ZYL_CHECK(ResolveSurfaces(frame) == Status::Ok)) return Status::Fail;

  Status status = frame.HasVideo() ? BltVideo(frame) : BltWithoutVideo(frame);
  // Only a successful video blit marks the destination, and a failure to write the marks becomes
  // the result of the whole blit.
  if (status == Status::Ok && frame.HasVideo()) status = MarkDestination(frame);

  PrintFrameRate(frame);
  ZYL_CHECK(status == Status::Ok);
  PrintBltDescription(frame);
  // Frames are counted only while one of the two log levels is on, so the number is not a total of
  // all blits.
  if (LogLevelTable::IsVpLevelEnabled(1, kAssertionLevel) || LogLevelTable::IsVpLevelEnabled(0, kAssertionLevel))
    ++m_loggedFrames;
  return status;
}

// A blit can do without a reference picture, but not without a picture that it must show.
Status PelvarVideoProcess::ResolveSurfaces(const BltFrame& frame) {
  frame.destination.InvalidateShadowOnWrite(frame.device, gpu_access::kRead | gpu_access::kWrite);

  // The loop below skips samples without a surface. Completeness is tracked apart from it, so a
  // missing reference is merely reported, whereas a missing main or substream surface makes the
  // result a failure.
  bool complete = !frame.HasVideo() || (frame.blt.GetMainSample() && frame.Main().surface);
  for (const VideoSample& sample : frame.blt.AllSamples()) {
    if (ZYL_CHECK(sample.surface)) sample.surface->InvalidateShadowOnWrite(frame.device, gpu_access::kRead);
  }
  for (const VideoSample& sample : frame.blt.SubSamples()) complete &= sample.surface != nullptr;
  return ToStatus(complete);
}

// An input that cannot be converted goes on as it is.
Status PelvarVideoProcess::BltVideo(const BltFrame& frame) {
  // Declared at function scope so that the substitutions stay in place until RunPath has returned.
  SampleSubstitution samples(frame.blt);
  Detile(frame, samples);
  // A YUY2 destination keeps its YUY2 input, which then goes through without enhancement. The
  // conversion result is dropped on purpose, since the original can still be processed.
  if (m_yuy2ToNv12 && frame.Input().GetFormat() == SurfaceFormatId::Yuy2 &&
      frame.destination.GetFormat() != SurfaceFormatId::Yuy2) {
    static_cast<void>(m_yuy2ToNv12->Execute(frame.device, samples));
  }

  m_enhancements.BeginFrame(frame, IsDemoBaseline());
  return RunPath(frame);
}

void PelvarVideoProcess::Detile(const BltFrame& frame, SampleSubstitution& samples) {
  constexpr int32_t kForceP010 = 2;
  Device& device = frame.device;

  // A tiled surface has no fields.
  const bool needed =
      frame.Input().GetFormat() == SurfaceFormatId::Nv12Tiled &&
      (device.GetCapManager().GetDetileRequest() != 0 || frame.Main().format.kind != SampleKind::Progressive);
  // Any nonzero value forces detiling, even with "Detile" switched off: 2 selects P010, and every
  // other value gives NV12.
  const int32_t forced = Tweak(device, "DetileFormat", int32_t{0});
  if (!Tweak(device, "Detile", needed) && forced == 0) return;
  const SurfaceFormatId format = forced == kForceP010 ? SurfaceFormatId::P010 : SurfaceFormatId::Nv12;

  if (device.GetResourceCollector().GetFamilyId() >= family::kLussen) {
    for (uint32_t i = 0; i < frame.blt.GetVideoCount(); ++i) {
      // Stopping at the first failure keeps the copies already made. If sample 1 fails, sample 0
      // stays replaced, and sample 1 and those after it keep their original surfaces.
      if (NeedsConvertedCopy(frame.blt, i) && DetileByPlaneCopy(device, samples, i, format) != Status::Ok) return;
    }
  } else if (m_detiler.GetOrCreate([&] { return device.GetFactory().CreateVideoSampleConverter(); })) {
    // The converter's status is ignored; whether the input now names another surface shows if it
    // was replaced, and the label is printed only then.
    const Surface* original = &frame.Input();
    static_cast<void>(m_detiler->ConvertSamples(device, samples, format));
    if (&frame.Input() == original) return;
    static_cast<void>(QADVisualizer::PrintText(device, frame.Input(), "DeTiling", 10, 30, kDebugTextColor, 0));
  }
}

// Each sample index has its own work surface, so the copies of the current picture and its
// references can exist side by side during one blit.
Status PelvarVideoProcess::DetileByPlaneCopy(Device& device, SampleSubstitution& samples, uint32_t index,
                                             SurfaceFormatId format) {
  const Surface& input = *samples.GetBlt().VideoSamples()[index].surface;
  BltFilter* filter = m_filterManager.GetBltFilter(device);
  Surface* copy = filter ? m_detiled[index].Ensure(device, input.GetSize(), format) : nullptr;
  if (!copy) return Status::Fail;

  // The copy has the input's size, so one rectangle serves both sides and nothing is scaled. Any
  // failure returns before Replace, leaving the sample on its original surface.
  for (uint32_t i = 0; Plane* to = copy->GetPlane(i); ++i) {
    Plane* from = input.GetPlane(i);
    if (!from) return Status::Fail;
    ZYL_TRY(filter->BltPlane(device, *to, *from, to->GetRect(), to->GetRect(), {}));
  }
  samples.Replace(index, *copy);
  return Status::Ok;
}

Status PelvarVideoProcess::MarkDestination(const BltFrame& frame) {
  constexpr uint32_t kMaxPassCount = 10;
  Surface& destination = frame.destination;
  // The count builds on what the destination already carries and stops at ten: 9 becomes 10, and
  // 10 stays 10.
  const uint32_t passes = destination.Records().Get<VpOutputRecord>().passCount;
  ZYL_TRY(destination.Records().SetRecord(VpOutputRecord{.processed = true,
                                                         .passCount = std::min(passes + 1, kMaxPassCount),
                                                         .colorSpace = static_cast<uint32_t>(frame.blt.format.range),
                                                         .multiSample = frame.blt.futureFromLast,
                                                         .engineId = GetIdentityToken()}));

  // What is made from a decoded picture is read back the same fast way.
  if (destination.IsShadowKeptFormat() && frame.Input().Records().Get<UsageRecord>().decoded) {
    destination.SetLocalLayoutBuilt(true);
    destination.NotifyHost(frame.device);
    ZYL_TRY(destination.Records().SetRecord(UsageRecord{.decoded = true}));
  }

  // The exchange returns the old value, so the notification goes out once per processor. An
  // earlier failure in this method returns first and leaves it for a later blit.
  if (!std::exchange(m_firstBltNotified, true)) frame.device.GetPavoManager().OnFirstVideoBlt(frame.device);
  return Status::Ok;
}

void PelvarVideoProcess::ReleaseResources(Device& device) {
  ReleaseAll(device, m_blendSurface, m_reducedBlendSurface, m_superResolved, m_enhancements, m_procAmpFilter, m_scaler,
             m_blendAndCscFilter, m_superResolutionFilter, m_detiler);
  // The detiled copies form an array with one slot per sample, so they are released one by one,
  // before the base class releases its own resources.
  for (WorkSurface& surface : m_detiled) surface.ReleaseResources(device);
  VideoProcess::ReleaseResources(device);
}

}  // namespace zyl
