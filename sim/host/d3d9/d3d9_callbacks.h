// What the simulated Direct3D 9 host does when the driver calls it.
#pragma once

#include "sim/host/d3d9/d3d9_device.h"

namespace zyl::sim {

// Lives for one callback.
class D3d9Device::Callbacks {
 public:
  // One table serves all devices, since the handle passed with a call picks the device.
  static VistaHostCallbacks Table();

  Callbacks(d3d9::HostDevice device, std::string_view name);

 private:
  using Bool = d3d9::Bool;
  using Error = d3d9::Error;
  using Resource = d3d9::ResourceHandle;

  // Null while createDevice is still running, since m_pDevice is set when that returns.
  DeviceVista* GetDevice() { return m_device.m_pDevice; }
  Error Escape(const d3d9::Escape* pEscape);
  // pRecord must point to a whole Request, whose size alone decides how many bytes the kernel
  // driver is given.
  template <typename Request>
  Error DriveOverlay(uint32_t overlay, const void* pRecord, OverlayReply* pReply);

  Resource CreateSurface(const d3d9::SurfaceRequest* pRequest);
  Bool DestroySurface(Resource resource);
  // pAnswer must have room for the queried value, whose size depends on the query.
  Bool QuerySurface(Resource resource, uint32_t index, d3d9::SurfaceQuery query, void* pAnswer);
  // Null when refused; otherwise one Unlock is owed.
  void* Lock(Resource resource, uint32_t index, uint32_t flags);
  void Unlock(Resource resource, uint32_t index);
  void AcquireSurface(const d3d9::SurfaceAcquire* pAcquire, d3d9::SurfaceAcquire::Reply* pReply);
  void MarkSurface(Resource resource, uint32_t index, const d3d9::SurfaceMarking* pMarking);
  void SetColorConversion(Resource resource, uint32_t index, const d3d9::ColorConversion* pConversion);
  Bool Blit(const d3d9::HostBlit* pBlit);
  Bool Fill(const d3d9::HostFill* pFill);
  Bool ConvertColors(const d3d9::HostColorConversion* pConversion);

  ContextHandle CreateContext(uint32_t node, uint32_t flags);
  Bool CreateContextEx(const d3d9::ContextRequest* pRequest, d3d9::ContextReply* pReply);
  Error DestroyContext(ContextHandle context);
  Bool OpenSession(const d3d9::ContextRequest* pRequest, d3d9::SessionReply* pReply);
  void CloseSession(uint64_t session);
  void SendEngineHints(const d3d9::EngineHints* pHints);

  // Null when refused. The reserved words can take patch entries through AddPatch until
  // AdvanceCommands moves past them.
  uint32_t* AllocateCommands(ContextHandle context, uint32_t words, uint32_t patchEntries);
  uint32_t GetFreeWords(ContextHandle context);
  Bool Query(uint32_t kind, const d3d9::ContextQuery* pQuery, d3d9::ContextQuery::Reply* pReply);
  // `pWords` and `index` name the word together: the index counts on from the pointer.
  Bool AddPatch(ContextHandle context, const uint32_t* pWords, uint64_t allocation, uint32_t value, uint32_t kind,
                uint32_t extra, uint32_t index);
  template <typename Entry>
  Bool AddPatchEntry(const Entry* pEntry);
  void AdvanceCommands(ContextHandle context, uint32_t words);
  void Flush(ContextHandle context);

  uint64_t NewSemaphore(uint32_t maximumCount, uint32_t initialCount);
  uint32_t DestroySemaphore(uint64_t semaphore);
  uint32_t SignalSemaphores(ContextHandle context, uint32_t count, const uint64_t* pSemaphores);
  uint32_t WaitForSemaphores(ContextHandle context, uint32_t count, const uint64_t* pSemaphores);
  void KeepSemaphoreContext(ContextHandle context);

  // Whether a test wants this call to fail. Calls that give something back never do.
  bool Fails() { return m_kernel.Failures().Strikes(m_name); }
  // 0 stands for the device's own graphics context, which is made before the driver's device, so
  // this also works during createDevice.
  ContextHandle Resolve(ContextHandle context) const { return context ? context : m_device.m_graphicsContext; }
  // Both give null for one that does not exist; for Find that is a fault.
  D3d9Resource::Subresource* LookUp(Resource resource, uint32_t index);
  D3d9Resource::Subresource* Find(Resource resource, uint32_t index);

  // Declared first, because the initialisers of m_kernel and m_scheduler depend on it and members
  // are initialised in the order of their declaration.
  D3d9Device& m_device;
  // Refers to text that must outlive the callback; the table passes string literals.
  std::string_view m_name;
  Kernel& m_kernel = m_device.GetKernel();
  Scheduler& m_scheduler = m_kernel.GetScheduler();
};

}  // namespace zyl::sim
