/*
 * Turns each input frame into a progressive picture, feeding the pipeline with copies of earlier
 * frames when deinterlacing can use them. Process prepares the output, UpdateHistory decides
 * whether the sequence continues, and the blit then reads the newest valid copies. The samples
 * point into the history, so it must not change between collecting them and the blit.
 */
#include "vp/compositor/video_processor.h"

#include <algorithm>
#include <utility>

#include "core/blt/blt_srv.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"

namespace zyl {
namespace {

VideoSample SampleOf(const PCOMVideoProcessor::Input& input, Surface& surface, PresentationTimes times) {
  VideoSample sample;
  sample.start = times.start;
  sample.end = times.end;
  sample.surface = &surface;
  sample.srcRect = sample.dstRect = surface.GetRect();
  if (input.isLaced) sample.format.kind = input.isOddField ? SampleKind::BottomFieldFirst : SampleKind::TopFieldFirst;
  return sample;
}

}  // namespace

PcomResult PCOMVideoProcessor::Process(Device& device, const Input& input, Surface*& processed) {
  processed = m_output.EnsureLike(device, input.surface);
  if (!processed) return PcomResult::OutOfMemory;
  MarkForComposition(*processed);
  return VideoProcessInternal(device, input, *processed) == Status::Ok ? PcomResult::Ok : PcomResult::Fail;
}

void PCOMVideoProcessor::ReleaseResources(Device& device) {
  DropHistory(device);
  m_output.ReleaseResources(device);
}

Status PCOMVideoProcessor::VideoProcessInternal(Device& device, const Input& input, Surface& destination) {
  ZYL_TRY(UpdateHistory(device, input));
  FixedList<VideoSample, 3> samples;
  // Starts at the oldest frame that is still valid: with 3 frames held and 2 valid, it takes
  // indices 1 and 2. With none valid, the input itself is the only sample.
  for (size_t i = m_history.size() - m_historyValid; i < m_history.size(); ++i) samples.push_back(m_history[i].sample);
  if (samples.empty()) samples.push_back(SampleOf(input, input.surface, {}));

  VideoProcessParamsBlt params;
  params.requestedMode = input.isLaced ? m_level : DeinterlaceMode::Weave;
  params.frc.strength = input.frcStrength;
  params.cadencePhase = input.cadence;
  params.cadenceState = CadenceStateOf(input.cadence);
  ZYL_TRY(params.InitFromSamples(samples, input.isOddField));
  device.GetCmStrategy().SetStreamInfoDX9(device, params, destination);
  return m_engines.Blt(device, destination, params);
}

Status PCOMVideoProcessor::UpdateHistory(Device& device, const Input& input) {
  ZYL_CHECK(input.times.start >= m_lastTimes.start && input.times.end >= m_lastTimes.end);
  const bool repeat = std::exchange(m_lastTimes, input.times) == input.times;
  const bool sameField = std::exchange(m_lastOddField, input.isOddField) == input.isOddField;
  // Fields must alternate, so a new frame of the same parity as the last means that one between
  // them is missing.
  const bool fieldSkipped = !repeat && input.isLaced && sameField;
  if (input.times.start >= input.times.end || input.cadence != 0 || fieldSkipped) {
    // The frames stop counting but their surfaces stay, for Remember to reuse.
    m_historyValid = 0;
    return Status::Ok;
  }

  if (!m_history.empty()) {
    const Surface& oldest = *m_history.front().copy;
    const bool reshaped =
        oldest.GetSize() != input.surface.GetSize() || oldest.GetFormat() != input.surface.GetFormat();
    // A requested reset waits while the same frame is repeated, because it applies to the next new
    // one.
    if (reshaped || (m_resetRequested && !repeat)) DropHistory(device);
  }
  // A repeated frame is already the newest in the history, and a second copy would push out an
  // older one.
  return repeat && m_historyValid > 0 ? Status::Ok : Remember(device, input);
}

Status PCOMVideoProcessor::Remember(Device& device, const Input& input) {
  const size_t depth = 1 + VpCapabilities::GetPastFrameCount(m_level) + VpCapabilities::GetFutureFrameCount(m_level);
  const size_t wasValid = std::exchange(m_historyValid, 0);  // a failure leaves a gap in the sequence
  SurfacePtr copy;
  if (m_history.size() == depth) {
    // A full history gives its oldest surface to the new frame, which saves an allocation.
    // UpdateHistory has already dropped surfaces of another size or format.
    copy = std::move(m_history.front().copy);
    m_history.pop_front();
  } else {
    copy = MakeSurface(device, input.surface.GetWidth(), input.surface.GetHeight(), input.surface.GetFormat());
  }
  if (!copy) return Status::OutOfMemory;
  ZYL_TRY(device.GetBltSrv().Copy(device, *copy, input.surface));

  // The sample takes the surface's address before the pointer moves into the history.
  const VideoSample sample = SampleOf(input, *copy, input.times);
  m_history.push_back({std::move(copy), sample});
  m_historyValid = std::min(wasValid + 1, depth);
  return Status::Ok;
}

void PCOMVideoProcessor::DropHistory(Device& device) {
  m_history.clear();
  m_historyValid = 0;
  m_resetRequested = false;
  // The engines go too, so the next blit initialises them anew with its destination's format.
  m_engines.ReleaseResources(device);
}

}  // namespace zyl
