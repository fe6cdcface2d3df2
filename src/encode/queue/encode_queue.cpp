/*
 * Turns a client's raw encode instructions into engine submissions and keeps their buffers until
 * the engine is done with them. A submission takes an instruction buffer from the free list,
 * copies the instructions into it, fills m_indirect with packages, notes in m_patches where
 * addresses stand, writes it all to the command buffer and moves the node to the pending list. The
 * next submission recycles the nodes that the output manager reports as completed. Initialize must
 * succeed before a submission, and Release must run before destruction. The engine table is
 * process-wide state behind a mutex; Initialize uses it to turn an engine index into a ring.
 */
#include "encode/queue/encode_queue.h"

#include <algorithm>
#include <cstring>

#include "core/adapter/chip_family.h"
#include "core/cmd/cmd_buf.h"
#include "core/cmd/encode_surface_sync.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "core/surface/plane.h"
#include "core/surface/surface_srv.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace encode_queue;

// Below this family Initialize answers NotSupported, while QueryCodecPolicy answers Ok and leaves
// the client's table untouched.
constexpr uint32_t kFirstQueueFamily = 142;
// Both limits follow the queue's own: the command buffer is as large as the biggest indirect
// buffer, and Submit adds one handle per address patch.
constexpr SchedulerContextRequest kQueueContext{.commandBufferSize = EncodeQueue::kIndirectBytes,
                                                .handleEntries = EncodeQueue::kMaxPatches};

// The packages of the indirect buffer. The header is the firmware's session header in the queue's own version.
enum QueuePackage : uint32_t {
  kQueueHeader = 0x30000001,
  kInstructionCopy = 0x32000001,
  kTwoPlaneSurface = 0x32000002,
  kOnePlaneSurface = 0x32000003,
  kBufferRange = 0x32000004,
};
constexpr uint32_t kQueueHeaderVersion = 4;
// An index into m_indirect. The header package is size, id, version, length, so the length is word
// 3.
constexpr uint32_t kQueueHeaderLengthWord = 3;  // the buffer's bytes, written last
constexpr uint32_t kPackageHeaderBytes = 8;

// The instruction copies: cached linear memory, written by the CPU and read by the engine.
constexpr SurfaceControlData kInstructionCopyControl{.pool = MemoryPool::Visible,
                                                     .flags = surface_flag::kUsePool | surface_flag::kExplicitTiling,
                                                     .tiling = 1,
                                                     .hostValue = 256,
                                                     .usage = SurfaceUsage::Dynamic};

// The formats whose packages name two planes.
constexpr bool TakesTwoPlanes(SurfaceFormatId format) {
  using enum SurfaceFormatId;
  // A surface of a listed format must have a second plane, or WriteSurfacePackage refuses it,
  // unless its record is a buffer range.
  return IsAnyOf(format, Nv12Tiled, Nv12, Ayuv8888, Ayuv2101010, P010);
}

struct SwizzleCode {
  uint32_t swizzleMode;
  uint32_t code;
};

// The engine's tiling codes, by the address library's swizzle modes.
constexpr SwizzleCode kSwizzleCodes[] = {
    {1, 1}, {2, 6}, {5, 2}, {6, 7}, {9, 3}, {10, 8}, {21, 4}, {25, 5}, {27, 11},
};
// A plane of a generation without swizzle modes reports this one; its tile mode decides.
constexpr uint32_t kNoSwizzleModes = 32;

// Created on the first call. Use the reference only while EngineTableMutex is held, since Build
// may replace the contents.
std::vector<EncodeEngineTable::Entry>& EngineEntries() {
  static std::vector<EncodeEngineTable::Entry> entries;
  return entries;
}

Mutex& EngineTableMutex() {
  static Mutex mutex;
  return mutex;
}

// Instances beyond kMaxEngineInstances are ignored, not refused.
uint32_t InstanceCount(const ResourceCollector& collector) {
  return std::min(collector.GetEngineInstanceCount(), static_cast<uint32_t>(kMaxEngineInstances));
}

