// The entries of a video processor: its life, its state and its blit.

#include <cstring>

#include "host/d3d11/device_dxx.h"
#include "host/d3d11/entries.h"
#include "host/d3d11/vp/video_processor.h"
#include "runtime/check.h"
#include "zyl/bits.h"
#include "zyl/decode_profiles.h"

namespace zyl {
namespace {

using dxx::Bool;
using dxx::kTrue;
using dxx::ProcessorHandle;

// Both are null where a setter has nothing to set.
OutputState* OutputOf(ProcessorHandle pHandle) {
  // The pointer leads into the processor's own state, so what a setter writes is what the next
  // blit resolves. pObject is followed only after ObjectOf has found an object behind the handle.
  return ObjectOf(pHandle) ? &pHandle->pObject->State().output : nullptr;
}

StreamState* StreamOf(ProcessorHandle pHandle, uint32_t index) {
  // The index comes from the application, so it is compared before the array is touched: an index
  // equal to kMaxStreams gives null, not the element past the end.
  return ObjectOf(pHandle) && index < dxx::kMaxStreams ? &pHandle->pObject->State().streams[index] : nullptr;
}

// Only the exact value kTrue enables. With any other value the result is empty, and storing it
// wipes what an earlier call had set, so a disabled property does not remember its old value.
template <typename T>
std::optional<T> IfEnabled(Bool enable, const T& value) {
  return enable == kTrue ? std::optional(value) : std::nullopt;
}

// A null rectangle counts as disabled, whatever the flag says. It must be ruled out first, because
// the argument of IfEnabled is built, and pRect read, before the flag is looked at.
std::optional<RectF> ReadRect(Bool enable, const dxx::Rect* pRect) {
  if (!pRect) return std::nullopt;
  return IfEnabled(enable, ToRectF({pRect->left, pRect->top, pRect->right, pRect->bottom}));
}

// Gives nothing for another metadata type, for a size that differs from the record's, or for
// missing data. The callers store that result as it is, so such a call clears the metadata set
// before.
std::optional<HdrMetadata> ReadHdr(dxx::HdrMetadataType type, uint32_t size, const void* pData) {
  dxx::Hdr10Metadata hdr;
  if (type != dxx::HdrMetadataType::Hdr10 || size != sizeof hdr || !pData) return std::nullopt;
  // Copied out byte by byte, since an untyped pointer promises no alignment for the record.
  std::memcpy(&hdr, pData, sizeof hdr);
  // The coordinates lie in pairs in units of 1/50,000: index 1 reads elements 2 and 3, and a
  // stored 15,000 becomes 0.3.
  const auto point = [&](int index) {
    return Chromaticity{hdr.chromaticities[2 * index] / 50'000.0f, hdr.chromaticities[2 * index + 1] / 50'000.0f};
  };
  // The two luminances differ in unit. The maximum is taken as it is, while the minimum counts in
  // 1/10,000: a stored 50 becomes 0.005.
  return HdrMetadata{.red = point(0),
                     .green = point(1),
                     .blue = point(2),
                     .white = point(3),
                     .maxLuminance = static_cast<float>(hdr.maxMasteringLuminance),
                     .minLuminance = static_cast<float>(hdr.minMasteringLuminance) / 10'000.0f,
                     .maxContentLightLevel = hdr.maxContentLightLevel,
                     .maxFrameAverageLightLevel = hdr.maxFrameAverageLightLevel};
}

// On success the handle owns the processor until DestroyVideoProcessor takes it back. On failure
// the handle is left as it was.
HResult CreateVideoProcessor(DeviceDxx* pDevice, const dxx::CreateProcessorArgs* pArgs, ProcessorHandle pHandle,
                             dxx::HostObject) {
  if (!pDevice || !pArgs || !ObjectOf(pArgs->enumerator) || !pHandle) return HResult::InvalidArgument;
  // The enumerator is needed only during construction: the processor takes its deinterlace mode by
  // value and keeps no reference to it.
  auto pProcessor = Make<VideoProcessorDX11>(*pArgs->enumerator->pObject, RateConversion{pArgs->rateConversionIndex});
  if (!pProcessor) return HResult::OutOfMemory;
  pProcessor->AllocateResources(*pDevice);
  // Ownership passes to the handle last, after the resources are allocated, so until then the
  // smart pointer would still clean up.
  pHandle->pObject = pProcessor.release();
  return HResult::Ok;
}

// ReleaseResources needs the device, which a destructor does not get, so it has to be called
// before the object goes. Without a device the object stays in its handle.
void DestroyVideoProcessor(DeviceDxx* pDevice, ProcessorHandle pHandle) {
  if (pDevice && ObjectOf(pHandle)) TakeObject(pHandle)->ReleaseResources(*pDevice);
}

// A missing output view is passed on as null instead of being refused here, because the processor
// still has a notification to send in that case. A null stream array is refused even with a count
// of zero.
HResult VideoProcessorBlt(DeviceDxx* pDevice, ProcessorHandle pHandle, dxx::OutputViewHandle output,
                          uint32_t outputFrame, uint32_t streamCount, const dxx::Stream* pStreams) {
  if (!pDevice || !ObjectOf(pHandle) || !pStreams) return HResult::InvalidArgument;
  return pHandle->pObject->VideoProcessorBlt(*pDevice, ObjectOf(output), outputFrame, {pStreams, streamCount});
}

// The answer does not depend on sizes, formats or rates, so those parameters are unnamed. Without
// a handle or a place for the hints nothing is written, yet the result is still Ok.
HResult VideoProcessorGetBehaviorHints(DeviceDxx*, ProcessorHandle pHandle, uint32_t, uint32_t, DxgiFormat, uint32_t,
                                       const void*, uint32_t* pHints) {
  if (ZYL_CHECK(pHandle && pHints))
    *pHints = dxx::kOverlayRotation | dxx::kOverlayResize | dxx::kOverlayColorConversion;
  return HResult::Ok;
}

// The output

void SetOutputTargetRect(DeviceDxx*, ProcessorHandle pHandle, Bool enable, const dxx::Rect* pRect) {
  if (OutputState* pOutput = OutputOf(pHandle)) pOutput->targetRect = ReadRect(enable, pRect);
}

// Unlike a null rectangle, a null color changes nothing and the earlier background stays. The flag
// is stored beside the components because they cannot be read without knowing whether they are
// YCbCr or RGB.
void SetOutputBackgroundColor(DeviceDxx*, ProcessorHandle pHandle, Bool isYcbcr, const dxx::Color* pColor) {
  if (OutputState* pOutput = OutputOf(pHandle); pOutput && pColor)
    pOutput->background = PcomBackground{std::to_array(pColor->components), isYcbcr == kTrue};
}

// This and the newer setter below write the same field, so the later call wins. The kind stored
// with the number tells a reader whether it is a bit word or a DXGI value.
void SetOutputColorSpace(DeviceDxx*, ProcessorHandle pHandle, const uint32_t* pBits) {
  if (OutputState* pOutput = OutputOf(pHandle); pOutput && pBits)
    pOutput->colorSpace = {ColorSpaceSetting::Kind::Bits, *pBits};
}

void VideoProcessorSetOutputColorSpace1(DeviceDxx*, ProcessorHandle pHandle, DxgiColorSpace space) {
  if (OutputState* pOutput = OutputOf(pHandle); ZYL_CHECK(pOutput))
    pOutput->colorSpace = {ColorSpaceSetting::Kind::Dxgi, ToUnderlying(space)};
}

// While this is empty, a blit that needs intermediate surfaces gives them the size of the target;
// otherwise they get this size.
void SetOutputConstriction(DeviceDxx*, ProcessorHandle pHandle, Bool enable, dxx::Size size) {
  if (OutputState* pOutput = OutputOf(pHandle))
    pOutput->constriction = IfEnabled(enable, Size{size.width, size.height});
}

void SetOutputStereoMode(DeviceDxx*, ProcessorHandle pHandle, Bool enable) {
  if (OutputState* pOutput = OutputOf(pHandle)) pOutput->stereo = enable == kTrue;
}

void VideoProcessorSetOutputHDRMetadata(DeviceDxx*, ProcessorHandle pHandle, dxx::HdrMetadataType type, uint32_t size,
                                        const void* pData) {
  OutputState* pOutput = OutputOf(pHandle);
  if (!ZYL_CHECK(pOutput)) return;
  // The new value replaces the old one whole, including its pointer to the flag, so that pointer
  // has to be set again afterwards.
  pOutput->hdr = ReadHdr(type, size, pData);
  if (!pOutput->hdr) return;
  pOutput->hdrAnnounced = 1;
  // The metadata points at the flag beside it in the same OutputState, so that whoever uses the
  // metadata can clear the flag. The state must therefore stay at its address while the metadata
  // is in use.
  pOutput->hdr->changed = &pOutput->hdrAnnounced;
}

// Both extension entries answer to this one GUID and fail for others. The size is not judged here;
// it travels with the data as the length of a span.
bool IsPrivateRequest(ProcessorHandle pHandle, const Guid* pGuid, const void* pData) {
  return ObjectOf(pHandle) && pGuid && *pGuid == profile::kFeatureManagerRequest && pData;
}

HResult SetOutputExtension(DeviceDxx* pDevice, ProcessorHandle pHandle, const Guid* pGuid, uint32_t size, void* pData) {
  if (!pDevice || !IsPrivateRequest(pHandle, pGuid, pData)) return HResult::Fail;
  return ToHResult(pDevice->HandleCmPrivateRequest({static_cast<const std::byte*>(pData), size}));
}

// Needs no device, as the values are read through a static function. The caller's buffer is
// written to here, whereas the setter above only reads it.
HResult GetOutputExtension(DeviceDxx*, ProcessorHandle pHandle, const Guid* pGuid, uint32_t size, void* pData) {
  if (!IsPrivateRequest(pHandle, pGuid, pData)) return HResult::Fail;
  return ToHResult(Device::ReadCmPrivateValues({static_cast<std::byte*>(pData), size}));
}

// The streams

void SetStreamFrameFormat(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, dxx::FrameFormat format) {
  // A value past BottomFieldFirst is dropped and the earlier format stays, so it cannot pass for
  // interlaced content in IsInterlaced.
  if (StreamState* pStream = StreamOf(pHandle, index); pStream && format <= dxx::FrameFormat::BottomFieldFirst)
    pStream->frameFormat = format;
}

void SetStreamColorSpace(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, const uint32_t* pBits) {
  if (StreamState* pStream = StreamOf(pHandle, index); pStream && pBits)
    pStream->colorSpace = {ColorSpaceSetting::Kind::Bits, *pBits};
}

void VideoProcessorSetStreamColorSpace1(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, DxgiColorSpace space) {
  // The result of the check is not used: StreamOf itself turns a missing object into no write.
  ZYL_CHECK(pHandle);
  if (StreamState* pStream = StreamOf(pHandle, index))
    pStream->colorSpace = {ColorSpaceSetting::Kind::Dxgi, ToUnderlying(space)};
}

// The rate itself is that of the processor's rate conversion.
void SetStreamOutputRate(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool repeatFrame, dxx::OutputRate,
                         const dxx::Rational*) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->repeatFrame = repeatFrame == kTrue;
}

void SetStreamSourceRect(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, const dxx::Rect* pRect) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->sourceRect = ReadRect(enable, pRect);
}

