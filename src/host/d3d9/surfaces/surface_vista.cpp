/*
 * Ties the driver's surface object to a host resource, from the pre-create entry that makes it to
 * the destroy entry that deletes it. The host holds the object's pointer, and Find asks for it
 * back by handle. Size, format and traits are settled first; Build then queries the host for
 * tiling and placement into m_layout and computes the planes from it. Build runs again whenever
 * the memory may have changed, as after a discarding lock. Locking, synchronization and display
 * state all go through the same handle and subresource.
 */
#include "host/d3d9/surfaces/surface_vista.h"

#include <algorithm>
#include <utility>

#include "core/blt/csc_matrix.h"
#include "core/cmd/cmd_buf.h"
#include "core/decode_hw_config.h"
#include "core/resource_collector.h"
#include "core/tiling_manager.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/overlay/overlay_hw_vista.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_srv_vista.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using C = VistaHostCallbacks;
using d3d9::AllocationInfo;
using d3d9::MemoryKind;
using d3d9::ResourceDescription;
using d3d9::SurfaceQuery;

const HostCalls& HostOf(Device& device) { return DeviceVista::Of(device).Host(); }

// Nothing for a kind that does not exist.
std::optional<MemoryPool> PoolOf(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::System: return MemoryPool::System;
    case MemoryKind::Video:
    case MemoryKind::LocalVideo: return MemoryPool::Local;
    case MemoryKind::NonLocalVideo: return MemoryPool::PreferSystem;
    case MemoryKind::Staging: return MemoryPool::Any;
  }
  return std::nullopt;
}

// Prepare dereferences the result of PoolOf without a test, so a memory kind that has no pool must
// be turned away here.
bool IsAcceptable(const ResourceDescription& description) {
  return PoolOf(description.memory) &&
         !(description.flags & ResourceDescription::kProcessorTarget && description.memory == MemoryKind::System);
}

}  // namespace

// The size comes from the allocation info, not from the description. A host format without a row
// in the table leaves the surface with the id Invalid.
SurfaceVista::SurfaceVista(const ResourceDescription& description, uint32_t subresource, const AllocationInfo& info)
    : HostSurfaceBase(info.width, info.height, D3dFormatToFormatId(description.format)),
      m_resource(info.resource),
      m_subresource(subresource),
      m_createFlags(description.flags) {}

// ReleaseResources must have run before the object is deleted, since it is what resets m_pSync.
SurfaceVista::~SurfaceVista() { ZYL_CHECK(!m_pSync); }

SurfaceVista* SurfaceVista::Find(Device& device, d3d9::ResourceHandle resource, uint32_t subresource) {
  SurfaceVista* pSurface = nullptr;
  // The pointer stays null if the host does not fill it in, so a failed query ends as "not found".
  if (resource != 0)
    HostOf(device).Call(&C::querySurface, resource, subresource, SurfaceQuery::DriverSurface, &pSurface);
  // A partner stands in for the surface, so callers get the partner's object. Only one step is
  // followed.
  if (pSurface && pSurface->m_pPartner) pSurface = pSurface->m_pPartner;
  // Each lookup rebuilds the layout, which keeps it in step with the host; a surface that cannot
  // be built is reported as null.
  return pSurface && pSurface->Build(device) == Status::Ok ? pSurface : nullptr;
}

// Creation and destruction

SurfaceVista* SurfaceVista::OSPreCreateCb(DeviceVista* pDevice, const ResourceDescription* pDescription,
                                          uint32_t subresource, AllocationInfo* pInfo) {
  // The null tests come first, because IsAcceptable reads the description.
  if (!ZYL_CHECK(pDevice && pDescription && pInfo && IsAcceptable(*pDescription))) return nullptr;
  auto pSurface = Make<SurfaceVista>(*pDescription, subresource, *pInfo);
  if (!ZYL_CHECK(pSurface)) return nullptr;
  // Ownership passes to the host here, and OSDestroyCb takes it back.
  if (ZYL_CHECK(pSurface->Prepare(*pDevice, *pDescription, *pInfo) == Status::Ok)) return pSurface.release();
  // Must come before the smart pointer deletes the half-prepared object, as the destructor checks
  // that the synchronization is gone.
  pSurface->ReleaseResources(*pDevice);
  return nullptr;
}

