/*
 * Answers compute calls that reach the driver through the D3D11 and D3D9 hosts. Each entry point
 * wraps the caller's record, serves the functions that need the host's device or surfaces itself,
 * and leaves the rest to KolmDispatchFunction. The HResult tells whether the call was served,
 * while compute errors travel in the record. The D3D11 side also separates records that are too
 * short, as InvalidArgument, from other failures.
 */
#include "compute/channel/host_channels.h"

#include "compute/channel/dispatcher.h"
#include "compute/channel/records.h"
#include "compute/memory/image.h"
#include "core/caps/cap_manager.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using cl::Error;
using Record = std::span<std::byte>;

// A call that ended in a compute error still counts as handled and gives Ok; Fail means that it
// was not served.
HResult Handled(bool handled) { return handled ? HResult::Ok : HResult::Fail; }

struct KolmDeviceId {
  static Error GetDeviceIds(Device& device, KolmInfo::Host host, const cl::GetDeviceIdsCall& call);
};

// The count is written before the type is checked, so a refused type still leaves 1 in it.
Error KolmDeviceId::GetDeviceIds(Device& device, KolmInfo::Host host, const cl::GetDeviceIdsCall& call) {
  using enum cl::DeviceType;
  // A caller that wants only the count may leave the capacity at 0.
  const bool onlyCounts = !call.pDevices && call.pCount;
  ZYL_TRY(Require(ZYL_CHECK(call.capacity != 0 || onlyCounts, "Invalid number of deviceID entries")));
  // Catches what the check above lets through: a capacity of 5 with both pointers null.
  ZYL_TRY(Require(call.pDevices || call.pCount));
  ZYL_TRY(Require(call.platform == cl::kPlatform, Error::InvalidPlatform));
  if (call.pCount) *call.pCount = 1;
  ZYL_TRY(Require(IsAnyOf(call.type, Default, Gpu, All), Error::InvalidDeviceType));
  // A query for the count ends here, before any KolmInfo is created.
  if (!call.pDevices) return Error::Ok;

  // Detach gives up ownership without releasing, so the reference passes to the application, which
  // returns it through ReleaseDevice.
  KolmInfo* pInfo = KolmInfo::Create(device).Detach();
  // Written even when creation failed, so the caller finds null in the slot; the count is then
  // taken back from 1 to 0.
  call.pDevices[0] = pInfo;
  if (!pInfo && call.pCount) *call.pCount = 0;
  if (pInfo) pInfo->SetHostDevice(host, call.hostDevice);
  return Require(pInfo, Error::OutOfHostMemory);
}

bool ServeDeviceIds(Device& device, KolmInfo::Host host, Record record) {
  return Serve<cl::GetDeviceIdsCall>(record,
                                     [&](const auto& call) { return KolmDeviceId::GetDeviceIds(device, host, call); });
}

// This record carries no device type, so Gpu is filled in, which passes the type check.
bool ServeHostDeviceIds(Device& device, KolmInfo::Host host, Record record) {
  return Serve<cl::GetHostDeviceIdsCall>(record, [&](const auto& call) {
    return KolmDeviceId::GetDeviceIds(device, host,
                                      {.platform = call.platform,
                                       .type = cl::DeviceType::Gpu,
                                       .capacity = call.capacity,
                                       .hostDevice = call.hostDevice,
                                       .pDevices = call.pDevices,
                                       .pCount = call.pCount});
  });
}

Created<KolmImage> ShareTexture(const cl::CreateSharedImageCall& call, Surface* pSurface) {
  ZYL_TRY(Require(pSurface && call.hostHandle != 0, Error::InvalidD3d11Resource));
  ZYL_TRY(Require(call.pContext));
  // Both conditions are needed for a mirror; any other surface, or this format without the hook,
  // is shared directly.
  const bool mirror = pSurface->GetFormat() == SurfaceFormatId::Nv12Tiled && CapManager::HasCapsOverrideHook();
  Created<KolmImage> image = (mirror ? KolmImage::CreateMirror : KolmImage::CreateShared)(*call.pContext, *pSurface);
  if (image.object) image.object->MarkKolmShared({.d3d11Resource = call.hostHandle});
  return image;
}

