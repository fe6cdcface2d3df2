// What the Direct3D 9 host does for the driver. A host may leave any callback out.
#pragma once

#include "zyl/d3d9/resources.h"
#include "zyl/escape_overlay.h"

namespace zyl {
namespace d3d9 {

// Defines the table of functions through which the driver calls back into the host, and the
// records that those calls carry. A call names the device first, then takes plain arguments or a
// filled-in request, and the calls with more to return write a reply record. Contexts, sessions
// and semaphores come back as 64-bit handles that later calls pass in again, so creation must come
// before use and destruction last. Table and records are shared binary layouts, in which the order
// of the fields and the reserved space are part of the contract.
struct Escape {
  enum Flags : uint32_t { kHardwareAccess = 0x1, kHasNode = 0x2, kHasSession = 0x4 };

  uint32_t size = sizeof(Escape);
  EscapeCode code{};
  uint32_t inputSize = 0;
  const void* pInput = nullptr;
  uint32_t outputSize = 0;
  void* pOutput = nullptr;
  uint32_t flags = 0;
  // Goes with kHasNode in flags. The default is 0 as well, so the number alone cannot say whether
  // a node was given; session and kHasSession work the same way.
  uint32_t node = 0;
  uint64_t session = 0;
  uint32_t reserved[6]{};
};
ZYL_SIZE(Escape, 80);
ZYL_OFFSET(Escape, pOutput, 32);
ZYL_OFFSET(Escape, session, 48);

// A scheduler context, or a session in one.
struct ContextRequest {
  enum Flags : uint32_t { kLowLatency = 0x1, kRealTime = 0x40, kMultimedia = 0x80 };
  // Puts the node into bits 1 to 5, between kLowLatency in bit 0 and kRealTime in bit 6. Node 19
  // becomes 0x26. The mask keeps a larger number out of the flags above, but 33 then reads as node
  // 1.
  static constexpr uint32_t PowerNode(uint32_t node) { return (node & 0x1F) << 1; }  // also in the flags

  uint32_t flags = 0;
  uint32_t node = 0;  // an EngineType
  uint32_t sessionId = 0;
  uint32_t reserved[13]{};
};
ZYL_SIZE(ContextRequest, 64);

// The handle takes two of the Bytes / 4 words and the reserve the rest: 64 bytes leave 14 words,
// 128 leave 30. Bytes must be a multiple of eight greater than eight, or the array is empty or the
// length is off.
template <uint32_t Bytes>
struct HandleReply {
  uint64_t handle = 0;
  uint32_t reserved[Bytes / 4 - 2]{};
};
using ContextReply = HandleReply<64>;
using SessionReply = HandleReply<128>;

struct ContextQuery {
  // Passed as the kind argument of the table's query entry, together with this record and its
  // Reply.
  static constexpr uint32_t kKind = 1;
  struct Reply {
    uint64_t cpuAddress = 0;  // both of the start of the command buffer
    uint64_t gpuAddress = 0;
    uint64_t error = 0;
    uint64_t reserved[2]{};
  };

  ContextHandle context = 0;
  uint64_t reserved[4]{};
};
ZYL_SIZE(ContextQuery, 40);
ZYL_SIZE(ContextQuery::Reply, 40);

// Names a place in the command words that depends on an allocation's address. A 64-bit address
// takes two entries in a row: the low half first, marked kLowHalf, then the high half. Nothing may
// be added between them, since the mark refers to whichever entry comes next.
struct PatchEntry {
  static constexpr uint32_t kLowHalf = 0x1;  // the next entry is the high half of the same address