Status SurfaceVista::Prepare(DeviceVista& device, const ResourceDescription& description, AllocationInfo& info) {
  using enum SurfaceFormatId;
  SurfaceTraits& traits = Traits();
  traits.local = m_createFlags & (description.kDecodeTarget | description.kCompressedBuffer);
  // Set early, because the steps for placement, decode layout and overlay below all depend on it.
  traits.shared = description.sharedHandle != 0;
  traits.accessedPhysically =
      IsAnyOf(GetFormat(), Nv12, Yuy2, P010) || device.GetRegistryValue(Setting::ForceVidMemAccessedPhysically) == 1;
  ZYL_TRY(AllocateResources(device));
  UpdateAllocationLocation(device, *PoolOf(description.memory));

  info.format = description.format;
  if (traits.accessedPhysically) info.flags |= info.kAccessedPhysically;
  // Only shared decode targets with two planes get a placement preference, taken from the pool
  // that the decode hardware's configuration names.
  if (m_createFlags & description.kDecodeTarget && IsTwoPlaneFormat() && traits.shared && device.GetDecodeHWConfig()) {
    const MemoryPool pool = device.GetDecodeHWConfig()->Traits().memory.decodeTarget;
    info.flags |= info.kHasPreference;
    info.preference = FillMemoryPreference(MemoryManager::GetHeapType(device, pool));
  }
  if (GetFormat() == Nv12) AskForDecodeLayout(device, info);
  // Overrides the format set above: whatever the description says, the host allocates a compressed
  // buffer as linear X8R8G8B8.
  if (m_createFlags & description.kCompressedBuffer) {
    info.flags |= info.kLinear;
    info.format = d3d9::Format::X8R8G8B8;
    info.tiling = 0;
  }
  const bool isOverlay = device.GetOverlay() && m_createFlags & description.kOverlay && traits.shared;
  return isOverlay ? StartOverlay(device, info) : Status::Ok;
}

// Makes the allocation large enough for the decode engine's own layout.
void SurfaceVista::AskForDecodeLayout(Device& device, AllocationInfo& info) {
  const TilingManager* pTiling = device.GetTilingManager();
  // Each early return leaves info untouched and allowLocalLayout unset, so the surface keeps the
  // host's layout.
  if (!pTiling || !pTiling->IsSurfaceTilingEnabled() || !device.GetDecodeHWConfig()) return;
  // A shared surface gets the engine's layout only where tiling is enabled for all surfaces.
  if (Traits().shared && !pTiling->IsSurfaceTilingEnabledForAll()) return;
  SurfaceTilingInfo tiling;
  if (GetDecodeTiling(device, tiling) != Status::Ok) return;
  info.flags |= info.kHasSize | info.kHasAlignment;
  info.allocationSize = tiling.totalSize;
  info.alignment = tiling.baseAlignment;
  // CreateSurface relies on this to keep a decode layout, and QueryTiling to skip the host's
  // answers for one.
  Traits().allowLocalLayout = true;
}

// The display does not show this surface itself, but the overlay's own, into which the frames are drawn.
Status SurfaceVista::StartOverlay(DeviceVista& device, AllocationInfo& info) {
  info.flags &= ~info.kMayBeDisplayed;
  ZYL_TRY(Records().SetRecord(OverlayMark{}));  // so that marking cannot fail afterwards
  ZYL_TRY(device.GetOverlay()->InitializeForDisplay(device, GetFormat()));
  // Set only once the overlay is initialized, since OSDestroyCb releases the overlay for each
  // surface that carries the mark.
  return Records().SetRecord(OverlayMark{true});
}

