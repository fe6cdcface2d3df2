// The simulated Direct3D 11 host at the level of the driver interface: it serves the callbacks and holds the table.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "sim/host/call_log.h"
#include "sim/host/d3d11/d3d11_resource.h"
#include "sim/host/driver_library.h"
#include "sim/kernel/kernel.h"
#include "sim/kernel/recursive_lock.h"
#include "zyl/d3d11/device.h"

namespace zyl::sim {

class D3d11Device {
 public:
  class Callbacks;

  // Throws when the driver refuses.
  D3d11Device(Kernel& kernel, const DriverExports& driver);
  D3d11Device(const D3d11Device&) = delete;
  D3d11Device& operator=(const D3d11Device&) = delete;
  ~D3d11Device();

  Kernel& GetKernel() const { return m_kernel; }
  DeviceDxx* Handle() const { return m_output.pDevice; }
  const ZylDxxDeviceFuncs& Funcs() const { return m_output.funcs; }

  // Calls an entry of the table for this device.
  template <typename Result, typename... Params>
  Result Call(Result (*ZylDxxDeviceFuncs::*entry)(DeviceDxx*, Params...), std::type_identity_t<Params>... args) const {
    return (Funcs().*entry)(Handle(), args...);
  }

  void Flush() { m_kernel.GetScheduler().Flush(m_graphicsContext); }
  void Fault(std::string text) const { m_kernel.GetFaults().Add(std::move(text)); }

  // From now on the name of every callback that the driver makes is kept for TakeCallLog.
  void StartCallLog() { m_calls.Start(); }
  std::vector<std::string_view> TakeCallLog() { return m_calls.Take(); }

  // How many of the resources that the driver made for itself, and still holds, it asked to be protected.
  size_t CountProtectedDriverResources();

  dxx::ResourceHandle AddResource(D3d11Resource& resource);
  void RemoveResource(dxx::ResourceHandle handle);

 private:
  void ListenForPollEvents();
  void CloseGraphicsContext();

  Kernel& m_kernel;
  ContextHandle m_graphicsContext;
  ZylDxxCreateDeviceOutput m_output;
  CallLog m_calls;

  // Null for a handle that names none. The caller holds m_mutex.
  D3d11Resource* ResourceOf(dxx::ResourceHandle handle) {
    const auto& [recentHandle, pRecent] = m_recentResources[handle % m_recentResources.size()];
    if (recentHandle == handle && pRecent) [[likely]]
      return pRecent;
    return SearchResources(handle);
  }
  D3d11Resource* SearchResources(dxx::ResourceHandle handle);  // and keeps what it finds among the recent ones

  RecursiveLock m_mutex;  // guards the members below
  std::map<dxx::ResourceHandle, D3d11Resource*> m_resources;
  // The resource found last for each value of the handle's low bits: the driver names the same few in every call.
  std::array<std::pair<dxx::ResourceHandle, D3d11Resource*>, 64> m_recentResources{};
  std::map<dxx::ResourceHandle, std::unique_ptr<D3d11Resource>> m_driverResources;
  std::set<dxx::ResourceHandle> m_protectedDriverResources;
  dxx::ResourceHandle m_nextResource = 0x5000;
};

// One of the driver's objects in its private area, from the create entry to the destroy entry.
template <typename Object>
class DriverObject {
 public:
  using Handle = dxx::PrivateArea<Object>*;
  using DestroyEntry = void (*ZylDxxDeviceFuncs::*)(DeviceDxx*, Handle);

  // The caller then hands Get() to the create entry.
  DriverObject(const D3d11Device& device, DestroyEntry destroy) : m_device(device), m_destroy(destroy) {}
  DriverObject(const DriverObject&) = delete;
  DriverObject& operator=(const DriverObject&) = delete;
  ~DriverObject() {
    if (m_area.pObject) m_device.Call(m_destroy, Get());
  }

  Handle Get() { return &m_area; }

 private:
  const D3d11Device& m_device;
  DestroyEntry m_destroy;
  dxx::PrivateArea<Object> m_area;
};

}  // namespace zyl::sim
