// The compute channel's function codes and argument records. A record starts with the call's result, a status or a
// handle, which is all that the driver writes into it; the parameters of the OpenCL function follow in their order.
#pragma once

#include "zyl/compute/api.h"

namespace zyl::cl {

// A group in the high half, and the function's place in it in the low half.
enum class Function : uint32_t {
  // EnqueueTask, for example, is 0xE0001: group 0xE, place 1. Within a group the places count up
  // from the last written value, so a new function must go at the end of a run or take a written
  // value, or it renumbers those after it.
  GetInterfaceVersion = 0x0,
  NoOperation,

  GetPlatformIds = 0x10000,
  GetPlatformInfo,

  GetDeviceIds = 0x20000,
  GetDeviceInfo,

  CreateSubDevices = 0x30000,
  RetainDevice,
  ReleaseDevice,

  CreateContext = 0x40000,
  CreateContextFromType,
  RetainContext,
  ReleaseContext,
  GetContextInfo,

  CreateCommandQueue = 0x50000,
  RetainCommandQueue,
  ReleaseCommandQueue,
  GetCommandQueueInfo,

  CreateBuffer = 0x60000,
  CreateSubBuffer,
  CreateImage,
  RetainMemObject,
  ReleaseMemObject,
  GetSupportedImageFormats,
  GetMemObjectInfo,
  GetImageInfo,
  SetMemObjectDestructorCallback,

  CreateSampler = 0x70000,
  RetainSampler,
  ReleaseSampler,
  GetSamplerInfo,

  CreateProgramWithSource = 0x80000,
  CreateProgramWithBinary,
  CreateProgramWithBuiltInKernels,
  RetainProgram,
  ReleaseProgram,
  BuildProgram,
  CompileProgram,
  LinkProgram,
  UnloadPlatformCompiler,
  GetProgramInfo,
  GetProgramBuildInfo,

  CreateKernel = 0x90000,
  CreateKernelsInProgram,
  RetainKernel,
  ReleaseKernel,
  SetKernelArg,
  GetKernelInfo,
  GetKernelArgInfo,
  GetKernelWorkGroupInfo,

  WaitForEvents = 0xA0000,
  GetEventInfo,
  CreateUserEvent,
  RetainEvent,
  ReleaseEvent,
  SetUserEventStatus,
  SetEventCallback,

  GetEventProfilingInfo = 0xB0000,

  Flush = 0xC0000,
  Finish,

  EnqueueReadBuffer = 0xD0000,
  EnqueueReadBufferRect,
  EnqueueWriteBuffer,
  EnqueueWriteBufferRect,
  EnqueueFillBuffer,
  EnqueueCopyBuffer,
  EnqueueCopyBufferRect,
  EnqueueReadImage,
  EnqueueWriteImage,
  EnqueueFillImage,
  EnqueueCopyImage,
  EnqueueCopyImageToBuffer,
  EnqueueCopyBufferToImage,
  EnqueueMapBuffer,
  EnqueueMapImage,
  EnqueueUnmapMemObject,
  EnqueueMigrateMemObjects,

  EnqueueNdRangeKernel = 0xE0000,
  EnqueueTask,
  EnqueueNativeKernel,

  EnqueueMarkerWithWaitList = 0xF0000,
  EnqueueBarrierWithWaitList,
  SetPrintfCallback = 0x100000,
  GetExtensionFunctionAddress = 0x110000,

  GetDeviceIdsFromD3d11 = 0x3E80000,
  CreateFromD3d11Buffer,
  // Written out because place 2 of the group is skipped.
  CreateFromD3d11Texture2d = 0x3E80003,
  CreateFromD3d11Texture3d,
  EnqueueAcquireD3d11Objects,
  EnqueueReleaseD3d11Objects,
  // The Direct3D 9 functions share group 0x3E8 with those of Direct3D 11 and start at place 0x14,
  // so the group alone does not tell the two interfaces apart.
  GetDeviceIdsFromDx9MediaAdapter = 0x3E80014,
  CreateFromDx9MediaSurface,
  EnqueueAcquireDx9MediaSurfaces,
  EnqueueReleaseDx9MediaSurfaces,

