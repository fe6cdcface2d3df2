// The callbacks that the Direct3D 11 host lends to the driver, and the records that they take.
#pragma once

#include <cstdint>

#include "zyl/d3d11/nodes.h"
#include "zyl/d3d11/types.h"
#include "zyl/layout.h"
#include "zyl/result.h"

namespace zyl {
namespace dxx {

// Escapes and device state

struct Escape {
  // A record that goes to the host opens with its own size, filled in by the initialiser, and
  // starts its reserved bytes at zero, so a caller sets only the fields it needs. The reserved
  // array also stretches the record to the size pinned below it. A new field must therefore take
  // its bytes from that array, or the pins no longer hold.
  uint32_t size = sizeof(Escape);
  void* pBuffer = nullptr;  // an EscapeHeader, the input, and room for the output
  uint32_t bufferSize = 0;
  Bool hardwareAccess = 0;
  ContextHandle context = 0;
  Bool sharedContext = 0;
  uint8_t reserved[36] = {};
};
// With 64-bit pointers, four bytes of padding follow size so that pBuffer is aligned: 4 + 4 + 8 +
// 4 + 4 + 8 + 4 + 36 = 72.
ZYL_SIZE(Escape, 72);
ZYL_OFFSET(Escape, pBuffer, 8);
ZYL_OFFSET(Escape, bufferSize, 16);
ZYL_OFFSET(Escape, hardwareAccess, 20);
ZYL_OFFSET(Escape, context, 24);
ZYL_OFFSET(Escape, sharedContext, 32);

struct DeviceState {
  enum Bits : uint32_t { kLinked = 1 << 0, kAlternatesFrames = 1 << 1 };

  // queryDeviceState takes this record through a pointer that is not const: size goes in and bits
  // come back in the same record. The bits combine, so 3 means linked and alternating frames.
  uint32_t size = sizeof(DeviceState);
  uint32_t bits = 0;
  uint8_t reserved[56] = {};
};
ZYL_SIZE(DeviceState, 64);

// Memory and resources

// Carries one handle of the host: an allocation, a context or a shared context.
struct HandleRecord {
  // One type serves three kinds of handle, so the compiler cannot catch a context handle given to
  // destroyAllocation. The caller has to keep the kinds apart.
  uint32_t size = sizeof(HandleRecord);
  uint64_t handle = 0;
  uint8_t reserved[24] = {};
};
ZYL_SIZE(HandleRecord, 40);
ZYL_OFFSET(HandleRecord, handle, 8);

struct AllocationDescription {
  uint32_t size = sizeof(AllocationDescription);
  Bool addressRangeOnly = 0;  // addresses without memory, for other allocations to be placed in
  uint64_t bytes = 0;
  // Held by value, it fills 64 of the 128 bytes, between 16 bytes of fields and 48 reserved ones.
  // If MemoryPreference grows, the pins here and in ResourceDescription both break.
  MemoryPreference preference;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(AllocationDescription, 128);

struct Allocation {
  uint32_t size = sizeof(Allocation);
  AllocationHandle handle = 0;
  uint64_t gpuAddress = 0;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(Allocation, 72);

struct PlacementEntry {
  // Puts an allocation at a GPU address within a range that was created earlier with
  // addressRangeOnly. The range therefore has to exist before placeAllocations is called with this
  // entry.
  uint32_t size = sizeof(PlacementEntry);
  uint64_t gpuAddress = 0;
  AllocationHandle allocation = 0;
  uint32_t bytes = 0;
  uint8_t reserved[12] = {};
};
ZYL_SIZE(PlacementEntry, 40);

struct Placement {
  uint32_t size = sizeof(Placement);
  ContextHandle context = 0;
  uint32_t count = 0;
  // Borrowed: the array stays the caller's and must hold count entries for the length of the call.
  const PlacementEntry* pEntries = nullptr;
};
ZYL_SIZE(Placement, 32);
ZYL_OFFSET(Placement, count, 16);
ZYL_OFFSET(Placement, pEntries, 24);

// A resource that the driver wants for itself. The host makes it as it makes an application's.
struct ResourceDescription {
  enum Flags : uint32_t {
    kCpuAccess = 1 << 0,
    kDriverOwned = 1 << 1,
    // Says that hostValue carries a value, which lets a real 0 be told from an unset field. A
    // driver-owned resource with a host value has flags 2 + 8 = 10. Bit 2 has no name here.
    kHasHostValue = 1 << 3,
    kShareable = 1 << 4,
    kDecodeAccess = 1 << 5,
    kProtected = 1 << 6,
  };
  static constexpr uint32_t kTexture2D = 3;

