// The first stage of every blit: it turns the current input sample into a frame.
#pragma once

#include <array>
#include <memory>

#include "core/video/video_process_params.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/deinterlace/cadence_detection_filter.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class FilterManager;
class VpSharedServices;

// The mode that one bit of the deinterlacing capability stands for; weave for any other value.
DeinterlaceMode DeinterlaceModeOf(uint32_t capabilityBit);

class Deinterlacer : public VpFilter {
 public:
  // What the engine lends to the deinterlacer for one call.
  struct Context {
    FilterManager& filters;
    VpSharedServices& services;
    MotionRecord& motion;
  };

  virtual Status Initialize(Device& device) = 0;

  // With `toDestination` the picture goes to the main sample's destination rectangle in `output`. Without it `output`
  // is a work surface of the source's size, and afterwards names whichever surface holds the picture: that may be the
  // input itself.
  virtual Status Deinterlace(Device& device, const Context& context, Surface*& output, bool toDestination,
                             VideoProcessParamsBlt& blt) = 0;

  // Releases the filters below too.
  void ReleaseResources(Device& device) override;

  // Surfaces of the current input's size; null when they cannot be made. The first is NV12 for a P010 input, and has
  // stacked fields for a tiled one; the second has the input's format.
  Surface* GetTempSurface(Device& device, const VideoProcessParamsBlt& blt);
  Surface* Get2ndTempSurface(Device& device, const VideoProcessParamsBlt& blt);

  // The highest mode, up to the requested one, that the blit's references and its input format allow.
  static DeinterlaceMode SelectMode(const VideoProcessParamsBlt& blt, DeinterlaceMode requested);

 protected:
  LazyFilter<DeinterlacingFilter>& FilterOf(DeinterlaceMode mode) { return m_filters[static_cast<size_t>(mode)]; }

  LazyFilter<CadenceDetectionFilter> m_cadenceFilter;
  LazyFilter<MotionEstimationFilter> m_motionEstimation;

 private:
  std::array<LazyFilter<DeinterlacingFilter>, static_cast<size_t>(DeinterlaceMode::EnhancedVectorAdaptive) + 1>
      m_filters;
  WorkSurface m_temp;
  WorkSurface m_secondTemp;
};

}  // namespace zyl
