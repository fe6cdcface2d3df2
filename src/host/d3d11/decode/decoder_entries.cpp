// The entries of a video decoder's life.

#include <vector>

#include "core/adapter/host_services.h"
#include "host/d3d11/decode/channels.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "platform/thread.h"
#include "runtime/check.h"
#include "runtime/scope_exit.h"
#include "runtime/threads/event_object.h"

namespace zyl {
namespace {

using dxx::DecoderHandle;

// Passes the result on. The log knows each entry as a member of the decoder's class.
HResult LogFailure(HResult result, const char* entry, const char* text, uint32_t line = __builtin_LINE()) {
  // The default for `line` is evaluated where the function is called, so the log names the
  // caller's line and not this one.
  if (result != HResult::Ok) ReportLine({entry, __FILE__, line}, TelemetryCategory::Decode, "%s", text);
  return result;
}

// A profile that matches no channel gets the plain decoder. Unknown profiles are not sorted out
// here; DecodeDX11::Create refuses them.
std::unique_ptr<DecodeDX11> MakeDecoder(const Guid& guid) {
  if (guid == profile::kExtensionChannel || guid == profile::kExtensionChannelAlternate)
    return Make<ExtensionChannelDx11>();
  if (guid == profile::kComputeChannel) return Make<KolmChannelDx11>();
  if (guid == profile::kShaderTestChannel) return Make<ShaderTestChannelDx11>();
  return Make<DecodeDX11>();
}

// The handle is written only after everything has succeeded. On failure the decoder is
// unregistered and deleted here, and the handle stays as the caller passed it.
HResult CreateVideoDecoder(DeviceDxx* pDevice, const dxx::CreateDecoderArgs* pArgs, DecoderHandle pHandle) {
  if (!pDevice || !pArgs || !pHandle) return HResult::InvalidArgument;
  std::unique_ptr<DecodeDX11> pDecoder = MakeDecoder(pArgs->description.profile);
  if (!pDecoder) return HResult::OutOfMemory;

  // Declared after the decoder so that it runs before the decoder is deleted; the dispatcher must
  // not keep a receiver that is gone. It also stands before the registration, so every later exit
  // undoes it.
  ScopeExit unregister([&] { pDecoder->UnregisterEvents(*pDevice); });
  pDecoder->RegisterEvents(*pDevice);
  const HResult result = ChangeDecoders(*pDevice, [&] { return pDecoder->Create(*pDevice, *pArgs); });
  ZYL_TRY(LogFailure(result, "DecodeDX11::CreateVideoDecoder", "Creation of Decoder Handle not Successful!"));
  unregister.Dismiss();
  // From here on the handle owns the decoder, until DestroyVideoDecoder takes it back.
  pHandle->pObject = pDecoder.release();
  return HResult::Ok;
}

// A handle without an object is ignored, so destroying after a failed creation does nothing if the
// handle was empty.
void DestroyVideoDecoder(DeviceDxx* pDevice, DecoderHandle pHandle) {
  if (!pDevice || !ObjectOf(pHandle)) return;
  const std::unique_ptr<DecodeDX11> pDecoder = TakeObject(pHandle);
  // Scope exit runs in reverse order of declaration: Destroy first, then this, then the deletion
  // of the decoder. The receiver is thus still registered while it is being destroyed.
  const ScopeExit unregister([&] { pDecoder->UnregisterEvents(*pDevice); });
  pDevice->GetAdapter().GetEvents().NotifyVideoProcess(*pDevice);
  ChangeDecoders(*pDevice, [&] { pDecoder->Destroy(*pDevice); });
}

HResult VideoDecoderExtension(DeviceDxx* pDevice, DecoderHandle pHandle, const dxx::DecoderExtension* pCall) {
  if (!pDevice || !ObjectOf(pHandle)) return HResult::InvalidArgument;
  return LogFailure(pHandle->pObject->Extension(*pDevice, pCall), "DecodeDX11::VideoDecoderExtension",
                    "Decoder Extension not SuccessFul!");
}

HResult VideoDecoderBeginFrame(DeviceDxx* pDevice, DecoderHandle pHandle, const dxx::BeginFrameArgs* pArgs) {
  if (!pDevice || !ObjectOf(pHandle)) return HResult::InvalidArgument;
  return LogFailure(pHandle->pObject->BeginFrame(*pDevice, pArgs), "DecodeDX11::VideoDecoderBeginFrame",
                    "Decoder Begin Frame not SuccessFul");
}

HResult VideoDecoderBeginFrameWithHistograms(DeviceDxx* pDevice, DecoderHandle pHandle,
                                             const dxx::BeginFrameWithHistogramsArgs* pArgs) {
  if (!pDevice || !ObjectOf(pHandle) || !pArgs) return HResult::InvalidArgument;
  // The histogram buffers must be in place before the frame begins, and a failure to set them
  // means that no frame is begun.
  ZYL_TRY(pHandle->pObject->SetHistogramBuffers(pArgs->histograms));
  return pHandle->pObject->BeginFrame(*pDevice, &pArgs->frame);
}

HResult VideoDecoderEndFrame(DeviceDxx* pDevice, DecoderHandle pHandle) {
  if (!pDevice || !ObjectOf(pHandle)) return HResult::InvalidArgument;
  // Declared before the event, so it runs after the event has ended, and it runs for failed frames
  // as well.
  const ScopeExit recordUse([&] { pHandle->pObject->GetCore().RecordProfileUse(*pDevice); });
  const HostCallEvent event(pDevice->GetLock(DeviceLock::DecodeEndFrame), EventType::DecoderEndFrame, pDevice);
  return pHandle->pObject->EndFrame(*pDevice);
}

SubmittedBuffer ReadBuffer(const dxx::BufferDescription& buffer) {
  return {SurfaceDxx::Find(buffer.pResource, buffer.subresource),
          {buffer.dataOffset, buffer.dataSize, buffer.firstMacroblock, buffer.macroblockCount}};
}

// These forms have no macroblock count, without which a macroblock buffer means nothing.
template <uint32_t kSize>
SubmittedBuffer ReadBuffer(const dxx::BitstreamBufferDescription<kSize>& buffer) {
  // These descriptions name no subresource, so the first one is used.
  SurfaceDxx* pSurface = SurfaceDxx::Find(buffer.pResource, 0);
  // Both checks only report. The buffer is passed on either way, with the macroblock fields of its
  // placement left at their defaults.
  ZYL_CHECK(buffer.type != dxx::BufferType::MacroblockControl);
  ZYL_CHECK(!pSurface || pSurface->GetFormat() != SurfaceFormatId::MacroBlockData);
  return {pSurface, {buffer.dataOffset, buffer.dataSize}};
}

// One body serves all three forms of the call; the type of the description selects the ReadBuffer
// overload, and the decoder sees a single kind of buffer.
template <typename Description>
HResult VideoDecoderSubmitBuffers(DeviceDxx* pDevice, DecoderHandle pHandle, uint32_t count,
                                  const Description* pDescriptions) {
  if (!pDevice || !ObjectOf(pHandle)) return HResult::InvalidArgument;
  // A null array with a count above zero is passed on as a missing array, which DecodeDX11
  // refuses. A null array with a count of zero is an empty submission and takes the normal path.
  if (!pDescriptions && count != 0) return pHandle->pObject->SubmitBuffers(*pDevice, std::nullopt);

  ShortArray<SubmittedBuffer, 16> buffers(count);
  // The array reports a different size when it could not get its memory; writing to it before this
  // test would go out of bounds.
  if (buffers.size() != count) return HResult::OutOfMemory;
  for (uint32_t i = 0; i < count; ++i) buffers[i] = ReadBuffer(pDescriptions[i]);
  return LogFailure(pHandle->pObject->SubmitBuffers(*pDevice, std::span(buffers.data(), count)),
                    "DecodeDX11::VideoDecoderSubmitBuffers", "Decoder Submit Buffer not SuccessFul!");
}

HResult VideoDecoderEnableDownsampling(DeviceDxx* pDevice, DecoderHandle pHandle,
                                       const dxx::DecoderDescription* pOutput, DxgiColorSpace colorSpace) {
  if (!pDevice || !ObjectOf(pHandle)) return HResult::Fail;
  return pHandle->pObject->SetDownsampling(*pDevice, pOutput, colorSpace);
}

// Lends the object without giving up ownership. A handle that holds no object yields null and
// still succeeds.
HResult VideoDecoderGetHandle(DeviceDxx*, DecoderHandle pHandle, void** pResult) {
  if (!pHandle || !pResult) return HResult::InvalidArgument;
  *pResult = pHandle->pObject;
  return HResult::Ok;
}

}  // namespace

void FillDecoderEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.createDecoder = kEntryPoint<CreateVideoDecoder>;
  funcs.destroyDecoder = kEntryPoint<DestroyVideoDecoder>;
  funcs.decoderExtension = kEntryPoint<VideoDecoderExtension>;
  funcs.decoderBeginFrame = kEntryPoint<VideoDecoderBeginFrame>;
  funcs.decoderBeginFrameWithHistograms = kEntryPoint<VideoDecoderBeginFrameWithHistograms>;
  funcs.decoderEndFrame = kEntryPoint<VideoDecoderEndFrame>;
  funcs.decoderSubmitBuffers = kEntryPoint<VideoDecoderSubmitBuffers<dxx::BufferDescription>>;
  funcs.decoderSubmitBuffers1 = kEntryPoint<VideoDecoderSubmitBuffers<dxx::BufferDescription1>>;
  funcs.decoderSubmitBuffers2 = kEntryPoint<VideoDecoderSubmitBuffers<dxx::BufferDescription2>>;
  funcs.decoderEnableDownsampling = kEntryPoint<VideoDecoderEnableDownsampling>;
  // Accepts any arguments and always refuses, so a change of downsampling has to go through
  // decoderEnableDownsampling.
  funcs.decoderUpdateDownsampling = [](auto...) { return HResult::NotImplemented; };
  funcs.getDecoderHandle = VideoDecoderGetHandle;
}

}  // namespace zyl
