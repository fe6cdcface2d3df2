// A fresh simulated machine for one input, so that every finding can be repeated from its file alone.
#pragma once

#include <optional>
#include <stdexcept>

#include "fuzz/support/input.h"
#include "sim/host/machine.h"
#include "zyl/settings.h"

namespace zyl::fuzz {

// A setting that an input may turn on.
struct Option {
  Setting setting;
  uint32_t value = 1;
};

// What an input begins with.
struct Setup {
  static Setup For(sim::ChipId chip, sim::HostKind host = sim::HostKind::D3d11);
  Bytes ToBytes() const { return {chip, host, options}; }

  uint8_t chip = 0;     // a row of the simulator's table
  uint8_t host = 0;     // a HostKind
  uint8_t options = 0;  // a bit for each of the fuzzer's own
};

// A seed for each of several chips and both hosts: its setup, and then that many sound choices.
std::vector<Bytes> SoundSeeds(size_t choiceCount);

// The driver's assertions are tolerated, since that is how it reports bad input. The simulator's own faults are not:
// they mean that the driver leaked, or let an engine out of bounds. They end the process when the rig goes.
class Rig {
 public:
  explicit Rig(const Setup& setup, std::span<const Option> options = {});
  ~Rig();

  sim::Machine& GetMachine() { return m_machine; }
  sim::Kernel& GetKernel() { return m_machine.GetKernel(); }
  // Work completes without running, for an input whose calls matter and not their pictures.
  void SkipWork() { GetKernel().GetScheduler().SetRunMode(sim::RunMode::Null); }

  // Starts the device when first asked. Throws when the driver refuses.
  sim::Host& GetHost();

 private:
  sim::HostKind m_hostKind;
  sim::Machine m_machine;
  std::unique_ptr<sim::Host> m_pHost;
};

// Runs a step that the driver may refuse, or that a host may have no words for.
void Attempt(auto step) {
  try {
    step();
  } catch (const sim::DriverError&) {
  } catch (const std::invalid_argument&) {
  }
}

}  // namespace zyl::fuzz