  uint32_t size = sizeof(ResourceDescription);
  DxgiFormat format = DxgiFormat::Unknown;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t usage = 0;
  uint32_t flags = 0;
  uint32_t allowedTiling = 0;  // one bit for each of the host's tiling modes; 0 leaves the choice to the host
  uint32_t hostValue = 0;
  uint8_t reserved1[20] = {};
  uint32_t arraySize = 1;
  uint32_t dimension = kTexture2D;
  uint8_t reserved2[8] = {};
  MemoryPreference preference;
  uint8_t reserved3[16] = {};
};
ZYL_SIZE(ResourceDescription, 148);
ZYL_OFFSET(ResourceDescription, arraySize, 52);
ZYL_OFFSET(ResourceDescription, dimension, 56);
ZYL_OFFSET(ResourceDescription, preference, 68);

struct CreatedResource {
  uint32_t size = sizeof(CreatedResource);
  // The driver's own surface object, not a host handle. The destroyResource callback takes a
  // ResourceHandle instead, so this pointer cannot be passed to it.
  SurfaceDxx* pSurface = nullptr;
  uint8_t reserved[24] = {};
};
ZYL_SIZE(CreatedResource, 40);
ZYL_OFFSET(CreatedResource, pSurface, 8);

struct ResourceLock {
  enum Flags : uint32_t { kDiscard = 2, kDoNotWait = 4 };

