// The numbers and small records of the compute runtime's interface: those of OpenCL 1.2, and a few of its own.
#pragma once

#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

// A handle is the address of one of these.
class KolmBase;
class KolmCommandQueue;
class KolmContext;
class KolmEvent;
class KolmImage;  // also a buffer
class KolmInfo;   // a device
class KolmKernel;
class KolmProgram;
class KolmSampler;
class KolmThreadTrace;

}  // namespace zyl

namespace zyl::cl {

// The values are OpenCL's own signed codes, written out because the list has gaps; the two below
// -1000 belong to its Direct3D sharing extensions. With nodiscard on the type, a function that
// returns an Error by value draws a compiler warning wherever the result is dropped.
enum class [[nodiscard]] Error : int32_t {
  Ok = 0,
  OutOfResources = -5,
  OutOfHostMemory = -6,
  MemCopyOverlap = -8,
  ImageFormatMismatch = -9,
  ImageFormatNotSupported = -10,
  BuildProgramFailure = -11,
  CompileProgramFailure = -15,
  InvalidValue = -30,
  InvalidDeviceType = -31,
  InvalidPlatform = -32,
  InvalidDevice = -33,
  InvalidContext = -34,
  InvalidCommandQueue = -36,
  InvalidMemObject = -38,
  InvalidImageFormatDescriptor = -39,
  InvalidImageSize = -40,
  InvalidSampler = -41,
  InvalidProgram = -44,
  InvalidKernelName = -46,
  InvalidKernel = -48,
  InvalidArgIndex = -49,
  InvalidArgValue = -50,
  InvalidArgSize = -51,
  InvalidKernelArgs = -52,
  InvalidWorkDimension = -53,
  InvalidWorkGroupSize = -54,
  InvalidEventWaitList = -57,
  InvalidEvent = -58,
  InvalidOperation = -59,
  InvalidGlobalWorkSize = -63,
  InvalidD3d11Resource = -1007,
  InvalidDx9MediaSurface = -1011,
};

inline constexpr uint64_t kInterfaceVersion = 0x60001;
// A plain number, not an address like the object handles, which is why the call records carry the
// platform as a uint64_t.
inline constexpr uint64_t kPlatform = 1;  // the only one

// Bits, as in OpenCL, so a request may combine them: Default with Gpu is 5, which equals no
// enumerator. Test for a bit, not for equality.
enum class DeviceType : uint64_t { Default = 1, Gpu = 4, All = 0xFFFFFFFF };

// A queue property of the runtime's own: commands run as they are enqueued.
inline constexpr uint64_t kQueueImmediate = 0x10000;

namespace mem_flag {
// Single bits, to be combined: a read-only buffer filled from host memory has 0x4 | 0x20 = 0x24.
inline constexpr uint64_t kReadWrite = 0x1;
inline constexpr uint64_t kWriteOnly = 0x2;
inline constexpr uint64_t kReadOnly = 0x4;
inline constexpr uint64_t kUseHostPtr = 0x8;
inline constexpr uint64_t kAllocHostPtr = 0x10;
inline constexpr uint64_t kCopyHostPtr = 0x20;
inline constexpr uint64_t kPersistent = 0x40;  // the runtime's own: memory that the CPU reads quickly
inline constexpr uint64_t kHostWriteOnly = 0x80;
inline constexpr uint64_t kHostReadOnly = 0x100;
inline constexpr uint64_t kHostNoAccess = 0x200;
}  // namespace mem_flag

// A private flag of image creation.
inline constexpr uint32_t kImageTiled = 0x1;

enum class MapMode : uint64_t { Read = 1, Write = 2, WriteInvalidateRegion = 4 };

// Only the start of each run has a written value and the rest count up from it, so Rgba is 0x10B5.
// An enumerator inserted inside a run would shift all those after it away from OpenCL's numbers.
enum class ChannelOrder : uint32_t {
  None = 0,
  R = 0x10B0,
  A,
  Rg,
  Ra,
  Rgb,
  Rgba,
  Bgra,
  Argb,
  Intensity,
  Luminance,
  Rx,
  Rgx,
  Rgbx,
  // The runtime's own, for whole video surfaces.
  Nv12 = 0x20001,
  Yuy2,
  P010,
};

// Counted up from 0x10D0 without a gap, so Float is 0x10DE; the order is part of the interface.
enum class ChannelType : uint32_t {
  None = 0,
  SnormInt8 = 0x10D0,
  SnormInt16,
  UnormInt8,
  UnormInt16,
  UnormShort565,
  UnormShort555,
  UnormInt101010,
  SignedInt8,
  SignedInt16,
  SignedInt32,
  UnsignedInt8,
  UnsignedInt16,
  UnsignedInt32,
  HalfFloat,
  Float,
};

struct ImageFormat {
  ChannelOrder order = ChannelOrder::None;
  ChannelType type = ChannelType::None;

