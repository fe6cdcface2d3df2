// How the Direct3D 9 host tells the driver of its resources, and how the driver asks for and about them.
#pragma once

#include "zyl/d3d9/types.h"
#include "zyl/result.h"

namespace zyl::d3d9 {

enum class MemoryKind : uint32_t { System = 1, Video = 2, LocalVideo = 3, NonLocalVideo = 4, Staging = 5 };

// The segments in which an allocation may lie, the best first.
struct MemoryPreference {
  uint32_t count = 0;
  uint32_t segments[4]{};
};
ZYL_SIZE(MemoryPreference, 20);

// An application's resource.
struct ResourceDescription {
  enum Flags : uint32_t {
    kPrimary = 0x80,
    kShared = 0x800,  // only the kernel driver knows whether it is on display
    kDecodeTarget = 0x20'0000,
    kCompressedBuffer = 0x40'0000,
    kProcessorTarget = 0x80'0000,
    kOverlay = 0x400'0000,
  };

  Format format = Format::Unknown;
  MemoryKind memory = MemoryKind::LocalVideo;
  uint32_t reserved[10]{};
  uint64_t sharedHandle = 0;
  uint32_t flags = 0;
};
ZYL_OFFSET(ResourceDescription, sharedHandle, 48);
ZYL_OFFSET(ResourceDescription, flags, 56);

// One subresource, before the host allocates it. The driver may change what the host is about to do.
struct AllocationInfo {
  enum Flags : uint32_t {
    kMayBeDisplayed = 0x1,
    kLinear = 0x10,
    kHasSize = 0x20,
    kHasPreference = 0x40,
    kHasAlignment = 0x100,
    kAccessedPhysically = 0x800,
  };

  uint32_t size = sizeof(AllocationInfo);
  uint32_t flags = kMayBeDisplayed;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::Unknown;
  uint32_t reserved0 = 0;
  MemoryPreference preference;
  uint32_t tiling = 0;
  uint32_t reserved1[4]{};
  ResourceHandle resource = 0;
  uint64_t allocationSize = 0;
  uint64_t alignment = 0;
};
ZYL_OFFSET(AllocationInfo, preference, 24);
ZYL_OFFSET(AllocationInfo, tiling, 44);
ZYL_OFFSET(AllocationInfo, resource, 64);
ZYL_OFFSET(AllocationInfo, alignment, 80);

// A surface of the driver's own.
struct SurfaceRequest {
  enum Flags : uint32_t {
    kOverlay = 0x1,
    kPrimary = 0x2,
    kTiledForDisplay = 0x4,
    kLinearForDisplay = 0x8,
    kHasHostValue = 0x20,
    kShareable = 0x400,
    kDecodeAccess = 0x800,
    kSwizzled = 0x1000,  // `tiling` is a swizzle mode, not a set of tile modes
  };

  uint32_t size = sizeof(SurfaceRequest);
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::Unknown;
  uint32_t sampleCount = 1;
  uint32_t flags = 0;
  uint32_t tiling = 0;
  uint32_t hostValue = 0;
  uint32_t segmentKind = 0;
  MemoryPreference preference;
  uint32_t reserved[24]{};
};
ZYL_SIZE(SurfaceRequest, 152);

// The answer is 32 bits wide unless said otherwise.
enum class SurfaceQuery : uint32_t {
  DriverSurface = 1,  // SurfaceVista*
  Allocation = 2,
  ShortGpuAddress = 3,  // for a host without the extended patch entry
  TileMode = 4,
  Pitch = 5,  // bytes
  KernelHandle = 6,
  PipeBankSwizzle = 7,
  GpuAddress = 8,  // 64 bits
  IsDisplayed = 9,
  TileInfo = 10,
  Rows = 11,  // of all planes, with the padding
  TileIndex = 16,
  SwizzleMode = 17,
};

inline constexpr uint32_t kLockDiscard = 0x1;
inline constexpr uint32_t kLockDoNotWait = 0x2;

struct SurfaceMarking {
  enum class Kind : uint32_t { DecodeOutput = 1, Partner = 2, DisplayCopy = 3 };

