/*
 * Answers the driver's calls into the simulated Direct3D 11 host. Table hands the driver plain
 * functions, each of which builds a short-lived Callbacks object and forwards to one method. That
 * method turns the driver's records into calls on the kernel's memory, the scheduler or the
 * device's resources, and turns the outcome into a result code. Resource callbacks go through
 * Find, which also keeps the counts of locks and accesses tied to existing subresources. Most
 * methods ask Fails first, so that a test can make a callback fail before it has any effect.
 */
#include "sim/host/d3d11/d3d11_callbacks.h"

#include <algorithm>
#include <cstdlib>

namespace zyl::sim {
namespace {

using dxx::Node;

HResult ResultOf(bool succeeded) { return succeeded ? HResult::Ok : HResult::Fail; }

// Several nodes can share one engine: the three plain encode nodes all become Encode, and the
// first and second shared encode nodes of a kind end at the same queue. Two contexts on different
// nodes may therefore ask for the same engine type.
EngineType EngineOf(Node node, const Chip& chip) {
  switch (node) {
    case Node::Graphics: return EngineType::Graphics;
    case Node::Copy: return EngineType::Copy;
    case Node::Auxiliary: return EngineType::Auxiliary;
    case Node::AuxiliaryLowLatency: return EngineType::AuxiliaryLowLatency;
    case Node::Decode: return EngineType::Decode;
    case Node::SecondDecode: return EngineType::SecondDecode;
    case Node::UnifiedDecode: return EngineType::UnifiedDecode;
    case Node::SharedDecode: return EngineType::SharedQueue;
    case Node::SecondSharedDecode: return EngineType::SecondSharedQueue;
    case Node::SecondUnifiedDecode:
      // This is the one node whose engine depends on the chip: where there is a second shared
      // queue, it takes the place of the second unified decode engine.
      return chip.Has(EngineType::SecondSharedQueue) ? EngineType::SecondSharedQueue : EngineType::SecondUnifiedDecode;
    case Node::Jpeg: return EngineType::Jpeg;
    case Node::SecondJpeg: return EngineType::SecondJpeg;
    case Node::UnifiedJpeg:
    case Node::JpegEncode: return EngineType::UnifiedJpeg;
    case Node::EncodeGeneral:
    case Node::EncodeQueue:
    case Node::Encode: return EngineType::Encode;
    case Node::EncodeLowLatency: return EngineType::EncodeLowLatency;
    case Node::HevcEncode: return EngineType::HevcEncode;
    case Node::HevcEncodeLowLatency: return EngineType::HevcEncodeLowLatency;
    case Node::SecondHevcEncode: return EngineType::SecondHevcEncode;
    case Node::SecondHevcEncodeLowLatency: return EngineType::SecondHevcEncodeLowLatency;
    case Node::UnifiedEncode: return EngineType::UnifiedEncode;
    case Node::UnifiedEncodeLowLatency: return EngineType::UnifiedEncodeLowLatency;
    case Node::UnifiedEncodeRealTime: return EngineType::UnifiedEncodeRealTime;
    case Node::UnifiedEncodeJobs: return EngineType::UnifiedEncodeJobs;
    case Node::SecondUnifiedEncode: return EngineType::SecondUnifiedEncode;
    case Node::SecondUnifiedEncodeLowLatency: return EngineType::SecondUnifiedEncodeLowLatency;
    case Node::SecondUnifiedEncodeRealTime: return EngineType::SecondUnifiedEncodeRealTime;
    case Node::SharedEncode:
    case Node::SecondSharedEncode: return EngineType::SharedQueueEncode;
    case Node::SharedEncodeLowLatency:
    case Node::SecondSharedEncodeLowLatency: return EngineType::SharedQueueEncodeLowLatency;
    case Node::SharedEncodeRealTime:
    case Node::SecondSharedEncodeRealTime: return EngineType::SharedQueueEncodeRealTime;
    case Node::None: break;
  }
  // Node::None and any value outside the enumeration end here. Without a default case in the
  // switch, the compiler can warn when a new node is not handled.
  return EngineType::None;
}

Rect RectOf(const dxx::Box& box) { return {box.left, box.top, box.right, box.bottom}; }

// Kept out of the road of the callbacks that name a resource, which the driver takes several times a blit.
[[gnu::cold]] void FaultMissing(const D3d11Device& device, dxx::ResourceHandle resource, uint64_t index) {
  device.Fault("resource " + Hex(resource) + " with subresource " + std::to_string(index) + " does not exist");
}

}  // namespace

// The handle that the driver passes back must be the D3d11Device itself, as it is cast without a
// check. The call is logged here, before the method runs, so callbacks that fail are in the log
// too.
D3d11Device::Callbacks::Callbacks(dxx::HostDevice device, std::string_view name)
    : m_device(*static_cast<D3d11Device*>(device)), m_name(name) {
  m_device.m_calls.Add(name);
}

ZylDxxHostCallbacks D3d11Device::Callbacks::Table() {
// The method's own name becomes the text for both the call log and the failure lookup. Renaming a
// method therefore changes what tests have to ask for.
#define CALLBACK_TO(Method) CallbackThunk<dxx::HostDevice, &Callbacks::Method>::Named(#Method)
  // The static table is built once, on the first call, and that is also when each thunk gets its
  // name. The unused slots abort, so a driver that calls one stops there instead of going on with
  // a made-up answer.
  static const ZylDxxHostCallbacks kTable = {
      .escape = CALLBACK_TO(Escape),
      .unused1 = std::abort,
      .queryDeviceState = CALLBACK_TO(QueryDeviceState),
      .unused2 = std::abort,
      .unused3 = std::abort,
      .createAllocation = CALLBACK_TO(CreateAllocation),
      .destroyAllocation = CALLBACK_TO(DestroyAllocation),
      .unused4 = std::abort,
      .unused5 = std::abort,
      .createResource = CALLBACK_TO(CreateResource),
      .destroyResource = CALLBACK_TO(DestroyResource),
      .lock = CALLBACK_TO(Lock),
      .unlock = CALLBACK_TO(Unlock),
      .createContext = CALLBACK_TO(CreateContext),
      .destroyContext = CALLBACK_TO(DestroyContext),
      .flush = CALLBACK_TO(Flush),
      .makeRoom = CALLBACK_TO(MakeRoom),
      .allocateCommands = CALLBACK_TO(AllocateCommands),
      .advanceCommands = CALLBACK_TO(AdvanceCommands),
      .addPatchEntry = CALLBACK_TO(AddPatchEntry),
      .blit = CALLBACK_TO(Blit),
      .fill = CALLBACK_TO(Fill),
      .queryCommandBuffer = CALLBACK_TO(QueryCommandBuffer),
      .beginAccess = CALLBACK_TO(BeginAccess),
      .endAccess = CALLBACK_TO(EndAccess),
      .createSyncObject = CALLBACK_TO(CreateSyncObject),
      .signalSyncObject = CALLBACK_TO(SignalSyncObject),
      .waitForSyncObject = CALLBACK_TO(WaitForSyncObject),
      .destroySyncObject = CALLBACK_TO(DestroySyncObject),
      .registerSession = CALLBACK_TO(RegisterSession),
      .releaseSharedContext = CALLBACK_TO(ReleaseSharedContext),
      .placeAllocations = CALLBACK_TO(PlaceAllocations),
      .sendSchedulerParameters = CALLBACK_TO(SendSchedulerParameters),
  };
#undef CALLBACK_TO
  return kTable;
}

// The mutex guards the lookup only. The returned pointer is used after it is released, so the
// resource must not be destroyed while the callback is still working on it.
D3d11Resource::Subresource* D3d11Device::Callbacks::Find(dxx::ResourceHandle resource, uint64_t index) {
  RecursiveLock::Scope lock(m_device.m_mutex);
  D3d11Resource* pResource = m_device.ResourceOf(resource);
  // The full 64-bit index is compared before it is narrowed. An index of 4294967296 would
  // otherwise become 0 and pass for the first subresource.
  if (pResource && index < pResource->SubresourceCount()) [[likely]]
    return &(*pResource)[static_cast<uint32_t>(index)];
  FaultMissing(m_device, resource, index);
  return nullptr;
}

HResult D3d11Device::Callbacks::Escape(const dxx::Escape* pEscape) {
  if (Fails()) return HResult::Fail;
  m_kernel.GetEscapes().Call({static_cast<std::byte*>(pEscape->pBuffer), pEscape->bufferSize}, pEscape->context,
                             pEscape->hardwareAccess);
  return HResult::Ok;
}

HResult D3d11Device::Callbacks::QueryDeviceState(dxx::DeviceState* pState) {
  // No state bits are ever raised, and this callback does not ask Fails, so a test cannot make it
  // report a failure.
  pState->bits = 0;
  return HResult::Ok;
}

// Memory and resources

HResult D3d11Device::Callbacks::CreateAllocation(const dxx::AllocationDescription* pDescription,
                                                 dxx::Allocation* pAllocation) {
  if (Fails()) return HResult::OutOfMemory;
  const auto pMemory = m_kernel.Memory().Allocate(
      {.size = pDescription->bytes, .name = pDescription->addressRangeOnly ? "address range" : "piece of a buffer"});
  // The output record is written only after this check, so on failure the driver's handle and
  // address keep what they held.
  if (!pMemory) return HResult::OutOfMemory;
  pAllocation->handle = pMemory->Handle();
  pAllocation->gpuAddress = pMemory->Address();
  return HResult::Ok;
}

HResult D3d11Device::Callbacks::DestroyAllocation(const dxx::HandleRecord* pAllocation) {
  const auto handle = static_cast<AllocationHandle>(pAllocation->handle);
  // Commands that still wait in a buffer may name this allocation, so they are submitted before
  // its memory is freed.
  m_scheduler.SubmitWorkUsing(handle);
  return ResultOf(m_kernel.Memory().Free(handle));
}

HResult D3d11Device::Callbacks::PlaceAllocations(const dxx::Placement* pPlacement) {
  const auto place = [&](const dxx::PlacementEntry& entry) {
    return m_kernel.Memory().Place(static_cast<AllocationHandle>(entry.allocation), entry.gpuAddress);
  };
  // Entries are placed in order up to the first that is refused. With three entries of which the
  // second fails, the first stays placed and the third is not tried. An empty list succeeds.
  return ResultOf(!Fails() && std::ranges::all_of(std::span(pPlacement->pEntries, pPlacement->count), place));
}

HResult D3d11Device::Callbacks::CreateResource(const dxx::ResourceDescription* pDescription,
                                               dxx::CreatedResource* pCreated) {
  if (Fails()) return HResult::OutOfMemory;
  const dxx::CreateResourceInput input{
      .width = pDescription->width,
      .height = pDescription->height,
      .miscFlags = pDescription->flags & dxx::ResourceDescription::kShareable ? dxx::CreateResourceInput::kShared : 0u,
      .subresourceCount = pDescription->arraySize,
      .format = pDescription->format,
      .preference = pDescription->preference};
  // The resource's constructor reports trouble by throwing. A runtime error is turned into a
  // result code here, because the driver expects one from this callback.
  try {
    auto pResource = std::make_unique<D3d11Resource>(m_device, input, pDescription->allowedTiling);
    pCreated->pSurface = pResource->Surface();
    RecursiveLock::Scope lock(m_device.m_mutex);
    // The handle is read while pResource still owns the object; after the emplace below it is
    // null. Both containers change under one lock, so nobody who takes it sees a protected
    // resource without its mark.
    if (pDescription->flags & dxx::ResourceDescription::kProtected)
      m_device.m_protectedDriverResources.insert(pResource->Handle());
    m_device.m_driverResources.emplace(pResource->Handle(), std::move(pResource));
    return HResult::Ok;
  } catch (const std::runtime_error&) {
    return HResult::Fail;
  }
}

HResult D3d11Device::Callbacks::DestroyResource(dxx::ResourceHandle handle) {
  // The entry is taken out of the map under the lock but lives on until the function returns. The
  // resource is thus destroyed with the mutex free, yet can no longer be found by its handle.
  // Erasing the handle of an unprotected resource does nothing.
  std::unique_lock lock(m_device.m_mutex);
  const auto entry = m_device.m_driverResources.extract(handle);
  m_device.m_protectedDriverResources.erase(handle);
  lock.unlock();  // destroying the entry calls the driver
  if (!entry) m_device.Fault("the driver destroyed resource " + Hex(handle) + ", which is not its own");
  return ResultOf(!entry.empty());
}

void* D3d11Device::Callbacks::Lock(const dxx::ResourceLock* pLock) {
  D3d11Resource::Subresource* pSubresource = Find(pLock->resource, pLock->subresource);
  if (!pSubresource || Fails()) return nullptr;
  const VideoPicture& picture = *pSubresource->pPicture;
  const bool mayWait = !(pLock->flags & dxx::ResourceLock::kDoNotWait);
  // A caller that will not wait gets null for a busy picture before the lock is counted, so it
  // owes no Unlock. The same holds for the null returns above.
  if (!mayWait && picture.IsBusy()) return nullptr;
  // Locks are counted, not flagged: two successful locks of one subresource need two unlocks.
  ++pSubresource->locks;
  if (mayWait) picture.WaitIdle();
  return picture.FirstPlaneIdle();
}

HResult D3d11Device::Callbacks::Unlock(const dxx::ResourceUnlock* pUnlock) {
  D3d11Resource::Subresource* pSubresource = Find(pUnlock->resource, pUnlock->subresource);
  if (!pSubresource) return HResult::Fail;
  // The check comes before the decrement, so a surplus unlock is reported and the count never goes
  // below zero.
  if (pSubresource->locks == 0) {
    m_device.Fault("the driver unlocked a resource that it had not locked");
    return HResult::Fail;
  }
  --pSubresource->locks;
  return HResult::Ok;
}

HResult D3d11Device::Callbacks::Blit(const dxx::Blit* pBlit) {
  const auto* pTarget = Find(pBlit->destination.resource, pBlit->destination.subresource);
  const auto* pSource = Find(pBlit->source.resource, pBlit->source.subresource);
  // Both ends are looked up before this test, so a blit with two missing resources can report each
  // of them. Fail stands for a missing resource or a failure that a test asked for, while
  // InvalidArgument means that the picture refused the stretch. Both box pointers are dereferenced
  // and must be set.
  if (!pTarget || !pSource || Fails()) return HResult::Fail;

  return pTarget->pPicture->Stretch(RectOf(*pBlit->destination.pBox), *pSource->pPicture, RectOf(*pBlit->source.pBox))
             ? HResult::Ok
             : HResult::InvalidArgument;
}

HResult D3d11Device::Callbacks::Fill(const dxx::Fill* pFill) {
  const auto* pTarget = Find(pFill->destination.resource, pFill->destination.subresource);
  if (!pTarget || Fails()) return HResult::Fail;

  Pixel pixel;
  // The driver's colour components are scaled so that 1.0 becomes 255. A component of 0.5 gives
  // 127.5; nothing is rounded or clamped in this step.
  std::ranges::transform(pFill->color, pixel.begin(), [](float component) { return component * 255; });
  return pTarget->pPicture->Fill(RectOf(*pFill->destination.pBox), pixel) ? HResult::Ok : HResult::InvalidArgument;
}

HResult D3d11Device::Callbacks::BeginAccess(const dxx::AccessList* pList) {
  if (Fails()) return HResult::Fail;
  for (const dxx::AccessEntry& entry : std::span(pList->pEntries, pList->count)) {
    D3d11Resource::Subresource* pSubresource = Find(entry.resource, entry.subresource);
    if (!pSubresource) return HResult::InvalidArgument;
    // Accesses are counted per subresource, so one that appears twice in the list is counted twice
    // and needs two matching ends.
    ++pSubresource->accesses;
    // Another engine must not overtake the commands that are still waiting in the graphics buffer.
    if (pList->node != Node::Graphics) m_scheduler.SubmitWorkUsing(pSubresource->pPicture->Handle());
  }
  return HResult::Ok;
}

HResult D3d11Device::Callbacks::EndAccess(const dxx::AccessList* pList) {
  for (const dxx::AccessEntry& entry : std::span(pList->pEntries, pList->count)) {
    D3d11Resource::Subresource* pSubresource = Find(entry.resource, entry.subresource);
    if (!pSubresource) return HResult::InvalidArgument;
    if (pSubresource->accesses == 0) {
      m_device.Fault("the driver ended an access that it had not begun");
      return HResult::Fail;
    }
    --pSubresource->accesses;
  }
  // Fails is asked last here, unlike in most callbacks. A failure that a test asks for still
  // reaches the driver, but the counts have already gone down and stay in balance with
  // BeginAccess.
  return ResultOf(!Fails());
}

// Contexts and command buffers

HResult D3d11Device::Callbacks::CreateContext(const dxx::ContextDescription* pDescription,
                                              dxx::HandleRecord* pContext) {
  if (Fails()) return HResult::OutOfMemory;
  // A handle of 0 is how the scheduler says that it made no context, and it becomes Fail below.
  pContext->handle = m_scheduler.CreateContext(EngineOf(pDescription->node, m_kernel.GetChip()));
  return ResultOf(pContext->handle != 0);
}

HResult D3d11Device::Callbacks::DestroyContext(const dxx::HandleRecord* pContext) {
  // The graphics context belongs to the host, so the driver may use it but not destroy it. Any
  // other handle goes to the scheduler, whose answer decides the result.
  if (pContext->handle != m_device.m_graphicsContext) return ResultOf(m_scheduler.DestroyContext(pContext->handle));
  m_device.Fault("the driver destroyed the host's own context");
  return HResult::Fail;
}

HResult D3d11Device::Callbacks::RegisterSession(const dxx::SessionDescription* pDescription,
                                                dxx::HandleRecord* pSession) {
  if (Fails()) return HResult::Fail;
  pSession->handle = m_scheduler.OpenSession(pDescription->sessionId);
  return ResultOf(pSession->handle != 0);
}

HResult D3d11Device::Callbacks::ReleaseSharedContext(const dxx::HandleRecord* pSession) {
  // A handle of 0 means that there is no session to close, and counts as success.
  return ResultOf(pSession->handle == 0 || m_scheduler.CloseSession(pSession->handle));
}

uint32_t D3d11Device::Callbacks::MakeRoom(dxx::ContextHandle context, uint32_t words, uint32_t patchEntries) {
  constexpr uint32_t kFlushedForSpace = 1;
  // Room for the words is made first, and the patch entries are reserved after any flush that this
  // caused. The return value tells the driver whether the buffer was flushed on its behalf; it
  // carries no error.
  const bool flushed = m_scheduler.MakeRoom(context, words);
  m_scheduler.ReservePatchEntries(context, patchEntries);
  return flushed ? kFlushedForSpace : 0;
}

uint32_t* D3d11Device::Callbacks::AllocateCommands(dxx::ContextHandle context, uint32_t words) {
  // A failure that a test asks for shows as a null pointer, and then no words are reserved.
  return Fails() ? nullptr : m_scheduler.Reserve(context, words);
}

HResult D3d11Device::Callbacks::QueryCommandBuffer(const dxx::CommandBufferQuery* pQuery,
                                                   dxx::CommandBufferInfo* pInfo) {
  if (Fails()) return HResult::Fail;
  const CommandBufferInfo buffer = m_scheduler.GetBufferInfo(pQuery->context);
  // The record carries the CPU address as an integer, so the pointer is converted without changing
  // its value.
  pInfo->cpuAddress = reinterpret_cast<uintptr_t>(buffer.cpuAddress);
  pInfo->gpuAddress = buffer.gpuAddress;
  return HResult::Ok;
}

void D3d11Device::Callbacks::AddPatchEntry(const dxx::PatchEntry* pEntry) {
  m_scheduler.AddPatch(pEntry->context, {static_cast<AllocationHandle>(pEntry->allocation), pEntry->kind, pEntry->value,
                                         pEntry->extra, pEntry->offset});
}

void D3d11Device::Callbacks::AdvanceCommands(dxx::ContextHandle context, uint32_t words) {
  m_scheduler.Advance(context, words);
}

HResult D3d11Device::Callbacks::Flush(dxx::ContextHandle context) {
  // Flushing has no failure path here: Fails is not asked and the driver always gets Ok.
  m_scheduler.Flush(context);
  return HResult::Ok;
}

// The simulated engines run at one speed.
HResult D3d11Device::Callbacks::SendSchedulerParameters(const dxx::SchedulerParameters*) { return ResultOf(!Fails()); }

// Synchronisation objects

HResult D3d11Device::Callbacks::CreateSyncObject(dxx::SyncCreation* pCreation) {
  if (Fails()) return HResult::OutOfMemory;
  pCreation->handle = m_scheduler.CreateSyncObject();
  return HResult::Ok;
}

HResult D3d11Device::Callbacks::SignalSyncObject(const dxx::SyncSignal* pSignal) {
  // When a test asks for a failure, the scheduler is not called at all, so the fence keeps its
  // value.
  return ResultOf(!Fails() && m_scheduler.SignalFence(pSignal->handle, pSignal->context, pSignal->value));
}

HResult D3d11Device::Callbacks::WaitForSyncObject(const dxx::SyncWait* pWait) {
  // This follows the same order as signalling: a forced failure returns without waiting. Otherwise
  // the scheduler's answer decides between Ok and Fail.
  return ResultOf(!Fails() && m_scheduler.WaitForFence(pWait->handle, pWait->value));
}

HResult D3d11Device::Callbacks::DestroySyncObject(uint32_t handle) {
  return ResultOf(m_scheduler.DestroySyncObject(handle));
}

}  // namespace zyl::sim
