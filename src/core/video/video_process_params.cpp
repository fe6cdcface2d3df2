/*
 * Sorts the samples of a blit into video and sub-streams, then derives which video sample is the
 * picture to show, which deinterlacing mode its neighbours allow and which field is due. The
 * target's time and size, the requested mode and the future count feed these choices, so they must
 * be set before ParseParameters, which both Init methods call. ForSingleSample skips the
 * derivation.
 */
#include "core/video/video_process_params.h"

#include <algorithm>

#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// Time stamps come from applications. Within this limit, some ninety years, no sum below can overflow.
int64_t Limited(int64_t time) {
  constexpr int64_t kLimit = int64_t{1} << 55;
  return std::clamp(time, -kLimit, kLimit);
}

// The result is at most 2^56 either way, so even four times a duration fits in 64 bits. It is
// negative when the second time comes first.
int64_t Between(int64_t earlier, int64_t later) { return Limited(later) - Limited(earlier); }

int64_t DurationOf(const VideoSample& sample) { return Between(sample.start, sample.end); }

bool IsProgressive(const VideoSample& sample) { return sample.format.kind == SampleKind::Progressive; }

// Unspecified passes as video and, not being Progressive, is later handled as interlaced.
bool IsVideo(SampleKind kind) {
  return kind == SampleKind::Unspecified || (kind >= SampleKind::Progressive && kind <= SampleKind::SingleBottomField);
}

// Samples further apart than this many durations do not belong to one sequence.
constexpr int64_t kLargestGap = 3;

}  // namespace

Status VideoProcessParamsBlt::ParseParameters(std::span<const VideoSample> samples) {
  // Cleared first, so a refused call leaves a record with no samples.
  m_videoCount = m_subCount = referenceIndex = 0;
  bottomField = false;
  if (!ZYL_CHECK(!samples.empty() && samples.size() <= kMaxSamples)) return Status::Fail;

  for (const VideoSample& sample : samples) {
    if (sample.format.kind == SampleKind::SubStream) continue;
    if (ZYL_CHECK(IsVideo(sample.format.kind))) m_samples[m_videoCount++] = sample;
  }
  // A second pass, because sub-streams are stored from m_videoCount on, which must be final by
  // then: sub, video, video, sub puts video in slots 0 and 1 and sub-streams in 2 and 3.
  for (const VideoSample& sample : samples) {
    if (sample.format.kind == SampleKind::SubStream) m_samples[m_videoCount + m_subCount++] = sample;
  }

  // Must come before IsBottomFieldDue, which reads referenceIndex.
  SelectReferences();
  bottomField = m_videoCount > 0 && IsBottomFieldDue();
  return Status::Ok;
}

Status VideoProcessParamsBlt::InitForCompositor(std::span<const VideoSample> samples, bool secondField) {
  if (!samples.empty()) {
    const VideoSample& last = samples.back();
    // Set before parsing, which measures against it. The second field of a sample from 0 to 400000
    // is aimed at 200000.
    targetTime = secondField ? (Limited(last.start) + Limited(last.end)) / 2 : last.start;
  }
  ZYL_TRY(ParseParameters(samples));
  bottomField = secondField;
  return Status::Ok;
}

Status VideoProcessParamsBlt::InitFromSamples(std::span<const VideoSample> samples, bool secondField) {
  if (!samples.empty()) SetTargetRect(samples.back().dstRect);
  return InitForCompositor(samples, secondField);
}

VideoProcessParamsBlt VideoProcessParamsBlt::ForSingleSample(DeinterlaceMode mode, const VideoSample& sample) {
  VideoProcessParamsBlt params;
  params.requestedMode = mode;
  params.alpha = 0;
  params.SetTargetRect(sample.dstRect);
  params.m_samples[params.m_videoCount++] = sample;
  return params;
}

void VideoProcessParamsBlt::SetTargetRect(const RectF& rect) {
  targetRect = rect;
  // An inverted rectangle gives 0 instead of wrapping to a huge unsigned size, and with 0
  // IsOversized answers false.
  targetWidth = std::max(Truncate(rect.Width()), 0);
  targetHeight = std::max(Truncate(rect.Height()), 0);
}

VideoSample* VideoProcessParamsBlt::GetVideoSample(uint32_t index) {
  return ZYL_CHECK(index < m_videoCount) ? &VideoSamples()[index] : nullptr;
}

const VideoSample* VideoProcessParamsBlt::GetVideoSample(uint32_t index) const {
  return ZYL_CHECK(index < m_videoCount) ? &VideoSamples()[index] : nullptr;
}

VideoSample* VideoProcessParamsBlt::GetSubSample(uint32_t index) {
  return ZYL_CHECK(index < m_subCount) ? &SubSamples()[index] : nullptr;
}

const VideoSample* VideoProcessParamsBlt::GetSubSample(uint32_t index) const {
  return ZYL_CHECK(index < m_subCount) ? &SubSamples()[index] : nullptr;
}

