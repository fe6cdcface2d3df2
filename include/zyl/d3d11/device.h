// The export through which the Direct3D 11 host creates a device, and the function table that it gets back.
#pragma once

#include <cstdint>

#include "zyl/d3d11/callbacks.h"
#include "zyl/d3d11/resources.h"
#include "zyl/d3d11/video_decoder.h"
#include "zyl/d3d11/video_processor.h"
#include "zyl/export.h"
#include "zyl/layout.h"
#include "zyl/result.h"

namespace zyl {
namespace dxx {

// The driver leaves the reserved slots as it finds them.
struct DeviceFuncs {
  // Ends the life of the DeviceDxx that the other slots take as their first argument, so no slot
  // may be called with that pointer afterwards.
  void (*destroyDevice)(DeviceDxx*);

  // Hands its result back through an output record. The decoder, processor and view creators
  // further down are instead given a handle to fill.
  HResult (*createResource)(DeviceDxx*, const CreateResourceInput*, CreateResourceOutput*);
  void (*destroyResource)(DeviceDxx*, SurfaceDxx*);
  HResult (*createSubresource)(DeviceDxx*, const CreateSubresourceInput*, CreateSubresourceOutput*);
  void (*destroySubresource)(DeviceDxx*, SurfaceDxx*, uint32_t subresource);
  HResult (*updateSubresourceState)(DeviceDxx*, const SubresourceState*);
  // The notices answer with a Bool, so they have no error code with which to tell the host of a
  // failure.
  Bool (*notifyResource)(DeviceDxx*, const WholeResourceNotice*);
  Bool (*notifySubresource)(DeviceDxx*, const SubresourceNotice*);
  Bool (*notifySubresourceRegion)(DeviceDxx*, const SubresourceRegionNotice*);
  Handled (*lock)(DeviceDxx*, const LockInput*, LockOutput*);
  Handled (*unlock)(DeviceDxx*, const UnlockInput*);
  HResult (*getSupportedEvents)(DeviceDxx*, SupportedEvents*);
  HResult (*notifyPollEvent)(DeviceDxx*, const PollEventNotice*, EmptyOutput*);
  Handled (*notifySurfaceUse)(DeviceDxx*, const SurfaceUseNotice*, EmptyOutput*);
  void* reserved1;

  HResult (*getQueryInfo)(DeviceDxx*, QueryInfo*);
  // Destroying, beginning and ending a query return nothing. Within this group an error after
  // getQueryInfo can reach the host only through getQueryData.
  void (*destroyQuery)(DeviceDxx*, JpegQuery*);
  void (*beginQuery)(DeviceDxx*, JpegQuery*);
  void (*endQuery)(DeviceDxx*, JpegQuery*);
  HResult (*getQueryData)(DeviceDxx*, const QueryDataInput*, EmptyOutput*);
  void* reserved2[2];

  // Count and getter go together: the host reads the count, then asks for each index from 0 to
  // count - 1. The order of the profiles must stay the same between the calls, or the host would
  // skip one or see it twice.
  void (*getDecoderProfileCount)(DeviceDxx*, uint32_t* pCount);
  void (*getDecoderProfile)(DeviceDxx*, uint32_t index, Guid*);
  // With no return value, the answer travels only through pSupported.
  void (*checkDecoderFormat)(DeviceDxx*, const Guid*, DxgiFormat, Bool* pSupported);
  // The configurations depend on the description, so the count is valid only for getDecoderConfig
  // calls with the same one.
  void (*getDecoderConfigCount)(DeviceDxx*, const DecoderDescription*, uint32_t* pCount);
  void (*getDecoderConfig)(DeviceDxx*, const DecoderDescription*, uint32_t index, PictureDecodeConfig*);
  void (*getDecoderBufferTypeCount)(DeviceDxx*, const DecoderDescription*, uint32_t* pCount);
  void (*getDecoderBufferInfo)(DeviceDxx*, const DecoderDescription*, uint32_t index, DecoderBufferInfo*);
  // As usual in the Direct3D 11 driver interface, the host asks for the size of an object, sets
  // aside that much memory and then passes it to the create call as the handle. The size must
  // cover everything that the create call puts there. The destroy call ends the object but does
  // not free the host's memory.
  uint64_t (*getDecoderSize)(DeviceDxx*, const void* pArgs);
  HResult (*createDecoder)(DeviceDxx*, const CreateDecoderArgs*, DecoderHandle);
  void (*destroyDecoder)(DeviceDxx*, DecoderHandle);
  HResult (*decoderExtension)(DeviceDxx*, DecoderHandle, const DecoderExtension*);
  // A frame is begun, given its buffers in one or more submissions, and ended. Each step has its
  // own HResult, so a failure can be reported where it happens.
  HResult (*decoderBeginFrame)(DeviceDxx*, DecoderHandle, const BeginFrameArgs*);
  HResult (*decoderEndFrame)(DeviceDxx*, DecoderHandle);
  HResult (*decoderSubmitBuffers)(DeviceDxx*, DecoderHandle, uint32_t count, const BufferDescription*);

