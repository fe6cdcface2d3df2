// The records of the resource, event and query entries of the Direct3D 11 device function table.
#pragma once

#include <cstdint>

#include "zyl/d3d11/types.h"
#include "zyl/layout.h"
#include "zyl/poll_events.h"

namespace zyl::dxx {

// Fixes the byte layout of the records that pass between host and driver when resources are
// created, locked, watched for events and queried. Nearly all of them open with a size that
// defaults to the record's own length, and reserved arrays pad them out to the length stated under
// each. Creation starts with the whole: CreateResourceInput gives the number of subresources, and
// CreateResourceOutput returns the driver's surface. CreateSubresourceInput needs that surface as
// its parent and picks one part by index. The later records name a resource the same way, by
// surface pointer and mostly with a subresource index.
enum class BufferType : uint32_t {
  // None takes 0, so each value below is one higher than its counterpart in the public Direct3D 11
  // enumeration: Bitstream is 7 here and 6 there. A plain cast between the two picks the wrong
  // buffer.
  None = 0,
  PictureParameters = 1,
  MacroblockControl = 2,
  ResidualDifference = 3,
  DeblockingControl = 4,
  InverseQuantization = 5,
  SliceControl = 6,
  Bitstream = 7,
  MotionVectors = 8,
  FilmGrain = 9,
};

struct CreateResourceInput {
  enum BindFlags : uint32_t { kBindDecoder = 0x200, kBindEncoder = 0x400 };
  enum MiscFlags : uint32_t { kShared = 0x2, kSwapChain = 0x200, kNoCpuAccess = 0x400, kDisplayable = 0x4000 };

  // Four bytes of padding follow, since the 64-bit handle must start on a multiple of eight. That
  // puts pInitialData at 16.
  uint32_t size = sizeof(CreateResourceInput);
  ResourceHandle resource = 0;
  const void* pInitialData = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t reserved1 = 0;
  Bool isPlainBuffer = 0;
  BufferType bufferType = BufferType::None;
  uint32_t reserved2 = 0;
  uint32_t bindFlags = 0;
  uint32_t reserved3 = 0;
  uint32_t miscFlags = 0;
  uint32_t reserved4[2] = {};
  // Starts at 1 because the resource itself counts as subresource 0, even when it has no further
  // parts.
  uint32_t subresourceCount = 1;
  DxgiFormat format = DxgiFormat::Unknown;
  uint32_t reserved5 = 0;
  MemoryPreference preference;
  uint32_t tileInfo = 0;
  // Fills the record up: tileInfo ends at 148, and 148 + 44 = 192. A new field must take its bytes
  // from here.
  uint8_t reserved6[44] = {};
};
ZYL_SIZE(CreateResourceInput, 192);
ZYL_OFFSET(CreateResourceInput, pInitialData, 16);
ZYL_OFFSET(CreateResourceInput, width, 24);
ZYL_OFFSET(CreateResourceInput, isPlainBuffer, 36);
ZYL_OFFSET(CreateResourceInput, bufferType, 40);
ZYL_OFFSET(CreateResourceInput, bindFlags, 48);
ZYL_OFFSET(CreateResourceInput, miscFlags, 56);
ZYL_OFFSET(CreateResourceInput, subresourceCount, 68);
ZYL_OFFSET(CreateResourceInput, format, 72);
ZYL_OFFSET(CreateResourceInput, preference, 80);
ZYL_OFFSET(CreateResourceInput, tileInfo, 144);

struct CreateResourceOutput {
  enum Flags : uint32_t { kCpuAccessible = 1 << 0, kAccessedPhysically = 1 << 2 };