  CreatePlaneImage = 0x13880002,
  CreateFormatView,
  CreateFlatView,
  ChangeImageFormat,
  CreateTiledImage,
  // CreateTiledImage is place 6 and place 7 is left out, hence the written value.
  CreateThreadTrace = 0x13880008,
  RetainThreadTrace,
  ReleaseThreadTrace,
  SetThreadTraceParameter,
  GetThreadTraceInfo,
  BindThreadTraceBuffers,
  EnqueueThreadTraceCommand,
};

// How a call travels on the Direct3D 9 channel.
struct ChannelPackage {
  static constexpr uint32_t kWithSurface = 1;

  // The package gives its own size here and the record's in recordSize, which has to fit the
  // function: 80 for an NdRangeCall, for example. The two reserved words fill what would otherwise
  // be padding, so that those bytes are zero and not indeterminate.
  uint32_t size = sizeof(ChannelPackage);
  uint32_t flags = 0;
  Function function{};
  uint32_t reserved0 = 0;
  void* pRecord = nullptr;
  uint32_t recordSize = 0;
  uint32_t reserved1 = 0;
};
ZYL_SIZE(ChannelPackage, 32);

// Shapes that several functions share

// Retain, release, build, flush, finish.
template <class Object>
struct ObjectCall {
  // A new record already reads Ok, since that is 0. The result therefore means something only
  // after the call has been delivered.
  Error result{};
  Object* pObject = nullptr;
};
// Pointers to classes all have one size, so a check of one instantiation holds for every Object.
ZYL_SIZE(ObjectCall<KolmBase>, 16);

// Name ends at byte 20 and Query needs alignment to 8, so four bytes of padding lie between them
// and query starts at 24.
template <class Object>
struct InfoCall {
  Error result{};
  Object* pObject = nullptr;
  Info name{};
  Query query{};
};
ZYL_SIZE(InfoCall<KolmBase>, 48);

// Platform, devices, contexts and queues

struct GetPlatformIdsCall {
  Error result{};
  // A number of entries, not of bytes. It shares the first eight bytes with the result, unlike in
  // the records where a pointer comes second.
  uint32_t capacity = 0;
  uint64_t* pPlatforms = nullptr;
  uint32_t* pCount = nullptr;
};
ZYL_SIZE(GetPlatformIdsCall, 24);
ZYL_OFFSET(GetPlatformIdsCall, capacity, 4);

struct GetPlatformInfoCall {
  Error result{};
  uint64_t platform = 0;
  Info name{};
  Query query{};
};
ZYL_SIZE(GetPlatformInfoCall, 48);

struct GetDeviceIdsCall {
  Error result{};
  uint64_t platform = 0;
  DeviceType type{};
  uint32_t capacity = 0;
  // OpenCL's function has no such parameter. It sits between the capacity and the array, which
  // moves pDevices from 32 to 40.
  uint64_t hostDevice = 0;
  KolmInfo** pDevices = nullptr;
  uint32_t* pCount = nullptr;
};
ZYL_SIZE(GetDeviceIdsCall, 56);
ZYL_OFFSET(GetDeviceIdsCall, pDevices, 40);

// Not interchangeable with GetDeviceIdsCall: there is no device type, and hostDevice stands before
// the capacity, at byte 16 where the other record has the type.
struct GetHostDeviceIdsCall {
  Error result{};
  uint64_t platform = 0;
  uint64_t hostDevice = 0;
  uint32_t capacity = 0;
  KolmInfo** pDevices = nullptr;
  uint32_t* pCount = nullptr;
};
ZYL_SIZE(GetHostDeviceIdsCall, 48);

// Where the result is a handle there is no room in it for a status, so the reason for a failure
// goes to the caller's variable behind pError. The other records that return a handle or a mapped
// pointer work the same way.
struct CreateContextCall {
  KolmContext* result = nullptr;
  const void* pProperties = nullptr;
  uint32_t deviceCount = 0;
  KolmInfo* const* pDevices = nullptr;
  const void* pNotify = nullptr;
  void* pUserData = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateContextCall, 56);

struct CreateCommandQueueCall {
  KolmCommandQueue* result = nullptr;
  KolmContext* pContext = nullptr;
  KolmInfo* pDevice = nullptr;
  // Bits; kQueueImmediate goes here.
  uint64_t properties = 0;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateCommandQueueCall, 40);

// Memory objects and samplers

struct CreateBufferCall {
  // The handle is a KolmImage because that class stands for buffers too; the compiler cannot tell
  // a buffer from an image in these records.
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  uint64_t flags = 0;
  uint64_t size = 0;
  // OpenCL expects this pointer exactly when flags has kUseHostPtr or kCopyHostPtr. With
  // kUseHostPtr the memory must stay valid as long as the object does, with kCopyHostPtr only for
  // the call.
  const void* pHostData = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateBufferCall, 48);

struct CreateImageCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  uint64_t flags = 0;
  const ImageFormat* pFormat = nullptr;
  const ImageDesc* pDesc = nullptr;
  const void* pHostData = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateImageCall, 56);

