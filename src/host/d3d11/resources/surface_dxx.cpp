/*
 * Ties each host resource and its subresources to driver surfaces, from creation to release. The
 * host's calls come in steps: the resource is created, then its subresources, and a state update
 * then brings the allocation and layout from which Build sets up the planes. Subresource 0 is the
 * resource object itself, and the others are owned by it. A nonzero allocation handle marks a
 * surface as laid out, so it is set before Build and cleared on failure and release. Buffers made
 * of the driver's own allocations skip these steps and enter through AdoptAllocations.
 */
#include "host/d3d11/resources/surface_dxx.h"

#include <bit>
#include <utility>

#include "core/cmd/cmd_buf.h"
#include "core/config/encoder_configs.h"
#include "core/decode_hw_config.h"
#include "core/resource_collector.h"
#include "core/tiling_manager.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/host_services.h"
#include "host/d3d11/resources/dxgi_formats.h"
#include "host/d3d11/resources/surface_control_data_dxx.h"
#include "host/d3d11/resources/tiling_codes.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using Creation = dxx::CreateResourceInput;

// A known format wins, then the buffer type, and a plain buffer with neither becomes X8. NV12
// turns into Nv12Tiled only if both the shared and the swap chain bits are set; one alone is not
// enough.
SurfaceFormatId FormatOf(const Creation& input) {
  constexpr uint32_t kSharedSwapChain = Creation::kShared | Creation::kSwapChain;
  const SurfaceFormatId format = ToSurfaceFormat(input.format);
  if (format == SurfaceFormatId::Nv12 && (input.miscFlags & kSharedSwapChain) == kSharedSwapChain)
    return SurfaceFormatId::Nv12Tiled;
  if (format != SurfaceFormatId::Invalid) return format;
  if (input.bufferType != dxx::BufferType::None) return ToSurfaceFormat(input.bufferType);
  return input.isPlainBuffer ? SurfaceFormatId::X8 : SurfaceFormatId::Invalid;
}

bool IsAccessedPhysically(const Device& device, SurfaceFormatId format) {
  using enum SurfaceFormatId;
  return IsAnyOf(format, Nv12Tiled, Nv12, Yuy2) || device.GetRegistryValue(Setting::ForceVidMemAccessedPhysically) == 1;
}

}  // namespace

SurfaceDxx::SurfaceDxx(uint32_t width, uint32_t height, SurfaceFormatId format)
    : HostSurfaceBase(width, height, format) {}

// Both checks hold only after ReleaseResources, so a laid out surface has to go through Destroy
// rather than be deleted directly.
SurfaceDxx::~SurfaceDxx() {
  ZYL_CHECK(m_allocation.handle == 0);
  ZYL_CHECK(m_subresources.empty());
}

// The result can be null for an index in range too, because a slot stays empty until its
// subresource is created.
SurfaceDxx* SurfaceDxx::Select(uint32_t subresource) {
  if (subresource == 0) return this;
  return subresource <= m_subresources.size() ? m_subresources[subresource - 1].get() : nullptr;
}

SurfaceDxx* SurfaceDxx::Find(SurfaceDxx* pResource, uint32_t subresource) {
  SurfaceDxx* pSurface = pResource ? pResource->Select(subresource) : nullptr;
  return pSurface && pSurface->m_allocation.handle != 0 ? pSurface : nullptr;
}

// Creation and destruction

HResult SurfaceDxx::ZylDxxCreateResourceInternal(Device& device, const Creation& input,
                                                 dxx::CreateResourceOutput& output) {
  const SurfaceFormatId format = FormatOf(input);
  if (!ZYL_CHECK(format != SurfaceFormatId::Invalid)) return HResult::Fail;
  auto pSurface = Make<SurfaceDxx>(input.width, input.height, format);
  if (!pSurface) return HResult::Fail;
  // Slots exist only for subresources 1 and up: a count of 6 gives 5 empty slots, a count of 0 or
  // 1 none.
  if (input.subresourceCount > 1) pSurface->m_subresources.resize(input.subresourceCount - 1);

  ZYL_CHECK(input.resource != 0);
  // Later calls read the creation input again, for the bind flags, the tile info and the host's
  // resource handle.
  pSurface->m_creation = input;
  SurfaceTraits& traits = pSurface->Traits();
  traits.shared = input.miscFlags & Creation::kShared;
  traits.noCpuAccess = input.miscFlags & Creation::kNoCpuAccess;
  traits.accessedPhysically = IsAccessedPhysically(device, format);
  static_cast<void>(pSurface->AllocateResources(device));

  // The host's own preference is the default. PlaceDecodeTarget may replace it, so it has to run
  // after this line.
  output.preference = input.preference;
  output.flags =
      (traits.noCpuAccess ? 0u : output.kCpuAccessible) | (traits.accessedPhysically ? output.kAccessedPhysically : 0u);
  if (input.bindFlags & Creation::kBindDecoder && IsAnyOf(input.format, DxgiFormat::Nv12, DxgiFormat::P010))
    pSurface->PlaceDecodeTarget(device, output);
  // Ownership passes out through the raw pointer; Destroy takes it back as a unique_ptr.
  output.pSurface = pSurface.release();
  return HResult::Ok;
}

