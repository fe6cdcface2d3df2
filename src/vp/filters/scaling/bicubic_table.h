// The coefficient surface of the bicubic draws: 128 phases of four taps, one row for each direction.
#pragma once

#include <optional>

#include "shaders/vectors.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

// The surface is made on first use, and written only when its content is to change.
class BicubicTable {
 public:
  // Cubic convolution with A = -0.9.
  Status UseCubic(Device& device) { return Use(device, {}); }
  // A windowed sinc for a picture that grows by `scale`.
  Status UseLanczos(Device& device, Float2 scale, float sharpness);

  // Null until a table has been written.
  Surface* Get() const { return m_content ? m_surface.Get() : nullptr; }
  void ReleaseResources(Device& device);

 private:
  struct Content {
    std::optional<Float2> lanczosBandwidths;

    bool operator==(const Content&) const = default;
  };

  Status Use(Device& device, const Content& content);

  WorkSurface m_surface;
  std::optional<Content> m_content;
};

}  // namespace zyl