struct CreateTiledImageCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  uint64_t flags = 0;
  const ImageFormat* pFormat = nullptr;
  const ImageDesc* pDesc = nullptr;
  // Takes kImageTiled, not the mem_flag bits. Both are plain integers and kImageTiled has the same
  // value as kReadWrite, so a mix-up compiles. The field also moves pHostData from byte 40, where
  // CreateImageCall has it, to 48.
  uint32_t privateFlags = 0;
  const void* pHostData = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateTiledImageCall, 64);

// The surface itself comes with the call, in the host's resource list.
struct CreateSharedImageCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  uint64_t flags = 0;
  uint64_t hostHandle = 0;
  // One field for two meanings, chosen by the function code. Direct3D 11 numbers a subresource as
  // mip level + array slice * mip levels: level 1 of slice 2 in a texture with 4 levels is 9.
  uint32_t subresourceOrPlane = 0;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateSharedImageCall, 48);

// For a view the context is optional.
struct CreatePlaneImageCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  KolmImage* pImage = nullptr;
  // Formats such as Nv12 and P010 keep luma and chroma in separate planes, and an image of one
  // plane needs this number to pick its part.
  uint32_t plane = 0;
  Error* pError = nullptr;
};
ZYL_SIZE(CreatePlaneImageCall, 40);

struct CreateFormatViewCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  KolmImage* pImage = nullptr;
  const ImageFormat* pFormat = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateFormatViewCall, 40);

struct CreateFlatViewCall {
  KolmImage* result = nullptr;
  KolmContext* pContext = nullptr;
  KolmImage* pImage = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateFlatViewCall, 32);

// Returns a status and no handle: unlike CreateFormatViewCall, it makes no second object, so the
// new format concerns everyone who holds pImage.
struct ChangeImageFormatCall {
  Error result{};
  KolmImage* pImage = nullptr;
  const ImageFormat* pFormat = nullptr;
};
ZYL_SIZE(ChangeImageFormatCall, 24);

struct GetSupportedImageFormatsCall {
  Error result{};
  KolmContext* pContext = nullptr;
  uint64_t flags = 0;
  MemType type{};
  // Counts formats, so pFormats needs room for capacity * 8 bytes.
  uint32_t capacity = 0;
  ImageFormat* pFormats = nullptr;
  uint32_t* pCount = nullptr;
};
ZYL_SIZE(GetSupportedImageFormatsCall, 48);
ZYL_OFFSET(GetSupportedImageFormatsCall, capacity, 28);

struct CreateSamplerCall {
  KolmSampler* result = nullptr;
  KolmContext* pContext = nullptr;
  // A truth value in 32 bits, as OpenCL's cl_bool; a C++ bool would be one byte and leave the
  // other three undefined.
  uint32_t normalizedCoords = 0;
  AddressingMode addressing{};
  FilterMode filter{};
  Error* pError = nullptr;
};
ZYL_SIZE(CreateSamplerCall, 40);
ZYL_OFFSET(CreateSamplerCall, filter, 24);