void SurfaceDxx::PlaceDecodeTarget(Device& device, dxx::CreateResourceOutput& output) {
  const DecodeHWConfig* pDecoder = device.GetDecodeHWConfig();
  if (!pDecoder) return;
  // Both dimensions have to reach the limit below: 3840 x 2160 moves to Local, while 3840 x 1600
  // stays in Visible.
  MemoryPool pool = pDecoder->Traits().memory.decodeTarget;
  // Pictures of 4K and more would crowd the memory that the CPU can reach.
  if (pool == MemoryPool::Visible && GetWidth() >= 3840 && GetHeight() >= 2160) pool = MemoryPool::Local;
  if (pool == MemoryPool::Local) UpdateAllocationLocation(device, MemoryPool::PreferLocal);
  // The pool already comes from the decoder's traits, and forDecoder is left off, so no system
  // segment is filtered out here.
  output.preference = MemoryManagerDxx::FillMemoryPreference(device, pool);
}

HResult SurfaceDxx::ZylDxxCreateSubResourceInternal(Device& device, const dxx::CreateSubresourceInput& input,
                                                    dxx::CreateSubresourceOutput& output) {
  output.allowedTiling = ChooseTiling(device, input.allowedTiling);
  // The slots start at subresource 1, so an index equal to their number is still valid: with 5
  // slots, 0 to 5 pass.
  if (input.subresource > m_subresources.size()) return HResult::Fail;

  if (input.subresource != 0) {
    auto pSlice = Make<SurfaceDxx>(input.width, input.height, GetFormat());
    if (!pSlice) return HResult::Fail;
    ZYL_CHECK(GetHostResource() != 0);
    // The slice needs the parent's resource handle, which Lock and Unlock pass to the host along
    // with the slice's own index.
    pSlice->m_creation = m_creation;
    pSlice->m_subresourceIndex = input.subresource;
    pSlice->Traits().shared = Traits().shared;
    pSlice->Traits().accessedPhysically = Traits().accessedPhysically;
    pSlice->Traits().noCpuAccess = Traits().noCpuAccess;
    static_cast<void>(pSlice->AllocateResources(device));
    // Creating a subresource again replaces the old one, which is released here. The first time
    // the slot is empty, and Destroy ignores null.
    Destroy(device, std::exchange(m_subresources[input.subresource - 1], std::move(pSlice)));
  }

  if (!device.GetRegistry().IsOn(Setting::DxxOverrideAllocationSize) ||
      Select(input.subresource)->UpdateSubResourceOverrides(device, output) == Status::Ok)
    return HResult::Ok;
  // Takes back the slice made above. For subresource 0 it does nothing, as the resource itself
  // stays with its owner.
  DestroySubresource(device, input.subresource);
  return HResult::Fail;
}

// The encoder reads only some swizzle modes.
uint32_t SurfaceDxx::ChooseTiling(const Device& device, uint32_t allowedTiling) const {
  const SarnConfig* pEncoder = device.GetSarnConfig();
  if (!(m_creation.bindFlags & Creation::kBindEncoder) || !pEncoder || !pEncoder->GetCapabilities().swizzledInput)
    return allowedTiling;
  // The lowest mode in the set is the one proposed. For a set of 0b11000 that is mode 3: if the
  // encoder maps it to itself the whole set stays, and if it maps it to 5 the set shrinks to 1 <<
  // 5. An empty set counts 32 zeros, which the check turns into mode 0.
  const uint32_t proposed = dxx::CheckedSwizzleMode(std::countr_zero(allowedTiling));
  const uint32_t chosen = pEncoder->MapMemoryKind(static_cast<int32_t>(GetFormat()), proposed);
  return chosen == proposed ? allowedTiling : 1u << dxx::CheckedSwizzleMode(chosen);
}

