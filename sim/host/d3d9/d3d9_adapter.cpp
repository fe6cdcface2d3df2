/*
 * Trades function tables with the driver, then starts the adapter that later capability queries go
 * to.
 */
#include "sim/host/d3d9/d3d9_adapter.h"

#include "sim/host/d3d9/d3d9_callbacks.h"
#include "sim/host/host.h"

namespace zyl::sim {

D3d9Adapter::D3d9Adapter(Kernel& kernel, const DriverExports& driver) : m_kernel(kernel) {
  VistaHostCallbacks callbacks = D3d9Device::Callbacks::Table();
  driver.initUmdFuncs(&callbacks, &m_funcs);
  const d3d9::AdapterBlocks blocks{.pKernelInfo = &kernel.KernelInfo()};
  // createAdapter comes from the table that initUmdFuncs has just filled. If it returns null, the
  // throw keeps the destructor, and so destroyAdapter, from running.
  m_pAdapter = m_funcs.createAdapter(nullptr, &kernel.HostInfo(), &blocks);
  if (!m_pAdapter) throw DriverError("start an adapter", HResult::Fail);
}

HResult D3d9Adapter::GetCaps(d3d9::CapsType type, const void* pInput, void* pOutput) const {
  const d3d9::GetCapsArgs args{type, pInput, pOutput};
  return m_funcs.getCaps(m_pAdapter, &args);
}

}  // namespace zyl::sim
