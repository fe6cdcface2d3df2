// The usual way of a video-processor blit: through the chip's compositor.
#pragma once

#include <array>
#include <memory>

#include "host/d3d11/vp/blt_job.h"
#include "host/d3d11/vp/video_processor_enum.h"
#include "vp/compositor/pcom_interface.h"

namespace zyl {

class CompositorPath {
 public:
  // Without a compositor, the first blit makes the chip's.
  CompositorPath(DeinterlaceMode deinterlaceMode, RateConversion rateConversion, uint32_t processorNumber,
                 std::unique_ptr<PcomInterface> pCompositor = nullptr);

  Status VideoProcessorBltPcom(Device& device, const BltJob& job, bool compose);
  void ReleaseResources(Device& device);

 private:
  Status CreateCompositor(Device& device);
  // Gives the index of the main stream.
  uint32_t AnnounceStreams(Device& device, const BltJob& job) const;
  void FillStream(const Device& device, const BltJob& job, const BltStream& stream, PcomStream& record) const;
  DeinterlaceMode DeinterlaceModeOf(const BltStream& stream) const {
    return stream.state.IsInterlaced() ? m_deinterlaceMode : DeinterlaceMode::Weave;
  }

  const DeinterlaceMode m_deinterlaceMode;
  const RateConversion m_rateConversion;
  const uint32_t m_processorNumber;
  std::unique_ptr<PcomInterface> m_pCompositor;
  std::array<std::unique_ptr<PcomStream>, dxx::kMaxStreams> m_records;
  bool m_telemetryPending = true;
};

}  // namespace zyl