// Relies on the rings of an instance being consecutive Engine values: instance 1 with kThirdRing
// gives SecondOrvaEncode + 2. Any nonzero instance maps to the second engine. An unknown codec
// kind gives 0, which Initialize takes as failure.
uint32_t EngineSlotOf(uint32_t instance, uint32_t codecKind) {
  const Engine first = instance != 0 ? Engine::SecondOrvaEncode : Engine::OrvaEncode;
  uint32_t ring = 0;
  switch (codecKind) {
    case kFirstRing:
    case kFirstRingAlso: ring = 0; break;
    case kSecondRing: ring = 1; break;
    case kThirdRing: ring = 2; break;
    default: return 0;
  }
  return static_cast<uint32_t>(first) + ring;
}

}  // namespace

// The engine table

Status EncodeEngineTable::Build(const ResourceCollector& collector) {
  const std::scoped_lock lock(EngineTableMutex());
  std::vector<Entry>& entries = EngineEntries();
  // A filled list is kept for good. An adapter without a usable instance leaves it empty, so the
  // next call scans again.
  if (!entries.empty()) return Status::Ok;
  std::vector<Entry> found;
  for (uint32_t index = 0; index < InstanceCount(collector); ++index) {
    const EngineInstanceInfo info = collector.GetEngineInstanceInfo(index).info;
    // An instance with neither type nor version takes no place in the list, so index and hardware
    // number can differ: if instance 0 is skipped, instance 1 becomes engine 0.
    if (info.type == 0 && info.version == 0) continue;
    if (found.size() == kMaxEngines) return Status::NotSupported;
    found.push_back(
        {.instance = index, .values = {info.type, info.version, info.state, info.firmwareVersion, info.reserved[0]}});
  }
  // Published only after a complete scan; the NotSupported return above leaves the shared list
  // empty.
  entries = std::move(found);
  return Status::Ok;
}

// Hands out a copy, which the caller can walk after the lock is gone.
std::vector<EncodeEngineTable::Entry> EncodeEngineTable::Get() {
  const std::scoped_lock lock(EngineTableMutex());
  return EngineEntries();
}

// Also answers 0 while the list is still unbuilt, so a queue created before any properties query
// lands on instance 0. Where an unlisted index must be told from instance 0, use FindInstance.
uint32_t EncodeEngineTable::InstanceOf(uint32_t engine) {
  const std::scoped_lock lock(EngineTableMutex());
  const std::vector<Entry>& entries = EngineEntries();
  return engine < entries.size() ? entries[engine].instance : 0;
}

std::optional<uint32_t> EncodeEngineTable::FindInstance(uint32_t engine) {
  const std::scoped_lock lock(EngineTableMutex());
  const std::vector<Entry>& entries = EngineEntries();
  if (engine >= entries.size()) return std::nullopt;
  return entries[engine].instance;
}

// The lists of instruction buffers

void EncodeQueue::BufferList::PushBack(EncodeInstructionBuffer& node) {
  // The tail's link must be null, because PopFront takes a null link as the end of the list.
  node.pNext = nullptr;
  (pTail ? pTail->pNext : pHead) = &node;
  pTail = &node;
  ++count;
}

EncodeQueue::EncodeInstructionBuffer* EncodeQueue::BufferList::PopFront() {
  EncodeInstructionBuffer* pNode = pHead;
  if (!pNode) return nullptr;
  pHead = pNode->pNext;
  // With a stale tail, the next PushBack would link its node behind the removed one and leave
  // pHead null, losing the node.
  if (!pHead) pTail = nullptr;
  pNode->pNext = nullptr;
  --count;
  return pNode;
}

// The queue

EncodeQueue::~EncodeQueue() { ZYL_CHECK(!m_pCmdBuf && !m_pOutputManager, "Memory leak"); }

