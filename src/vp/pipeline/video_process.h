// The video-process engine as the hosts and the compositors see it. Each of their processors has one.
//
//   auto engine = factory.CreateVideoProcess();
//   engine->Initialize(device, VideoBltTarget(target, target.GetFormat(), tag));
//   engine->SetDestination(&target);  device.GetDemo().BltWithDemo(device, *engine, ...);  // for each frame
//   engine->ReleaseResources(device);  // also after a failed Initialize
#pragma once

#include <cstdint>
#include <memory>

#include "core/surface/formats.h"
#include "core/video/video_process_engine.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/blend_filters.h"
#include "vp/filters/convert/yuy2_to_nv12_filter.h"
#include "vp/filters/deinterlace/deinterlacer.h"
#include "vp/vp_capabilities.h"

namespace zyl {

struct VideoSurfaceInfo {
  VideoSurfaceInfo() = default;
  explicit VideoSurfaceInfo(const Surface& surface)
      : size(surface.GetSize()), format(surface.IsNv12Format() ? SurfaceFormatId::Nv12 : surface.GetFormat()) {}

  Size size;
  SurfaceFormatId format = SurfaceFormatId::Invalid;
  float inputFrameRate = 0;
  float outputFrameRate = 0;
};

// What an engine is made for.
struct VideoBltTarget {
  VideoBltTarget() = default;
  VideoBltTarget(const Surface& target, SurfaceFormatId targetFormat, uint32_t engineTag)
      : surface(target), engineTag(engineTag), targetFormat(targetFormat) {}

  VideoSurfaceInfo surface;
  uint32_t engineTag = 0;  // the creator's own; the engine only keeps it
  SurfaceFormatId targetFormat = SurfaceFormatId::Invalid;
};

class VideoProcess : public VideoProcessEngine {
 public:
  Status Initialize(Device& device, const VideoBltTarget& target);
  virtual void ReleaseResources(Device& device);

  // The surface that the next blit writes. Null fails, and changes nothing.
  Status SetDestination(Surface* destination);
  Surface* GetDestination() const override { return m_pDestination; }

  uint32_t GetCreationTag() const { return m_creationTag; }
  const uint32_t* GetIdentityToken() const override { return m_pIdentityToken; }
  // Null when it cannot be made.
  VpCapabilities* GetVpCaps(Device& device);

 protected:
  LazyFilter<Deinterlacer> m_deinterlacer;
  LazyFilter<SubstreamBlendFilter> m_substreamBlend;
  LazyFilter<Yuy2ToNv12CsFilter> m_yuy2ToNv12;  // a chip may have none
  FilterManager m_filterManager;
  VpSharedServices m_sharedServices;

 private:
  uint32_t m_creationTag = 0;
  Surface* m_pDestination = nullptr;
  const uint32_t* m_pIdentityToken = nullptr;
  std::unique_ptr<VpCapabilities> m_pCapabilities;
};

}  // namespace zyl
