/*
 * Starts and ends a driver device and keeps the map from handles to resources. The graphics
 * context is made before the driver's device and closed after it, because callbacks made in
 * between may resolve to it. The table of device functions is filled once the device exists, as
 * the driver is asked for it through that device.
 */
#include "sim/host/d3d9/d3d9_device.h"

#include <algorithm>

#include "sim/host/host.h"

namespace zyl::sim {

D3d9Device::D3d9Device(D3d9Adapter& adapter)
    : m_adapter(adapter), m_graphicsContext(GetKernel().GetScheduler().CreateContext(EngineType::Graphics)) {
  m_pDevice = adapter.Funcs().createDevice(HostHandle(), adapter.Handle());
  if (!m_pDevice) {
    CloseGraphicsContext();
    throw DriverError("start a device", HResult::Fail);
  }
  Call(&VistaUmdFuncs::fillDeviceFuncs, &m_funcs);
  ListenForPollEvents();
}

D3d9Device::~D3d9Device() {
  // Removed first, so that no later poll event is passed to a device that is being destroyed.
  GetKernel().RemovePollListener(this);
  Call(&VistaUmdFuncs::destroyDevice);
  CloseGraphicsContext();

  // These can no longer be destroyed through the driver. Their memory shows among the kernel driver's leaks.
  for (auto& [handle, pResource] : m_driverResources) static_cast<void>(pResource.release());
}

void D3d9Device::ListenForPollEvents() {
  d3d9::SupportedEvents events;
  Call(&VistaUmdFuncs::getSupportedEvents, &events);
  GetKernel().AddPollListener(this, [this, events](PollEventType kind, const void* pPayload) {
    if (std::count(events.kinds, events.kinds + events.count, kind) != 0)
      Call(&VistaUmdFuncs::notifyPollEvent, kind, pPayload);
  });
}

void D3d9Device::CloseGraphicsContext() {
  Flush();
  GetKernel().GetScheduler().DestroyContext(m_graphicsContext);
}

d3d9::ResourceHandle D3d9Device::AddResource(D3d9Resource& resource) {
  std::scoped_lock lock(m_mutex);
  // The first handle is 0x9001. Numbers are not reused, so a stale handle finds nothing.
  m_resources.emplace(++m_nextResource, &resource);
  return m_nextResource;
}

void D3d9Device::RemoveResource(d3d9::ResourceHandle handle) {
  std::scoped_lock lock(m_mutex);
  m_resources.erase(handle);
}

}  // namespace zyl::sim
