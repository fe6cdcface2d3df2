// The entries through which the host tells the driver of resources and events.

#include <algorithm>

#include "core/adapter/host_services.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/cmd_buf_srv.h"
#include "decode/submit/target_lock.h"
#include "host/common/events/events_vista.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "host/d3d11/versioned_record.h"
#include "platform/clock.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using dxx::Handled;

Handled ToHandled(Status status) { return status == Status::Ok ? Handled::Yes : Handled::No; }

HResult CreateResource(DeviceDxx* pDevice, const dxx::CreateResourceInput* pInput, dxx::CreateResourceOutput* pOutput) {
  if (!pDevice || !pInput || !pOutput) return HResult::Fail;
  // The temporary VersionedOutput lives until the end of the whole return expression, so it is
  // still there while the call fills in the record.
  return SurfaceDxx::ZylDxxCreateResourceInternal(*pDevice, ReadVersioned(pInput), *VersionedOutput(pOutput));
}

// Ownership of the raw pointer passes to Destroy through the unique_ptr. Without a device nothing
// is taken over, and the resource stays as it was.
void DestroyResource(DeviceDxx* pDevice, SurfaceDxx* pResource) {
  if (pDevice) SurfaceDxx::Destroy(*pDevice, std::unique_ptr<SurfaceDxx>(pResource));
}

HResult CreateSubresource(DeviceDxx* pDevice, const dxx::CreateSubresourceInput* pInput,
                          dxx::CreateSubresourceOutput* pOutput) {
  if (!ZYL_CHECK(pDevice && pInput && pOutput)) return HResult::Fail;
  const auto input = ReadVersioned(pInput);
  // The parent can be tested only after the record has been read, as it arrives inside the input
  // and not as an argument.
  if (!input.pParent) return HResult::Fail;
  return input.pParent->ZylDxxCreateSubResourceInternal(*pDevice, input, *VersionedOutput(pOutput));
}

// The host names a subresource by its parent and index, so the parent does the work and has to be
// alive still.
void DestroySubresource(DeviceDxx* pDevice, SurfaceDxx* pResource, uint32_t subresource) {
  if (pDevice && pResource) pResource->DestroySubresource(*pDevice, subresource);
}

HResult UpdateSubresourceState(DeviceDxx* pDevice, const dxx::SubresourceState* pState) {
  if (!pDevice || !pState) return HResult::Fail;
  const auto state = ReadVersioned(pState);
  return state.pResource ? state.pResource->ZylDxxUpdateSubResStateInternal(*pDevice, state) : HResult::Fail;
}

// This host orders its own work after the driver's, so there is nothing to wait for.
template <typename Notice>
dxx::Bool NotifyResource(DeviceDxx*, const Notice*) {
  return dxx::kTrue;
}

// Chooses one of two ways to lock. A surface with decode target access gets a copy of the target,
// and this test comes first, so it wins even if the surface is also indirectLockable.
Handled Lock(DeviceDxx* pDevice, const dxx::LockInput* pInput, dxx::LockOutput* pOutput) {
  if (!pDevice || !pInput || !pOutput) return Handled::No;
  const auto input = ReadVersioned(pInput);
  SurfaceDxx* pSurface = SurfaceDxx::Find(input.pResource, input.subresource);
  if (!pSurface) return Handled::No;

  const uint32_t lockFlags = (input.flags & input.kDiscard ? lock_flag::kDiscard : 0) |
                             (input.flags & input.kDoNotWait ? lock_flag::kDoNotWait : 0);
  LockedImage image;
  // Stays Fail for a surface that fits neither branch, which makes the answer No.
  Status status = Status::Fail;
  if (HasDecodeTargetAccess(*pSurface)) {
    status = pSurface->LockDecodeTargetCopy(*pDevice, lockFlags, image);
  } else if (pSurface->Traits().indirectLockable) {
    status = pSurface->IndirectLock(*pDevice, lockFlags, image);
  }
  // The output is written only on success; after a failure the host's record is left untouched.
  if (status == Status::Ok) *pOutput = {image.address, image.pitch};
  return ToHandled(status);
}