void SetStreamDestRect(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, const dxx::Rect* pRect) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->destinationRect = ReadRect(enable, pRect);
}

// A disabled alpha is stored as empty and not as a number, so an enabled alpha of 0 remains
// distinct from none.
void SetStreamAlpha(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, float alpha) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->alpha = IfEnabled(enable, alpha);
}

void SetStreamLumaKey(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, float lower, float upper) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->lumaKey = IfEnabled(enable, PcomLumaKey{lower, upper});
}

void SetStreamStereoFormat(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, dxx::StereoFormat format,
                           Bool /*leftViewIsFrame0*/, Bool /*baseViewIsFrame0*/, dxx::StereoFlip flip,
                           int32_t /*monoOffset*/) {
  if (StreamState* pStream = StreamOf(pHandle, index)) {
    // Turning stereo off is stored as Mono, so readers need no separate flag. The flip is kept
    // even then, and means something only beside a format other than Mono.
    pStream->stereoFormat = enable == kTrue ? format : dxx::StereoFormat::Mono;
    pStream->stereoFlip = flip;
  }
}

void SetStreamAutoProcessing(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable) {
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->autoProcessing = enable == kTrue;
}

void SetStreamFilter(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, dxx::Filter filter, Bool enable,
                     int32_t level) {
  // The filter's number is the index into filterLevels and is therefore bounded first. A disabled
  // filter is stored as empty, because 0 can be a level that the application chose.
  if (StreamState* pStream = StreamOf(pHandle, index); pStream && ToUnderlying(filter) < dxx::kFilterCount)
    pStream->filterLevels[ToUnderlying(filter)] = IfEnabled(enable, level);
}

