#include "vp/filters/motion/frc_base_filter.h"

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
    case 1: return phase != 2 && phase != 3 && phase != 5;
    case 2: return phase != 2;
    default: return true;
  }
}

Status MoravelFRCBaseFilter::Execute(Device& device, FrameQueue& queue, Surface& dst, Surface& source,
                                     const RectF& srcRect, const FrameRateConversionParams& params) {
  UpdateSettings(device);
  if (!m_enabled) return CopySourceRegion(device, dst, source, srcRect);
  return Process(device, queue, dst, source, srcRect, params.frame, params.phase, params.strength);
}

void MoravelFRCBaseFilter::ReleaseResources(Device& device) { m_copyFilter.ReleaseResources(device); }

Status MoravelFRCBaseFilter::CopySourceRegion(Device& device, Surface& dst, Surface& source, const RectF& rect) {
  return VpCopySurfaceRegion(device, source, dst, rect, rect.Origin(), m_copyFilter);
}

}  // namespace zyl