  uint32_t size = sizeof(CreateResourceOutput);
  // The driver's object for the new resource, by which the later records refer to it.
  SurfaceDxx* pSurface = nullptr;
  MemoryPreference preference;
  uint32_t flags = 0;
  uint8_t reserved[68] = {};
};
ZYL_SIZE(CreateResourceOutput, 152);
ZYL_OFFSET(CreateResourceOutput, preference, 16);
ZYL_OFFSET(CreateResourceOutput, flags, 80);

// Subresource 0 is the resource itself, here and in every other record.
struct CreateSubresourceInput {
  uint32_t size = sizeof(CreateSubresourceInput);
  SurfaceDxx* pParent = nullptr;
  uint32_t subresource = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t reserved1[16] = {};
  uint32_t allowedTiling = 0;
  uint8_t reserved2[88] = {};
};
ZYL_SIZE(CreateSubresourceInput, 136);
ZYL_OFFSET(CreateSubresourceInput, subresource, 16);
ZYL_OFFSET(CreateSubresourceInput, allowedTiling, 44);

struct CreateSubresourceOutput {
  uint32_t size = sizeof(CreateSubresourceOutput);
  uint32_t allowedTiling = 0;
  uint64_t allocationSize = 0;  // 0 leaves the size to the host
  uint32_t alignment = 0;
  uint8_t reserved[12] = {};
};
ZYL_SIZE(CreateSubresourceOutput, 32);
ZYL_OFFSET(CreateSubresourceOutput, allocationSize, 8);

// Where and how the host laid a subresource out.
struct SubresourceState {
  uint32_t size = sizeof(SubresourceState);
  SurfaceDxx* pResource = nullptr;
  uint32_t subresource = 0;
  AllocationHandle allocation = 0;
  uint64_t gpuAddress = 0;
  uint8_t reserved1[8] = {};
  uint32_t pitch = 0;
  uint8_t reserved2[8] = {};
  uint32_t paddedHeight = 0;
  uint32_t reserved3 = 0;
  uint32_t tileMode = 0;
  uint32_t pipeBankSwizzle = 0;
  uint32_t tileIndex = 0;
  uint32_t hostValue = 0;
  uint32_t tileInfo = 0;  // the swizzle mode, from family 141 on
  uint32_t chromaTileInfo = 0;
  uint32_t reserved4 = 0;
  uint32_t chromaPaddedHeight = 0;
  uint32_t chromaPitch = 0;
  uint8_t reserved5[24] = {};
};
ZYL_SIZE(SubresourceState, 128);
ZYL_OFFSET(SubresourceState, allocation, 24);
ZYL_OFFSET(SubresourceState, gpuAddress, 32);
ZYL_OFFSET(SubresourceState, pitch, 48);
ZYL_OFFSET(SubresourceState, paddedHeight, 60);
ZYL_OFFSET(SubresourceState, tileMode, 68);
ZYL_OFFSET(SubresourceState, tileInfo, 84);
ZYL_OFFSET(SubresourceState, chromaPaddedHeight, 96);
ZYL_OFFSET(SubresourceState, chromaPitch, 100);

// Says that the host is about to use a resource itself.
template <uint32_t kSize>
struct ResourceNotice {
  // Takes the template argument, not sizeof, so kSize must be a multiple of eight: 76 would be
  // padded to 80 while this field still said 76.
  uint32_t size = kSize;
  SurfaceDxx* pResource = nullptr;
  uint32_t subresource = 0;
  // The fields before it take 20 bytes: the size, four of padding, the pointer and the index. A
  // kSize of 72 leaves 52.
  uint8_t reserved[kSize - 20] = {};
};
using WholeResourceNotice = ResourceNotice<72>;
using SubresourceNotice = ResourceNotice<80>;
using SubresourceRegionNotice = ResourceNotice<112>;
ZYL_SIZE(WholeResourceNotice, 72);
ZYL_SIZE(SubresourceNotice, 80);
ZYL_SIZE(SubresourceRegionNotice, 112);

struct LockInput {
  enum Flags : uint32_t { kDiscard = 1 << 0, kDoNotWait = 1 << 2 };

  uint32_t size = sizeof(LockInput);
  SurfaceDxx* pResource = nullptr;
  uint32_t subresource = 0;
  uint32_t flags = 0;
  uint8_t reserved[16] = {};
};
ZYL_SIZE(LockInput, 40);
ZYL_OFFSET(LockInput, flags, 20);

// Has no size field, unlike its neighbours. Four bytes of padding after rowPitch bring it to 16.
struct LockOutput {
  void* pData = nullptr;
  uint32_t rowPitch = 0;
};

struct UnlockInput {
  uint32_t size = sizeof(UnlockInput);
  SurfaceDxx* pResource = nullptr;
  uint32_t subresource = 0;
  uint8_t reserved[20] = {};
};
ZYL_SIZE(UnlockInput, 40);

// What the lock, unlock and surface-use entries answer.
enum class Handled : uint32_t { Yes = 0, No = 1 };

struct SupportedEvents {
  uint32_t size = sizeof(SupportedEvents);
  uint32_t count = 0;
  // Holds count entries, so count must not pass 13. At four bytes each they end the record at 8 +
  // 13 * 4 = 60.
  PollEventType kinds[13] = {};
};
ZYL_SIZE(SupportedEvents, 60);

struct PollEventNotice {
  uint32_t size = sizeof(PollEventNotice);
  PollEventType kind = {};
  // Untyped, because the payload depends on kind; look at kind before casting.
  const void* pPayload = nullptr;
  uint8_t reserved[32] = {};
};
ZYL_SIZE(PollEventNotice, 48);
ZYL_OFFSET(PollEventNotice, pPayload, 8);

struct SurfaceUseNotice {
  enum Flags : uint32_t { kBeforeUse = 1 << 0, kAfterUse = 1 << 1 };

  uint32_t size = sizeof(SurfaceUseNotice);
  SurfaceDxx* pResource = nullptr;
  uint32_t flags = 0;
  uint8_t reserved[60] = {};
};
ZYL_SIZE(SurfaceUseNotice, 80);
ZYL_OFFSET(SurfaceUseNotice, flags, 16);

// The output of the entries that have nothing to tell.
struct EmptyOutput {
  uint32_t size = sizeof(EmptyOutput);
  uint8_t reserved[32] = {};
};
// With no pointer inside, the record aligns to four bytes, so 36 is not rounded up to 40.
ZYL_SIZE(EmptyOutput, 36);

struct QueryInfo {
  uint32_t size = sizeof(QueryInfo);
  uint8_t reserved[44] = {};
};
ZYL_SIZE(QueryInfo, 48);

struct QueryDataInput {
  uint32_t size = sizeof(QueryDataInput);
  JpegQuery* pQuery = nullptr;
  void* pData = nullptr;
  // The length in bytes of the buffer at pData, and so the limit for what is written there.
  uint32_t dataSize = 0;
  uint8_t reserved[36] = {};
};
ZYL_SIZE(QueryDataInput, 64);
ZYL_OFFSET(QueryDataInput, dataSize, 24);

}  // namespace zyl::dxx