Handled Unlock(DeviceDxx* pDevice, const dxx::UnlockInput* pInput) {
  if (!pDevice || !pInput) return Handled::No;
  const auto input = ReadVersioned(pInput);
  SurfaceDxx* pSurface = SurfaceDxx::Find(input.pResource, input.subresource);
  if (!pSurface) return Handled::No;
  // The test has to be the one that Lock makes, so that each lock is undone by its own
  // counterpart. Here the status of the unlock decides the answer, whereas a decode target answers
  // Yes whatever UnlockDecodeTarget returns.
  if (!HasDecodeTargetAccess(*pSurface)) return ToHandled(pSurface->IndirectUnlock(*pDevice));
  static_cast<void>(UnlockDecodeTarget(*pDevice, *pSurface));
  return Handled::Yes;
}

HResult GetSupportedEvents(DeviceDxx* pDevice, dxx::SupportedEvents* pEvents) {
  if (!pDevice || !pEvents) return HResult::Fail;
  const std::span<const PollEventType> kinds = EventsVista::Of(*pDevice).GetSupportedEvents();
  VersionedOutput events(pEvents);
  // The count and the kinds come from the same span, so the first `count` elements of the array
  // are the valid ones.
  events->count = static_cast<uint32_t>(kinds.size());
  std::ranges::copy(kinds, events->kinds);
  return HResult::Ok;
}

HResult NotifyPollEvent(DeviceDxx* pDevice, const dxx::PollEventNotice* pNotice, dxx::EmptyOutput* pOutput) {
  if (!pDevice || !pNotice || !pOutput) return HResult::Fail;
  const VersionedOutput output(pOutput);
  const auto notice = ReadVersioned(pNotice);
  const Registry& registry = pDevice->GetRegistry();
  EventsVista& events = EventsVista::Of(*pDevice);
  // An event is queued only if both settings are on and its kind can be queued; otherwise it is
  // handled directly. The host gets Ok either way.
  if (registry.IsOn(Setting::EnableVistaQueuedEvents) && registry.IsOn(Setting::EnableZYLQueues) &&
      events.IsQueueable(notice.kind)) {
    events.NotifyPollEvent(*pDevice, notice.kind, notice.pPayload);
  } else {
    events.NotifyPollEventDirectly(*pDevice, notice.kind, notice.pPayload);
  }
  return HResult::Ok;
}

Handled NotifySurfaceUse(DeviceDxx* pDevice, const dxx::SurfaceUseNotice* pNotice, dxx::EmptyOutput* pOutput) {
  if (!pDevice || !pNotice || !pOutput) return Handled::No;
  const VersionedOutput output(pOutput);
  const auto notice = ReadVersioned(pNotice);
  // Only NV12 surfaces are dealt with; others get No and cause no flush.
  if (!notice.pResource || !notice.pResource->IsNv12Format()) return Handled::No;
  // Flushes the graphics commands only for a notice that carries kAfterUse without kBeforeUse.
  // With both flags, or with neither, nothing is flushed and the answer is still Yes.
  if (!(notice.flags & notice.kBeforeUse) && notice.flags & notice.kAfterUse) pDevice->GetGraphicsCmdBuf().Flush();
  return Handled::Yes;
}

}  // namespace

void FillResourceEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.createResource = kEntryPoint<CreateResource>;
  funcs.destroyResource = kEntryPoint<DestroyResource>;
  funcs.createSubresource = kEntryPoint<CreateSubresource>;
  funcs.destroySubresource = kEntryPoint<DestroySubresource>;
  funcs.updateSubresourceState = kEntryPoint<UpdateSubresourceState>;
  // Overload resolution deduces Notice from the type of each function pointer, so the same name
  // can fill all three entries.
  funcs.notifyResource = NotifyResource;
  funcs.notifySubresource = NotifyResource;
  funcs.notifySubresourceRegion = NotifyResource;
  funcs.lock = kEntryPoint<Lock>;
  funcs.unlock = kEntryPoint<Unlock>;
  funcs.getSupportedEvents = GetSupportedEvents;
  funcs.notifyPollEvent = kEntryPoint<NotifyPollEvent>;
  funcs.notifySurfaceUse = kEntryPoint<NotifySurfaceUse>;
}

}  // namespace zyl
