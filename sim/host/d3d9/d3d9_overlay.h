// An application's overlay on the simulated Direct3D 9 host. The machine's Screen shows it.
#pragma once

#include <optional>

#include "sim/host/d3d9/d3d9_device.h"
#include "sim/host/host.h"

namespace zyl::sim {

struct OverlayPlacement {
  Rect destination;
  std::optional<Rect> source;              // the whole surface, unless given
  std::optional<uint32_t> destinationKey;  // the overlay shows only where the desktop has this colour
};

// The surfaces must have been made as overlay surfaces, and must outlive it. What the driver refuses throws.
class D3d9Overlay {
 public:
  D3d9Overlay(D3d9Device& device, HostSurface& surface, const OverlayPlacement& placement);
  D3d9Overlay(const D3d9Overlay&) = delete;
  D3d9Overlay& operator=(const D3d9Overlay&) = delete;
  ~D3d9Overlay();

  void Update(HostSurface& surface, const OverlayPlacement& placement);
  // `flags` may name a field.
  void Flip(HostSurface& surface, uint32_t flags = 0);

  OverlaySrvVista* Handle() const { return m_pOverlay; }

 private:
  D3d9Device& m_device;
  OverlaySrvVista* m_pOverlay = nullptr;
};

}  // namespace zyl::sim