  uint32_t size = sizeof(ResourceLock);
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint32_t flags = 0;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(ResourceLock, 72);

struct ResourceUnlock {
  uint32_t size = sizeof(ResourceUnlock);
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  uint8_t reserved[20] = {};
};
ZYL_SIZE(ResourceUnlock, 40);

// Blits, fills and access to resources

struct Box {
  // The far edges lie outside the box, so a flat resource spans front 0 to back 1. That is why
  // back alone starts at 1: with 0 the box would have no depth. Right and bottom start at 0, so a
  // box is empty until they are set.
  int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};
ZYL_SIZE(Box, 24);

struct ResourceRegion {
  // Has no size word because it is only embedded in other records. It takes 8 + 4 + 4 of padding +
  // 8 = 24 bytes, which puts the source of a Blit at 8 + 24 = 32.
  ResourceHandle resource = 0;
  uint32_t subresource = 0;
  const Box* pBox = nullptr;
};

struct Blit {
  uint32_t size = sizeof(Blit);
  ResourceRegion destination;
  ResourceRegion source;
  uint8_t reserved[24] = {};
};
ZYL_SIZE(Blit, 80);
ZYL_OFFSET(Blit, destination, 8);
ZYL_OFFSET(Blit, source, 32);

struct Fill {
  uint32_t size = sizeof(Fill);
  ResourceRegion destination;
  float color[4] = {};  // red, green, blue, alpha; Y, U, V, alpha on a YUV resource
  uint32_t flags = 0;
  uint8_t reserved[20] = {};
};
ZYL_SIZE(Fill, 72);
ZYL_OFFSET(Fill, color, 32);
ZYL_OFFSET(Fill, flags, 48);

struct AccessEntry {
  // A 64-bit size, unlike the 32-bit one in the other records. Five 8-byte words and 24 reserved
  // bytes make 64, which is also the step from one entry of an AccessList to the next.
  uint64_t size = sizeof(AccessEntry);
  ResourceHandle resource = 0;
  uint64_t subresource = 0;
  uint64_t subresourceCount = 0;
  uint64_t isInput = 0;
  uint8_t reserved[24] = {};
};
ZYL_SIZE(AccessEntry, 64);

struct AccessList {
  uint32_t size = sizeof(AccessList);
  uint32_t reserved1 = 0;
  // One node applies to the whole list, so accesses by different nodes need separate lists.
  // beginAccess and endAccess take the same type, so one list can serve both calls.
  Node node = Node::None;
  uint64_t count = 0;
  const AccessEntry* pEntries = nullptr;
  uint8_t reserved2[32] = {};
};
ZYL_SIZE(AccessList, 64);
ZYL_OFFSET(AccessList, node, 8);
ZYL_OFFSET(AccessList, count, 16);
ZYL_OFFSET(AccessList, pEntries, 24);

// Scheduler contexts and command buffers

// The creation flags of a context and of a session on it.
enum ContextFlags : uint32_t {
  kContextLowLatency = 1 << 0,
  // A shift, not a flag. Mask the node with kContextNodeMask first and shift afterwards: node 5
  // with low latency and multimedia gives (5 << 1) | 1 | 128 = 139. An unmasked 32 would become 64
  // and turn on the real-time bit.
  kContextNodeShift = 1,  // bits 1 to 5 choose the power-management node
  kContextNodeMask = 0x1F,
  kContextRealTime = 1 << 6,
  kContextMultimedia = 1 << 7,
  kContextDisplayEncode = 1 << 8,
};

struct ContextDescription {
  uint32_t size = sizeof(ContextDescription);
  Node node = Node::None;
  uint32_t commandBufferSize = 0;
  uint32_t allocationEntries = 0;
  uint32_t patchEntries = 0;
  uint32_t flags = 0;
  uint8_t reserved[40] = {};
};
ZYL_SIZE(ContextDescription, 64);

struct SessionDescription {
  uint32_t size = sizeof(SessionDescription);
  Node node = Node::None;
  uint32_t sessionId = 0;
  uint32_t flags = 0;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(SessionDescription, 64);

struct CommandBufferQuery {
  uint32_t size = sizeof(CommandBufferQuery);
  ContextHandle context = 0;
  uint8_t reserved[56] = {};
};
ZYL_SIZE(CommandBufferQuery, 72);

struct CommandBufferInfo {
  uint32_t size = sizeof(CommandBufferInfo);
  // Both addresses belong to the buffer that was current at the time of the query. Once makeRoom
  // has answered other than 0 a new buffer is in use, and they must be queried again.
  uint64_t cpuAddress = 0;  // of the start of the buffer, as is gpuAddress
  uint64_t gpuAddress = 0;
  uint8_t reserved[48] = {};
};
ZYL_SIZE(CommandBufferInfo, 72);
ZYL_OFFSET(CommandBufferInfo, cpuAddress, 8);
ZYL_OFFSET(CommandBufferInfo, gpuAddress, 16);

// Announces an allocation, and the command word that holds its address. The wide form names both halves.
struct PatchEntry {
  // Goes in flags when the address is split over two command words. The plain value, kind and
  // offset then describe one word, and highValue, highKind and highOffset the other. With the high
  // half in word 4 of the reservation and the low half in word 5, highOffset is 4 and offset is 5,
  // not the byte distances 16 and 20.
  static constexpr uint32_t kWide = 1;

