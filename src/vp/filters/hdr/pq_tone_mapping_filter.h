// Maps PQ-coded HDR video onto the display: by a table of PQ codes that follows the scene's measured peak, which the
// conversion pass applies, or by a second pass over linear half-float RGB with the display's own primaries.
#pragma once

#include "core/blt/color_conversion.h"
#include "core/video/video_process_params.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion/scene_change_detector.h"

namespace zyl {

class PqToneMappingFilter {
 public:
  // The table for `source`, the frame's P010 or NV12 picture; it lasts until the next call.
  Status BuildLut(Device& device, const Surface** ppLut, Surface& source, const HdrMetadata& stream,
                  const HdrMetadata& display);
  // `source` holds linear light of the BT.2020 primaries, 1 for 10,000 cd/m².
  Status Apply(Device& device, Surface& dst, Surface& src, bool passThrough, const HdrMetadata& stream,
               const HdrMetadata& display);
  void ReleaseResources(Device& device);

  // The row of built-in displays that the front filter chose, or a negative value for the display's own metadata.
  void SetDisplayColorimetry(int32_t row) { m_displayColorimetry = row; }

 private:
  Status AllocateResources(Device& device, const HdrMetadata& display);
  // The XYZ-to-display matrix, and the display's RGB to BT.709. Degenerate primaries give the identity and fail.
  Status SetupDisplayGamut(Device& device, const HdrMetadata& display, Matrix3x3& displayToBt709);
  Status RunHistogramAnalysis(Device& device, const Surface& histogram, const Surface& result, uint32_t percent);
  Status RunGenerateLut(Device& device);
  Status RunToneMapping(Device& device, Surface& dst, Surface& src, bool passThrough, uint32_t outputMode,
                        float streamPeak, const HdrMetadata& display);
  Status DrawGraphs(Device& device, Surface& source);

  LazyFilter<MoravelSceneChangeDetectorFilter> m_detector;
  WorkSurface m_statistics;  // kept by the GPU from frame to frame
  WorkSurface m_lut;
  ConstantBuffer m_gamut{256};
  ConstantBuffer m_matrix{256};
  bool m_gamutReady = false;
  float m_displayMax = 0;
  float m_displayMin = 0;
  int32_t m_displayColorimetry = 0;
  float m_pqMinimum;
  float m_pqKnee;
  float m_pqPeak;

 public:
  PqToneMappingFilter();
};

}  // namespace zyl
