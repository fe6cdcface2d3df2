// The Direct3D 9 video processor: it turns each of the host's blits into the engine's description of a frame.
#pragma once

#include <memory>
#include <optional>

#include "host/d3d9/vp/video_process_object.h"
#include "vp/pipeline/video_process.h"

namespace zyl {

class SurfaceVista;

// Null when the engine cannot be made or started.
std::unique_ptr<VideoProcess> CreateVideoProcessEngine(Device& device, const VideoBltTarget& target);
void DestroyVideoProcessEngine(Device& device, std::unique_ptr<VideoProcess>& pEngine);

class VideoProcessVista final : public VideoProcessObjectVista {
 public:
  VideoProcessVista();
  ~VideoProcessVista() override;

  // Nothing for a GUID that names no video processor.
  static std::optional<DeinterlaceMode> ModeOf(const Guid& guid);
  // The best comes first.
  static std::vector<Guid> GetDeviceGuids(Adapter& adapter, const d3d9::VideoDesc& video);

  std::vector<d3d9::Format> GetRenderTargetFormats(Adapter& adapter, const d3d9::ProcessorInput& input) const override;
  std::vector<d3d9::Format> GetSubStreamFormats(Adapter& adapter, const d3d9::ProcessorInput& input) const override;
  HResult GetProcessorCaps(Adapter& adapter, const d3d9::ProcessorInput& input,
                           d3d9::ProcessorCaps& caps) const override;
  HResult GetProcAmpRange(uint32_t property, d3d9::ValueRange& range) const override;

  HResult Create(Device& device, const d3d9::ProcessorInput& input) override;
  void Destroy(Device& device) override;
  HResult SetRenderTarget(Device& device, const d3d9::VideoProcessTargetArgs& args) override;
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;

 private:
  struct FrameIdentity {
    int64_t targetTime = 0;
    const Surface* pSurface = nullptr;
    d3d9::ResourceHandle resource = 0;
    uint32_t subresource = 0;
    DeinterlaceMode mode{};

    bool operator==(const FrameIdentity&) const = default;
  };

  Status Process(Device& device, const d3d9::VideoProcessBltArgs& args);
  void CompareWithLastFrame(VideoProcessParamsBlt& params);
  Status BltWithDemo(Device& device, VideoProcessParamsBlt& params);

  const uint32_t m_instanceNumber;
  DeinterlaceMode m_mode = DeinterlaceMode::Weave;
  VideoBltTarget m_description;
  std::unique_ptr<VideoProcess> m_pEngine;
  std::unique_ptr<VideoProcess> m_pDemoEngine;

  // The host may destroy the target at any time, so it is looked up for each blit.
  d3d9::ResourceHandle m_target = 0;
  uint32_t m_targetSubresource = 0;
  FrameIdentity m_lastFrame;
  bool m_bltTelemetryPending = true;
};

}  // namespace zyl