// Programs and kernels

struct CreateProgramWithSourceCall {
  KolmProgram* result = nullptr;
  KolmContext* pContext = nullptr;
  uint32_t count = 0;
  const char* const* pStrings = nullptr;
  // OpenCL allows null here when every string ends with a zero byte, and a length of 0 for a
  // single string that does.
  const uint64_t* pLengths = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateProgramWithSourceCall, 48);

// Only the first binary is read.
struct CreateProgramWithBinaryCall {
  KolmProgram* result = nullptr;
  KolmContext* pContext = nullptr;
  uint32_t deviceCount = 0;
  KolmInfo* const* pDevices = nullptr;
  const uint64_t* pLengths = nullptr;
  const void* const* pBinaries = nullptr;
  // One status for each device's binary, while pError takes the outcome of the whole call.
  Error* pBinaryStatus = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateProgramWithBinaryCall, 64);

struct CreateKernelCall {
  KolmKernel* result = nullptr;
  KolmProgram* pProgram = nullptr;
  const char* pName = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateKernelCall, 32);

// Makes objects but returns a status, because there can be many: the handles go to pKernels, up to
// capacity of them. In OpenCL each one is a reference that the caller must release.
struct CreateKernelsCall {
  Error result{};
  KolmProgram* pProgram = nullptr;
  uint32_t capacity = 0;
  KolmKernel** pKernels = nullptr;
  uint32_t* pCount = nullptr;
};
ZYL_SIZE(CreateKernelsCall, 40);

struct SetKernelArgCall {
  Error result{};
  KolmKernel* pKernel = nullptr;
  uint32_t index = 0;
  uint64_t size = 0;
  // Points to the value and is not the value itself: for a buffer it is the address of the
  // variable that holds the handle, with a size of 8. For an argument in local memory OpenCL wants
  // null here, and size says how many bytes to reserve.
  const void* pValue = nullptr;
};
ZYL_SIZE(SetKernelArgCall, 40);

// Index and name are both 32 bits wide and share bytes 16 to 23, so swapping them would leave the
// record's size unchanged; the offset check on name catches it.
struct GetKernelArgInfoCall {
  Error result{};
  KolmKernel* pKernel = nullptr;
  uint32_t index = 0;
  Info name{};
  Query query{};
};
ZYL_SIZE(GetKernelArgInfoCall, 48);
ZYL_OFFSET(GetKernelArgInfoCall, name, 20);

struct GetKernelWorkGroupInfoCall {
  Error result{};
  KolmKernel* pKernel = nullptr;
  KolmInfo* pDevice = nullptr;
  Info name{};
  Query query{};
};
ZYL_SIZE(GetKernelWorkGroupInfoCall, 56);

struct NdRangeCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmKernel* pKernel = nullptr;
  // The number of entries in each of the three arrays that follow, 1 to 3 in OpenCL.
  uint32_t dimensions = 0;
  const uint64_t* pOffset = nullptr;
  const uint64_t* pGlobalSize = nullptr;
  // Null leaves the choice to the runtime, as a null pOffset means zero. OpenCL 1.2 otherwise
  // requires each global size to be a multiple of the local one: 1000 items in groups of 64 do not
  // fit, while AlignUp(1000, 64) = 1024 makes 16 groups.
  const uint64_t* pLocalSize = nullptr;
  Events events{};
};
ZYL_SIZE(NdRangeCall, 80);

// Events

struct WaitForEventsCall {
  Error result{};
  uint32_t count = 0;
  KolmEvent* const* pEvents = nullptr;
};
ZYL_SIZE(WaitForEventsCall, 16);
ZYL_OFFSET(WaitForEventsCall, count, 4);

struct CreateUserEventCall {
  KolmEvent* result = nullptr;
  KolmContext* pContext = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateUserEventCall, 24);

struct SetUserEventStatusCall {
  Error result{};
  KolmEvent* pEvent = nullptr;
  // In OpenCL a user event is set once, to Complete or to a negative error code; the latter has no
  // enumerator and needs a cast.
  ExecutionStatus status{};
};
ZYL_SIZE(SetUserEventStatusCall, 24);

