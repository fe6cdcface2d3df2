// The video-processing pipeline as the demo mode sees it.
#pragma once

#include <cstdint>

#include "runtime/status.h"

namespace zyl {

class Device;
class Surface;
class VideoProcessParamsBlt;

class VideoProcessEngine {
 public:
  virtual ~VideoProcessEngine() = default;

  // Produces the picture in the destination.
  virtual Status Blt(Device& device, VideoProcessParamsBlt& params) = 0;
  virtual Surface* GetDestination() const = 0;
  // The engine's cell in the device's value list, or null.
  virtual const uint32_t* GetIdentityToken() const = 0;

  // Whether the engine renders the unprocessed picture of a demo.
  bool IsDemoBaseline() const { return m_demoBaseline; }
  void MarkAsDemoBaseline() { m_demoBaseline = true; }

 private:
  bool m_demoBaseline = false;
};

}  // namespace zyl