// As with stereo, the flag is folded into the value: a rotation passed with the flag off is stored
// as None.
void SetStreamRotation(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, dxx::Rotation rotation) {
  if (StreamState* pStream = StreamOf(pHandle, index))
    pStream->rotation = enable == kTrue ? rotation : dxx::Rotation::None;
}

void VideoProcessorSetStreamMirror(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, Bool enable, Bool horizontal,
                                   Bool vertical) {
  ZYL_CHECK(pHandle);
  // Each axis has its own bit, so mirroring both ways sets both. The enable flag overrules them:
  // with it off, the stored value is 0 whatever the axes say.
  const uint32_t flips = (horizontal == kTrue ? kMirrorHorizontal : 0) | (vertical == kTrue ? kMirrorVertical : 0);
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->mirror = enable == kTrue ? flips : 0;
}

void VideoProcessorSetStreamHDRMetaData(DeviceDxx*, ProcessorHandle pHandle, uint32_t index, dxx::HdrMetadataType type,
                                        uint32_t size, const void* pData) {
  ZYL_CHECK(pHandle);
  // A stream's metadata gets no change flag, unlike the output's.
  if (StreamState* pStream = StreamOf(pHandle, index)) pStream->hdr = ReadHdr(type, size, pData);
}

}  // namespace

