// LCD overdrive for the overlay's frames. It helps only while they come steadily and fast.
#pragma once

#include <optional>

#include "vp/lrtc_srv.h"

namespace zyl {

class LrtcSrvVista final : public LrtcSrv {
 public:
  // Does nothing once it has its filter.
  Status Init(Device& device) override;
  // To be asked once for each frame.
  bool IsActive(Device& device) override;
  Status Execute(Device& device, Surface& frame) { return m_filter->Execute(device, frame); }
  // The next frame does not follow from the last.
  void Restart();

 private:
  bool IsSteadyHighRate();

  uint32_t m_steadyFrames = 0;
  uint32_t m_averageIntervalMs = 0;
  std::optional<uint32_t> m_lastTick;
};

}  // namespace zyl
