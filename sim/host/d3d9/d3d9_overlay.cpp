/*
 * Turns calls on an overlay into the driver's create, update, flip and destroy entries. The
 * constructor obtains the handle that the later calls pass back, and the destructor gives it up.
 * Creation and update send the full placement, while a flip names only another surface and its
 * flags.
 */
#include "sim/host/d3d9/d3d9_overlay.h"

#include "sim/host/d3d9/d3d9_surface.h"
#include "sim/host/d3d9/formats.h"

namespace zyl::sim {
namespace {

using Funcs = VistaDeviceFuncs;

d3d9::OverlayInfo InfoOf(HostSurface& hostSurface, const OverlayPlacement& placement) {
  const D3d9Surface& surface = D3d9Surface::Of(hostSurface);
  // The flag, not the value, says whether there is a key, so a key of 0 still counts as one.
  const uint32_t key = placement.destinationKey.value_or(0);
  return {.resource = surface.Resource(),
          .subresource = surface.SliceIndex(),
          .destination = ToD3d9(placement.destination),
          .source = ToD3d9(placement.source.value_or(surface.Bounds())),
          .destinationKey = {key, key},
          .flags = placement.destinationKey ? d3d9::OverlayInfo::kDestinationKey : 0};
}

}  // namespace

D3d9Overlay::D3d9Overlay(D3d9Device& device, HostSurface& surface, const OverlayPlacement& placement)
    : m_device(device) {
  d3d9::CreateOverlayArgs args{.info = InfoOf(surface, placement)};
  // A refusal throws before the object exists, so the destructor never runs for an overlay that
  // the driver did not create.
  ThrowIfFailed(device.Call(&Funcs::createOverlay, &args), "create an overlay");
  m_pOverlay = args.pOverlay;
}

D3d9Overlay::~D3d9Overlay() {
  const d3d9::DestroyOverlayArgs args{m_pOverlay};
  static_cast<void>(m_device.Call(&Funcs::destroyOverlay, &args));  // the handle is gone in any case
}

void D3d9Overlay::Update(HostSurface& surface, const OverlayPlacement& placement) {
  const d3d9::UpdateOverlayArgs args{m_pOverlay, InfoOf(surface, placement)};
  ThrowIfFailed(m_device.Call(&Funcs::updateOverlay, &args), "update an overlay");
}

void D3d9Overlay::Flip(HostSurface& surface, uint32_t flags) {
  const D3d9Surface& source = D3d9Surface::Of(surface);
  const d3d9::FlipOverlayArgs args{m_pOverlay, source.Resource(), source.SliceIndex(), flags};
  ThrowIfFailed(m_device.Call(&Funcs::flipOverlay, &args), "flip an overlay");
}

}  // namespace zyl::sim
