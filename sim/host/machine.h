// A whole simulated computer: one chip with its engines and kernel driver, and the hosts that can run on it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/driver_library.h"
#include "sim/host/host.h"
#include "sim/host/screen.h"
#include "sim/kernel/kernel.h"

namespace zyl::sim {

class DecodeEngine;
class EncodeEngine;
class Gpu;

struct ChipId {
  uint32_t family = 142;
  uint32_t revision = 1;
};

class Machine {
 public:
  // Throws for a chip that does not exist.
  explicit Machine(ChipId chip = {});

  Kernel& GetKernel() { return m_kernel; }
  Screen& GetScreen() { return m_screen; }
  EncodeEngine& GetEncodeEngine() { return *m_pEncodeEngine; }
  Gpu& GetGpu() { return *m_pGpu; }
  // For a test that stands an engine of its own before it.
  std::shared_ptr<DecodeEngine> GetDecodeEngine() const { return m_pDecodeEngine; }

  // Writes one of the driver's settings to the registry. Throws for a name that the driver does not know.
  void Set(std::string_view name, std::string_view text);

  // Starts a device, which reads the settings as they are now. Throws when the driver refuses.
  std::unique_ptr<Host> StartHost(HostKind kind, const DriverExports& driver);

  // What went wrong on this machine. To be asked when its hosts are gone, since whatever is left counts as a leak.
  std::vector<std::string> TakeFaultsAndLeaks();

 private:
  Kernel m_kernel;
  std::shared_ptr<Gpu> m_pGpu;
  std::shared_ptr<DecodeEngine> m_pDecodeEngine;
  std::shared_ptr<EncodeEngine> m_pEncodeEngine;
  Screen m_screen{m_kernel};
};

}  // namespace zyl::sim
