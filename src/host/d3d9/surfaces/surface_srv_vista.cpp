/*
 * Creates surfaces in two stages: a SurfaceControlDataVista turns the driver's request into a host
 * request, and SurfaceSrvVista sends it and adopts the surface that results. The object itself is
 * made while the host call runs, so it is then fetched by its resource handle, given the size and
 * format that the caller wanted, and built again. Until that has succeeded, a guard destroys the
 * host's resource on each early return.
 */
#include "host/d3d9/surfaces/surface_srv_vista.h"

#include <bit>

#include "core/resource_collector.h"
#include "core/tiling_manager.h"
#include "host/common/memory_segments.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/surfaces/host_formats.h"
#include "host/d3d9/surfaces/surface_vista.h"
#include "runtime/scope_exit.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using d3d9::SurfaceRequest;

constexpr unsigned kTilingBits = 17;

// The flags of a request that only this host heeds.
constexpr uint32_t kTiledForDisplay = 0x4;
constexpr uint32_t kLinearForDisplay = 0x8;
constexpr uint32_t kOverlay = 0x40;
constexpr uint32_t kPrimary = 0x8000;

// Translates bit by bit; flags without a row in the table do not reach the host.
uint32_t HostFlagsOf(uint32_t flags) {
  constexpr std::pair<uint32_t, uint32_t> kFlags[] = {
      {kPrimary, SurfaceRequest::kPrimary},
      {kTiledForDisplay, SurfaceRequest::kTiledForDisplay},
      {kLinearForDisplay, SurfaceRequest::kLinearForDisplay},
      {kOverlay, SurfaceRequest::kOverlay},
      {surface_flag::kShared, SurfaceRequest::kShareable},
      {surface_flag::kHostValue, SurfaceRequest::kHasHostValue},
      {surface_flag::kDecodeAccess, SurfaceRequest::kDecodeAccess},
  };
  // Tiled wins when both are asked for: 0xC is treated as 0x4.
  if (flags & kTiledForDisplay) flags &= ~kLinearForDisplay;
  uint32_t hostFlags = 0;
  for (const auto& [flag, hostFlag] : kFlags)
    if (flags & flag) hostFlags |= hostFlag;
  return hostFlags;
}

uint32_t TilingOf(const Device& device, const SurfaceControlData& control) {
  if (control.flags & surface_flag::kExplicitTiling) {
    // Without swizzle modes the caller's value is a tiling word, cut to its tiling bits, rather
    // than a set of modes.
    if (!device.GetResourceCollector().UsesSwizzleModes()) return Bits(control.tiling, 0, kTilingBits);
    // Here the value is a mask with one bit per mode, and the bit's position less one is sent: 0x8
    // has three trailing zeros and gives 2. The test for 0 and 1 keeps the subtraction from going
    // below zero.
    return control.tiling <= 1 ? 0 : std::countr_zero(control.tiling) - 1;
  }
  const TilingManager* pTiling = device.GetTilingManager();
  const bool driverChooses = control.flags & surface_flag::kDriverTiling && pTiling;
  return driverChooses ? Bits(pTiling->GetTilingSignature(), 0, kTilingBits) : 0;
}

}  // namespace

d3d9::MemoryPreference FillMemoryPreference(MemoryPool pool) {
  d3d9::MemoryPreference preference;
  // The segments keep the order in which SegmentsOf lists them, and count ends as their number.
  for (MemorySegment segment : SegmentsOf(pool)) preference.segments[preference.count++] = ToUnderlying(segment);
  return preference;
}

Status SurfaceControlDataVista::SetupSurfaceControlData(const Device& device, const SurfaceControlData& control,
                                                        Size size, SurfaceFormatId format) {
  const d3d9::Format hostFormat = CreationFormatOf(format);
  // Stops formats for which CreationFormatOf has no answer, decoder buffers among them, before any
  // state is set.
  if (!ZYL_CHECK(hostFormat != d3d9::Format::Unknown)) return Status::Fail;
  const bool swizzled = device.GetResourceCollector().UsesSwizzleModes();
  // TilingOf reads only the lowest set bit, so a mask such as 0x6, with two modes, has to be
  // refused first.
  if (swizzled && std::popcount(control.tiling) > 1) return Status::Fail;

  // The width must be set before the request reads it back, and the pool must be known before its
  // segments are listed.
  SetAllocationWidth(size.width, format);
  const MemoryPool pool = SetupSurfaceControlDataFlag(device, control);
  m_request = {.width = GetAllocationWidth(),
               .height = size.height,
               .format = hostFormat,
               .flags = HostFlagsOf(control.flags) | (swizzled ? SurfaceRequest::kSwizzled : 0u),
               .tiling = TilingOf(device, control),
               .hostValue = control.flags & surface_flag::kHostValue ? control.hostValue : 0,
               .segmentKind = GetSegment(),
               .preference = FillMemoryPreference(HasExactPool() ? pool : MemoryManager::GetHeapType(device, pool))};
  Validate(control);
  return Status::Ok;
}

// The host makes the surface by calling the pre-create entry, with the size and the format that it was asked for.
Status SurfaceSrvVista::CreateSurface(Device& device, Surface*& surface, uint32_t width, uint32_t height,
                                      SurfaceFormatId format, const SurfaceControlData& control,
                                      const SurfaceOptions&) {
  SurfaceControlDataVista descriptor;
  ZYL_TRY(descriptor.SetupSurfaceControlData(device, control, {width, height}, format));
  const HostCalls& host = DeviceVista::Of(device).Host();
  const d3d9::ResourceHandle resource = host.Call(&VistaHostCallbacks::createSurface, &descriptor.GetRequest());
  if (resource == 0) return Status::Fail;
  // From here on, each return before Dismiss gives the resource back to the host.
  ScopeExit destroyResource([&] { host.Call(&VistaHostCallbacks::destroySurface, resource); });

  SurfaceVista* pSurface = SurfaceVista::Find(device, resource, 0);
  if (!pSurface) return Status::Fail;
  // The decode engine's layouts need the larger allocation that AskForDecodeLayout requests and
  // records in allowLocalLayout. Without it the surface falls back to plain Nv12.
  const bool lacksRoomForLayout = IsNv12Format(format) && !pSurface->Traits().allowLocalLayout;
  pSurface->Redescribe({width, height}, lacksRoomForLayout ? SurfaceFormatId::Nv12 : format);
  pSurface->Traits().dynamic = descriptor.IsDynamic();
  pSurface->Traits().isProtected = descriptor.IsProtected();
  if (descriptor.GetPool() != MemoryPool::Any) pSurface->UpdateAllocationLocation(device, descriptor.GetPool());
  // Find built the surface with the host's size and format. Redescribe has changed them, so the
  // planes must be computed again.
  ZYL_TRY(pSurface->Build(device));

  destroyResource.Dismiss();
  surface = pSurface;
  return Status::Ok;
}

// The host calls the destroy entry in turn.
void SurfaceSrvVista::DestroySurface(Device& device, Surface& surface) {
  // OSDestroyCb deletes the object, so the caller must not use the reference after this call.
  DeviceVista::Of(device).Host().Call(&VistaHostCallbacks::destroySurface, SurfaceVista::Of(surface).GetHostResource());
}

}  // namespace zyl
