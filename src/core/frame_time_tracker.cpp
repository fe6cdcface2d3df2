/*
 * Averages the time between successive calls over a ring and sorts the resulting rate into a fast,
 * medium or slow class. MeasureFrameRate fills the ring and, once it is full, hands the average to
 * FollowRate on each call. A settled class gives way only after a run of frames, so a short dip
 * does not change it. Confirm publishes the new class for TakeChangedRateClass to collect.
 */
#include <numeric>
#include <utility>

#include "core/device_parts.h"
#include "platform/clock.h"

namespace zyl {
namespace {

// A settled state's number is also its rate class.
enum State : uint32_t { kFast, kRisingToFast, kMedium, kMovingToMedium, kSlow, kFallingToSlow };

constexpr float kFastRate = 45;
constexpr float kSlowRate = 26;
constexpr int32_t kFramesToSettle = 20;

void Confirm(FrameTimeTracker& tracker, State state) {
  tracker.state = tracker.rateClass = state;
  tracker.changed = true;
}

void StartMoving(FrameTimeTracker& tracker, State state) {
  tracker.state = state;
  tracker.stableCount = 0;
}

// The frame that starts a move sets the count to 0 and is not counted itself, so the class changes
// on the 20th frame in a row after it.
void CountTowards(FrameTimeTracker& tracker, State state) {
  if (++tracker.stableCount >= kFramesToSettle) Confirm(tracker, state);
}

void FollowRate(FrameTimeTracker& tracker, float rate) {
  const State band = rate > kFastRate ? kFast : rate > kSlowRate ? kMedium : kSlow;
  switch (tracker.state) {
    case kFast:
      if (band != kFast) StartMoving(tracker, kMovingToMedium);
      return;
    case kMedium:
      if (rate >= kFastRate) StartMoving(tracker, kRisingToFast);
      if (rate < kSlowRate) StartMoving(tracker, kFallingToSlow);
      return;
    case kSlow:
      if (rate >= kSlowRate) StartMoving(tracker, kMovingToMedium);
      return;
    case kRisingToFast:
      if (rate >= kFastRate) return CountTowards(tracker, kFast);
      tracker.state = kMedium;
      return;
    case kMovingToMedium:
      if (band == kMedium) return CountTowards(tracker, kMedium);
      tracker.state = band;
      return;
    case kFallingToSlow:
      if (band == kSlow) return CountTowards(tracker, kSlow);
      tracker.state = kMedium;
      return;
    // A state outside the six has nothing to settle from, so the band is confirmed at once.
    default: return Confirm(tracker, band);
  }
}

}  // namespace

void FrameTimeTracker::MeasureFrameRate() {
  const auto now = static_cast<int64_t>(platform::PerformanceCounter());
  const auto ticks = static_cast<float>(now - std::exchange(lastCounter, now));
  frameTimes[ringIndex] = ticks / static_cast<float>(platform::PerformanceFrequency());
  ringIndex = (ringIndex + 1) % kFrames;
  if (++frameCount >= kFrames) FollowRate(*this, GetFrameRate());
}

float FrameTimeTracker::GetFrameRate() const {
  // Divides frames by their total time, so a long frame weighs more than in a mean of rates.
  // Frames of 0.02 s each give 50, which is fast.
  return kFrames / std::accumulate(frameTimes.begin(), frameTimes.end(), 0.0f);
}

// Clears the flag as it reads it. Two changes between calls yield just the later class.
std::optional<uint32_t> FrameTimeTracker::TakeChangedRateClass() {
  return std::exchange(changed, false) ? std::optional(rateClass) : std::nullopt;
}

}  // namespace zyl