// A failure at any step leaves the queue without a command buffer and output manager, and
// submissions on it then answer Fail.
Status EncodeQueue::Initialize(Device& device, const QueueParams& params) {
  if (!params.callback) return Status::InvalidArgument;
  m_notification = {.callback = params.callback, .context = params.context};
  m_context.id = 1;
  if (device.GetResourceCollector().GetFamilyId() < kFirstQueueFamily) return Status::NotSupported;

  if (params.engine >= kMaxEngines) return Status::InvalidArgument;
  const uint32_t slot = EngineSlotOf(EncodeEngineTable::InstanceOf(params.engine), params.codecKind);
  if (slot == 0) return Status::Fail;
  CmdBuf* pCmdBuf = device.GetCmdBuf(static_cast<Engine>(slot));
  if (!pCmdBuf) return Status::Fail;
  m_engineSlot = slot;

  CmdBufSrv& service = pCmdBuf->GetService();
  ZYL_TRY(service.InitSchedulerContext(m_context, kQueueContext));
  ZYL_CHECK(m_context.id != 0);
  service.AddRef();
  // Set only now, because Release takes a non-null m_pCmdBuf to mean that the scheduler context
  // has to be given back.
  m_pCmdBuf = pCmdBuf;

  uint32_t fenceValue = 0;
  // This call only probes: any answer but NotSupported selects fence mode, and the value is
  // dropped. The mode must be known before the output manager is made, as it is passed in there.
  m_fenceMode = service.GetFenceValue(fenceValue) != Status::NotSupported;
  auto pOutputManager = Make<ENCQUEUEOutputManager>(device, *pCmdBuf, m_notification, m_fenceMode);
  const Status status = pOutputManager ? pOutputManager->Initialize() : Status::OutOfMemory;
  if (status != Status::Ok) {
    // The new manager is not a member yet, so the queue's own Release would not reach it.
    if (pOutputManager) pOutputManager->Release();
    Release(device);
    return status;
  }
  m_pOutputManager = std::move(pOutputManager);
  return Status::Ok;
}

// Can run more than once, and on a queue whose Initialize failed, as each part is tested before it
// is let go. The lists are reset along with m_buffers because they point at nodes it owns.
void EncodeQueue::Release(Device& /*device*/) {
  if (m_pOutputManager) {
    m_pOutputManager->Release();
    m_pOutputManager.reset();
  }
  if (m_pCmdBuf) {
    m_pCmdBuf->GetService().Release(m_context);
    m_pCmdBuf = nullptr;
  }
  m_pending = {};
  m_free = {};
  m_buffers.clear();
}

// Skips the same empty instances as EncodeEngineTable::Build, so a row number matches the engine
// index. Rows without an instance are not written, and on NotSupported the rows already filled
// stay as they are.
Status EncodeQueue::QueryCodecPolicy(Device& device, CodecPolicyTable* pTable) {
  if (!pTable) return Status::InvalidArgument;
  const ResourceCollector& collector = device.GetResourceCollector();
  if (collector.GetFamilyId() < kFirstQueueFamily) return Status::Ok;
  uint32_t row = 0;
  for (uint32_t index = 0; index < InstanceCount(collector); ++index) {
    const EngineInstance instance = collector.GetEngineInstanceInfo(index);
    if (instance.info.type == 0 && instance.info.version == 0) continue;
    if (row == kMaxEngines) return Status::NotSupported;
    for (uint32_t entry = 0; entry < kPolicyEntriesPerRow; ++entry) {
      CodecPolicyEntry& out = pTable->rows[row].entries[entry];
      // Only entry 1 can be disabled, and it is unless the collector enables it. The limits are
      // filled in either way.
      out.disabled = entry == 1 && !collector.EnablesSecondCodecPolicyEntry() ? 1 : 0;
      out.maxSessions = instance.policy.maxSessions;
      out.maxWidth = instance.policy.maxWidth;
      out.maxHeight = instance.policy.maxHeight;
    }
    ++row;
  }
  return Status::Ok;
}

Status EncodeQueue::SubmitEncodeInstruction(Device& device, const Description& description) {
  return SubmitInstructions(device, description, false);
}

Status EncodeQueue::SubmitEncodeInstructionEx(Device& device, const Description& description) {
  return SubmitInstructions(device, description, true);
}

