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

  // What the bandwidths of a Lanczos table follow from, and nothing else.
  struct LanczosShape {
    Float2 scale;
    float sharpness = 0;

    bool operator==(const LanczosShape&) const = default;
  };

  Status Use(Device& device, const Content& content);

  WorkSurface m_surface;
  std::optional<Content> m_content;
  // The last shape asked for, and its bandwidths: most blits ask for the same, and working them out takes a while.
  std::optional<LanczosShape> m_lanczosShape;
  Float2 m_lanczosBandwidths;
};

}  // namespace zyl
