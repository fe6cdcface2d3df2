// The base of the private channels. To the host each looks like a video processor for NV12 that can do nothing.
#pragma once

#include <vector>

#include "host/d3d9/vp/video_process_object.h"

namespace zyl {

class Surface;

class VideoProcessChannelVista : public VideoProcessObjectVista {
 public:
  std::vector<d3d9::Format> GetRenderTargetFormats(Adapter&, const d3d9::ProcessorInput&) const final;
  std::vector<d3d9::Format> GetSubStreamFormats(Adapter&, const d3d9::ProcessorInput&) const final;
  HResult GetProcessorCaps(Adapter&, const d3d9::ProcessorInput&, d3d9::ProcessorCaps& caps) const final;
  HResult GetProcAmpRange(uint32_t, d3d9::ValueRange& range) const final;

 protected:
  // The surfaces of a blit's samples, with null for those that the host does not know.
  static std::vector<Surface*> FindSurfaces(Device& device, const d3d9::VideoProcessBltArgs& args);
  static Surface* FindFirstSurface(Device& device, const d3d9::VideoProcessBltArgs& args);
};

}  // namespace zyl