// Up to the flush, a failure puts the node back on the free list. After it the node stays pending
// even if queueing the notification fails, because the engine may still be reading the copy.
Status EncodeQueue::SubmitInstructions(Device& device, const Description& description, bool extended) {
  if (description.instructions.empty()) return Status::InvalidArgument;
  ZYL_CHECK(description.instructions.size() % 4 == 0, "IB size is not DWORD aligned.");
  if (description.surfaces.size() > kMaxSurfaces) return Status::Fail;
  if (!m_pCmdBuf || !m_pOutputManager) return Status::Fail;

  // Finished buffers are retired first, so that the next step can reuse one instead of making
  // another surface.
  if (m_pending.count != 0) RetireCompleted(m_pOutputManager->GetLastCompletedValue());
  EncodeInstructionBuffer* pNode = GetNextInstructionBuffer(device);
  if (!ZYL_CHECK(pNode, "Failed to allocate instruction buffer.")) return Status::OutOfMemory;

  const Status built = extended ? BuildInstructionBufferEx(device, description, *pNode->pSurface)
                                : BuildInstructionBuffer(device, description, *pNode->pSurface);
  if (built != Status::Ok) {
    ReturnToFreeList(*pNode);
    return built;
  }

  // The array cannot overflow: the record count was tested against kMaxSurfaces above, and a
  // record adds at most one entry.
  std::array<Surface*, kMaxSurfaces> syncSurfaces{};
  uint32_t syncCount = 0;
  for (const SurfaceRecord& record : description.surfaces) {
    if (!record.sync || !record.pSurface) continue;
    syncSurfaces[syncCount++] = record.pSurface;
    if (!extended) break;
  }
  ZYL_CHECK(syncCount != 0, "The sync surface not found.");

  if (const Status submitted = Submit(device, std::span(syncSurfaces).first(syncCount)); submitted != Status::Ok) {
    ReturnToFreeList(*pNode);
    return submitted;
  }
  // Numbers start at 1, which leaves 0 for free nodes, and they rise in the order of appending, on
  // which RetireCompleted relies.
  pNode->submission = ++m_submissions;
  AppendPending(*pNode);
  // Without fences the copy's surface stands for the submission; with them, a fence value read
  // before the signal does. Both go in with the submission number, which later comes back through
  // GetLastCompletedValue.
  if (!m_fenceMode) return m_pOutputManager->QueueSyncObject(*pNode->pSurface, pNode->submission);
  CmdBufSrv& service = m_pCmdBuf->GetService();
  uint32_t fenceValue = 0;
  ZYL_TRY(service.GetFenceValue(fenceValue));
  ZYL_TRY(service.SignalFence());
  return m_pOutputManager->QueueFence(fenceValue, pNode->submission);
}

// Reuses the node that was freed longest ago, or makes a new one. There is no upper limit, so the
// pool grows with the number of submissions still pending.
EncodeQueue::EncodeInstructionBuffer* EncodeQueue::GetNextInstructionBuffer(Device& device) {
  if (EncodeInstructionBuffer* pFree = m_free.PopFront()) {
    pFree->submission = 0;
    return pFree;
  }
  auto pNode = Make<EncodeInstructionBuffer>();
  if (!pNode) return nullptr;
  pNode->pSurface = MakeSurface(device, kIndirectBytes, 1, SurfaceFormatId::X8, kInstructionCopyControl);
  if (!pNode->pSurface) return nullptr;
  // The nodes are held by unique_ptr, so the raw pointers in the lists stay good when the vector
  // grows.
  return m_buffers.emplace_back(std::move(pNode)).get();
}

Status EncodeQueue::BuildInstructionBuffer(Device& device, const Description& description, Surface& copy) {
  return Build(device, description, copy, false);
}

Status EncodeQueue::BuildInstructionBufferEx(Device& device, const Description& description, Surface& copy) {
  return Build(device, description, copy, true);
}

// Lays out the header, the instruction copy and one package per surface record. Buffer, byte count
// and patches are members, so the last submission's state is cleared first. With a single
// one-plane surface the sizes are 16 + 20 + 32, and the header's length word becomes 68.
Status EncodeQueue::Build(Device& device, const Description& description, Surface& copy, bool extended) {
  m_indirect.fill(0);
  m_used = 0;
  m_patchCount = 0;
  AppendPackage(kQueueHeader, std::array<uint32_t, 2>{kQueueHeaderVersion, 0});

  // The copy must hold the instructions whole.
  if (description.instructions.size() > kIndirectBytes) return Status::InvalidArgument;
  {
    const SurfaceLock lock(device, copy);
    ZYL_TRY(lock.GetStatus());
    std::memcpy(lock.Data(), description.instructions.data(), description.instructions.size());
  }
  const Plane* pCopy = copy.GetPlane();
  if (!pCopy) return Status::Fail;
  WriteIndirectPackage(*pCopy, static_cast<uint32_t>(description.instructions.size()));
  // WriteIndirectPackage returns nothing, so the patch count shows whether the copy's address was
  // recorded.
  if (m_patchCount == 0) return Status::Fail;

  for (const SurfaceRecord& record : description.surfaces) ZYL_TRY(WriteSurfacePackage(record, extended));
  // AppendPackage lets m_used run past the end, so one test after the last package covers them
  // all.
  if (m_used > kIndirectBytes) return Status::Fail;
  m_indirect[kQueueHeaderLengthWord] = m_used;
  return Status::Ok;
}