  uint64_t (*getEnumeratorSize)(DeviceDxx*, const void* pArgs);
  // Comes before createProcessor in practice: the format, capability, rate and filter checks below
  // take the enumerator's handle and so work before a processor exists.
  HResult (*createEnumerator)(DeviceDxx*, const ContentDescription*, EnumeratorHandle);
  void (*destroyEnumerator)(DeviceDxx*, EnumeratorHandle);
  void (*checkProcessorFormat)(DeviceDxx*, EnumeratorHandle, DxgiFormat, uint32_t* pSupport);
  void (*getProcessorCaps)(DeviceDxx*, EnumeratorHandle, ProcessorCaps*);
  void (*getRateConversionCaps)(DeviceDxx*, EnumeratorHandle, uint32_t index, RateConversionCaps*);
  // Two indices: conversion picks an entry of getRateConversionCaps, and index then picks a custom
  // rate within that entry.
  void (*getCustomRate)(DeviceDxx*, EnumeratorHandle, uint32_t conversion, uint32_t index, CustomRate*);
  void (*getFilterRange)(DeviceDxx*, EnumeratorHandle, Filter, FilterRange*);

  uint64_t (*getProcessorSize)(DeviceDxx*, const void* pArgs);
  // The extra HostObject is the host's own object for this processor. The view creators take one
  // too, while createDecoder and createEnumerator do not.
  HResult (*createProcessor)(DeviceDxx*, const CreateProcessorArgs*, ProcessorHandle, HostObject);
  void (*destroyProcessor)(DeviceDxx*, ProcessorHandle);
  void (*setOutputTargetRect)(DeviceDxx*, ProcessorHandle, Bool enable, const Rect*);
  void (*setOutputBackgroundColor)(DeviceDxx*, ProcessorHandle, Bool isYcbcr, const Color*);
  // The colour space comes as bits packed into one word. setOutputColorSpace1 sets the same
  // property as a DxgiColorSpace, so the state behind the two slots has to allow for either form.
  // The stream setters come in the same two forms.
  void (*setOutputColorSpace)(DeviceDxx*, ProcessorHandle, const uint32_t* pBits);
  void (*setOutputAlphaFillMode)(DeviceDxx*, ProcessorHandle, uint32_t mode, uint32_t stream);
  void (*setOutputConstriction)(DeviceDxx*, ProcessorHandle, Bool enable, Size);
  void (*setOutputStereoMode)(DeviceDxx*, ProcessorHandle, Bool enable);
  HResult (*setOutputExtension)(DeviceDxx*, ProcessorHandle, const Guid*, uint32_t size, void* pData);
  HResult (*getOutputExtension)(DeviceDxx*, ProcessorHandle, const Guid*, uint32_t size, void* pData);
  void (*setStreamFrameFormat)(DeviceDxx*, ProcessorHandle, uint32_t stream, FrameFormat);
  void (*setStreamColorSpace)(DeviceDxx*, ProcessorHandle, uint32_t stream, const uint32_t* pBits);
  // The Rational matters for a custom rate. The other rates do not need it, so look at the
  // OutputRate before reading through the pointer.
  void (*setStreamOutputRate)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool repeat, OutputRate, const Rational*);
  void (*setStreamSourceRect)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, const Rect*);
  void (*setStreamDestRect)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, const Rect*);
  void (*setStreamAlpha)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, float alpha);
  void (*setStreamPalette)(DeviceDxx*, ProcessorHandle, uint32_t stream, uint32_t count, const uint32_t* pEntries);
  void (*setStreamPixelAspectRatio)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, const Rational* pSource,
                                    const Rational* pDestination);
  void (*setStreamLumaKey)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, float lower, float upper);
  void (*setStreamStereoFormat)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, StereoFormat,
                                Bool leftViewIsFrame0, Bool baseViewIsFrame0, StereoFlip, int32_t monoOffset);
  void (*setStreamAutoProcessing)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable);
  // The level is an integer on the scale that getFilterRange gives for the same filter.
  void (*setStreamFilter)(DeviceDxx*, ProcessorHandle, uint32_t stream, Filter, Bool enable, int32_t level);
  HResult (*setStreamExtension)(DeviceDxx*, ProcessorHandle, uint32_t stream, const Guid*, uint32_t size, void* pData);
  HResult (*getStreamExtension)(DeviceDxx*, ProcessorHandle, uint32_t stream, const Guid*, uint32_t size, void* pData);
  // The setters above return no status, apart from the extension slots, so a combination of
  // settings that cannot be processed can first be reported here.
  HResult (*processorBlt)(DeviceDxx*, ProcessorHandle, OutputViewHandle, uint32_t outputFrame, uint32_t streamCount,
                          const Stream*);

  uint64_t (*getDecoderViewSize)(DeviceDxx*, const void* pArgs);
  HResult (*createDecoderView)(DeviceDxx*, const DecoderViewDescription*, DecoderViewHandle, HostObject);
  void (*destroyDecoderView)(DeviceDxx*, DecoderViewHandle);
  uint64_t (*getInputViewSize)(DeviceDxx*, const void* pArgs);
  HResult (*createInputView)(DeviceDxx*, const InputViewDescription*, InputViewHandle, HostObject);
  void (*destroyInputView)(DeviceDxx*, InputViewHandle);
  uint64_t (*getOutputViewSize)(DeviceDxx*, const void* pArgs);
  HResult (*createOutputView)(DeviceDxx*, const OutputViewDescription*, OutputViewHandle, HostObject);
  void (*destroyOutputView)(DeviceDxx*, OutputViewHandle);
  // Names both the view and the surface under it, because the surface may have been written
  // through another path since the view last read it.
  void (*notifyInputViewHazard)(DeviceDxx*, InputViewHandle, SurfaceDxx*);
  // Nineteen slots, 83 to 101, which keep getDecoderHandle at slot 102.
  void* reserved3[19];

  HResult (*getDecoderHandle)(DeviceDxx*, DecoderHandle, void** pHandle);
  void* reserved4;
  void (*setStreamRotation)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, Rotation);
  void* reserved5[3];
  // The three submit slots take arrays of different record types, so the step between elements may
  // differ. Their arrays cannot be passed from one slot to another without converting each
  // element.
  HResult (*decoderSubmitBuffers1)(DeviceDxx*, DecoderHandle, uint32_t count, const BufferDescription1*);
  // The DecoderQuery decides what pRecord points to. Check size against that record before reading
  // or writing it.
  void (*queryVideoCapabilities)(DeviceDxx*, DecoderQuery, uint32_t size, void* pRecord);
  void (*checkFormatConversion)(DeviceDxx*, EnumeratorHandle, FormatConversion*);
  HResult (*decoderEnableDownsampling)(DeviceDxx*, DecoderHandle, const DecoderDescription*, DxgiColorSpace);
  // Takes a new description but no colour space, so the one given to decoderEnableDownsampling
  // stays the only one supplied.
  HResult (*decoderUpdateDownsampling)(DeviceDxx*, DecoderHandle, const DecoderDescription*);
  void (*setStreamMirror)(DeviceDxx*, ProcessorHandle, uint32_t stream, Bool enable, Bool horizontal, Bool vertical);
  void (*setOutputColorSpace1)(DeviceDxx*, ProcessorHandle, DxgiColorSpace);
  void (*setStreamColorSpace1)(DeviceDxx*, ProcessorHandle, uint32_t stream, DxgiColorSpace);
  void (*setOutputShaderUsage)(DeviceDxx*, ProcessorHandle, Bool enable);
  HResult (*getBehaviorHints)(DeviceDxx*, ProcessorHandle, uint32_t outputWidth, uint32_t outputHeight, DxgiFormat,
                              uint32_t streamCount, const void* pStreams, uint32_t* pHints);
  void* reserved6;
  // The type decides the layout behind pData, and size gives its length. Both must agree before
  // the data is read.
  void (*setOutputHdrMetadata)(DeviceDxx*, ProcessorHandle, HdrMetadataType, uint32_t size, const void* pData);
  void (*setStreamHdrMetadata)(DeviceDxx*, ProcessorHandle, uint32_t stream, HdrMetadataType, uint32_t size,
                               const void* pData);
  HResult (*decoderBeginFrameWithHistograms)(DeviceDxx*, DecoderHandle, const BeginFrameWithHistogramsArgs*);
  HResult (*decoderSubmitBuffers2)(DeviceDxx*, DecoderHandle, uint32_t count, const BufferDescription2*);
  void* reserved7[10];
};