void SurfaceVista::OSDestroyCb(DeviceVista* pDevice, SurfaceVista* pSurface) {
  if (!pDevice || !pSurface) return;
  // Deletes the object when the function returns, after the steps below have used it.
  const std::unique_ptr<SurfaceVista> pOwned(pSurface);
  if (pSurface->Records().Get<OverlayMark>().set && pDevice->GetOverlay()) pDevice->GetOverlay()->Release(*pDevice);
  pSurface->UpdateAllocationSize(*pDevice, 0);
  pSurface->ReleaseResources(*pDevice);
}

void SurfaceVista::ReleaseResources(Device& device) {
  HostSurfaceBase::ReleaseResources(device);
  m_pSync.reset();
}

// Layout

// 0 when the host does not answer.
uint32_t SurfaceVista::QueryHostSurfaceInfo(Device& device, SurfaceQuery query) const {
  // Callers cannot tell a missing answer from a real 0. Answers wider than 32 bits do not fit, so
  // they need a direct call.
  uint32_t answer = 0;
  HostOf(device).Call(&C::querySurface, m_resource, m_subresource, query, &answer);
  return answer;
}

// The order matters: tiling and placement fill m_layout, from which SetupLocalPlanes then works
// out the planes. It may be called repeatedly.
Status SurfaceVista::Build(Device& device) {
  if (!ZYL_CHECK(GetWidth() != 0 && GetHeight() != 0)) return Status::Fail;
  m_allocation.handle = QueryHostSurfaceInfo(device, SurfaceQuery::Allocation);
  if (!ZYL_CHECK(QueryTiling(device) == Status::Ok)) return Status::Fail;
  // A surface in system memory is not asked for a GPU address, and its placement fields stay as
  // they were.
  if (GetPool() != MemoryPool::System) QueryPlacement(device);
  return ToStatus(ZYL_CHECK(SetupLocalPlanes(device, m_layout) == Status::Ok));
}

// The host's tile and swizzle modes have the driver's numbers, and "none" is linear.
Status SurfaceVista::QueryTiling(Device& device) {
  const bool isDecodeLayout = IsAnyOf(GetFormat(), SurfaceFormatId::Nv12Tiled, SurfaceFormatId::Nv12Stacked);
  if (isDecodeLayout && Traits().allowLocalLayout) return Status::Ok;  // which the tiling manager knows

  m_layout.pitch = QueryHostSurfaceInfo(device, SurfaceQuery::Pitch);
  // The rows cover both planes, luma plus half as many for chroma. With 1620 rows and a pitch of
  // 2048, the padded height is 1080 and chroma starts at 2048 * 1620 * 2 / 3 = 2211840. The 64-bit
  // type keeps the product from overflowing.
  const uint64_t rows = QueryHostSurfaceInfo(device, SurfaceQuery::Rows);
  if (IsAnyOf(GetFormat(), SurfaceFormatId::Nv12, SurfaceFormatId::P010)) {
    m_layout.paddedHeight = static_cast<uint32_t>(rows * 2 / 3);
    m_layout.chromaOffset = m_layout.pitch * rows * 2 / 3;
  }

  const bool swizzled = device.GetResourceCollector().UsesSwizzleModes();
  const uint32_t none = swizzled ? Plane::kNoSwizzleMode : Plane::kNoTileMode;
  const uint32_t mode = QueryHostSurfaceInfo(device, swizzled ? SurfaceQuery::SwizzleMode : SurfaceQuery::TileMode);
  (swizzled ? m_layout.swizzleMode : m_layout.tileMode) = mode < none ? mode : 0;
  // Exactly "none" has become mode 0 and succeeds; a number above it is not a mode and makes Build
  // fail.
  return ToStatus(mode <= none);
}

