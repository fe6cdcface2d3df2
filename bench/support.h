// What the benchmarks share: the loaded driver on a simulated machine, and the figures that every result carries.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/host/machine.h"

namespace zyl::bench {

class Rig {
 public:
  Rig(sim::ChipId chip, sim::RunMode mode);

  sim::Host& GetHost() { return *m_pHost; }
  sim::Kernel& GetKernel() { return m_machine.GetKernel(); }

 private:
  sim::Machine m_machine;
  sim::DriverLibrary m_library;
  std::unique_ptr<sim::Host> m_pHost;
};

// The shortest of a few runs, in seconds.
double TimeOf(const std::function<void()>& work);

// Runs `frame` as the benchmark's loop. Reports its time as a ratio to `referenceSeconds`, beside that reference, and
// the heap allocations of the whole process for each frame.
void MeasureAgainst(benchmark::State& state, double referenceSeconds, const std::function<void()>& frame);

}  // namespace zyl::bench