// Slots are counted in words from the start of the output record; the table begins at slot 3.
#define ZYL_SLOT(entry, slot) ZYL_OFFSET(DeviceFuncs, entry, ((slot)-3) * 8)
// Slot 4 becomes offset (4 - 3) * 8 = 8, just after destroyDevice. The pins sit mostly at the
// start of a group or after a reserved gap, so a slot added or lost in between shows up at the
// next pin.
ZYL_SLOT(createResource, 4);
ZYL_SLOT(lock, 12);
ZYL_SLOT(getQueryInfo, 18);
ZYL_SLOT(getDecoderProfileCount, 25);
ZYL_SLOT(createDecoder, 33);
ZYL_SLOT(createEnumerator, 40);
ZYL_SLOT(createProcessor, 48);
ZYL_SLOT(setStreamFrameFormat, 58);
ZYL_SLOT(processorBlt, 72);
ZYL_SLOT(notifyInputViewHazard, 82);
ZYL_SLOT(getDecoderHandle, 102);
ZYL_SLOT(setStreamRotation, 104);
ZYL_SLOT(decoderSubmitBuffers1, 108);
ZYL_SLOT(getBehaviorHints, 117);
ZYL_SLOT(setOutputHdrMetadata, 119);
// Slot 122 is at (122 - 3) * 8 = 952. Ten reserved slots follow, up to slot 132.
ZYL_SLOT(decoderSubmitBuffers2, 122);
#undef ZYL_SLOT

}  // namespace dxx

