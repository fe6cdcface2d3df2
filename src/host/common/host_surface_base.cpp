#include "host/common/host_surface_base.h"

#include <utility>

#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/tiling_manager.h"
#include "decode/submit/target_lock.h"
#include "host/common/underlay_vista.h"
#include "platform/clock.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {

HostSurfaceBase::~HostSurfaceBase() { ZYL_CHECK(!m_pUnderlay); }

void HostSurfaceBase::ReleaseResources(Device& device) {
  if (m_pUnderlay) std::exchange(m_pUnderlay, nullptr)->UnregisterEvents(device);
  ReleaseIndirectSurface(device);
}

bool HostSurfaceBase::WantsUnderlay(Device& device) const {
  return CanBeUnderlay() && device.GetResourceCollector().IsUnderlaySupported(device);
}

Status HostSurfaceBase::AllocateResources(Device& device) {
  if (!WantsUnderlay(device)) return Status::Ok;
  if (!ZYL_CHECK(!m_pUnderlay)) return Status::Fail;
  m_pUnderlay = Make<UnderlayVista>();
  if (!m_pUnderlay) return Status::OutOfMemory;
  m_pUnderlay->Refresh(device);
  return Status::Ok;
}

void HostSurfaceBase::UpdateUnderlayStatus(Device& device, bool force) {
  if (WantsUnderlay(device) && ZYL_CHECK(m_pUnderlay)) m_pUnderlay->UpdateUnderlayInfo(device, *this, force);
}

Status HostSurfaceBase::LockDecodeTargetCopy(Device& device, uint32_t lockFlags, LockedImage& image) {
  if (const auto saved = FindEvictedPicture(*this)) {
    image = {reinterpret_cast<uint8_t*>(saved->pData), saved->pitch};
    return Status::Ok;
  }
  Status status;
  while ((status = LockDecodeTarget(device, *this)) == Status::Busy) platform::Sleep(1);
  Surface* pCopy = status == Status::Ok ? GetDecodeTargetCopy(*this) : nullptr;
  if (!pCopy) return Status::Fail;
  ZYL_TRY(pCopy->Lock(device, lockFlags));
  image = {pCopy->GetPlane()->GetCpuAddress(), pCopy->GetPlane()->GetBytePitch()};
  return Status::Ok;
}

Status HostSurfaceBase::GetDecodeTiling(Device& device, SurfaceTilingInfo& info) const {
  constexpr SurfaceFormatId kLayout = SurfaceFormatId::Nv12Stacked;
  const TilingManager& tiling = *device.GetTilingManager();
  const SurfaceTilingRequest request{
      .width = GetWidth(),
      .height = GetHeight(),
      .format = kLayout,
      .planeFormat = ToUnderlying(device.GetDecodeHWConfig()->GetDecodeYPlaneTileFormat()),
      .tileMode = tiling.GetTileMode(kLayout),
      .secondaryTileMode = tiling.GetSecondaryTileMode(kLayout)};
  return ToStatus(ZYL_CHECK(tiling.GetSurfaceTiling(device, request, info) == Status::Ok,
                            "Can't obtain surface tiling information!"));
}

}  // namespace zyl