// Makes an NV12 resource large enough for the decode engine's own layout.
Status SurfaceDxx::UpdateSubResourceOverrides(Device& device, dxx::CreateSubresourceOutput& output) {
  const TilingManager* pTiling = device.GetTilingManager();
  const DecodeHWConfig* pDecoder = device.GetDecodeHWConfig();
  // Other formats and resources with initial data keep the size that the host works out, and this
  // counts as success.
  if (!IsNv12Format() || m_creation.pInitialData) return Status::Ok;
  if (!ZYL_CHECK(pTiling && pDecoder)) return Status::Fail;
  if (!pTiling->IsSurfaceTilingEnabled()) return Status::Ok;

  SurfaceTilingInfo info;
  ZYL_TRY(GetDecodeTiling(device, info));
  // The host reads the size and alignment from the output, so they must be set before the entry
  // returns.
  output.allocationSize = info.totalSize;
  output.alignment = info.baseAlignment;
  Traits().allowLocalLayout = true;
  return Status::Ok;
}

HResult SurfaceDxx::ZylDxxUpdateSubResStateInternal(Device& device, const dxx::SubresourceState& state) {
  SurfaceDxx* pSurface = Select(state.subresource);
  if (!pSurface) return HResult::Fail;
  ZYL_CHECK(GetHostResource() != 0);
  pSurface->m_state = state;
  // Build refuses a zero handle, so the handle has to be stored first.
  pSurface->m_allocation.handle = state.allocation;
  const bool built = pSurface->Build(device) == Status::Ok;
  pSurface->UpdateAllocationSize(device, state.pitch * state.paddedHeight);
  if (ZYL_CHECK(built)) return HResult::Ok;
  // With the handle back at zero, Find no longer returns this surface.
  pSurface->m_allocation.handle = 0;
  return HResult::Fail;
}

Status SurfaceDxx::AdoptAllocations(Device& device, const Allocation& allocation, uint64_t gpuAddress) {
  m_allocation = allocation;
  // The buffer is laid out linearly, with its width as the pitch and no padding rows.
  m_state = {.gpuAddress = gpuAddress, .pitch = GetWidth(), .paddedHeight = GetHeight()};
  // Lock works through a host resource, and such a buffer has none.
  Traits().lockable = Traits().indirectLockable = false;
  UpdateAllocationSize(device, GetWidth() * GetHeight());
  return Build(device);
}

void SurfaceDxx::DestroySubresource(Device& device, uint32_t subresource) {
  if (subresource != 0 && subresource <= m_subresources.size())
    Destroy(device, std::move(m_subresources[subresource - 1]));
}

void SurfaceDxx::Destroy(Device& device, std::unique_ptr<SurfaceDxx> pSurface) {
  if (!pSurface) return;
  // The recorded size drops to zero while the surface still exists; the object itself is freed
  // when pSurface goes out of scope.
  pSurface->UpdateAllocationSize(device, 0);
  pSurface->ReleaseResources(device);
}

void SurfaceDxx::ReleaseResources(Device& device) {
  // The exchange empties the member before the subresources are destroyed, so the destructor finds
  // no slots left.
  for (auto& pSubresource : std::exchange(m_subresources, {})) Destroy(device, std::move(pSubresource));
  HostSurfaceBase::ReleaseResources(device);
  EndAccess(device);
  // Access is ended before this line, while the surface still has its allocation.
  m_allocation = {};
}

// Layout

