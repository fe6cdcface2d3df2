// Small surfaces of an input's choice, and rectangles on them.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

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

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// NV12 pictures of the sizes that an application announced, and now and then one of the odd size that comes last. Each
// is made when the input first names it, painted with a pattern of its own, and stays until the end.
class PicturePool {
 public:
  PicturePool(sim::Host& host, Input& input, std::initializer_list<PictureSize> sizes)
      : m_host(host), m_input(input), m_sizes(sizes), m_pictures(sizes.size()) {}

  // Throws when the driver refuses a new one.
  sim::HostSurface& Pick();

 private:
  sim::Host& m_host;
  Input& m_input;
  std::vector<PictureSize> m_sizes;
  std::vector<std::unique_ptr<sim::HostSurface>> m_pictures;
};

// Now and then fewer or more surfaces than the `count` that the records name: the first again, or none where there
// is none.
void Miscount(Input& input, std::vector<sim::HostSurface*>& surfaces, uint32_t count);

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
