// What can stand behind one of the host's video-process devices: the video processor, or a private channel.
#pragma once

#include <vector>

#include "zyl/d3d9/video_process.h"
#include "zyl/result.h"

namespace zyl {

class Adapter;
class Device;

class VideoProcessObjectVista {
 public:
  virtual ~VideoProcessObjectVista() = default;

  // Questions to an object that was never created. An empty list of formats refuses the input.
  virtual std::vector<d3d9::Format> GetRenderTargetFormats(Adapter& adapter,
                                                           const d3d9::ProcessorInput& input) const = 0;
  virtual std::vector<d3d9::Format> GetSubStreamFormats(Adapter& adapter, const d3d9::ProcessorInput& input) const = 0;
  virtual HResult GetProcessorCaps(Adapter& adapter, const d3d9::ProcessorInput& input,
                                   d3d9::ProcessorCaps& caps) const = 0;
  virtual HResult GetProcAmpRange(uint32_t property, d3d9::ValueRange& range) const = 0;

  // After a failed Create nothing is held.
  virtual HResult Create(Device&, const d3d9::ProcessorInput&) { return HResult::Ok; }
  virtual void Destroy(Device&) {}
  virtual void BeginFrame(Device&) {}
  virtual void EndFrame(Device&) {}
  virtual HResult SetRenderTarget(Device&, const d3d9::VideoProcessTargetArgs&) { return HResult::Ok; }
  virtual HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) = 0;
};

}  // namespace zyl
