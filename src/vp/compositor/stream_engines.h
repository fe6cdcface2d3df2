// The video-process engines that serve one stream of a compositor, made when they are first needed.
#pragma once

#include "core/video/video_process_params.h"
#include "runtime/fixed_list.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/pipeline/video_process.h"

namespace zyl {

class StreamEngines {
 public:
  Status Blt(Device& device, Surface& destination, VideoProcessParamsBlt& params);
  void ReleaseResources(Device& device) { ReleaseAll(device, m_engine, m_demoEngine); }

 private:
  LazyFilter<VideoProcess> m_engine;
  LazyFilter<VideoProcess> m_demoEngine;  // draws the unprocessed side of a demo
};

// Orders the graphics engine's reading of surfaces after the decoder's writing, and hands them back at its end.
class DecodeSyncScope {
 public:
  explicit DecodeSyncScope(Device& device) : m_device(device) {}
  DecodeSyncScope(const DecodeSyncScope&) = delete;
  DecodeSyncScope& operator=(const DecodeSyncScope&) = delete;
  ~DecodeSyncScope() { SignalToDecode(); }

  void WaitForDecode(Surface& surface);

 private:
  void SignalToDecode();

  // Every stream of a blit, in both eyes, and every plane of a composition.
  static constexpr size_t kMostSurfaces = 128;

  Device& m_device;
  FixedList<Surface*, kMostSurfaces> m_surfaces;
};

// Tells the pipeline that a compositor takes the picture further, and applies the gamma curve.
void MarkForComposition(Surface& surface);

}  // namespace zyl