  uint32_t size = sizeof(SurfaceMarking);
  Kind kind{};
  ResourceHandle partner = 0;
  uint32_t partnerSubresource = 0;
  uint32_t reserved[13]{};
};
ZYL_SIZE(SurfaceMarking, 72);

// The GPU is about to read or write a subresource.
struct SurfaceAcquire {
  static constexpr uint32_t kRead = 0x1;
  static constexpr uint32_t kWrite = 0x2;
  struct Reply {
    uint32_t reserved[16]{};
  };

  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint32_t access = 0;
  uint32_t reserved[12]{};
};

// How the host's blits from a YUV surface are to convert it: the offsets are added to Y, U and V, then come the rows
// of R, G and B.
struct ColorConversion {
  float offsets[3]{};
  float coefficients[9]{};
  uint32_t colorSpace = 0;
  uint32_t transfer = 0;
};
ZYL_SIZE(ColorConversion, 56);

// An application's lock, which the driver may serve from a copy.
struct LockInfo {
  enum Flags : uint32_t { kReadOnly = 0x1, kWriteOnly = 0x2, kDiscard = 0x8, kDoNotWait = 0x200 };

  uint32_t reserved0[10]{};
  void* pData = nullptr;  // out
  uint32_t pitch = 0;     // out
  uint32_t reserved1 = 0;
  uint32_t flags = 0;
};
ZYL_OFFSET(LockInfo, pData, 40);
ZYL_OFFSET(LockInfo, flags, 56);

// Blits and fills that the driver asks of the host.

struct HostBlit {
  static constexpr uint32_t kFractionalSource = 0x10;
  static constexpr uint64_t kSourceCopy = 0xCC0020;

  uint32_t size = sizeof(HostBlit);
  uint32_t flags = 0;
  float exactSource[4]{};  // with kFractionalSource
  Rect sourceRect;
  Rect destinationRect;
  uint64_t rasterOperation = kSourceCopy;
  uint64_t reserved0 = 0;
  ResourceHandle source = 0;
  uint32_t sourceSubresource = 0;
  ResourceHandle destination = 0;
  uint32_t destinationSubresource = 0;
  uint32_t reserved1[21]{};
};
ZYL_SIZE(HostBlit, 184);
ZYL_OFFSET(HostBlit, source, 72);
ZYL_OFFSET(HostBlit, destination, 88);

struct HostFill {
  uint32_t size = sizeof(HostFill);
  uint32_t reserved = 0;
  Rect rect;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint32_t color = 0;  // A-R-G-B or A-Y-U-V, highest byte first
};
ZYL_SIZE(HostFill, 40);

// A colour conversion that the host does itself. What the two values, the word and the three blocks name is agreed
// between the host and the caller; the driver passes them on.
struct HostColorConversion {
  uint32_t size = sizeof(HostColorConversion);
  uint32_t reserved0 = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  uint32_t reserved1[2]{};
  uint32_t word = 0;
  uint32_t blocks[3][4]{};
  uint32_t reserved2 = 0;
};
ZYL_SIZE(HostColorConversion, 88);
ZYL_OFFSET(HostColorConversion, word, 32);
ZYL_OFFSET(HostColorConversion, blocks, 36);

// Blits and fills that the host offers to the driver.

struct FillInfo {
  uint32_t size = sizeof(FillInfo);
  const Rect* pRect = nullptr;
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint32_t color = 0;
};
ZYL_OFFSET(FillInfo, color, 28);

struct BlitInfo {
  enum class ColorSpace : uint32_t { BySize = 0, Bt709 = 1, Bt601 = 2, Bt2020 = 3 };

  uint32_t size = sizeof(BlitInfo);
  Rect sourceRect;
  SurfaceVista* pSource = nullptr;
  Rect destinationRect;
  SurfaceVista* pDestination = nullptr;
  ColorSpace colorSpace = ColorSpace::BySize;  // of a YUV destination
};
ZYL_OFFSET(BlitInfo, pSource, 24);
ZYL_OFFSET(BlitInfo, colorSpace, 56);

struct BlitResult {
  uint32_t size = sizeof(BlitResult);
  HResult status = HResult::Ok;
};

}  // namespace zyl::d3d9
