// The entries through which the host tells the driver of its surfaces and offers it their locks.

#include "decode/submit/target_lock.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "host/d3d9/surfaces/surface_vista.h"

namespace zyl {
namespace {

using d3d9::LockInfo;

// Host flags other than these four are dropped.
uint32_t LockFlagsOf(const LockInfo& info) {
  return (info.flags & LockInfo::kReadOnly ? lock_flag::kReadOnly : 0) |
         (info.flags & LockInfo::kWriteOnly ? lock_flag::kWriteOnly : 0) |
         (info.flags & LockInfo::kDiscard ? lock_flag::kDiscard : 0) |
         (info.flags & LockInfo::kDoNotWait ? lock_flag::kDoNotWait : 0);
}

// Tries the decode target's copy first. If that does not apply or fails, the indirect lock is the
// fallback, for surfaces that permit it.
HResult LockCopy(Device& device, SurfaceVista& surface, uint32_t lockFlags, LockedImage& image) {
  if (HasDecodeTargetAccess(surface) && surface.LockDecodeTargetCopy(device, lockFlags, image) == Status::Ok)
    return HResult::Ok;
  if (!surface.Traits().indirectLockable) return HResult::Fail;
  // The host gets a distinct code here, so that it can tell a surface on display from one that
  // cannot be locked.
  if (surface.IsDisplayed(device)) return d3d9::kSurfaceBusy;
  return ToHResult(surface.IndirectLock(device, lockFlags, image));
}

HResult LockCallback(DeviceVista* pDevice, SurfaceVista* pSurface, LockInfo* pInfo) {
  if (!pDevice || !pSurface || !pInfo) return HResult::Fail;
  LockedImage image;
  // On failure this returns before pInfo is written, so the host's structure changes only with a
  // successful lock.
  ZYL_TRY(LockCopy(*pDevice, *pSurface, LockFlagsOf(*pInfo), image));
  pInfo->pData = image.address;
  pInfo->pitch = image.pitch;
  return HResult::Ok;
}

HResult UnlockCallback(DeviceVista* pDevice, SurfaceVista* pSurface, const LockInfo*) {
  if (!pDevice || !pSurface) return HResult::Fail;
  // Follows the same order as LockCopy: the decode target's copy first, then the indirect lock if
  // there was nothing to unlock there.
  if (HasDecodeTargetAccess(*pSurface) && UnlockDecodeTarget(*pDevice, *pSurface) == Status::Ok) return HResult::Ok;
  // Unlike locking, unlocking a surface without indirect locks succeeds, as there is nothing to
  // undo.
  if (!pSurface->Traits().indirectLockable) return HResult::Ok;
  if (pSurface->IsDisplayed(*pDevice)) return HResult::Fail;
  static_cast<void>(pSurface->IndirectUnlock(*pDevice));  // an inner unlock of nested ones does nothing
  return HResult::Ok;
}

// Has no way to report failure, so a null device or surface is ignored.
void NotifyAllocation(DeviceVista* pDevice, SurfaceVista* pSurface, uint32_t bytes) {
  if (pDevice && pSurface) pSurface->UpdateAllocationSize(*pDevice, bytes);
}

}  // namespace

void FillSurfaceEntries(VistaUmdFuncs& funcs) {
  funcs.preCreateSurface = kEntryPoint<SurfaceVista::OSPreCreateCb>;
  funcs.destroySurface = kEntryPoint<SurfaceVista::OSDestroyCb>;
  funcs.lockSurface = kEntryPoint<LockCallback>;
  funcs.unlockSurface = kEntryPoint<UnlockCallback>;
  funcs.notifyAllocation = NotifyAllocation;
}

}  // namespace zyl
