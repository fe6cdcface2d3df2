// The export through which the Direct3D 9 host binds the library, and the two tables of entries that it gets.
#pragma once

#include "zyl/adapter_info.h"
#include "zyl/d3d9/callbacks.h"
#include "zyl/d3d9/caps.h"
#include "zyl/d3d9/decode.h"
#include "zyl/d3d9/overlay.h"
#include "zyl/d3d9/video_process.h"
#include "zyl/export.h"
#include "zyl/poll_events.h"

namespace zyl {
namespace d3d9 {

struct AdapterBlocks {
  const void* reserved = nullptr;
  const KernelAdapterInfo* pKernelInfo = nullptr;
};

// The array takes its length from kSupportedPollEvents, so an event added to that list also
// enlarges this struct, and whoever passes one to getSupportedEvents must have room for the longer
// form.
struct SupportedEvents {
  uint32_t count = 0;
  PollEventType kinds[kSupportedPollEvents.size()]{};
};

// The input and the output of the device query.
struct DeviceQuery {
  uint32_t size = sizeof(DeviceQuery);
  uint32_t overlayCount = 0;
  uint32_t reserved[14]{};
};
// 4 + 4 + 14 * 4 = 64 bytes, so a new field has to be taken out of `reserved` or this check fails.
ZYL_SIZE(DeviceQuery, 64);

}  // namespace d3d9

// The host's table for one device, of which the driver fills the video entries.
struct VistaDeviceFuncs {
  // The first argument is the host's own 64-bit device handle, not the DeviceVista pointer that
  // entries of VistaUmdFuncs take. The argument type is const where it is input alone; the create
  // entries return the new object through a field of theirs, so they need a writable one.
  template <typename Args>
  using Entry = HResult (*)(d3d9::HostDevice, Args*);

  // These slots hold the video entries at the place where the host looks for them: 69 * 8 = 552 =
  // 0x228, the offset of createDecode.
  const void* hostEntries[69]{};

  Entry<d3d9::CreateDecodeArgs> createDecode = nullptr;
  // The object itself is the argument here, while the decode entries below take a struct that
  // points to it.
  Entry<DecodeVista> destroyDecode = nullptr;
  Entry<const d3d9::DecodeTargetArgs> setDecodeRenderTarget = nullptr;
  Entry<const d3d9::DecodeFrameArgs> decodeBeginFrame = nullptr;
  Entry<const d3d9::DecodeFrameArgs> decodeEndFrame = nullptr;
  Entry<const d3d9::DecodeExecuteArgs> decodeExecute = nullptr;
  Entry<const d3d9::DecodeExtensionArgs> decodeExtensionExecute = nullptr;

  Entry<d3d9::CreateVideoProcessArgs> createVideoProcess = nullptr;
  Entry<VideoProcessDdiVista> destroyVideoProcess = nullptr;
  Entry<VideoProcessDdiVista> videoProcessBeginFrame = nullptr;
  Entry<const d3d9::VideoProcessEndFrameArgs> videoProcessEndFrame = nullptr;
  Entry<const d3d9::VideoProcessTargetArgs> setVideoProcessRenderTarget = nullptr;
  Entry<const d3d9::VideoProcessBltArgs> videoProcessBlt = nullptr;

  // Three pointers that bridge the gap before the overlay entries: 0x260 + 6 * 8 = 0x290, and 3 *
  // 8 more gives 0x2A8.
  const void* extensionEntries[3]{};

  Entry<d3d9::CreateOverlayArgs> createOverlay = nullptr;
  Entry<const d3d9::UpdateOverlayArgs> updateOverlay = nullptr;
  Entry<const d3d9::FlipOverlayArgs> flipOverlay = nullptr;
  Entry<d3d9::OverlayColorArgs> getOverlayColorControls = nullptr;
  Entry<const d3d9::OverlayColorArgs> setOverlayColorControls = nullptr;
  Entry<const d3d9::DestroyOverlayArgs> destroyOverlay = nullptr;
};
ZYL_OFFSET(VistaDeviceFuncs, createDecode, 0x228);
ZYL_OFFSET(VistaDeviceFuncs, createVideoProcess, 0x260);
ZYL_OFFSET(VistaDeviceFuncs, createOverlay, 0x2A8);
ZYL_OFFSET(VistaDeviceFuncs, destroyOverlay, 0x2D0);

struct VistaUmdFuncs {
  uint64_t size = sizeof(VistaUmdFuncs);  // going in, the low half says how much the host can take

  AdapterDx9* (*createAdapter)(void* reserved, const HostAdapterInfo*, const d3d9::AdapterBlocks*) = nullptr;
  void (*destroyAdapter)(AdapterDx9*) = nullptr;
  HResult (*getCaps)(AdapterDx9*, const d3d9::GetCapsArgs*) = nullptr;
  void (*fillDeviceFuncs)(DeviceVista*, VistaDeviceFuncs*) = nullptr;

  SurfaceVista* (*preCreateSurface)(DeviceVista*, const d3d9::ResourceDescription*, uint32_t subresource,
                                    d3d9::AllocationInfo*) = nullptr;
  void (*destroySurface)(DeviceVista*, SurfaceVista*) = nullptr;
  d3d9::Bool (*isOverlayFormat)(AdapterDx9*, d3d9::Format, uint32_t resourceFlags) = nullptr;
  // The LockInfo is writable because pData and pitch are answered through it; unlockSurface takes
  // the same struct as input alone.
  HResult (*lockSurface)(DeviceVista*, SurfaceVista*, d3d9::LockInfo*) = nullptr;
  HResult (*unlockSurface)(DeviceVista*, SurfaceVista*, const d3d9::LockInfo*) = nullptr;

  DeviceVista* (*createDevice)(d3d9::HostDevice, AdapterDx9*) = nullptr;
  void (*destroyDevice)(DeviceVista*) = nullptr;
  uint32_t (*alwaysZero)() = nullptr;
  void (*getSupportedEvents)(DeviceVista*, d3d9::SupportedEvents*) = nullptr;
  void (*notifyPollEvent)(DeviceVista*, PollEventType, const void* pPayload) = nullptr;

  // Handled::Yes is 0, so testing the answer as a boolean reads it backwards. Whether the driver
  // took the work is told here, apart from the status in BlitResult.
  d3d9::Handled (*fill)(DeviceVista*, const d3d9::FillInfo*, d3d9::BlitResult*) = nullptr;
  d3d9::Handled (*blit)(DeviceVista*, const d3d9::BlitInfo*, d3d9::BlitResult*) = nullptr;
  uint32_t (*alwaysOne)() = nullptr;
  void (*queryDevice)(DeviceVista*, const d3d9::DeviceQuery*, d3d9::DeviceQuery*) = nullptr;
  void (*notifyAllocation)(DeviceVista*, SurfaceVista*, uint32_t bytes) = nullptr;
  // Room after notifyAllocation: 0xA0 + 8 * 8 = 224. An entry added here must use up one of these
  // slots to keep the table's size.
  uint64_t reserved[8]{};
};
ZYL_SIZE(VistaUmdFuncs, 224);
ZYL_OFFSET(VistaUmdFuncs, createDevice, 0x50);
ZYL_OFFSET(VistaUmdFuncs, notifyAllocation, 0x98);

ZYL_EXPORT void zyldllInitUMDFuncs(VistaHostCallbacks* pCallbacks, VistaUmdFuncs* pFuncs);

}  // namespace zyl
