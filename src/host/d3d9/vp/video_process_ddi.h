// The host's handle of a video-process device, and the choice of what stands behind it.
#pragma once

#include <memory>

#include "host/d3d9/vp/video_process_object.h"

namespace zyl {

class VideoProcessDdiVista {
 public:
  explicit VideoProcessDdiVista(std::unique_ptr<VideoProcessObjectVista> pObject) : m_pObject(std::move(pObject)) {}

  // The adapter's questions from ProcessorGuidCount to FilterPropertyRange.
  static HResult QueryCaps(Adapter& adapter, const d3d9::GetCapsArgs& args);

  // The host's entries.
  static HResult CreateVideoProcess(d3d9::HostDevice hostDevice, d3d9::CreateVideoProcessArgs* pArgs);
  static HResult DestroyVideoProcess(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess);
  static HResult BeginFrame(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess);
  static HResult EndFrame(d3d9::HostDevice hostDevice, const d3d9::VideoProcessEndFrameArgs* pArgs);
  static HResult SetRenderTarget(d3d9::HostDevice hostDevice, const d3d9::VideoProcessTargetArgs* pArgs);
  static HResult BltVideoProcess(d3d9::HostDevice hostDevice, const d3d9::VideoProcessBltArgs* pArgs);

 private:
  template <typename Operation>
  static HResult Forward(d3d9::HostDevice hostDevice, VideoProcessDdiVista* pProcess, Operation operation);

  const std::unique_ptr<VideoProcessObjectVista> m_pObject;
};

}  // namespace zyl
