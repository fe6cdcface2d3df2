// The entries of a decoder's life.

#include "host/d3d9/decode/decode_vista.h"
#include "host/d3d9/device_vista.h"
#include "host/d3d9/entries.h"
#include "runtime/memory.h"
#include "runtime/scope_exit.h"

namespace zyl {
namespace {

using d3d9::HostDevice;

HResult CreateDecode(HostDevice hostDevice, d3d9::CreateDecodeArgs* pArgs) {
  if (!pArgs) return HResult::Fail;
  // Cleared before any other check, so the host finds null after every later failure.
  pArgs->pDecode = nullptr;
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  auto pDecode = Make<DecodeVista>();
  if (!pDevice || !pArgs->pGuid || !pArgs->pConfig || !pDecode) return HResult::Fail;

  // Set up before registering, and declared after pDecode, so on failure the events are
  // unregistered while the decoder still exists.
  ScopeExit unregister([&] { pDecode->UnregisterEvents(*pDevice); });
  pDecode->RegisterEvents(*pDevice);
  ZYL_TRY(ChangeDecoders(*pDevice, [&] { return pDecode->Create(*pDevice, *pArgs); }));
  unregister.Dismiss();
  // From here the host holds the only pointer, and DestroyDecode has to take it back.
  pArgs->pDecode = pDecode.release();
  return HResult::Ok;
}

HResult DestroyDecode(HostDevice hostDevice, DecodeVista* pDecode) {
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  if (!pDevice || !pDecode) return HResult::Fail;
  // Locals end in reverse order: resources are released first, then the events are unregistered,
  // and the decoder is deleted last. The result is Ok even if the release has trouble.
  const std::unique_ptr<DecodeVista> pOwned(pDecode);
  const ScopeExit unregister([&] { pDecode->UnregisterEvents(*pDevice); });
  ChangeDecoders(*pDevice, [&] { pDecode->ReleaseResources(*pDevice); });
  return HResult::Ok;
}

// The entry that hands its record to the decoder that the record names.
template <typename Args, HResult (DecodeVista::*kOperation)(Device&, const Args&)>
HResult Forward(HostDevice hostDevice, const Args* pArgs) {
  // A missing device, record or decoder fails here, so the operations can take references and need
  // no such tests.
  DeviceVista* pDevice = DeviceVista::GetDevice(hostDevice);
  return pDevice && pArgs && pArgs->pDecode ? (pArgs->pDecode->*kOperation)(*pDevice, *pArgs) : HResult::Fail;
}

}  // namespace

void FillDecodeEntries(VistaDeviceFuncs& funcs) {
  using namespace d3d9;
  funcs.createDecode = kEntryPoint<CreateDecode>;
  funcs.destroyDecode = kEntryPoint<DestroyDecode>;
  // Each instance binds one record type to one method at compile time, so a mismatch does not
  // build.
  funcs.setDecodeRenderTarget = kEntryPoint<Forward<DecodeTargetArgs, &DecodeVista::SetRenderTarget>>;
  funcs.decodeBeginFrame = kEntryPoint<Forward<DecodeFrameArgs, &DecodeVista::BeginFrame>>;
  funcs.decodeEndFrame = kEntryPoint<Forward<DecodeFrameArgs, &DecodeVista::EndFrame>>;
  funcs.decodeExecute = kEntryPoint<Forward<DecodeExecuteArgs, &DecodeVista::Execute>>;
  funcs.decodeExtensionExecute = kEntryPoint<Forward<DecodeExtensionArgs, &DecodeVista::ExtensionExecute>>;
}

}  // namespace zyl
