// The entries of an overlay's life.

#include "core/adapter/host_services.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "host/d3d9/overlay/color_controls.h"
#include "host/d3d9/overlay/overlay_srv_vista.h"
#include "runtime/scope_exit.h"

namespace zyl {
namespace {

using d3d9::HostDevice;

// A device that shows an overlay refuses another before the arguments are looked at.
HResult CreateOverlay(HostDevice hostDevice, d3d9::CreateOverlayArgs* pArgs) {
  // Looked up ahead of the argument checks, since the test for a taken plane needs it. An unknown
  // device is reported only further down, as OutOfMemory.
  DeviceVista* pDevice = hostDevice != 0 ? DeviceVista::GetDevice(hostDevice) : nullptr;
  OverlayHwVista* pPlane = pDevice ? pDevice->GetOverlay() : nullptr;
  if (pPlane && pPlane->IsTaken()) return HResult::Fail;
  if (hostDevice == 0 || !pArgs) return HResult::InvalidArgument;
  // Cleared early, so that the failures below leave null in the record and not a stale handle.
  pArgs->pOverlay = nullptr;
  if (!pDevice) return HResult::OutOfMemory;
  if (!pPlane) return HResult::Fail;
  auto pOverlay = Make<OverlaySrvVista>(*pPlane);
  if (!pOverlay) return HResult::OutOfMemory;

  // Declared after the overlay, so on failure it runs first and releases the resources while the
  // object still exists.
  ScopeExit releaseOnFailure([&] { static_cast<void>(pOverlay->ReleaseResources(*pDevice)); });
  ZYL_TRY(ToHResult(pOverlay->Create(*pDevice, *pArgs)));
  releaseOnFailure.Dismiss();
  // Marked only after Create has succeeded, so a failed attempt leaves the plane free. From here
  // the host's record owns the overlay until DestroyOverlay takes it back.
  pPlane->SetTaken(true);
  pArgs->pOverlay = pOverlay.release();
  return HResult::Ok;
}

// Null also when the record names no overlay.
template <typename Args>
DeviceVista* DeviceOf(HostDevice hostDevice, const Args* pArgs) {
  return pArgs && pArgs->pOverlay ? DeviceVista::GetDevice(hostDevice) : nullptr;
}

HResult UpdateOverlay(HostDevice hostDevice, const d3d9::UpdateOverlayArgs* pArgs) {
  DeviceVista* pDevice = DeviceOf(hostDevice, pArgs);
  // A missing record, a record without an overlay and an unknown device all give the same error.
  return pDevice ? ToHResult(pArgs->pOverlay->Update(*pDevice, pArgs->info)) : HResult::InvalidArgument;
}

HResult FlipOverlay(HostDevice hostDevice, const d3d9::FlipOverlayArgs* pArgs) {
  DeviceVista* pDevice = DeviceOf(hostDevice, pArgs);
  return pDevice ? ToHResult(pArgs->pOverlay->Flip(*pDevice, *pArgs)) : HResult::InvalidArgument;
}

HResult DestroyOverlay(HostDevice hostDevice, const d3d9::DestroyOverlayArgs* pArgs) {
  DeviceVista* pDevice = DeviceOf(hostDevice, pArgs);
  if (!pDevice) return HResult::InvalidArgument;
  // Takes the object back, so it is freed on return even if releasing its resources fails. The
  // handle is dead either way.
  const std::unique_ptr<OverlaySrvVista> pOverlay(pArgs->pOverlay);
  pDevice->GetAdapter().GetEvents().NotifyVideoProcessEnd(*pDevice);
  // The plane is not tested for null, because an overlay can only have been created on one. This
  // holds as long as overlays are destroyed before their device is released. The plane becomes
  // free whatever the release below returns.
  pDevice->GetOverlay()->SetTaken(false);
  return ToHResult(pOverlay->ReleaseResources(*pDevice));
}

// One body serves both directions: reading passes a writable record, setting a const one. No
// overlay has to exist, only the device and the record.
template <typename Args, HResult (*kOperation)(Device&, Args&)>
HResult ColorControls(HostDevice hostDevice, Args* pArgs) {
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  return pDevice && pArgs ? kOperation(*pDevice, *pArgs) : HResult::InvalidArgument;
}

}  // namespace

void FillOverlayEntries(VistaDeviceFuncs& funcs) {
  funcs.createOverlay = kEntryPoint<CreateOverlay>;
  funcs.updateOverlay = kEntryPoint<UpdateOverlay>;
  funcs.flipOverlay = kEntryPoint<FlipOverlay>;
  funcs.getOverlayColorControls = kEntryPoint<ColorControls<d3d9::OverlayColorArgs, GetOverlayColorControls>>;
  funcs.setOverlayColorControls = kEntryPoint<ColorControls<const d3d9::OverlayColorArgs, SetOverlayColorControls>>;
  funcs.destroyOverlay = kEntryPoint<DestroyOverlay>;
}

}  // namespace zyl