using ZylDxxDeviceFuncs = dxx::DeviceFuncs;

// Declarations are enough, because the input record holds only pointers to these types.
struct HostAdapterInfo;
struct KernelAdapterInfo;

struct ZylDxxCreateDeviceInput {
  uint32_t size = sizeof(ZylDxxCreateDeviceInput);
  uint8_t reserved1[12] = {};
  dxx::HostDevice hostDevice = nullptr;
  dxx::ContextHandle hostContext = 0;  // the host's own graphics context
  // The whole table lies inside the record, 368 bytes from offset 32 to 400. A pointer to it is
  // good only as long as the input record itself.
  ZylDxxHostCallbacks callbacks;
  const HostAdapterInfo* pHostAdapterInfo = nullptr;
  const KernelAdapterInfo* pKernelAdapterInfo = nullptr;
  uint8_t reserved2[88] = {};
};
ZYL_SIZE(ZylDxxCreateDeviceInput, 504);
ZYL_OFFSET(ZylDxxCreateDeviceInput, hostDevice, 16);
ZYL_OFFSET(ZylDxxCreateDeviceInput, callbacks, 32);
ZYL_OFFSET(ZylDxxCreateDeviceInput, pHostAdapterInfo, 400);

struct ZylDxxCreateDeviceOutput {
  uint32_t size = sizeof(ZylDxxCreateDeviceOutput);
  DeviceDxx* pDevice = nullptr;
  uint64_t reserved = 0;
  // The empty braces set every slot to null, the reserved ones included, since DeviceFuncs has no
  // initialisers of its own. A record built in raw memory keeps whatever its reserved slots held.
  ZylDxxDeviceFuncs funcs = {};
};
// Three words come before 130 slots: 24 + 130 * 8 = 1064. The same three words are why slot
// numbers start at 3.
ZYL_SIZE(ZylDxxCreateDeviceOutput, 1064);
ZYL_OFFSET(ZylDxxCreateDeviceOutput, pDevice, 8);
ZYL_OFFSET(ZylDxxCreateDeviceOutput, funcs, 24);

// The input brings the host's callbacks and the output takes back the device and its functions.
// The host passes pDevice to each of those functions, so both parts of the output belong together.
ZYL_EXPORT HResult ZylDxxCreateDevice(const ZylDxxCreateDeviceInput* pInput, ZylDxxCreateDeviceOutput* pOutput);

}  // namespace zyl