  ContextHandle context = 0;
  const uint32_t* pWords = nullptr;  // from which `index` counts
  uint64_t allocation = 0;
  uint32_t value = 0;
  uint32_t kind = 0;
  uint32_t extra = 0;
  uint32_t index = 0;
  uint32_t flags = 0;
  uint32_t reserved[9]{};
};
ZYL_SIZE(PatchEntry, 80);

// Covers both halves of an address in one entry, so it needs no flag and no second call. The high
// half has an index of its own, counted from the same pWords.
struct WidePatchEntry {
  ContextHandle context = 0;
  const uint32_t* pWords = nullptr;
  uint64_t allocation = 0;
  uint32_t value = 0;
  uint32_t kind = 0;
  uint32_t extra = 0;
  uint32_t index = 0;
  uint32_t highValue = 0;
  uint32_t highKind = 0;
  uint32_t highIndex = 0;
  uint32_t reserved[7]{};
};
ZYL_SIZE(WidePatchEntry, 80);

struct EngineHints {
  ContextHandle context = 0;
  uint32_t kind = 223;
  uint32_t reserved0 = 0;
  const uint32_t* pValues = nullptr;  // one for each bit of the mask, the lowest first
  uint32_t mask = 0;
  uint32_t reserved1[9]{};
};

// `pRecord` is the request of the matching overlay escape. The create callback has no `overlay` yet.
using OverlayCallback = Error (*)(HostDevice, uint32_t overlay, const void* pRecord, OverlayReply* pReply);
using SemaphoreCallback = uint32_t (*)(HostDevice, ContextHandle, uint32_t count, const uint64_t* pSemaphores);
using UnusedCallback = void (*)();

}  // namespace d3d9

// Consists of 65 slots of eight bytes, the size and the reserved words included. A slot's position
// is its identity, so a new callback must take over a reserved slot and never push others along.
// The pointers start as null, which is how a callback left out shows; test each before calling it.
struct VistaHostCallbacks {
  using HostDevice = d3d9::HostDevice;
  using ResourceHandle = d3d9::ResourceHandle;
  using ContextHandle = d3d9::ContextHandle;
  using Bool = d3d9::Bool;

  // Eight bytes wide to fill a slot, where Escape's size takes four. The value is 0x208, or 520.
  uint64_t size = sizeof(VistaHostCallbacks);
  uint64_t reserved0 = 0;
  DeviceVista* (*getDevice)(HostDevice) = nullptr;
  uint64_t reserved1[2]{};
  d3d9::UnusedCallback unused1[4]{};

  // The host calls the pre-create and destroy entries in turn.
  ResourceHandle (*createSurface)(HostDevice, const d3d9::SurfaceRequest*) = nullptr;
  Bool (*destroySurface)(HostDevice, ResourceHandle) = nullptr;
  void* (*lock)(HostDevice, ResourceHandle, uint32_t subresource, uint32_t flags) = nullptr;
  void (*unlock)(HostDevice, ResourceHandle, uint32_t subresource) = nullptr;
  Bool (*fill)(HostDevice, const d3d9::HostFill*) = nullptr;
  Bool (*blit)(HostDevice, const d3d9::HostBlit*) = nullptr;
  uint64_t reserved2 = 0;
  Bool (*querySurface)(HostDevice, ResourceHandle, uint32_t subresource, d3d9::SurfaceQuery, void* pAnswer) = nullptr;
  void (*setColorConversion)(HostDevice, ResourceHandle, uint32_t subresource, const d3d9::ColorConversion*) = nullptr;

  uint32_t* (*allocateCommands)(HostDevice, ContextHandle, uint32_t words, uint32_t patchEntries) = nullptr;
  void (*flush)(HostDevice, ContextHandle) = nullptr;
  // Takes the main fields of PatchEntry as arguments but has no flags, so it cannot mark a low
  // half; that needs addPatchEx or addWidePatch.
  Bool (*addPatch)(HostDevice, ContextHandle, const uint32_t* pWords, uint64_t allocation, uint32_t value,
                   uint32_t kind, uint32_t extra, uint32_t index) = nullptr;