  friend constexpr bool operator==(ImageFormat, ImageFormat) = default;
};
ZYL_SIZE(ImageFormat, 8);

// The step from 0x10F2 to 0x10F4 leaves out OpenCL's array of 2D images.
enum class MemType : uint32_t { None = 0, Buffer = 0x10F0, Image2d = 0x10F1, Image3d = 0x10F2, Image1d = 0x10F4 };

struct ImageDesc {
  MemType type = MemType::None;
  uint64_t width = 0;  // in elements
  uint64_t height = 0;
  uint64_t depth = 0;
  uint64_t arraySize = 0;
  // OpenCL lets 0 stand for tightly packed rows, that is, the width times the element size.
  uint64_t rowPitch = 0;  // in bytes
  uint64_t slicePitch = 0;
  uint32_t mipLevels = 0;
  uint32_t samples = 0;
  uint64_t buffer = 0;
};
ZYL_SIZE(ImageDesc, 72);
ZYL_OFFSET(ImageDesc, mipLevels, 56);

// An origin or a region.
struct Size3 {
  // The defaults make a valid origin but an empty region: in OpenCL a 2D region still needs a z of
  // 1.
  uint64_t x = 0, y = 0, z = 0;
};

enum class AddressingMode : uint32_t { None = 0x1130, ClampToEdge, Clamp, Repeat, MirroredRepeat };
enum class FilterMode : uint32_t { Nearest = 0x1140, Linear };

// The numbers fall as a command advances, so a command has reached a stage once its status is less
// than or equal to that stage. The type is signed because OpenCL reports a failed command as a
// negative error code, which is also below Complete.
enum class ExecutionStatus : int32_t { Complete = 0, Running = 1, Submitted = 2, Queued = 3 };
using EventCallback = void (*)(void* pEvent, ExecutionStatus status, void* pUserData);

// How every enqueue call ends: what the command waits for, and where its own event goes, if anywhere.
struct Events {
  uint32_t waitCount = 0;
  KolmEvent* const* pWaitList = nullptr;
  KolmEvent** ppEvent = nullptr;
};
ZYL_SIZE(Events, 24);

// How every information query ends. Both pointers are optional.
struct Query {
  // The capacity of pValue in bytes. The usual pattern in OpenCL is two calls: the first with a
  // null pValue to learn the size through pValueSize, the second with a buffer that large.
  uint64_t size = 0;
  void* pValue = nullptr;
  uint64_t* pValueSize = nullptr;
};
ZYL_SIZE(Query, 24);

enum class CommandType : uint32_t {
  None = 0,
  NdRangeKernel = 0x11F0,
  ReadBuffer = 0x11F3,
  WriteBuffer,
  CopyBuffer,
  ReadImage,
  WriteImage,
  CopyImage,
  CopyImageToBuffer,
  CopyBufferToImage,
  MapBuffer,
  MapImage,
  UnmapMemObject,
  // Written out because the numbering jumps here; UnmapMemObject, the last of the run before, is
  // 0x11FD.
  CopyBufferRect = 0x1203,
  FillBuffer = 0x1207,
  FillImage,
  ThreadTrace = 0x4501,
};

// What the information queries can be asked.
enum class Info : uint32_t {
  PlatformProfile = 0x900,
  PlatformVersion,
  PlatformName,
  PlatformVendor,
  PlatformExtensions,

