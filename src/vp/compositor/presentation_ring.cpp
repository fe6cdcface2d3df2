/*
 * Moves frames through the host's ring in order: a buffer is composed, queued, then flipped to the
 * display. Two indices go round the ring, and the count of pending frames is the distance between
 * them. The ring must be created before anything is queued, since the indices wrap by its size.
 * Presentation itself starts with the first Present.
 */
#include "vp/compositor/presentation_ring.h"

#include <utility>

#include "core/device.h"
#include "platform/clock.h"
#include "runtime/check.h"

namespace zyl {
namespace {

bool IsBusy(FlipStatus status) { return status == FlipStatus::StillDrawing || status == FlipStatus::StillFlipping; }

PcomResult ToResult(FlipStatus status) {
  switch (status) {
    case FlipStatus::Done: return PcomResult::Ok;
    case FlipStatus::StillDrawing: return PcomResult::StillDrawing;
    case FlipStatus::StillFlipping: return PcomResult::StillFlipping;
    default: return PcomResult::Fail;
  }
}

}  // namespace

PcomResult PresentationRing::CreateFlipChain(Device& device, const PresentRingDesc& desc) {
  if (m_service.CreateRing(device, desc) != Status::Ok) return PcomResult::OutOfMemory;
  m_size = m_service.GetBufferCount();
  return ZYL_CHECK(m_size != 0) ? PcomResult::Ok : PcomResult::OutOfMemory;
}

void PresentationRing::StopPresentation(Device& device) {
  // Clearing the size first makes a second call, or one without a ring, do nothing.
  if (std::exchange(m_size, 0) == 0) return;
  m_service.Stop(device);
  m_service.DestroyRing(device);
}

PcomResult PresentationRing::QueueBackBuffer(Device& device, const Frame& frame) {
  // On failure the index stays put, so the same buffer is composed again. Nothing here checks for
  // room; callers ask HasFreeBuffer first.
  if (m_service.Queue(device, m_composeIndex, frame.flipData.has_value()) != FlipStatus::Done) return PcomResult::Fail;
  m_composeIndex = (m_composeIndex + 1) % m_size;
  ++m_pendingFrames;
  return PcomResult::Ok;
}

PcomResult PresentationRing::Present(Device& device, const Frame& frame) {
  if (m_pendingFrames == 0) return PcomResult::Fail;
  if (!m_presentRect) ZYL_TRY(StartPresentation(device, frame.rect));
  // Right after a start the two rectangles are equal, so the destination is not set twice.
  if (std::exchange(m_presentRect, frame.rect) != frame.rect) m_service.SetDestination(device, frame.rect);

  if (!(device.GetBltProfilingSettings().tossPoints & BltProfilingSettings::kTossPresent)) {
    FlipStatus status = Flip(device, frame);
    // Counting the flip above, at most 500 are tried, a millisecond apart. Without m_waits a busy
    // status goes straight back, and the frame stays pending for another Present.
    for (uint32_t tries = 1; m_waits && IsBusy(status) && ZYL_CHECK(tries < kMaxTries); ++tries) {
      platform::Sleep(1);
      status = Flip(device, frame);
    }
    ZYL_TRY(ToResult(status));
  }
  // Also reached when the flip is tossed for profiling, so that the ring keeps moving.
  Advance();
  return PcomResult::Ok;
}

PcomResult PresentationRing::Drain(Device& device, const Frame& frame) {
  for (uint32_t tries = 1; m_pendingFrames > 0; ++tries) {
    const FlipStatus status = Flip(device, {frame.rect, frame.flipData, /*fullScreen=*/false});
    platform::Sleep(1);
    if (status == FlipStatus::Done) {
      Advance();
      // Each frame shown renews the allowance, so the limit of 500 tries is per frame. Unlike
      // Present, this waits whatever m_waits says.
      tries = 0;
    }
    if (status == FlipStatus::Failed || tries == kMaxTries) return PcomResult::Fail;
  }
  return PcomResult::Ok;
}

PcomResult PresentationRing::StartPresentation(Device& device, const RectF& rect) {
  m_service.Enable(device, m_colorKey);
  m_service.Reset(device);
  m_service.SetDestination(device, rect);
  if (m_service.Start(device, m_presentIndex) != FlipStatus::Done) return PcomResult::Fail;
  // Recorded only after a successful start, so a failed one is tried again by the next Present.
  m_presentRect = rect;
  return PcomResult::Ok;
}

FlipStatus PresentationRing::Flip(Device& device, const Frame& frame) {
  return m_service.Flip(device, m_presentIndex, frame.flipData ? &*frame.flipData : nullptr, frame.fullScreen);
}

void PresentationRing::Advance() {
  // With five buffers, present index 4 and two frames pending, the compose index is 1. Advancing
  // gives index 0 and one pending. Callers make sure that a frame is pending, as the unsigned
  // count would wrap below 0.
  m_presentIndex = (m_presentIndex + 1) % m_size;
  --m_pendingFrames;
}

}  // namespace zyl
