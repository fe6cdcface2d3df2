// libswscale's bicubic scaler on one thread, with BT.709 between YUV and RGB: the yardstick for the driver's scalers.
#pragma once

#include <memory>

#include "sim/host/picture.h"

struct SwsContext;

namespace zyl::sim {

// For NV12 and XRGB. Throws for any other format.
class ReferenceScaler {
 public:
  ReferenceScaler(const PictureView& target, const PictureView& source);

  void Run() const;

 private:
  PictureView m_target;
  PictureView m_source;
  std::unique_ptr<SwsContext, void (*)(SwsContext*)> m_pContext;
};

Picture ScaleByReference(const Picture& picture, Format format, uint32_t width, uint32_t height);

}  // namespace zyl::sim
