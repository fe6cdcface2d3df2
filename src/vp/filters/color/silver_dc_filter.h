// The deinterlacer's two-frame luma filter: one pass over the new source frame and the frame stored at the call before
// denoises, sharpens and, with dynamic contrast, maps the luma through a table that the owned compute-programs
// dynamic-contrast filter builds from the histogram that the pass counts. The destination shows the stored frame, so
// it takes that frame's chroma, scaled by the chroma gain. Debug texts call it "Silver DC".
#pragma once

#include <array>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/dynamic_contrast_ver2_filter.h"
#include "vp/filters/color_filters.h"

namespace zyl {

class RuskelSilverDcFilter final : public DynamicContrastGainFilter {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& dstRect, const RectF& srcRect,
                 uint32_t stages) override;
  void Reset() override { m_started = false; }
  void ReleaseResources(Device& device) override;

 private:
  // What the pass is given, as it was at the last change.
  struct Settings {
    float detail = 0.35f;
    float denoise = 0.64f;
    float low = 40;
    float high = 50;
    float curveShare = 1;
    uint32_t stages = kDenoise | kDetail | kContrast;
    uint32_t differenceHalfWidth = 2;
    uint32_t differenceHalfHeight = 1;
    uint32_t showWeight = 0;
    float coring = 0.042f;
    float overshoot = 0.15f;
    float undershoot = 0.15f;

    bool operator==(const Settings&) const = default;
  };

  Status UpdateSettings(Device& device, Surface& dst, const RectF& dstRect, const RectF& srcRect, uint32_t stages);
  Settings ReadSettings(const Device& device, const RectF& dstRect, const RectF& srcRect, uint32_t stages) const;
  Status MakeMissing(Device& device, const Surface& dst);
  Status SetupAibInfo(Device& device);
  Status SetupArguments(Device& device);
  Status Restart(Device& device, Surface& dst, Surface& src);
  Status RunPass(Device& device, Surface& dst, Surface& src);
  void BuildNextTable(Device& device, Surface& dst, Surface& src, const RectF& srcRect, float& gain);
  Status GiveChroma(Device& device, Surface& dst, Surface& src, const RectF& srcRect, float gain);
  void PrintDebugText(Device& device, Surface& dst, const Surface& src, float gain) const;
  bool Contrasts() const { return m_pContrast && (m_settings.stages & kContrast); }

  std::unique_ptr<OldivarDynamicContrastVer2Filter> m_pContrast;
  std::array<WorkSurface, 2> m_stored;  // the frame shown next, and the one being shown; of the destination's kind
  ConstantBuffer m_dispatchBlock;
  ConstantBuffer m_arguments;
  std::array<WorkSurface, 2> m_statistics;  // the pass counts into one while the table is built from the other
  WorkSurface m_lut;
  bool m_started = false;
  bool m_rewritePending = false;  // the constant buffers lag behind the settings
  RectF m_region;
  Size m_size;
  Settings m_settings;
  uint32_t m_frameCounter = 0;
};

}  // namespace zyl
