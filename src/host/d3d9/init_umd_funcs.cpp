// The export through which the Direct3D 9 host binds the library, and the entries for adapters and devices.

#include <algorithm>
#include <cstring>

#include "core/resource_collector.h"
#include "core/surface/formats.h"
#include "host/common/events/events_vista.h"
#include "host/d3d9/adapter_dx9.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "runtime/memory.h"

namespace zyl {
namespace {

// Takes ownership back from the host's handle, and ignores null. Resources go before the object
// does, as the checks in the destructor of DeviceVista demand.
template <typename Object>
void Destroy(Object* pObject) {
  const std::unique_ptr<Object> pOwned(pObject);
  if (pOwned) pOwned->ReleaseResources();
}

AdapterDx9* CreateAdapter(void*, const HostAdapterInfo* pHostInfo, const d3d9::AdapterBlocks* pBlocks) {
  auto pAdapter = Make<AdapterDx9>();
  if (!pAdapter) return nullptr;
  // The blocks are tested first because the kernel information is read out of them. Missing blocks
  // and a failed Init share the cleanup below.
  if (pBlocks && pAdapter->Init(pHostInfo, pBlocks->pKernelInfo) == Status::Ok) return pAdapter.release();
  pAdapter->ReleaseResources();
  return nullptr;
}

HResult GetCaps(AdapterDx9* pAdapter, const d3d9::GetCapsArgs* pArgs) {
  return pAdapter ? pAdapter->GetCaps(pArgs) : HResult::InvalidCall;
}

d3d9::Bool IsOverlayFormat(AdapterDx9* pAdapter, d3d9::Format format, uint32_t resourceFlags) {
  using enum d3d9::Format;
  // Three things must hold: the chip supports overlays, the resource asks for one, and the format
  // is listed or lies between R8G8B8 and A1R5G5B5. That last test relies on the numeric order of
  // the format enumeration.
  return pAdapter && pAdapter->GetResourceCollector().SupportsOverlay() &&
         resourceFlags & d3d9::ResourceDescription::kOverlay &&
         (IsAnyOf(format, Nv12, Yv12, Yuy2, Uyvy, Rgbg, Nv11, A8B8G8R8, X8B8G8R8) ||
          (format >= R8G8B8 && format <= A1R5G5B5));
}

DeviceVista* CreateDevice(d3d9::HostDevice hostDevice, AdapterDx9* pAdapter) {
  if (hostDevice == 0 || !pAdapter) return nullptr;
  auto pDevice = Make<DeviceVista>(hostDevice, *pAdapter);
  // Nothing is released by hand after a failure, in contrast to CreateAdapter, since
  // DeviceVista::Init has already undone its own work. The pointer then deletes the object.
  return pDevice && pDevice->Init() == Status::Ok ? pDevice.release() : nullptr;
}

void FillDeviceFuncs(DeviceVista* pDevice, VistaDeviceFuncs* pFuncs) {
  if (pDevice && pFuncs) DeviceVista::FillDdiTable(*pFuncs);
}

void GetSupportedEvents(DeviceVista* pDevice, d3d9::SupportedEvents* pEvents) {
  if (!pDevice || !pEvents) return;
  const std::span<const PollEventType> kinds = EventsVista::Of(*pDevice).GetSupportedEvents();
  pEvents->count = static_cast<uint32_t>(kinds.size());
  std::ranges::copy(kinds, pEvents->kinds);
}

void NotifyPollEvent(DeviceVista* pDevice, PollEventType type, const void* pPayload) {
  if (pDevice) EventsVista::Of(*pDevice).NotifyPollEventCb(*pDevice, type, pPayload);
}

void QueryDevice(DeviceVista* pDevice, const d3d9::DeviceQuery* pInput, d3d9::DeviceQuery* pOutput) {
  // Both records state their own size. If either is too short the output stays as it was, and the
  // host gets no error, as the entry returns nothing.
  if (pDevice && pInput && pOutput && pInput->size >= sizeof *pInput && pOutput->size >= sizeof *pOutput)
    pOutput->overlayCount = pDevice->GetResourceCollector().GetOverlayCount(*pDevice);
}

// Builds the whole table aside, so that the export can copy just the part that fits.
VistaUmdFuncs MakeEntryTable() {
  VistaUmdFuncs funcs;
  funcs.createAdapter = kEntryPoint<CreateAdapter>;
  funcs.destroyAdapter = kEntryPoint<Destroy<AdapterDx9>>;
  funcs.getCaps = kEntryPoint<GetCaps>;
  funcs.isOverlayFormat = IsOverlayFormat;
  funcs.createDevice = kEntryPoint<CreateDevice>;
  funcs.destroyDevice = kEntryPoint<Destroy<DeviceVista>>;
  funcs.fillDeviceFuncs = FillDeviceFuncs;
  funcs.getSupportedEvents = GetSupportedEvents;
  funcs.notifyPollEvent = kEntryPoint<NotifyPollEvent>;
  funcs.queryDevice = kEntryPoint<QueryDevice>;
  funcs.alwaysZero = [] { return 0u; };
  funcs.alwaysOne = [] { return 1u; };
  FillSurfaceEntries(funcs);
  FillBlitEntries(funcs);
  return funcs;
}

}  // namespace

// Stores the callbacks before the entries are handed out, because creating a device already needs
// them. If either pointer is null, nothing is stored or written.
void zyldllInitUMDFuncs(VistaHostCallbacks* pCallbacks, VistaUmdFuncs* pFuncs) {
  if (!pCallbacks || !pFuncs) return;
  StoreVistaCallbacks(*pCallbacks);

  // The host's buffer may be shorter than the table.
  void* const pBuffer = pFuncs;
  // The first four bytes of the buffer hold its size in bytes, as set by the host. They must be
  // read before the buffer is cleared, which wipes them.
  uint32_t room = 0;
  std::memcpy(&room, pBuffer, sizeof room);
  // Clears all the room that the host declared, so that entries past the end of the driver's table
  // read as null.
  std::memset(pBuffer, 0, sizeof room);
  const VistaUmdFuncs funcs = MakeEntryTable();
  // A room of 64 bytes gets the first 64 bytes of the table; a room larger than the table gets all
  // of it, followed by zeros.
  std::memcpy(pBuffer, &funcs, std::min<size_t>(room, sizeof funcs));
}

}  // namespace zyl
