/*
 * Chooses for each output frame between conversion and a plain copy, and holds the phase rules and
 * threshold arithmetic that converters share.
 */
#include "vp/filters/motion/frc_base_filter.h"

#include <algorithm>

#include "core/video/video_process_params.h"

namespace zyl {

bool IsValidFrcPhase(uint32_t cadence, uint32_t phase) {
  switch (cadence) {
    case 1: return phase >= 1 && phase <= 5;
    case 2: return phase == 1 || phase == 2;
    default: return false;
  }
}

bool IsNewFrcFramePhase(uint32_t cadence, uint32_t phase) {
  switch (cadence) {
    // Phases 1 and 4 bring in a new source frame. An unknown cadence counts each phase as new,
    // though IsValidFrcPhase rejects it.
    case 1: return phase != 2 && phase != 3 && phase != 5;
    case 2: return phase != 2;
    default: return true;
  }
}

FallbackThresholds FallbackThresholdsFor(uint32_t width, int32_t strength, bool raisedAboveFullHd) {
  const int32_t w = static_cast<int32_t>(std::clamp(width, 1280u, 1920u));
  // Integer steps from 1280 to 1920: longVectors goes from 200 to 256, and bigOcclusion at
  // strength 50 from 24 to 32.
  FallbackThresholds thresholds{.longVectors = (w - 1280) * 56 / 640 + 200,
                                .bigOcclusion = (50 - strength) * 10 / 100 + 24 + (8 * w - 10240) / 640};
  // Tests the unclamped width; 256 becomes 384.
  if (raisedAboveFullHd && width > 1280 + 1000) {
    thresholds.longVectors = thresholds.longVectors * 15 / 10;
    thresholds.bigOcclusion = thresholds.bigOcclusion * 15 / 10;
  }
  return thresholds;
}

Status MoravelFRCBaseFilter::Execute(Device& device, FrameQueue& queue, Surface& dst, Surface& source,
                                     const RectF& srcRect, const FrameRateConversionParams& params) {
  // Comes before the test, so a change to the enabled flag takes effect on this frame.
  UpdateSettings(device);
  if (!m_enabled) return CopySourceRegion(device, dst, source, srcRect);
  return Process(device, queue, dst, source, srcRect, params.frame, params.phase, params.strength);
}

void MoravelFRCBaseFilter::ReleaseResources(Device& device) { m_copyFilter.ReleaseResources(device); }

Status MoravelFRCBaseFilter::CopySourceRegion(Device& device, Surface& dst, Surface& source, const RectF& rect) {
  return VpCopySurfaceRegion(device, source, dst, rect, rect.Origin(), m_copyFilter);
}

}  // namespace zyl
