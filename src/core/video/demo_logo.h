// The logo of the split-screen demo, kept in each format that a target can have.
#pragma once

#include <array>

#include "core/surface/surface.h"

namespace zyl {

class DemoLogo {
 public:
  // Draws into the top right corner. A logo that once fails to load is not tried again.
  void DrawLogo(Device& device, Surface& target, const RectF& targetRect);
  void Release() { m_logos = {}; }

 private:
  Status LoadImages(Device& device);

  std::array<SurfacePtr, 4> m_logos;
  bool m_enabled = true;
};

}  // namespace zyl