  uint32_t size = sizeof(PatchEntry);
  ContextHandle context = 0;
  AllocationHandle allocation = 0;
  uint32_t extra = 0;
  uint32_t value = 0;
  uint32_t kind = 0;
  uint32_t offset = 0;  // in words, from the start of the reservation
  uint32_t highValue = 0;
  uint32_t highKind = 0;
  uint32_t highOffset = 0;
  uint32_t flags = 0;
  uint8_t reserved[80] = {};
};
ZYL_SIZE(PatchEntry, 136);
ZYL_OFFSET(PatchEntry, allocation, 16);
ZYL_OFFSET(PatchEntry, extra, 24);
ZYL_OFFSET(PatchEntry, offset, 36);
ZYL_OFFSET(PatchEntry, highOffset, 48);
ZYL_OFFSET(PatchEntry, flags, 52);

struct SchedulerParameters {
  uint32_t size = sizeof(SchedulerParameters);
  ContextHandle context = 0;
  uint32_t kind = 223;
  // The values are packed, so the index is the rank of a set bit and not its position. With mask
  // 0b101, pValues[0] belongs to bit 0 and pValues[1] to bit 2, and the array has two elements.
  const uint32_t* pValues = nullptr;  // one for each bit of the mask, lowest first
  uint32_t mask = 0;
  uint8_t reserved[28] = {};
};
ZYL_SIZE(SchedulerParameters, 64);
ZYL_OFFSET(SchedulerParameters, kind, 16);
ZYL_OFFSET(SchedulerParameters, pValues, 24);
ZYL_OFFSET(SchedulerParameters, mask, 32);

// Synchronisation objects

struct SyncCreation {
  uint32_t size = sizeof(SyncCreation);
  uint32_t handle = 0;  // out
  uint8_t reserved[80] = {};
};
ZYL_SIZE(SyncCreation, 88);

struct SyncSignal {
  uint32_t size = sizeof(SyncSignal);
  ContextHandle context = 0;
  uint32_t handle = 0;
  // 32 bits wide here, while SyncWait holds 64. A value meant to be waited for has to fit in 32
  // bits to be signalled through this record.
  uint32_t value = 0;
  uint8_t reserved[64] = {};
};
ZYL_SIZE(SyncSignal, 88);
ZYL_OFFSET(SyncSignal, handle, 16);

struct SyncWait {
  uint32_t size = sizeof(SyncWait);
  uint32_t handle = 0;
  uint64_t value = 0;
  uint8_t reserved[64] = {};
};
ZYL_SIZE(SyncWait, 80);

using UnusedCallback = void (*)();

}  // namespace dxx

struct ZylDxxHostCallbacks {
  uint32_t size = sizeof(ZylDxxHostCallbacks);

  // These twenty are required, even the ones that the driver never calls.
  HResult (*escape)(dxx::HostDevice, const dxx::Escape*) = nullptr;
  // Holds a place without stating a signature. Removing such a slot would move each later callback
  // by eight bytes and break the offsets pinned below.
  dxx::UnusedCallback unused1 = nullptr;
  HResult (*queryDeviceState)(dxx::HostDevice, dxx::DeviceState*) = nullptr;
  dxx::UnusedCallback unused2 = nullptr;
  dxx::UnusedCallback unused3 = nullptr;
  HResult (*createAllocation)(dxx::HostDevice, const dxx::AllocationDescription*, dxx::Allocation*) = nullptr;
  HResult (*destroyAllocation)(dxx::HostDevice, const dxx::HandleRecord*) = nullptr;
  dxx::UnusedCallback unused4 = nullptr;
  dxx::UnusedCallback unused5 = nullptr;
  HResult (*createResource)(dxx::HostDevice, const dxx::ResourceDescription*, dxx::CreatedResource*) = nullptr;
  HResult (*destroyResource)(dxx::HostDevice, dxx::ResourceHandle) = nullptr;
  // Returns the address itself and not a result code, so no code tells the caller why a lock
  // failed, for instance under kDoNotWait.
  void* (*lock)(dxx::HostDevice, const dxx::ResourceLock*) = nullptr;
  HResult (*unlock)(dxx::HostDevice, const dxx::ResourceUnlock*) = nullptr;
  HResult (*createContext)(dxx::HostDevice, const dxx::ContextDescription*, dxx::HandleRecord*) = nullptr;
  HResult (*destroyContext)(dxx::HostDevice, const dxx::HandleRecord*) = nullptr;
  HResult (*flush)(dxx::HostDevice, dxx::ContextHandle) = nullptr;
  // Answers other than 0 when it had to start a new command buffer.
  uint32_t (*makeRoom)(dxx::HostDevice, dxx::ContextHandle, uint32_t words, uint32_t patchEntries) = nullptr;
  uint32_t* (*allocateCommands)(dxx::HostDevice, dxx::ContextHandle, uint32_t words) = nullptr;
  void (*advanceCommands)(dxx::HostDevice, dxx::ContextHandle, uint32_t words) = nullptr;
  // Returns nothing, so it cannot report a lack of space. Ask makeRoom for the patch entries
  // together with the words before writing commands.
  void (*addPatchEntry)(dxx::HostDevice, const dxx::PatchEntry*) = nullptr;

