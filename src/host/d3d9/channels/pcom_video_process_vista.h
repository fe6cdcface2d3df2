// The channel through which a Direct3D 9 application drives the compositor. It fits the display to the composition.
#pragma once

#include <memory>

#include "host/d3d9/channels/video_process_channel_vista.h"
#include "vp/compositor/pcom_interface.h"
#include "zyl/d3d9/channels.h"
#include "zyl/escape_overlay.h"

namespace zyl {

class PcomVideoProcessVista final : public VideoProcessChannelVista {
 public:
  // Compile-time constant, so the channel can be matched by its identifier without creating an
  // object.
  static constexpr Guid kGuid = d3d9::kCompositorChannel;

  ~PcomVideoProcessVista() override;

  HResult Create(Device& device, const d3d9::ProcessorInput& input) override;
  void Destroy(Device& device) override;
  // Always succeeds: the result goes into the request.
  HResult Blt(Device& device, const d3d9::VideoProcessBltArgs& args) override;

 private:
  using Request = d3d9::CompositorRequest;

  // Yields the PcomResult that Blt stores in the request, since the host itself is told of no
  // failure.
  PcomResult Serve(Device& device, Request& request, const d3d9::VideoProcessBltArgs& args);
  PcomResult KMDtoPCOMConversion(Device& device, Request::GetCaps& request) const;
  PcomResult CreateComposition(Device& device, Request::Create& request);
  // Const, like QueuePlanes and Present: these steps cannot change the channel's own fields, while
  // EndComposition can.
  PcomResult BeginComposition(Device& device, const PcomBeginFrameRecord& record,
                              const d3d9::VideoProcessBltArgs& args) const;
  PcomResult QueuePlanes(Device& device, const PcomPlaneRequest& planes, uint32_t view,
                         const d3d9::VideoProcessBltArgs& args) const;
  PcomResult EndComposition(Device& device, const PcomEndFrameRecord& record);
  PcomResult Present(Device& device, PcomPresentRecord& record) const;

  // Being const, it cannot update m_presentRateActive, so that flag has to be kept in step
  // elsewhere.
  Status SetPresentRate(Device& device, PresentRateRequest::Mode mode, d3d9::Frequency rate) const;
  Status SetDisplayMode(Device& device, bool stereo);

  // Owned by the channel and null at first, so code that serves a request has to allow for a
  // compositor that is not there yet.
  std::unique_ptr<PcomInterface> m_pCompositor;
  uint32_t m_sourceId = 0;
  bool m_presentRateActive = false;
  // Both flags start as false, which means that a new channel has nothing of the display to
  // restore.
  bool m_stereoDisplayActive = false;
};

}  // namespace zyl
