// The frames that `zyl process` works on, as surfaces: uploaded from an uncompressed file, or decoded by the driver.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sim/host/host.h"

namespace zyl::tool {

struct InputFrame {
  std::shared_ptr<sim::HostSurface> pSurface;
  sim::Rect visible;
  sim::FrameFormat frameFormat;
  sim::ColorSpace colorSpace;
  std::optional<sim::Hdr10Metadata> hdr;  // the stream's mastering display, where it names one
};

class FrameSource {
 public:
  static std::unique_ptr<FrameSource> Open(sim::Host& host, const std::string& path);
  virtual ~FrameSource() = default;

  virtual sim::Rational FrameRate() const = 0;
  // Nothing at the end.
  virtual std::optional<InputFrame> NextFrame() = 0;
};

}  // namespace zyl::tool