  // The driver puts forwarders of its own in the place of these four.
  d3d9::OverlayCallback createOverlay = nullptr;
  // The overlay entries share one signature, so the compiler does not notice if two of them are
  // swapped.
  d3d9::OverlayCallback destroyOverlay = nullptr;
  d3d9::OverlayCallback updateOverlay = nullptr;
  d3d9::OverlayCallback flipOverlay = nullptr;

  void (*advanceCommands)(HostDevice, ContextHandle, uint32_t words) = nullptr;
  // Has no room for a session number; createContextEx takes one in its ContextRequest.
  ContextHandle (*createContext)(HostDevice, uint32_t node, uint32_t flags) = nullptr;
  d3d9::Error (*destroyContext)(HostDevice, ContextHandle) = nullptr;
  uint64_t reserved3 = 0;

  uint64_t (*createSemaphore)(HostDevice, uint32_t maximumCount, uint32_t initialCount) = nullptr;
  uint32_t (*destroySemaphore)(HostDevice, uint64_t semaphore) = nullptr;
  // Has the same type as signalSemaphores, so a mix-up of the two compiles. The array must hold
  // count handles.
  d3d9::SemaphoreCallback waitForSemaphores = nullptr;
  d3d9::SemaphoreCallback signalSemaphores = nullptr;
  uint64_t reserved4[2]{};

  d3d9::Error (*escape)(HostDevice, const d3d9::Escape*) = nullptr;  // answers the kernel driver's status
  void (*markSurface)(HostDevice, ResourceHandle, uint32_t subresource, const d3d9::SurfaceMarking*) = nullptr;
  uint64_t reserved5[2]{};
  d3d9::UnusedCallback unused2[2]{};
  Bool (*addPatchEx)(HostDevice, const d3d9::PatchEntry*) = nullptr;
  uint32_t (*getFreeWords)(HostDevice, ContextHandle) = nullptr;
  uint64_t reserved6 = 0;
  void (*acquireSurface)(HostDevice, const d3d9::SurfaceAcquire*, d3d9::SurfaceAcquire::Reply*) = nullptr;
  Bool (*query)(HostDevice, uint32_t kind, const d3d9::ContextQuery*, d3d9::ContextQuery::Reply*) = nullptr;
  Bool (*addWidePatch)(HostDevice, const d3d9::WidePatchEntry*) = nullptr;
  Bool (*createContextEx)(HostDevice, const d3d9::ContextRequest*, d3d9::ContextReply*) = nullptr;
  Bool (*convertColors)(HostDevice, const d3d9::HostColorConversion*) = nullptr;
  // Takes the same request type as createContextEx, but the reply is 128 bytes long instead of 64.
  Bool (*openSession)(HostDevice, const d3d9::ContextRequest*, d3d9::SessionReply*) = nullptr;
  void (*closeSession)(HostDevice, uint64_t session) = nullptr;
  void (*sendEngineHints)(HostDevice, const d3d9::EngineHints*) = nullptr;
  // Spare slots from 0x1A0 to the end: 13 * 8 = 0x68 bytes. For each callback added in front, the
  // count drops by one and the table keeps its size.
  uint64_t reserved7[13]{};
};
ZYL_SIZE(VistaHostCallbacks, 0x208);
ZYL_OFFSET(VistaHostCallbacks, getDevice, 0x10);
ZYL_OFFSET(VistaHostCallbacks, createSurface, 0x48);
ZYL_OFFSET(VistaHostCallbacks, querySurface, 0x80);
ZYL_OFFSET(VistaHostCallbacks, createOverlay, 0xA8);
ZYL_OFFSET(VistaHostCallbacks, createSemaphore, 0xE8);
ZYL_OFFSET(VistaHostCallbacks, escape, 0x118);
ZYL_OFFSET(VistaHostCallbacks, addPatchEx, 0x148);
ZYL_OFFSET(VistaHostCallbacks, acquireSurface, 0x160);
ZYL_OFFSET(VistaHostCallbacks, convertColors, 0x180);
ZYL_OFFSET(VistaHostCallbacks, sendEngineHints, 0x198);

}  // namespace zyl