// A package that does not fit is counted but not written, which makes Build fail later. The header
// starts at byte 0 and its payload offset is 8; the instruction copy's package, with three payload
// words, starts at 16, answers 24 and leaves m_used at 36.
uint32_t EncodeQueue::AppendPackage(uint32_t id, std::span<const uint32_t> payload) {
  const uint32_t size = kPackageHeaderBytes + static_cast<uint32_t>(payload.size_bytes());
  const uint32_t at = m_used / 4;
  if (m_used + size <= kIndirectBytes) {
    m_indirect[at] = size;
    m_indirect[at + 1] = id;
    std::ranges::copy(payload, m_indirect.begin() + at + 2);
  }
  m_used += size;
  return m_used - size + kPackageHeaderBytes;
}

void EncodeQueue::WriteIndirectPackage(const Plane& copy, uint32_t byteCount) {
  const uint64_t address = copy.GetGpuAddress();
  const uint32_t payload = AppendPackage(kInstructionCopy, std::array{Low32(address), High32(address), byteCount});
  AddAddressPatch(copy, address, payload + 4, payload);
}

// The engine's addresses go low word first.
Status EncodeQueue::WriteSurfacePackage(const SurfaceRecord& record, bool extended) {
  if (!record.pSurface) return Status::InvalidArgument;
  const Surface& surface = *record.pSurface;
  const uint32_t attribute = surface.Traits().isProtected ? 1 : 0;
  const Plane* pFirst = surface.GetPlane(0);
  if (!pFirst) return Status::InvalidArgument;
  const uint64_t first = pFirst->GetGpuAddress();

  if (extended && record.bufferRange) {
    // An offset equal to the plane's size is already outside. The patch carries the address with
    // the offset included: base 0x10000 and offset 0x200 give 0x10200.
    if (record.offset >= pFirst->GetSize()) return Status::InvalidArgument;
    const uint64_t address = first + record.offset;
    const uint32_t payload =
        AppendPackage(kBufferRange, std::array{record.slot, Low32(address), High32(address), attribute});
    return ToStatus(AddAddressPatch(*pFirst, address, payload + 8, payload + 4));
  }
  if (!TakesTwoPlanes(surface.GetFormat())) {
    const uint32_t payload =
        AppendPackage(kOnePlaneSurface, std::array{record.slot, Low32(first), High32(first), pFirst->GetBytePitch(),
                                                   GetEngineFormatCode(*pFirst), attribute});
    // The slot fills the first payload word, so the address words follow at bytes 4 and 8.
    return ToStatus(AddAddressPatch(*pFirst, first, payload + 8, payload + 4));
  }
  const Plane* pSecond = surface.GetPlane(1);
  if (!pSecond) return Status::InvalidArgument;
  const uint64_t second = pSecond->GetGpuAddress();
  // The second copy of the first plane's address is not patched.
  const uint32_t payload =
      AppendPackage(kTwoPlaneSurface, std::array{record.slot, Low32(first), High32(first), Low32(first), High32(first),
                                                 Low32(second), High32(second), pFirst->GetBytePitch(),
                                                 pSecond->GetBytePitch(), GetEngineFormatCode(*pFirst), attribute});
  const bool patched = AddAddressPatch(*pFirst, first, payload + 8, payload + 4);
  // The slot and the doubled first address fill words 0 to 4, which puts the second plane's
  // address in words 5 and 6, at bytes 20 and 24. These offsets must change with the payload's
  // layout.
  return ToStatus(AddAddressPatch(*pSecond, second, payload + 24, payload + 20) && patched);
}

// The plane is kept by pointer and read again in Submit, so it must live until then. The
// instruction copy takes one of the 64 patches, leaving room for 63 one-address surfaces or 31
// two-plane ones.
bool EncodeQueue::AddAddressPatch(const Plane& plane, uint64_t address, uint32_t highOffset, uint32_t lowOffset) {
  if (m_patchCount == kMaxPatches) return false;
  m_patches[m_patchCount++] = {.pPlane = &plane, .address = address, .highOffset = highOffset, .lowOffset = lowOffset};
  return true;
}