// On an output of 1280 by 720, a surface of 1920 by 1080 shown at its full size is oversized;
// shown at 1280 by 720 it is not.
bool VideoProcessParamsBlt::IsOversized(uint32_t index) const {
  if (targetWidth == 0 || targetHeight == 0 || index >= m_videoCount) return false;
  const VideoSample& sample = m_samples[index];
  return sample.surface && sample.surface->GetWidth() > targetWidth && sample.surface->GetHeight() > targetHeight &&
         sample.dstRect.Width() > static_cast<float>(targetWidth) &&
         sample.dstRect.Height() > static_cast<float>(targetHeight);
}

void VideoProcessParamsBlt::SelectReferences() {
  using enum DeinterlaceMode;
  effectiveMode = Weave;
  futureFromLast = false;
  if (m_videoCount == 0) return;

  // Running one picture late gives a host that sends no future samples the better modes too.
  futureFromLast = futureCount == 0 && requestedMode >= MotionAdaptive && HasRegularCadence();
  const uint32_t future = futureFromLast ? 1 : futureCount;
  // Five samples with one future sample give index 3. A future count that would leave no sample
  // for the reference is treated as 0, which picks the last.
  referenceIndex = m_videoCount - 1 - (future < m_videoCount ? future : 0);

  const VideoSample& reference = m_samples[referenceIndex];
  // Overwrites the caller's request itself, so later readers of requestedMode see Weave too.
  if (IsProgressive(reference)) requestedMode = Weave;
  if (requestedMode > EnhancedVectorAdaptive || IsOversized(referenceIndex)) return;

  const bool hasPrevious = referenceIndex > 0 && IsUsableNeighbor(referenceIndex - 1);
  const bool hasNext = referenceIndex + 1 < m_videoCount && IsUsableNeighbor(referenceIndex + 1);
  // Relies on the order of the enumerators: VectorAdaptive with only a previous neighbour is cut
  // to Adaptive, while Bob with both neighbours stays Bob.
  const DeinterlaceMode best = !hasPrevious ? Bob : !hasNext ? Adaptive : EnhancedVectorAdaptive;
  effectiveMode = std::min(requestedMode, best);
}

// Whether the last three video samples are interlaced pictures in a row, close to the target's time.
bool VideoProcessParamsBlt::HasRegularCadence() const {
  if (m_videoCount < 3) return false;
  const uint32_t first = m_videoCount - 3;
  const VideoSample& oldest = m_samples[first];
  const VideoSample& middle = m_samples[first + 1];
  const VideoSample& last = m_samples[first + 2];

  const int64_t duration = DurationOf(last);
  const int64_t gap = std::max(Between(oldest.start, middle.start), Between(middle.start, last.start));
  // With a duration of 400000, neighbouring starts may lie up to 1200000 apart, and the target up
  // to 1600000 after the oldest. A last start of 0 skips the first of these tests.
  if (last.start != 0 && gap > kLargestGap * duration) return false;
  if (IsProgressive(oldest) || IsProgressive(middle)) return false;
  if (Between(oldest.start, targetTime) > (kLargestGap + 1) * duration) return false;
  return !IsOversized(first) && !IsOversized(first + 1) && !IsOversized(first + 2);
}

bool VideoProcessParamsBlt::IsUsableNeighbor(uint32_t index) const {
  const VideoSample& sample = m_samples[index];
  const bool hasFields = sample.surface && sample.surface->GetFormat() != SurfaceFormatId::Nv12Tiled;
  // A neighbour can lie on either side of the reference, and ordering the indices measures the gap
  // forwards in both cases.
  const auto [earlier, later] = std::minmax(index, referenceIndex);
  const int64_t gap = Between(m_samples[earlier].start, m_samples[later].start);
  return hasFields && !IsOversized(index) && !IsProgressive(sample) &&
         gap <= kLargestGap * DurationOf(m_samples[referenceIndex]);
}

bool VideoProcessParamsBlt::IsBottomFieldDue() const {
  const VideoSample& reference = m_samples[referenceIndex];
  if (IsProgressive(reference)) return false;

  // A target that comes a tenth of a field early still means that field.
  const int64_t fieldTime = DurationOf(reference) / 2;
  // With a duration of 400000 a field lasts 200000, so a target 180000 after the start gives
  // (180000 + 20000) / 200000 = 1, the second field. A duration of 0 or 1 would divide by zero and
  // counts as field 0.
  const int64_t field = fieldTime ? (Between(reference.start, targetTime) + fieldTime / 10) / fieldTime : 0;
  const bool secondField = field % 2 != 0;
  // For TopFieldFirst the second field is the bottom one; for BottomFieldFirst the first is.
  return secondField == (reference.format.kind == SampleKind::TopFieldFirst);
}

}  // namespace zyl
