// A device of the simulated Direct3D 9 host, on a display so small that its overlay is quick to fill.
#pragma once

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/d3d9/d3d9_surface.h"
#include "support/device_fixture.h"
#include "support/pictures.h"

namespace zyl::test {

using sim::D3d9Surface;

class D3d9Test : public DeviceTest {
 protected:
  static constexpr uint32_t kDisplayWidth = 96;
  static constexpr uint32_t kDisplayHeight = 64;

  D3d9Test() { options.host = sim::HostKind::D3d9; }

  // Before the device starts.
  void UseSmallDisplay() { kernel().SetDisplays({{kDisplayWidth, kDisplayHeight}}); }

  // `flags` are those of a ResourceDescription.
  std::unique_ptr<D3d9Surface> Upload(const Picture& picture, uint32_t flags = 0) {
    auto pSurface = std::make_unique<D3d9Surface>(
        ddi9(), sim::SurfaceDesc{picture.GetFormat(), picture.Width(), picture.Height()}, flags);
    pSurface->Upload(picture);
    return pSurface;
  }
};

}  // namespace zyl::test