// Swizzle mode 32 passes the choice to the tile mode, where 2 gives 10 and 7 gives 9. Otherwise
// the table decides, so mode 9 gives 3. Anything unlisted gives 0.
uint32_t EncodeQueue::GetEngineFormatCode(const Plane& plane) {
  const uint32_t swizzleMode = plane.GetSwizzleMode();
  if (swizzleMode == kNoSwizzleModes) {
    switch (plane.GetTileMode()) {
      case 2: return 10;
      case 7: return 9;
      default: return 0;
    }
  }
  const auto* pFound = std::ranges::find(kSwizzleCodes, swizzleMode, &SwizzleCode::swizzleMode);
  return pFound == std::end(kSwizzleCodes) ? 0 : pFound->code;
}

Status EncodeQueue::Submit(Device& device, std::span<Surface* const> syncSurfaces) {
  CmdSession session(*m_pCmdBuf, m_used / 4, false);
  for (const AddressPatch& patch : std::span(m_patches).first(m_patchCount)) {
    ZYL_CHECK(patch.highOffset % 4 == 0, "offset of address in IB is not DWORD aligned.");
    ZYL_CHECK(patch.lowOffset % 4 == 0, "offset of address in IB is not DWORD aligned.");
    // Patches count bytes and the command buffer counts dwords: the instruction copy's address at
    // bytes 24 and 28 becomes dwords 6 and 7.
    m_pCmdBuf->AddSurfaceWideHandle({patch.pPlane->GetAllocation(),
                                     {Low32(patch.address), RelocationKind::EncodeAddressLow, patch.lowOffset / 4},
                                     {High32(patch.address), RelocationKind::EncodeAddressHigh, patch.highOffset / 4}});
  }
  // A host that tracks the engines' use of surfaces hears of them; the others' service brackets each.
  CmdBufSrv& service = m_pCmdBuf->GetService();
  EncodeSurfaceSync* pSync = device.GetEncodeSurfaceSync();
  std::array<EncodeSyncEntry, kMaxSurfaces> entries{};
  std::ranges::transform(syncSurfaces, entries.begin(), [](Surface* pSurface) { return EncodeSyncEntry{pSurface}; });
  const std::span<const EncodeSyncEntry> synchronised = std::span(entries).first(syncSurfaces.size());
  bool acquired = false;
  // Acquire or the waits come before the commands are written, and Release or the signals after
  // the flush, so the surfaces are covered for the whole submission.
  if (pSync) {
    acquired = ZYL_CHECK(pSync->Acquire(device, static_cast<Engine>(m_engineSlot), synchronised) == Status::Ok,
                         "Failed to sync encode surface");
  } else {
    for (Surface* pSurface : syncSurfaces) service.WaitSurfaceSync2(*pSurface);
  }
  m_pCmdBuf->WriteDwords(std::span(m_indirect).first(m_used / 4));
  session.End();
  m_pCmdBuf->Flush();
  if (pSync) {
    // Only what was acquired is given back: the host refuses to end an access that never began.
    if (acquired)
      ZYL_CHECK(pSync->Release(device, static_cast<Engine>(m_engineSlot), synchronised) == Status::Ok,
                "Failed to sync encode surface");
  } else {
    for (Surface* pSurface : syncSurfaces) service.SignalSurfaceSync2(*pSurface);
  }
  return Status::Ok;
}

void EncodeQueue::AppendPending(EncodeInstructionBuffer& node) { m_pending.PushBack(node); }

// The pending list is in rising order, so the first unfinished node ends the walk. With 5, 6 and 7
// pending and a value of 6, nodes 5 and 6 are freed and 7 stays.
void EncodeQueue::RetireCompleted(uint64_t value) {
  while (m_pending.pHead && m_pending.pHead->submission <= value) ReturnToFreeList(*m_pending.PopFront());
}

// Also takes nodes that were never submitted, after a failed build. The surface stays with the
// node for its next use.
void EncodeQueue::ReturnToFreeList(EncodeInstructionBuffer& node) {
  node.submission = 0;
  m_free.PushBack(node);
}

}  // namespace zyl
