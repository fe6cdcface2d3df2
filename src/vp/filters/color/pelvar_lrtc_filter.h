// LCD overdrive by a pixel shader.
#pragma once

#include "vp/filters/base/picture_history.h"
#include "vp/filters/color_filters.h"

namespace zyl {

// The picture history is its only state. While that is not primed, Execute does not alter the
// frame, and without the overdrive capability it does nothing.
class PelvarLrtcFilter final : public LrtcFilter {
 public:
  Status Execute(Device& device, Surface& surface) override;
  void Reset() override { m_history.Reset(); }
  uint32_t ReadFrameCount(Device& device, uint8_t controllers) const override;
  void ReleaseResources(Device& device) override { m_history.ReleaseResources(device); }

 private:
  PictureHistory m_history;
};

}  // namespace zyl