void SurfaceVista::QueryPlacement(Device& device) {
  // With addPatchEx the address is written straight into the layout, because QueryHostSurfaceInfo
  // can carry only 32 bits.
  if (VistaCallbacks().addPatchEx) {
    HostOf(device).Call(&C::querySurface, m_resource, m_subresource, SurfaceQuery::GpuAddress, &m_layout.gpuBase);
  } else {
    m_layout.gpuBase = QueryHostSurfaceInfo(device, SurfaceQuery::ShortGpuAddress);
  }
  m_layout.pipeBankSwizzle = QueryHostSurfaceInfo(device, SurfaceQuery::PipeBankSwizzle);
  // Tile info and tile index belong to tile modes and have no meaning with swizzle modes.
  if (device.GetResourceCollector().UsesSwizzleModes()) return;
  m_layout.tileInfo = m_layout.chromaTileInfo = QueryHostSurfaceInfo(device, SurfaceQuery::TileInfo);
  m_layout.tileIndex = QueryHostSurfaceInfo(device, SurfaceQuery::TileIndex);
}

// A device uses either tile modes or swizzle modes. This and ToHostSwizzleMode give "none" for the
// kind not in use.
uint32_t SurfaceVista::ToHostTileMode(Device& device, uint32_t tileMode) const {
  return device.GetResourceCollector().UsesSwizzleModes() ? Plane::kNoTileMode : tileMode;
}

uint32_t SurfaceVista::ToHostSwizzleMode(Device& device, uint32_t swizzleMode) const {
  return device.GetResourceCollector().UsesSwizzleModes() ? swizzleMode : Plane::kNoSwizzleMode;
}

// Access

Status SurfaceVista::Lock(Device& device, uint32_t lockFlags) {
  // Locks do not nest at this level: a second one fails until Unlock.
  if (!IsLockable() || IsLocked()) return Status::Fail;
  // Submits the commands recorded so far, so that work on the surface is not still waiting in the
  // driver when the processor gets at the memory. A caller that passes kNoFlush takes care of that
  // itself.
  if (!(lockFlags & lock_flag::kNoFlush)) device.GetGraphicsCmdBuf().Flush();

  const bool discard = lockFlags & lock_flag::kDiscard, doNotWait = lockFlags & lock_flag::kDoNotWait;
  void* pData = HostOf(device).Call(&C::lock, m_resource, m_subresource,
                                    (discard ? d3d9::kLockDiscard : 0) | (doNotWait ? d3d9::kLockDoNotWait : 0));
  // With kDoNotWait, any null from the host is reported as Busy, whatever the cause.
  if (!pData) return doNotWait ? Status::Busy : Status::Fail;
  // A discard may have given the surface other memory.
  if (discard && Build(device) != Status::Ok) {
    // The host has granted the lock but the caller will see a failure and never unlock, so it is
    // undone here. The locked address is still unset, so IsLocked remains false.
    HostOf(device).Call(&C::unlock, m_resource, m_subresource);
    return Status::Fail;
  }
  SetLockedAddress(pData);
  return Status::Ok;
}

Status SurfaceVista::Unlock(Device& device) {
  if (!IsLocked()) return Status::Fail;
  HostOf(device).Call(&C::unlock, m_resource, m_subresource);
  ClearLockedAddresses();
  return Status::Ok;
}

void SurfaceVista::InvalidateShadowOnWrite(Device& device, uint32_t gpuAccess) {
  using d3d9::SurfaceAcquire;
  // Tells the host of the coming access before the base class deals with the shadow.
  const SurfaceAcquire acquire{m_resource, m_subresource,
                               (gpuAccess & gpu_access::kRead ? SurfaceAcquire::kRead : 0) |
                                   (gpuAccess & gpu_access::kWrite ? SurfaceAcquire::kWrite : 0)};
  SurfaceAcquire::Reply reply;
  HostOf(device).Call(&C::acquireSurface, &acquire, &reply);
  Surface::InvalidateShadowOnWrite(device, gpuAccess);
}

