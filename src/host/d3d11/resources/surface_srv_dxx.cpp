/*
 * Creates and destroys the driver's own surfaces in one of two ways. Normally the host is asked
 * for a resource and calls back into the resource entries, which make the SurfaceDxx. An X8 buffer
 * with dynamic mapping is instead put together here from equal pieces of memory placed in one
 * address range, without a host resource. OwnsAllocations tells the two apart at destruction,
 * since only the second kind has its pieces freed here.
 */
#include "host/d3d11/resources/surface_srv_dxx.h"

#include <algorithm>
#include <vector>

#include "core/cmd/cmd_buf.h"
#include "core/cmd/cmd_buf_srv.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/host_callbacks.h"
#include "host/d3d11/resources/surface_control_data_dxx.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// A large buffer is easier to find room for in pieces of this size.
constexpr uint32_t kPieceBytes = 4'096'000;

// All four conditions must hold, among them that the host offers the placement callback, which
// AllocatePieces calls without a further test.
bool MapsDynamically(const Device& device, SurfaceFormatId format, const SurfaceOptions& options) {
  return format == SurfaceFormatId::X8 && options.dynamicMapping && DxxCallbacks().placeAllocations &&
         device.GetRegistryValue(Setting::EnableDynamicMapping) == 1;
}

void DestroyAllocations(DeviceDxx& device, std::span<const uint64_t> handles) {
  // Going backwards frees the address range, made last, before the pieces placed in it.
  std::for_each(handles.rbegin(), handles.rend(), [&](uint64_t handle) {
    const dxx::HandleRecord allocation{.handle = handle};
    static_cast<void>(DxxCallbacks().destroyAllocation(device.GetHostDevice(), &allocation));
  });
}

// Makes the pieces and, last, the address range in which it places them.
Status AllocatePieces(DeviceDxx& device, uint64_t bytes, const dxx::MemoryPreference& preference,
                      dxx::ContextHandle context, Allocation& allocation, uint64_t& gpuAddress) {
  // Sizes are rounded up to whole pieces: 10,000,000 bytes take 3 pieces and a range of 12,288,000
  // bytes. A size of 0 still gets one piece.
  const uint64_t count = std::max<uint64_t>(DivideRoundUp(bytes, kPieceBytes), 1);
  std::vector<dxx::PlacementEntry> pieces(count);
  allocation.parts.reserve(count + 1);

  dxx::Allocation made;
  const auto allocate = [&](const dxx::AllocationDescription& description) {
    if (DxxCallbacks().createAllocation(device.GetHostDevice(), &description, &made) != HResult::Ok)
      return Status::Fail;
    // Each handle is recorded at once, so that after a failure further on the caller can destroy
    // what already exists.
    allocation.parts.push_back(made.handle);
    return Status::Ok;
  };
  for (uint64_t i = 0; i < count; ++i) ZYL_TRY(allocate({.bytes = kPieceBytes, .preference = preference}));
  ZYL_TRY(allocate({.addressRangeOnly = true, .bytes = count * kPieceBytes}));
  // The range was the last allocation made, so its handle and address now stand for the whole
  // buffer.
  allocation.handle = made.handle;
  gpuAddress = made.gpuAddress;

  // Piece i starts i * 4,096,000 bytes into the range, so piece 2 lies at 8,192,000. The last
  // entry of parts is the range itself and is not placed.
  for (uint64_t i = 0; i < count; ++i)
    pieces[i] = {.gpuAddress = gpuAddress + i * kPieceBytes, .allocation = allocation.parts[i], .bytes = kPieceBytes};
  const dxx::Placement placement{.context = context, .count = static_cast<uint32_t>(count), .pEntries = pieces.data()};
  return ToStatus(DxxCallbacks().placeAllocations(device.GetHostDevice(), &placement) == HResult::Ok);
}

SurfaceDxx* CreateFromPieces(DeviceDxx& device, const dxx::ResourceDescription& description, Engine engine) {
  const CmdBuf* pCmdBuf = device.GetCmdBuf(engine);
  auto pSurface = Make<SurfaceDxx>(description.width, description.height, SurfaceFormatId::X8);
  if (!pCmdBuf || !pSurface) return nullptr;

  Allocation allocation;
  uint64_t gpuAddress = 0;
  // Runs on each early return below, even when only some of the pieces were made, as parts lists
  // just those that exist.
  ScopeExit undo([&] {
    SurfaceDxx::Destroy(device, std::move(pSurface));
    DestroyAllocations(device, allocation.parts);
  });
  if (AllocatePieces(device, pSurface->GetSize().Area(), description.preference,
                     pCmdBuf->GetService().GetCmdBufHandle(), allocation, gpuAddress) != Status::Ok ||
      pSurface->AdoptAllocations(device, allocation, gpuAddress) != Status::Ok)
    return nullptr;
  // From here on the surface answers for the allocations. Without the dismissal they would be
  // destroyed on return while the caller still uses the surface.
  undo.Dismiss();
  return pSurface.release();
}

// The host makes the surface by calling the resource entries. Tiled and stacked NV12 come out as plain NV12.
SurfaceDxx* CreateFromResource(DeviceDxx& device, const dxx::ResourceDescription& description) {
  dxx::CreatedResource created;
  const HResult result = DxxCallbacks().createResource(device.GetHostDevice(), &description, &created);
  return result == HResult::Ok ? created.pSurface : nullptr;
}

}  // namespace

Status SurfaceSrvDxx::CreateSurface(Device& device, Surface*& surface, uint32_t width, uint32_t height,
                                    SurfaceFormatId format, const SurfaceControlData& control,
                                    const SurfaceOptions& options) {
  const SurfaceControlDataDxx descriptor(device, width, height, format, control);
  surface = MapsDynamically(device, format, options)
                ? CreateFromPieces(DeviceDxx::Of(device), descriptor.GetDescription(), options.engine)
                : CreateFromResource(DeviceDxx::Of(device), descriptor.GetDescription());
  if (!surface) return Status::Fail;

  // The creation entries do not receive these properties, so they are set once the surface exists.
  // Lock reads the dynamic trait to decide on WriteDiscard.
  surface->UpdateAllocationLocation(device, descriptor.GetPool());
  surface->Traits().dynamic = descriptor.IsDynamic();
  surface->Traits().isProtected = descriptor.IsProtected();
  return Status::Ok;
}

void SurfaceSrvDxx::DestroySurface(Device& device, Surface& surface) {
  SurfaceDxx& resource = SurfaceDxx::Of(surface);
  if (resource.OwnsAllocations()) {
    // The handles live inside the surface, and Destroy clears them, so the allocations have to be
    // freed first.
    DestroyAllocations(DeviceDxx::Of(device), resource.GetAllocation().parts);
    SurfaceDxx::Destroy(device, std::unique_ptr<SurfaceDxx>(&resource));
  } else {
    // The host calls the destroy-resource entry in turn.
    static_cast<void>(
        DxxCallbacks().destroyResource(DeviceDxx::Of(device).GetHostDevice(), resource.GetHostResource()));
  }
}

}  // namespace zyl
