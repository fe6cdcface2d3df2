/*
 * Wires one kernel to four engines, each under its own engine class, and hands that same kernel to
 * whatever hosts are started. Settings, hosts and fault reports all pass through m_kernel, and the
 * machine keeps no list of them itself.
 */
#include "sim/host/machine.h"

#include <algorithm>

#include "sim/engines/decode_engine.h"
#include "sim/engines/encode/encode_engine.h"
#include "sim/engines/jpeg_engine.h"
#include "sim/gpu/gpu.h"
#include "sim/host/d3d11/d3d11_host.h"
#include "sim/host/d3d9/d3d9_host.h"
#include "zyl/settings.h"

namespace zyl::sim {
namespace {

// Runs in the constructor's initializer list, so an unknown chip throws before the kernel or an
// engine exists.
Chip RequireChip(ChipId id) {
  if (auto chip = FindChip(id.family, id.revision)) return *chip;
  throw std::invalid_argument("there is no chip " + std::to_string(id.family) + ":" + std::to_string(id.revision));
}

}  // namespace

Machine::Machine(ChipId chip)
    : m_kernel(RequireChip(chip)), m_pGpu(std::make_shared<Gpu>()), m_pDecodeEngine(std::make_shared<DecodeEngine>()) {
  // One JPEG engine is shared: the encode engine is built on it and the scheduler gets it for its
  // own class, so it must exist first.
  const auto pJpegEngine = std::make_shared<JpegEngine>();
  m_pEncodeEngine = std::make_shared<EncodeEngine>(pJpegEngine);
  m_kernel.GetScheduler().Attach(EngineClass::Graphics, m_pGpu);
  m_kernel.GetScheduler().Attach(EngineClass::Decode, m_pDecodeEngine);
  m_kernel.GetScheduler().Attach(EngineClass::Jpeg, pJpegEngine);
  m_kernel.GetScheduler().Attach(EngineClass::Encode, m_pEncodeEngine);
}

void Machine::Set(std::string_view name, std::string_view text) {
  const auto hasName = [name](const RegistryTableEntry& entry) { return entry.name == name; };
  // The name must match an entry of one of the two tables exactly, or nothing is written.
  if (std::ranges::none_of(kSettingTable, hasName) && std::ranges::count(kStringSettingNames, name) == 0)
    throw std::invalid_argument("there is no setting named " + std::string(name));
  m_kernel.SetSetting(name, text);
}

std::unique_ptr<Host> Machine::StartHost(HostKind kind, const DriverExports& driver) {
  // Any kind but D3d9 gets the D3D11 host.
  if (kind == HostKind::D3d9) return std::make_unique<D3d9Host>(m_kernel, driver);
  return std::make_unique<D3d11Host>(m_kernel, driver);
}

std::vector<std::string> Machine::TakeFaultsAndLeaks() {
  // Comes before TakeFaults so that leaks can be in the list it returns.
  m_kernel.ReportLeaks();
  return m_kernel.TakeFaults();
}

}  // namespace zyl::sim
