// A Direct3D 11 video processor: it keeps the application's state, and draws up to 52 streams into one target.
#pragma once

#include <span>
#include <vector>

#include "host/d3d11/vp/compositor_path.h"
#include "runtime/events.h"
#include "zyl/result.h"

namespace zyl {

class VideoProcessorDX11 final : public ZylEventReceiver {
 public:
  VideoProcessorDX11(const VideoProcessorEnumDX11& enumerator, RateConversion rateConversion);

  void AllocateResources(Device& device);
  void ReleaseResources(Device& device);
  void HandleEvent(const ZylEvent& event) override;

  ProcessorState& State() { return m_state; }

  // A missing output view is refused.
  HResult VideoProcessorBlt(DeviceDxx& device, const ProcessorOutputView* pOutput, uint32_t outputFrame,
                            std::span<const dxx::Stream> streams);

 private:
  void AnnounceAutoProcessing(const Device& device, std::span<const dxx::Stream> streams) const;
  Status Draw(Device& device, BltJob& job);
  Status RunPath(Device& device, const BltJob& job, bool compose);
  static Status VideoProcessorBltDxx(Device& device, const BltJob& job);
  static Status VideoProcessorBltBasicVq(Device& device, const BltJob& job);

  ProcessorState m_state;
  CompositorPath m_compositorPath;
  // Of the blit in hand, kept so that their room serves the next blit.
  BltJob m_job;
  std::vector<SurfaceAccess> m_surfaces;
};

}  // namespace zyl