  // From here on the callbacks are outside the required twenty and may be null. Test one before
  // relying on it.
  dxx::UnusedCallback reserved1[5] = {};
  HResult (*blit)(dxx::HostDevice, const dxx::Blit*) = nullptr;
  HResult (*fill)(dxx::HostDevice, const dxx::Fill*) = nullptr;
  HResult (*queryCommandBuffer)(dxx::HostDevice, const dxx::CommandBufferQuery*, dxx::CommandBufferInfo*) = nullptr;
  dxx::UnusedCallback reserved2[2] = {};
  HResult (*beginAccess)(dxx::HostDevice, const dxx::AccessList*) = nullptr;
  HResult (*endAccess)(dxx::HostDevice, const dxx::AccessList*) = nullptr;
  dxx::UnusedCallback reserved3[2] = {};
  HResult (*createSyncObject)(dxx::HostDevice, dxx::SyncCreation*) = nullptr;
  HResult (*signalSyncObject)(dxx::HostDevice, const dxx::SyncSignal*) = nullptr;
  HResult (*waitForSyncObject)(dxx::HostDevice, const dxx::SyncWait*) = nullptr;
  HResult (*destroySyncObject)(dxx::HostDevice, uint32_t handle) = nullptr;
  // The session's handle comes back in the HandleRecord as a shared context. It is given up
  // through releaseSharedContext, not destroyContext.
  HResult (*registerSession)(dxx::HostDevice, const dxx::SessionDescription*, dxx::HandleRecord*) = nullptr;
  HResult (*releaseSharedContext)(dxx::HostDevice, const dxx::HandleRecord*) = nullptr;
  HResult (*placeAllocations)(dxx::HostDevice, const dxx::Placement*) = nullptr;
  HResult (*sendSchedulerParameters)(dxx::HostDevice, const dxx::SchedulerParameters*) = nullptr;
  dxx::UnusedCallback reserved4[3] = {};
};
// 8 bytes for size and its padding, then 45 pointers: 8 + 45 * 8 = 368.
ZYL_SIZE(ZylDxxHostCallbacks, 368);
ZYL_OFFSET(ZylDxxHostCallbacks, escape, 8);
ZYL_OFFSET(ZylDxxHostCallbacks, queryDeviceState, 24);
ZYL_OFFSET(ZylDxxHostCallbacks, createAllocation, 48);
ZYL_OFFSET(ZylDxxHostCallbacks, createResource, 80);
ZYL_OFFSET(ZylDxxHostCallbacks, addPatchEntry, 160);
ZYL_OFFSET(ZylDxxHostCallbacks, blit, 208);
ZYL_OFFSET(ZylDxxHostCallbacks, queryCommandBuffer, 224);
ZYL_OFFSET(ZylDxxHostCallbacks, beginAccess, 248);
ZYL_OFFSET(ZylDxxHostCallbacks, createSyncObject, 280);
ZYL_OFFSET(ZylDxxHostCallbacks, sendSchedulerParameters, 336);

}  // namespace zyl
