/*
 * Starts and stops the driver's device and keeps the table from resource handles to host objects.
 * Construction opens a graphics context, has the driver create its device on it, then subscribes
 * to the poll events that the driver names; destruction undoes this in reverse. The resource table
 * is reached under m_mutex and has a small cache of recent finds in front, which removal has to
 * keep in step.
 */
#include "sim/host/d3d11/d3d11_device.h"

#include <algorithm>
#include <utility>

#include "sim/host/d3d11/d3d11_callbacks.h"
#include "sim/host/host.h"

namespace zyl::sim {

D3d11Device::D3d11Device(Kernel& kernel, const DriverExports& driver)
    : m_kernel(kernel), m_graphicsContext(kernel.GetScheduler().CreateContext(EngineType::Graphics)) {
  const ZylDxxCreateDeviceInput input{.hostDevice = this,
                                      .hostContext = m_graphicsContext,
                                      .callbacks = Callbacks::Table(),
                                      .pHostAdapterInfo = &kernel.HostInfo(),
                                      .pKernelAdapterInfo = &kernel.KernelInfo()};
  // A constructor that throws gets no destructor call, so the context is closed here by hand.
  if (const HResult result = driver.createDevice(&input, &m_output); Failed(result)) {
    CloseGraphicsContext();
    throw DriverError("start a device", result);
  }
  ListenForPollEvents();
}

D3d11Device::~D3d11Device() {
  // The listener goes first because it calls into the device that the next line destroys.
  m_kernel.RemovePollListener(this);
  Call(&ZylDxxDeviceFuncs::destroyDevice);
  CloseGraphicsContext();

  // These can no longer be destroyed through the driver. Their memory shows among the kernel driver's leaks.
  for (auto& [handle, pResource] : m_driverResources) static_cast<void>(pResource.release());
}

void D3d11Device::ListenForPollEvents() {
  dxx::SupportedEvents events;
  if (Failed(Call(&ZylDxxDeviceFuncs::getSupportedEvents, &events))) return;
  m_kernel.AddPollListener(this, [this, events](PollEventType kind, const void* pPayload) {
    // Kinds that the driver didn't ask for are dropped here and never reach it.
    if (std::count(events.kinds, events.kinds + events.count, kind) == 0) return;
    const dxx::PollEventNotice notice{.kind = kind, .pPayload = pPayload};
    dxx::EmptyOutput output;
    if (Failed(Call(&ZylDxxDeviceFuncs::notifyPollEvent, &notice, &output))) Fault("the driver refused a poll event");
  });
}

void D3d11Device::CloseGraphicsContext() {
  Flush();
  m_kernel.GetScheduler().DestroyContext(m_graphicsContext);
}

size_t D3d11Device::CountProtectedDriverResources() {
  RecursiveLock::Scope lock(m_mutex);
  return m_protectedDriverResources.size();
}

dxx::ResourceHandle D3d11Device::AddResource(D3d11Resource& resource) {
  RecursiveLock::Scope lock(m_mutex);
  // Incremented before use, so the first handle is 0x5001.
  m_resources.emplace(++m_nextResource, &resource);
  return m_nextResource;
}

void D3d11Device::RemoveResource(dxx::ResourceHandle handle) {
  RecursiveLock::Scope lock(m_mutex);
  m_resources.erase(handle);
  // Clears the slot only if it still holds this handle; a stale entry would let ResourceOf return
  // a dangling pointer.
  if (auto& recent = m_recentResources[handle % m_recentResources.size()]; recent.first == handle) recent = {};
}

D3d11Resource* D3d11Device::SearchResources(dxx::ResourceHandle handle) {
  const auto found = m_resources.find(handle);
  if (found == m_resources.end()) return nullptr;
  // Replaces whatever shared the slot: 0x5001 and 0x5041 both fall on slot 1 of 64.
  m_recentResources[handle % m_recentResources.size()] = *found;
  return found->second;
}

}  // namespace zyl::sim
