// What the simulated Direct3D 11 host does when the driver calls it.
#pragma once

#include "sim/host/d3d11/d3d11_device.h"

namespace zyl::sim {

// Lives for one callback.
class D3d11Device::Callbacks {
 public:
  // The methods below can stay private because this static member is the one that takes their
  // addresses for the thunks.
  static ZylDxxHostCallbacks Table();

  // The name is kept as a view, so its text must outlive the object; the thunks pass one held in
  // static storage.
  Callbacks(dxx::HostDevice device, std::string_view name);

 private:
  HResult Escape(const dxx::Escape* pEscape);
  HResult QueryDeviceState(dxx::DeviceState* pState);

  HResult CreateAllocation(const dxx::AllocationDescription* pDescription, dxx::Allocation* pAllocation);
  HResult DestroyAllocation(const dxx::HandleRecord* pAllocation);
  HResult PlaceAllocations(const dxx::Placement* pPlacement);
  HResult CreateResource(const dxx::ResourceDescription* pDescription, dxx::CreatedResource* pCreated);
  HResult DestroyResource(dxx::ResourceHandle handle);
  // Null is the only sign of failure, and in that case the lock is not counted.
  void* Lock(const dxx::ResourceLock* pLock);
  HResult Unlock(const dxx::ResourceUnlock* pUnlock);
  HResult Blit(const dxx::Blit* pBlit);
  HResult Fill(const dxx::Fill* pFill);
  HResult BeginAccess(const dxx::AccessList* pList);
  HResult EndAccess(const dxx::AccessList* pList);

  HResult CreateContext(const dxx::ContextDescription* pDescription, dxx::HandleRecord* pContext);
  HResult DestroyContext(const dxx::HandleRecord* pContext);
  HResult RegisterSession(const dxx::SessionDescription* pDescription, dxx::HandleRecord* pSession);
  HResult ReleaseSharedContext(const dxx::HandleRecord* pSession);
  // Returns flags about what happened to the buffer, not a result code; 0 means that nothing was
  // flushed.
  uint32_t MakeRoom(dxx::ContextHandle context, uint32_t words, uint32_t patchEntries);
  // Null when a test makes the call fail.
  uint32_t* AllocateCommands(dxx::ContextHandle context, uint32_t words);
  HResult QueryCommandBuffer(const dxx::CommandBufferQuery* pQuery, dxx::CommandBufferInfo* pInfo);
  void AddPatchEntry(const dxx::PatchEntry* pEntry);
  void AdvanceCommands(dxx::ContextHandle context, uint32_t words);
  HResult Flush(dxx::ContextHandle context);
  HResult SendSchedulerParameters(const dxx::SchedulerParameters* pParameters);

  HResult CreateSyncObject(dxx::SyncCreation* pCreation);
  HResult SignalSyncObject(const dxx::SyncSignal* pSignal);
  HResult WaitForSyncObject(const dxx::SyncWait* pWait);
  HResult DestroySyncObject(uint32_t handle);

  // Whether a test wants this call to fail. Calls that give something back never do.
  bool Fails() { return m_kernel.Failures().Strikes(m_name); }
  // Null, and a fault, for one that does not exist.
  D3d11Resource::Subresource* Find(dxx::ResourceHandle resource, uint64_t index);

  // The order of these members matters. They are initialised from top to bottom, the kernel is
  // reached through the device and the scheduler through the kernel, so moving one up would read a
  // reference that is not bound yet.
  D3d11Device& m_device;
  std::string_view m_name;
  Kernel& m_kernel = m_device.m_kernel;
  Scheduler& m_scheduler = m_kernel.GetScheduler();
};

}  // namespace zyl::sim