struct SetEventCallbackCall {
  Error result{};
  KolmEvent* pEvent = nullptr;
  // The stage at which the callback is due, not the event's present status.
  ExecutionStatus status{};
  EventCallback pCallback = nullptr;
  void* pUserData = nullptr;
  // OpenCL's function has no such parameter. EventCallback takes its event as a void*, so the type
  // does not require a KolmEvent there.
  void* pEventArgument = nullptr;
};
ZYL_SIZE(SetEventCallbackCall, 48);

// Memory commands

// A read or a write.
struct BufferTransferCall {
  // The record does not say which way the data goes; only the function code does. That is why
  // pHost is not const, although a write merely reads from it. If blocking is 0, the host memory
  // must stay valid until the command is complete, not just until the call returns.
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pBuffer = nullptr;
  uint32_t blocking = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  void* pHost = nullptr;
  Events events{};
};
ZYL_SIZE(BufferTransferCall, 80);

struct ImageTransferCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pImage = nullptr;
  uint32_t blocking = 0;
  const Size3* pOrigin = nullptr;
  const Size3* pRegion = nullptr;
  // Both pitches describe the host memory, not the image. In OpenCL 0 means tightly packed: 100
  // elements of Rgba with UnormInt8 make rows of 400 bytes.
  uint64_t rowPitch = 0;
  uint64_t slicePitch = 0;
  void* pHost = nullptr;
  Events events{};
};
ZYL_SIZE(ImageTransferCall, 96);

struct FillBufferCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pBuffer = nullptr;
  const void* pPattern = nullptr;
  // OpenCL wants offset and size to be multiples of this: with a pattern of 16 bytes, 112 bytes
  // can be filled but 100 cannot.
  uint64_t patternSize = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  Events events{};
};
ZYL_SIZE(FillBufferCall, 80);

struct FillImageCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pImage = nullptr;
  // Four components of 32 bits each, whatever the image's element size. They are read as float,
  // signed or unsigned according to the channel type, so the caller must supply the matching kind.
  const void* pColor = nullptr;
  const Size3* pOrigin = nullptr;
  const Size3* pRegion = nullptr;
  Events events{};
};
ZYL_SIZE(FillImageCall, 72);

struct CopyBufferCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pSource = nullptr;
  KolmImage* pDest = nullptr;
  // Both offsets are in bytes. If source and destination are one buffer the ranges must not
  // overlap: 100 bytes from 0 to 64 would cover 0 to 99 and 64 to 163, the case for
  // MemCopyOverlap.
  uint64_t sourceOffset = 0;
  uint64_t destOffset = 0;
  uint64_t size = 0;
  Events events{};
};
ZYL_SIZE(CopyBufferCall, 80);

struct CopyBufferRectCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pSource = nullptr;
  KolmImage* pDest = nullptr;
  // For buffers x counts bytes, y rows and z slices, so an origin starts at z * slice pitch + y *
  // row pitch + x. With a row pitch of 256, the origin (16, 2, 0) is byte 528.
  const Size3* pSourceOrigin = nullptr;
  const Size3* pDestOrigin = nullptr;
  const Size3* pRegion = nullptr;
  uint64_t sourceRowPitch = 0;
  uint64_t sourceSlicePitch = 0;
  uint64_t destRowPitch = 0;
  uint64_t destSlicePitch = 0;
  Events events{};
};
ZYL_SIZE(CopyBufferRectCall, 112);

// There are no pitches, since images know their own layout. OpenCL does not convert here: both
// formats must be the same, or the answer is ImageFormatMismatch.
struct CopyImageCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pSource = nullptr;
  KolmImage* pDest = nullptr;
  const Size3* pSourceOrigin = nullptr;
  const Size3* pDestOrigin = nullptr;
  const Size3* pRegion = nullptr;
  Events events{};
};
ZYL_SIZE(CopyImageCall, 80);

