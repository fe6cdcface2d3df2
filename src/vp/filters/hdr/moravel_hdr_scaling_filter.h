// The scaling filter of the chips with HDR kernels. Beside plain scaling it answers the pipeline's HDR calls: it
// resolves the stream's and the display's metadata from the blit, the settings and built-in rows, and runs the
// combined kernel, or the separate conversion and tone-mapping passes.
#pragma once

#include "core/video/video_process_params.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/hdr/hdr_scaling_filter.h"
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
  void DrawDebugText(Device& device, Surface& dst, uint32_t pathName);

  LazyFilter<HdrScalingFilter> m_combined;
  uint32_t m_useCombined = 1;
  HdrMetadata m_streamMetadata;
  HdrMetadata m_displayMetadata;
  std::optional<SurfaceFormatId> m_lastFormat;
};

}  // namespace zyl