  DeviceType = 0x1000,
  DeviceVendorId,
  DeviceMaxComputeUnits,
  DeviceMaxWorkItemDimensions,
  DeviceMaxWorkGroupSize,
  DeviceMaxWorkItemSizes,
  // A written value inside a group marks a gap in the numbering. The names after it count on from
  // there, which puts DeviceImageSupport, nine places further, at 0x1016.
  DeviceAddressBits = 0x100D,
  DeviceMaxReadImageArgs,
  DeviceMaxWriteImageArgs,
  DeviceMaxMemAllocSize,
  DeviceImage2dMaxWidth,
  DeviceImage2dMaxHeight,
  DeviceImage3dMaxWidth,
  DeviceImage3dMaxHeight,
  DeviceImage3dMaxDepth,
  DeviceImageSupport,
  DeviceMaxParameterSize,
  DeviceMaxSamplers,
  DeviceSingleFpConfig = 0x101B,
  DeviceGlobalMemSize = 0x101F,
  DeviceMaxConstantBufferSize,
  DeviceMaxConstantArgs,
  DeviceLocalMemSize = 0x1023,
  DeviceEndianLittle = 0x1026,
  DeviceName = 0x102B,
  DeviceVendor,
  DeviceProfile = 0x102E,
  DeviceVersion,
  DeviceExtensions,
  DevicePlatform,
  DeviceHostUnifiedMemory = 0x1035,
  DeviceOpenClCVersion = 0x103D,
  DeviceImageMaxBufferSize = 0x1040,
  DeviceGeneration = 0x21001,

  MemType = 0x1100,
  MemFlags,
  MemSize,
  MemHostPtr,
  MemMapCount,
  MemReferenceCount,
  MemContext,
  MemAssociatedMemObject,
  MemOffset,
  // This and the Direct3D 11 values come from the sharing extensions and so lie outside their
  // groups' runs.
  MemDx9MediaSurfaceInfo = 0x2029,
  MemD3d11Resource = 0x401E,

  ImageFormat = 0x1110,
  ImageElementSize,
  ImageRowPitch,
  ImageSlicePitch,
  ImageWidth,
  ImageHeight,
  ImageDepth,
  ImageArraySize,
  ImageBuffer,
  ImageNumMipLevels,
  ImageNumSamples,
  ImageD3d11Subresource = 0x401F,
  ImageTiling = 0x22001,

  SamplerReferenceCount = 0x1150,
  SamplerContext,
  SamplerNormalizedCoords,
  SamplerAddressingMode,
  SamplerFilterMode,

  ProgramReferenceCount = 0x1160,
  ProgramContext,
  ProgramNumDevices,
  ProgramDevices,
  ProgramSource,
  ProgramBinarySizes,
  ProgramBinaries,
  ProgramNumKernels,
  ProgramKernelNames,

  KernelNumArgs = 0x1191,
  KernelArgAddressQualifier = 0x1196,
  KernelArgTypeName = 0x1198,
  KernelWorkGroupSize = 0x11B0,
  KernelCompileWorkGroupSize,

  EventCommandExecutionStatus = 0x11D3,
  ProfilingCommandStart = 0x1282,
  ProfilingCommandEnd,

  // The trace queries have a numbering of their own that starts at 0. A value-initialized Info, as
  // in a fresh call record, therefore equals TraceEngineCount and cannot serve as a mark for "not
  // set".
  TraceEngineCount = 0,
  TraceWrittenSizes = 2,
};

enum class AddressQualifier : uint32_t { Global = 0x119B, Local, Constant, Private };
enum class ImageTiling : uint32_t { Linear = 0, Tiled = 1, Other = 0x80000000 };

enum class TraceCommand : uint32_t { Start = 0, Stop, Pause, Resume };
enum class TraceParameter : uint32_t {
  RandomSeed = 0,
  RegisterMask,
  ComputeUnit,
  ShaderArray,
  LaneMask,
  HighWaterMark = 11,
  // Counter k has the id FirstCounter + k, so the sixteen take 12 to 27, and a further parameter
  // must not be numbered in that range.
  FirstCounter,  // of 16
};

}  // namespace zyl::cl
