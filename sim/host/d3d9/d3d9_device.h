// A device of the simulated Direct3D 9 host at the level of the driver interface: it serves the callbacks and holds
// the table.
#pragma once

#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "sim/host/call_log.h"
#include "sim/host/d3d9/d3d9_adapter.h"
#include "sim/host/d3d9/d3d9_resource.h"

namespace zyl::sim {

class D3d9Device {
 public:
  class Callbacks;

  // What the driver told the host of the work to come: one value for each bit of the mask, the lowest first.
  struct EngineHint {
    ContextHandle context = 0;
    uint32_t mask = 0;
    std::vector<uint32_t> values;

    // The value of parameter `number`, which bit `number` - 1 of the mask announces.
    std::optional<uint32_t> Value(uint32_t number) const {
      if (number == 0 || number > 32 || !(mask >> (number - 1) & 1)) return std::nullopt;
      const auto index = static_cast<size_t>(std::popcount(mask & ((uint64_t{1} << (number - 1)) - 1)));
      return index < values.size() ? std::optional(values[index]) : std::nullopt;
    }
  };

  // What the driver asked for when it made a scheduler context.
  struct ContextRequest {
    uint32_t node = 0;  // an engine type
    uint32_t flags = 0;
    ContextHandle context = 0;  // 0 where it was refused
  };

  // Throws when the driver refuses.
  explicit D3d9Device(D3d9Adapter& adapter);
  D3d9Device(const D3d9Device&) = delete;
  D3d9Device& operator=(const D3d9Device&) = delete;
  ~D3d9Device();

  D3d9Adapter& GetAdapter() const { return m_adapter; }
  Kernel& GetKernel() const { return m_adapter.GetKernel(); }
  DeviceVista* Handle() const { return m_pDevice; }
  d3d9::HostDevice HostHandle() const { return reinterpret_cast<uintptr_t>(this); }
  const VistaDeviceFuncs& Funcs() const { return m_funcs; }

  // Call an entry of either table for this device.
  template <typename Args>
  HResult Call(VistaDeviceFuncs::Entry<Args> VistaDeviceFuncs::*entry, std::type_identity_t<Args*> pArgs) const {
    return (m_funcs.*entry)(HostHandle(), pArgs);
  }
  template <typename Result, typename... Params>
  Result Call(Result (*VistaUmdFuncs::*entry)(DeviceVista*, Params...), std::type_identity_t<Params>... args) const {
    return (m_adapter.Funcs().*entry)(m_pDevice, args...);
  }

  void Flush() { GetKernel().GetScheduler().Flush(m_graphicsContext); }
  void Fault(std::string text) const { GetKernel().GetFaults().Add(std::move(text)); }
  CallLog& Calls() { return m_calls; }

  // Every hint so far, and none of them again.
  std::vector<EngineHint> TakeEngineHints() {
    std::scoped_lock lock(m_mutex);
    return std::exchange(m_engineHints, {});
  }

  // Every request so far, and none of them again.
  std::vector<ContextRequest> TakeContextRequests() {
    std::scoped_lock lock(m_mutex);
    return std::exchange(m_contextRequests, {});
  }

  // The context of every wait and signal of a semaphore so far, and none of them again.
  std::vector<ContextHandle> TakeSemaphoreContexts() {
    std::scoped_lock lock(m_mutex);
    return std::exchange(m_semaphoreContexts, {});
  }

  // Every colour conversion that the driver asked of the host so far, and none of them again.
  std::vector<d3d9::HostColorConversion> TakeColorConversions() {
    std::scoped_lock lock(m_mutex);
    return std::exchange(m_colorConversions, {});
  }

  d3d9::ResourceHandle AddResource(D3d9Resource& resource);
  void RemoveResource(d3d9::ResourceHandle handle);

 private:
  void ListenForPollEvents();
  void CloseGraphicsContext();

  D3d9Adapter& m_adapter;
  const ContextHandle m_graphicsContext;
  DeviceVista* m_pDevice = nullptr;
  VistaDeviceFuncs m_funcs;
  CallLog m_calls;

  std::mutex m_mutex;  // guards the members below
  std::map<d3d9::ResourceHandle, D3d9Resource*> m_resources;
  std::map<d3d9::ResourceHandle, std::unique_ptr<D3d9Resource>> m_driverResources;
  d3d9::ResourceHandle m_nextResource = 0x9000;
  std::vector<EngineHint> m_engineHints;
  std::vector<ContextRequest> m_contextRequests;
  std::vector<ContextHandle> m_semaphoreContexts;
  std::vector<d3d9::HostColorConversion> m_colorConversions;
};

}  // namespace zyl::sim