// The entries that work with the device are wrapped in kEntryPoint. The unwrapped ones leave their
// device parameter unnamed and, at most, read or write the processor's state.
void FillProcessorEntries(ZylDxxDeviceFuncs& funcs) {
  funcs.createProcessor = kEntryPoint<CreateVideoProcessor>;
  funcs.destroyProcessor = kEntryPoint<DestroyVideoProcessor>;
  funcs.processorBlt = kEntryPoint<VideoProcessorBlt>;
  funcs.getBehaviorHints = VideoProcessorGetBehaviorHints;

  funcs.setOutputTargetRect = SetOutputTargetRect;
  funcs.setOutputBackgroundColor = SetOutputBackgroundColor;
  funcs.setOutputColorSpace = SetOutputColorSpace;
  funcs.setOutputColorSpace1 = VideoProcessorSetOutputColorSpace1;
  funcs.setOutputConstriction = SetOutputConstriction;
  funcs.setOutputStereoMode = SetOutputStereoMode;
  funcs.setOutputHdrMetadata = VideoProcessorSetOutputHDRMetadata;
  funcs.setOutputExtension = kEntryPoint<SetOutputExtension>;
  funcs.getOutputExtension = GetOutputExtension;

  funcs.setStreamFrameFormat = SetStreamFrameFormat;
  funcs.setStreamColorSpace = SetStreamColorSpace;
  funcs.setStreamColorSpace1 = VideoProcessorSetStreamColorSpace1;
  funcs.setStreamOutputRate = SetStreamOutputRate;
  funcs.setStreamSourceRect = SetStreamSourceRect;
  funcs.setStreamDestRect = SetStreamDestRect;
  funcs.setStreamAlpha = SetStreamAlpha;
  funcs.setStreamLumaKey = SetStreamLumaKey;
  funcs.setStreamStereoFormat = SetStreamStereoFormat;
  funcs.setStreamAutoProcessing = SetStreamAutoProcessing;
  funcs.setStreamFilter = SetStreamFilter;
  funcs.setStreamRotation = SetStreamRotation;
  funcs.setStreamMirror = VideoProcessorSetStreamMirror;
  funcs.setStreamHdrMetadata = VideoProcessorSetStreamHDRMetaData;

  // What the capabilities do not offer.
  constexpr auto kIgnore = [](auto...) {};
  // A generic lambda without captures converts to a function pointer with whatever parameters the
  // slot has, so one lambda serves all four. It returns nothing, which limits it to slots that
  // return void.
  funcs.setOutputAlphaFillMode = kIgnore;
  funcs.setOutputShaderUsage = kIgnore;  // the table's one empty entry, which reports nothing
  funcs.setStreamPalette = kIgnore;
  funcs.setStreamPixelAspectRatio = kIgnore;
  // The lambda becomes a function pointer for the getter's slot, and that pointer is then assigned
  // to the setter's, so both slots must have the same type. The caller is told of the failure
  // here, not met with silence.
  funcs.setStreamExtension = funcs.getStreamExtension = [](auto...) { return HResult::Fail; };
}

}  // namespace zyl
