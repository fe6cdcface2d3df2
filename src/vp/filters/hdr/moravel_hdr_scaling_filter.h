// The scaling filter of the chips with HDR kernels. Beside plain scaling it answers the pipeline's HDR calls: it
// resolves the stream's and the display's metadata from the blit, the settings and built-in rows, and runs the
// combined kernel, or the separate conversion and tone-mapping passes.
#pragma once

#include "core/video/video_process_params.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/hdr/hdr_scaling_filter.h"
#include "vp/filters/hdr/p010_to_rgb_hdr_filter.h"
#include "vp/filters/hdr/pq_tone_mapping_filter.h"
#include "vp/filters/scaling/moravel_scaling_filter.h"

namespace zyl {

class MoravelHdrScalingFilter final : public MoravelScalingFilter {
 public:
  Status ScaleToRgb(Device& device, const HdrJob& job) override;
  Status ScaleToYuv(Device& device, const HdrJob& job) override;
  void ReleaseResources(Device& device) override;

  const HdrMetadata& StreamMetadata() const { return m_streamMetadata; }
  const HdrMetadata& DisplayMetadata() const { return m_displayMetadata; }

 private:
  // What both entries begin with: the frame's matrix and transfer, and whether the destination's format is new.
  struct Start {
    CscMatrix matrix;
    uint32_t transfer;
    bool changed;
  };
  Start BeginFrame(Device& device, const HdrJob& job, bool forRgb);

  Status PrepareHdrFilters(Device& device, const Surface& src, const Surface& dst, uint32_t toneMapping,
                           const HdrMetadata* pStream, const HdrMetadata* pDisplay, bool changed);
  void LoadDisplayMetadata(Device& device, const HdrMetadata* pDisplay, const Surface& dst);
  HdrFrame FrameOf(const HdrJob& job, const Start& start);
  // The conversion and tone-mapping passes; gives the name of what ran.
  Status RunSeparately(Device& device, const HdrJob& job, const Start& start, uint32_t& pathName);
  void DrawDebugText(Device& device, Surface& dst, uint32_t pathName);

  LazyFilter<HdrScalingFilter> m_combined;
  LazyFilter<P010ToRgbF16HdrFilter> m_converter;
  LazyFilter<PqToneMappingFilter> m_toneMapper;
  WorkSurface m_intermediate;  // half-float, of the destination's size
  uint32_t m_useCombined = 1;
  HdrMetadata m_streamMetadata;
  HdrMetadata m_displayMetadata;
  std::optional<SurfaceFormatId> m_lastFormat;
};

}  // namespace zyl