struct CopyImageToBufferCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pImage = nullptr;
  KolmImage* pBuffer = nullptr;
  const Size3* pOrigin = nullptr;
  const Size3* pRegion = nullptr;
  // Comes after origin and region here but before them in CopyBufferToImageCall. Both records are
  // 80 bytes long, so a size check cannot tell one from the other.
  uint64_t offset = 0;
  Events events{};
};
ZYL_SIZE(CopyImageToBufferCall, 80);

struct CopyBufferToImageCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pBuffer = nullptr;
  KolmImage* pImage = nullptr;
  // In bytes. The buffer side is tightly packed: a region of 64 x 32 elements of four bytes takes
  // 8192 bytes from here on.
  uint64_t offset = 0;
  const Size3* pOrigin = nullptr;
  const Size3* pRegion = nullptr;
  Events events{};
};
ZYL_SIZE(CopyBufferToImageCall, 80);

struct MapBufferCall {
  // The mapped address, which has to be handed back in UnmapCall. If blocking is 0 it is returned
  // before the memory may be touched; the event tells when that is.
  void* result = nullptr;
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pBuffer = nullptr;
  uint32_t blocking = 0;
  // Eight bytes wide, so it starts at 32 after four bytes of padding. The modes are bits: read and
  // write together are 3, which needs a cast.
  MapMode mode{};
  uint64_t offset = 0;
  uint64_t size = 0;
  Events events{};
  Error* pError = nullptr;
};
ZYL_SIZE(MapBufferCall, 88);

struct MapImageCall {
  void* result = nullptr;
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pImage = nullptr;
  uint32_t blocking = 0;
  MapMode mode{};
  const Size3* pOrigin = nullptr;
  const Size3* pRegion = nullptr;
  // Both pitches are answers here, not inputs as in ImageTransferCall. Step through the mapped
  // rows by this value and not by width * element size, as rows may be padded.
  uint64_t* pRowPitch = nullptr;
  uint64_t* pSlicePitch = nullptr;
  Events events{};
  Error* pError = nullptr;
};
ZYL_SIZE(MapImageCall, 104);
ZYL_OFFSET(MapImageCall, events, 72);

struct UnmapCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmImage* pObject = nullptr;
  // The address that the map call returned, not one moved forward within the mapping.
  void* pMapped = nullptr;
  Events events{};
};
ZYL_SIZE(UnmapCall, 56);

// Thread traces

struct CreateThreadTraceCall {
  KolmThreadTrace* result = nullptr;
  KolmInfo* pDevice = nullptr;
  Error* pError = nullptr;
};
ZYL_SIZE(CreateThreadTraceCall, 24);

struct SetThreadTraceParameterCall {
  Error result{};
  KolmThreadTrace* pTrace = nullptr;
  // For a counter this is FirstCounter plus its index, which needs a cast from the sum.
  TraceParameter parameter{};
  uint32_t value = 0;
};
ZYL_SIZE(SetThreadTraceParameterCall, 24);
ZYL_OFFSET(SetThreadTraceParameterCall, value, 20);

struct BindThreadTraceBuffersCall {
  Error result{};
  KolmThreadTrace* pTrace = nullptr;
  uint32_t count = 0;
  KolmImage* const* pBuffers = nullptr;
  // One size for all the buffers in the list; there is no field for a size of each.
  uint64_t bufferSize = 0;
};
ZYL_SIZE(BindThreadTraceBuffersCall, 40);

struct ThreadTraceCommandCall {
  Error result{};
  KolmCommandQueue* pQueue = nullptr;
  KolmThreadTrace* pTrace = nullptr;
  TraceCommand command{};
  // The members of Events are written out because the count follows the command directly, at byte
  // 28. An Events member would have to start at 32 for its alignment and make the record 56 bytes
  // long instead of 48.
  uint32_t waitCount = 0;
  KolmEvent* const* pWaitList = nullptr;
  KolmEvent** ppEvent = nullptr;
};
ZYL_SIZE(ThreadTraceCommandCall, 48);
ZYL_OFFSET(ThreadTraceCommandCall, waitCount, 28);

}  // namespace zyl::cl
