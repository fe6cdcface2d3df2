// What the benchmarks share: the loaded driver on a simulated machine, and the figures that every result carries.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

#include "sim/host/machine.h"

namespace zyl::bench {

class Rig {
 public:
  // The settings are the driver's, as NAME=VALUE.
  Rig(sim::ChipId chip, sim::RunMode mode, std::initializer_list<std::pair<const char*, const char*>> settings = {});

  sim::Host& GetHost() { return *m_pHost; }
  sim::Kernel& GetKernel() { return m_machine.GetKernel(); }

 private:
  std::unique_ptr<sim::Host> Start(std::initializer_list<std::pair<const char*, const char*>> settings);

  sim::Machine m_machine;
  sim::DriverLibrary m_library;
  std::unique_ptr<sim::Host> m_pHost;
};

// The calling thread's CPU time for the shortest of a few runs, in seconds.
double TimeOf(const std::function<void()>& work);

struct Aim {
  double referenceSeconds = 0;
  double ratio = 0;  // the most that a frame may take, in references
  int cores = 1;     // that share the frame's work
};

// Runs `frame` as the benchmark's loop. Reports its CPU time as a ratio to the reference, beside that reference; how
// its time and the heap change over the run; and the heap allocations of the whole process for each frame.
void MeasureAgainst(benchmark::State& state, const Aim& aim, const std::function<void()>& frame);

// A 1920 x 1080 picture with texture everywhere, the same in every benchmark.
sim::Picture TexturedPicture(sim::Format format);

// libswscale's bicubic conversion of the textured NV12 picture into 720p RGB on one thread, the reference of the
// blits: the shortest of a few runs, in seconds.
double ReferenceBlitSeconds(sim::Host& host);

// MeasureAgainst, and also the video memory that the frames allocate, counted as "new_surfaces".
void MeasureDriver(benchmark::State& state, Rig& rig, const Aim& aim, const std::function<void()>& frame);

// The arguments "family" and "revision", for one chip of each lineage.
void OnEachLineage(benchmark::internal::Benchmark* pBenchmark);
sim::ChipId ChipOf(const benchmark::State& state);

}  // namespace zyl::bench