Created<KolmImage> ShareSurfacePlane(const cl::CreateSharedImageCall& call, Surface* pSurface) {
  ZYL_TRY(Require(pSurface && call.hostHandle != 0, Error::InvalidDx9MediaSurface));
  ZYL_TRY(Require(call.pContext));
  const Created<KolmImage> whole = KolmImage::CreateShared(*call.pContext, *pSurface);
  // The whole surface is wrapped first because the plane is made from that image. Its error must
  // return here, before the object is dereferenced.
  ZYL_TRY(whole.error);
  Created<KolmImage> plane = whole.object->CreatePlaneImage(call.subresourceOrPlane);
  if (plane.object) plane.object->MarkKolmShared({.d3d9Surface = call.hostHandle});
  return plane;
}

// A record too short for the arguments of its function is the caller's mistake.
template <class Call>
bool Fits(Record record) {
  return record.size() >= sizeof(Call);
}

}  // namespace

HResult RunD3d11ComputeCall(Device& device, const D3d11ComputeCall& call) {
  using enum cl::Function;
  const Record record = ArgumentRecord(call.pRecord, call.recordSize);
  switch (call.function) {
    case GetDeviceIds:
      if (!Fits<cl::GetDeviceIdsCall>(record)) return HResult::InvalidArgument;
      return Handled(ServeDeviceIds(device, KolmInfo::Host::D3d11, record));
    case GetDeviceIdsFromD3d11:
      if (!Fits<cl::GetHostDeviceIdsCall>(record)) return HResult::InvalidArgument;
      return Handled(ServeHostDeviceIds(device, KolmInfo::Host::D3d11, record));
    case CreateFromD3d11Texture2d: {
      if (!Fits<cl::CreateSharedImageCall>(record)) return HResult::InvalidArgument;
      const bool served = Serve<cl::CreateSharedImageCall>(record, [&](const auto& share) {
        // Without a lookup function the surface is null, and ShareTexture puts
        // InvalidD3d11Resource into the record. The host then gets Fail as well, although the
        // record was served.
        return ShareTexture(share, call.findSurface ? call.findSurface(share.subresourceOrPlane) : nullptr);
      });
      return Handled(served && call.findSurface);
    }
    // Accepted with nothing to do; the record is left as it was.
    case CreateFromD3d11Buffer:
    case CreateFromD3d11Texture3d:
    case EnqueueAcquireD3d11Objects:
    case EnqueueReleaseD3d11Objects: return HResult::Ok;
    default:
      // The dispatcher returns false both for a short record and for an unknown function, so this
      // test has to come first to tell them apart.
      if (IsShortRecord(call.function, record.size())) return HResult::InvalidArgument;
      return Handled(KolmDispatchFunction(call.function, record));
  }
}

HResult RunD3d9ComputeCall(Device& device, const cl::ChannelPackage* pPackage, Surface* pListed) {
  using enum cl::Function;
  // A null package, or one whose stated size differs from the struct, is passed over with Ok and
  // its record is not read.
  if (!pPackage || pPackage->size != sizeof *pPackage) return HResult::Ok;
  const Record record = ArgumentRecord(pPackage->pRecord, pPackage->recordSize);
  switch (pPackage->function) {
    case GetDeviceIds: return Handled(ServeDeviceIds(device, KolmInfo::Host::D3d9, record));
    case GetDeviceIdsFromDx9MediaAdapter: return Handled(ServeHostDeviceIds(device, KolmInfo::Host::D3d9, record));
    case CreateFromDx9MediaSurface:
      // The flag only decides whether an assertion is reported. The result depends on pListed, and
      // a null one is answered with InvalidDx9MediaSurface.
      if (!(pPackage->flags & cl::ChannelPackage::kWithSurface))
        ReportAssertion({"KolmChannelVista::Blt", __FILE__, __LINE__});
      return Handled(Serve<cl::CreateSharedImageCall>(
          record, [&](const auto& share) { return ShareSurfacePlane(share, pListed); }));
    case EnqueueAcquireDx9MediaSurfaces:
    case EnqueueReleaseDx9MediaSurfaces: return HResult::Ok;
    default: return Handled(KolmDispatchFunction(pPackage->function, record));
  }
}

}  // namespace zyl