Status SurfaceVista::CreateSync(Device& device) {
  // Made on first demand and kept until ReleaseResources, so repeated calls cost nothing.
  if (m_pSync) return Status::Ok;
  const C& host = VistaCallbacks();
  m_pSync = SynchronizationVista::Create({HostOf(device).GetHandle(), host.createSemaphore, host.destroySemaphore,
                                          host.waitForSemaphores, host.signalSemaphores});
  return ToStatus(ZYL_CHECK(m_pSync));
}

void SurfaceVista::BeginAccess(Device& device) {
  // The flag makes repeated calls harmless: only the first waits, until EndAccess clears it.
  if (!std::exchange(m_acquired, true)) device.GetGraphicsCmdBuf().GetService().WaitSurfaceSync1(*this);
}

void SurfaceVista::EndAccess(Device& device) {
  // Signals only if BeginAccess has waited, so waits and signals stay paired.
  if (std::exchange(m_acquired, false)) device.GetGraphicsCmdBuf().GetService().SignalSurfaceSync1(*this);
}

// What the host and the display know of the surface

uint32_t SurfaceVista::GetHostValue(Device& device) {
  // Cached after the first answer. Zero stands for "not known yet", so a query that failed is
  // repeated next time.
  if (m_kernelHandle == 0) m_kernelHandle = QueryHostSurfaceInfo(device, SurfaceQuery::KernelHandle);
  return m_kernelHandle;
}

bool SurfaceVista::IsDisplayed(Device& device) {
  // Once seen on display, a surface counts as displayed for good; only a negative answer is asked
  // for again.
  if (m_displayed) return true;
  if (m_createFlags & ResourceDescription::kShared) {
    // A shared surface is looked up by its kernel handle instead of its resource. No reply counts
    // as not displayed.
    const auto reply = device.Query(SurfaceOnDisplayQuery{.kernelHandle = GetHostValue(device)});
    m_displayed = reply && reply->flags & reply->kDisplayed;
  } else {
    m_displayed = QueryHostSurfaceInfo(device, SurfaceQuery::IsDisplayed) == 1;
  }
  return m_displayed;
}

void SurfaceVista::Mark(Device& device, const d3d9::SurfaceMarking& marking) const {
  HostOf(device).Call(&C::markSurface, m_resource, m_subresource, &marking);
}

void SurfaceVista::NotifyHost(Device& device) { Mark(device, {.kind = d3d9::SurfaceMarking::Kind::DecodeOutput}); }

void SurfaceVista::MarkAsDisplayCopy(Device& device) {
  Mark(device, {.kind = d3d9::SurfaceMarking::Kind::DisplayCopy});
  // Takes effect without asking the host: from now on the lock entry answers busy instead of
  // locking indirectly.
  m_displayed = true;
}

// After this, Find returns the partner for this surface's handle. The partner must be a
// SurfaceVista, as the cast is unchecked; null ends the pairing and sends the host resource 0.
void SurfaceVista::SetPartner(Device& device, Surface* pPartner) {
  m_pPartner = static_cast<SurfaceVista*>(pPartner);
  Mark(device, {.kind = d3d9::SurfaceMarking::Kind::Partner,
                .partner = m_pPartner ? m_pPartner->m_resource : 0,
                .partnerSubresource = m_pPartner ? m_pPartner->m_subresource : 0});
}

void SurfaceVista::SetColorConversion(Device& device, const CscMatrix* pMatrix) {
  d3d9::ColorConversion conversion;
  if (pMatrix) {
    std::ranges::copy(pMatrix->offsets, conversion.offsets);
    std::ranges::copy(pMatrix->coefficients, conversion.coefficients);
    conversion.colorSpace = ToUnderlying(pMatrix->colorSpace);
    conversion.transfer = ToUnderlying(pMatrix->transfer);
  }
  // Without a matrix the host gets a null pointer, not a block of default values.
  HostOf(device).Call(&C::setColorConversion, m_resource, m_subresource, pMatrix ? &conversion : nullptr);
}

}  // namespace zyl
