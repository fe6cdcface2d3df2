// Small surfaces of an input's choice, and rectangles on them.
#pragma once

#include "fuzz/support/input.h"
#include "sim/host/host.h"

namespace zyl::fuzz {

// Each slot's surface is made when the input first names it, and stays until the end.
class SurfacePool {
 public:
  SurfacePool(sim::Host& host, Input& input) : m_host(host), m_input(input) {}

  // Throws when the driver refuses a new one.
  sim::HostSurface& Pick();
  // Mostly another slice of the same surface, as a reference frame or the other eye would be.
  sim::HostSurface& PickLike(sim::HostSurface& surface);

 private:
  sim::Host& m_host;
  Input& m_input;
  std::array<std::unique_ptr<sim::HostSurface>, 6> m_surfaces;
};

// The whole surface or a part of it, but any side may be hostile.
template <typename Rect>
Rect PickRect(Input& input, const sim::SurfaceDesc& surface) {
  const auto inset = [&](uint32_t size) { return static_cast<int32_t>(input.Flag() ? input.Below(size / 2 + 1) : 0); };
  return {input.Or(inset(surface.width)), input.Or(inset(surface.height)),
          input.Or(static_cast<int32_t>(surface.width) - inset(surface.width - 1)),
          input.Or(static_cast<int32_t>(surface.height) - inset(surface.height - 1))};
}

// From 0 to 1, or hostile.
inline float PickFraction(Input& input) { return input.Or(static_cast<float>(input.Below(9)) / 8); }

// An interlaced blit with a picture over it, which brings the control centre's choices into play.
void BlitVideo(sim::Host& host);

}  // namespace zyl::fuzz
