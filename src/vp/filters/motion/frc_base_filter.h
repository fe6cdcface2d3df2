// What the motion-compensated frame-rate converters share: the entry for each output frame, the pass-through copy of a
// disabled converter, and the cadences, which say where in its cycle a new source frame enters.
#pragma once

#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/surface_copy.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

// Cadence 1 makes five output frames of two source frames, cadence 2 two of one; phases count from 1.
bool IsValidFrcPhase(uint32_t cadence, uint32_t phase);
bool IsNewFrcFramePhase(uint32_t cadence, uint32_t phase);

// The fallback analysis's thresholds for a picture width, from 1280 to 1920 pixels; the second converter also raises
// them by half from 2281 pixels on.
struct FallbackThresholds {
  int32_t longVectors = 0;
  int32_t bigOcclusion = 0;
};
FallbackThresholds FallbackThresholdsFor(uint32_t width, int32_t strength, bool raisedAboveFullHd);

class MoravelFRCBaseFilter : public FrcFilter {
 public:
  // Refreshes the settings, then converts, or copies the rectangle of `source` to the same place when disabled.
  Status Execute(Device& device, FrameQueue& queue, Surface& dst, Surface& source, const RectF& srcRect,
                 const FrameRateConversionParams& params) final;
  void ReleaseResources(Device& device) override;

  void SetEnabled(bool enable) final { m_enabled = enable; }
  bool IsEnabled() const { return m_enabled; }
  bool IsNewFramePhase(uint32_t cadence, uint32_t phase) const final { return IsNewFrcFramePhase(cadence, phase); }
  bool IsPhaseValid(uint32_t cadence, uint32_t phase) const { return IsValidFrcPhase(cadence, phase); }

 protected:
  Status CopySourceRegion(Device& device, Surface& dst, Surface& source, const RectF& rect);

  virtual void UpdateSettings(Device& device) = 0;
  virtual Status Process(Device& device, FrameQueue& queue, Surface& dst, Surface& source, const RectF& srcRect,
                         uint32_t cadence, uint32_t phase, float strength) = 0;

 private:
  LazyFilter<CopyFilter> m_copyFilter;
  bool m_enabled = true;
};

}  // namespace zyl