Status SurfaceDxx::Build(Device& device) {
  if (!ZYL_CHECK(m_allocation.handle != 0)) return Status::Fail;
  const ResourceCollector& chip = device.GetResourceCollector();
  // Only one of tileMode and swizzleMode carries a code, depending on the chip; the other is 0.
  // Families before kNw take the tile info given at creation, later ones that of the state. For
  // local NV12 the chroma plane follows the padded luma rows: a pitch of 2048 and 1088 rows put it
  // at 2,228,224. The product is widened to 64 bits first.
  const HostLayout layout{
      .pitch = m_state.pitch,
      .chromaPitch = m_state.chromaPitch,
      .allocation = &m_allocation,
      .gpuBase = m_state.gpuAddress,
      .tileMode = chip.UsesSwizzleModes() ? 0 : dxx::FromHostTileMode(m_state.tileMode),
      .swizzleMode = chip.UsesSwizzleModes() ? dxx::CheckedSwizzleMode(m_state.tileInfo) : 0,
      .pipeBankSwizzle = m_state.pipeBankSwizzle,
      .tileInfo = dxx::DxxToZylTileInfo(chip.GetFamilyId() < family::kNw ? m_creation.tileInfo : m_state.tileInfo),
      .chromaTileInfo = dxx::DxxToZylTileInfo(m_state.chromaTileInfo),
      .tileIndex = m_state.tileIndex,
      .paddedHeight = m_state.paddedHeight,
      .chromaPaddedHeight = m_state.chromaPaddedHeight,
      .chromaOffset = IsLocalNv12Format() ? uint64_t{m_state.pitch} * m_state.paddedHeight : 0};
  const Status status = SetupPlanes(device, layout);
  ZYL_CHECK(status == Status::Ok);
  return status;
}

// Together with ToHostSwizzleMode this gives one real code and one marker for none, so exactly one
// of the two applies to a chip. Driver tile mode 4, for example, becomes host mode 19.
uint32_t SurfaceDxx::ToHostTileMode(Device& device, uint32_t tileMode) const {
  return device.GetResourceCollector().UsesSwizzleModes() ? Plane::kNoTileMode : dxx::ToHostTileMode(tileMode);
}

uint32_t SurfaceDxx::ToHostSwizzleMode(Device& device, uint32_t swizzleMode) const {
  return device.GetResourceCollector().UsesSwizzleModes() ? dxx::CheckedSwizzleMode(swizzleMode)
                                                          : Plane::kNoSwizzleMode;
}

// Access

Status SurfaceDxx::Lock(Device& device, uint32_t lockFlags) {
  bool discard = lockFlags & lock_flag::kDiscard;
  // This flag overrides kDiscard: on a surface that is not dynamic the contents are kept even if
  // both are set.
  if (lockFlags & lock_flag::kWriteDiscard)
    discard = ZYL_CHECK(Traits().dynamic, "WriteDiscard locking for a not dynamic surface was used.");
  if (!IsLockable() || IsLocked()) return Status::Fail;
  // Graphics commands still queued in the driver are submitted before the host is asked for the
  // lock, unless the caller opts out.
  if (!(lockFlags & lock_flag::kNoFlush)) device.GetGraphicsCmdBuf().Flush();

  const bool doNotWait = lockFlags & lock_flag::kDoNotWait;
  const dxx::ResourceLock lock{.resource = GetHostResource(),
                               .subresource = m_subresourceIndex,
                               .flags = (discard ? lock.kDiscard : 0u) | (doNotWait ? lock.kDoNotWait : 0u)};
  void* pData = DxxCallbacks().lock(DeviceDxx::Of(device).GetHostDevice(), &lock);
  // A null pointer carries no reason, so with kDoNotWait it is taken to mean that the surface is
  // still in use.
  if (!pData) return doNotWait ? Status::Busy : Status::Fail;
  SetLockedAddress(pData);
  return Status::Ok;
}

Status SurfaceDxx::Unlock(Device& device) {
  const dxx::ResourceUnlock unlock{.resource = GetHostResource(), .subresource = m_subresourceIndex};
  // The host is called only for a surface that is locked, so a second Unlock just clears the
  // addresses and succeeds.
  if (IsLocked()) static_cast<void>(DxxCallbacks().unlock(DeviceDxx::Of(device).GetHostDevice(), &unlock));
  ClearLockedAddresses();
  return Status::Ok;
}

void SurfaceDxx::BeginAccess(Device& device) {
  // The flag is set only on success, so the next call tries again after a failure.
  if (!m_accessBegun) m_accessBegun = BeginHostAccess(device, Engine::Graphics, *this) == Status::Ok;
}

void SurfaceDxx::EndAccess(Device& device) {
  // The flag is cleared before the host call, which makes repeated calls harmless;
  // ReleaseResources relies on this when no access was begun.
  if (std::exchange(m_accessBegun, false)) static_cast<void>(EndHostAccess(device, Engine::Graphics, *this));
}

}  // namespace zyl
