// How the CPU and the host get at the surface of a memory object.

#include <algorithm>
#include <cstring>

#include "compute/memory/image.h"
#include "core/blt/blt_srv.h"
#include "core/cmd/cmd_buf.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// Copies in the direction of the transfer.
void CopyBytes(const HostMemory& host, uint64_t hostOffset, void* pMapped, uint64_t size) {
  if (host.pDestination) {
    std::memcpy(static_cast<std::byte*>(host.pDestination) + hostOffset, pMapped, size);
  } else {
    std::memcpy(pMapped, static_cast<const std::byte*>(host.pSource) + hostOffset, size);
  }
}

}  // namespace

// Surfaces of the host

void KolmImage::MarkKolmShared(const SharedHandles& handles) {
  m_shared = handles;
  SurfaceRecordTable& records = (m_pTiled ? *m_pTiled : m_surface).Records();
  auto origin = records.Get<OriginRecord>();
  origin.sharedWithCompute = true;
  static_cast<void>(records.SetRecord(origin));
}

void KolmImage::BeginSharedAccess() const {
  if (IsShared()) (m_pTiled ? *m_pTiled : m_surface).BeginAccess(GetDevice());
}

void KolmImage::EndSharedAccess() const {
  if (IsShared()) (m_pTiled ? *m_pTiled : m_surface).EndAccess(GetDevice());
}

Status KolmImage::CopyPlanes(Surface& destination, Surface& source, bool bracketEach) {
  for (const KolmPlaneDesc& plane : m_planes) {
    Plane* pTo = destination.GetPlane(plane.planeIndex);
    Plane* pFrom = source.GetPlane(plane.planeIndex);
    if (!pTo || !pFrom) return Status::Fail;
    if (bracketEach) BeginSharedAccess();
    const Status status = GetDevice().GetBltSrv().BltPlaneFull(GetDevice(), *pTo, *pFrom);
    if (bracketEach) EndSharedAccess();
    ZYL_TRY(status);
  }
  return Status::Ok;
}

Status KolmImage::BltNV12TiledToLinear() {
  if (!ZYL_CHECK(m_pTiled && m_surface.IsNv12Format())) return Status::Fail;
  BeginSharedAccess();
  return CopyPlanes(m_surface, *m_pTiled);
}

Status KolmImage::BltNV12LinearToTiled() {
  if (!ZYL_CHECK(m_pTiled && m_surface.IsNv12Format())) return Status::Fail;
  const Status status = CopyPlanes(*m_pTiled, m_surface);
  GetDevice().GetGraphicsCmdBuf().Flush();
  return status;
}

// Locks

// An application may release an object that it has left mapped.
KolmImage::~KolmImage() {
  while (m_lockCount != 0) ZYL_CHECK(UnlockSurface() == Status::Ok);
}

Status KolmImage::LockOnce(Surface& surface, uint32_t lockFlags) {
  if (!surface.IsLocked()) {
    ZYL_TRY(surface.Lock(GetDevice(), lockFlags));
  } else if (!(lockFlags & lock_flag::kNoFlush)) {
    CompletionMarker::Now(GetDevice()).Wait(GetDevice());  // as the lock would have
  }
  ++m_root.m_lockCount;
  return Status::Ok;
}

Status KolmImage::LockSurface(uint32_t lockFlags, bool copyIn) {
  if (!HasStaging()) {
    // A held lock keeps the surface locked.
    if (!m_surface.IsLocked()) ZYL_CHECK(m_root.m_lockCount == 0);
    if (LockOnce(m_surface, lockFlags) == Status::Ok) return Status::Ok;
    m_root.m_pStaging = MakeSurface(GetDevice(), m_surface.GetWidth(), m_surface.GetHeight(), m_surface.GetFormat(),
                                    ControlDataFor(cl::mem_flag::kPersistent));
    if (!HasStaging()) return Status::Fail;
  }
  if (copyIn) ZYL_TRY(CopySurfaceToStaging());
  return LockOnce(*m_root.m_pStaging, lockFlags);
}

Status KolmImage::UnlockSurface() {
  Surface& surface = GetLockTarget();
  if (m_root.m_lockCount != 0) {
    ZYL_CHECK(surface.IsLocked());
    --m_root.m_lockCount;
  }
  return m_root.m_lockCount == 0 && surface.IsLocked() ? surface.Unlock(GetDevice()) : Status::Ok;
}

// The host's access is opened for each plane's copy on its own.
Status KolmImage::CopySurfaceToStaging() {
  return HasStaging() ? CopyPlanes(*m_root.m_pStaging, m_surface, /*bracketEach=*/true) : Status::Ok;
}

Status KolmImage::CopyStagingToSurface() {
  return HasStaging() ? CopyPlanes(m_surface, *m_root.m_pStaging) : Status::Ok;
}

const Plane& KolmImage::GetLockedPlane(const KolmPlaneDesc& plane) const {
  return *GetLockTarget().GetPlane(plane.planeIndex);
}

// A staging surface may have less padding than the surface, and so fewer bytes than the object.
std::span<std::byte> KolmImage::GetLockedBytes() const {
  uint64_t size = 0;
  for (const KolmPlaneDesc& plane : m_planes) size += GetLockedPlane(plane).GetActualSize();
  return {GetLockedPlane(GetFirstPlane()).GetRow<std::byte>(0), std::min(size, GetSize())};
}

// Transfers

// A staging surface is copied back whole, so it must first be filled unless the write covers it.
template <class Copy>
Status KolmImage::Transfer(const HostMemory& host, bool coversAll, Copy copy) {
  const bool isRead = host.pDestination != nullptr;
  ZYL_TRY(LockSurface(0, /*copyIn=*/isRead || !coversAll));
  const Status status = copy();
  static_cast<void>(UnlockSurface());
  ZYL_TRY(status);
  return isRead ? Status::Ok : CopyStagingToSurface();
}

Status KolmImage::CopyHostRange(uint64_t offset, uint64_t size, const HostMemory& host) {
  return Transfer(host, size == GetSize(), [&] {
    const std::span<std::byte> bytes = GetLockedBytes();
    if (offset + size > bytes.size()) return Status::Fail;
    CopyBytes(host, 0, bytes.data() + offset, size);
    return Status::Ok;
  });
}

// In the application's memory the planes follow each other, one slice pitch apart.
Status KolmImage::CopyHostRegion(const ImageRect& rect, const HostMemory& host) {
  if (!Contains(rect)) return Status::Fail;  // the format may have changed since the command was enqueued
  return Transfer(host, IsCoveredBy(rect), [&] {
    uint64_t planeStart = 0;
    for (const KolmPlaneDesc& plane : m_planes) {
      const ImageRect part = ScaleRegionToPlane(plane, rect);
      const uint64_t elementSize = GetElementSize(plane.format);
      const uint64_t rowBytes = elementSize * part.width;
      const uint64_t rowPitch = host.rowPitch ? host.rowPitch : rowBytes;
      const Plane& locked = GetLockedPlane(plane);
      for (uint64_t row = 0; row < part.height; ++row) {
        uint8_t* pRow = locked.GetRow(static_cast<uint32_t>(part.y + row));
        CopyBytes(host, planeStart + row * rowPitch, pRow + elementSize * part.x, rowBytes);
      }
      planeStart += host.slicePitch ? host.slicePitch : rowPitch * part.height;
    }
    return Status::Ok;
  });
}

}  // namespace zyl
