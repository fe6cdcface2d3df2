// The simulated Direct3D 9 host's binding to the driver, and its adapter.
#pragma once

#include <vector>

#include "sim/host/driver_library.h"
#include "sim/kernel/kernel.h"
#include "zyl/d3d9/device.h"

namespace zyl::sim {

class D3d9Adapter {
 public:
  // Throws when the driver refuses.
  D3d9Adapter(Kernel& kernel, const DriverExports& driver);
  D3d9Adapter(const D3d9Adapter&) = delete;
  D3d9Adapter& operator=(const D3d9Adapter&) = delete;
  ~D3d9Adapter() { m_funcs.destroyAdapter(m_pAdapter); }

  Kernel& GetKernel() const { return m_kernel; }
  AdapterDx9* Handle() const { return m_pAdapter; }
  const VistaUmdFuncs& Funcs() const { return m_funcs; }

  HResult GetCaps(d3d9::CapsType type, const void* pInput, void* pOutput) const;

  // Asks for the count, and then for the list. Empty when the driver refuses either.
  template <typename Entry>
  std::vector<Entry> List(d3d9::CapsType countType, const void* pInput = nullptr) const {
    uint32_t count = 0;
    if (Failed(GetCaps(countType, pInput, &count)) || count == 0) return {};
    std::vector<Entry> list(count);
    if (Failed(GetCaps(d3d9::CapsType{static_cast<uint32_t>(countType) + 1}, pInput, list.data()))) return {};
    return list;
  }

 private:
  Kernel& m_kernel;
  VistaUmdFuncs m_funcs;
  AdapterDx9* m_pAdapter = nullptr;
};

}  // namespace zyl::sim
