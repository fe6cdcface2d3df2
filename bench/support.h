// What the benchmarks share: the loaded driver on a simulated machine, and the figures that every result carries.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/host/machine.h"

namespace zyl::bench {

class Rig {
 public:
  // The settings are the driver's, as NAME=VALUE.
  using Settings = std::vector<std::pair<const char*, const char*>>;
  Rig(sim::ChipId chip, sim::RunMode mode, const Settings& settings = {});

  sim::Host& GetHost() { return *m_pHost; }
  sim::Kernel& GetKernel() { return m_machine.GetKernel(); }

 private:
  std::unique_ptr<sim::Host> Start(const Settings& settings);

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
// its time and the heap change over the run; and the heap allocations of the whole process for each frame. Where the
// frames add to `pApplicationSeconds` the time that they spend in the application's own work, the ratio without it is
// reported too, as "driver_ratio".
void MeasureAgainst(benchmark::State& state, const Aim& aim, const std::function<void()>& frame,
                    const double* pApplicationSeconds = nullptr);

// The calling thread's CPU time, in seconds.
double ThreadSeconds();

// A 1920 x 1080 picture with texture everywhere, the same in every benchmark.
sim::Picture TexturedPicture(sim::Format format);

// libswscale's bicubic conversion of the textured NV12 picture into 720p RGB on one thread, the reference of the
// blits: the shortest of a few runs, in seconds.
double ReferenceBlitSeconds(sim::Host& host);

// A chain of FFmpeg's filters over the textured NV12 picture, such as "hqdn3d,unsharp", on one thread: the shortest
// time that one input frame took, in seconds, once the chain has seen a few.
double ReferenceFilterSeconds(const std::string& chain, int rate = 30);

// What a blit benchmark sets up: the driver's settings, the picture's format, the target and the processor, and the
// stream's and output's colour. Each frame blits the textured 1080p picture into the target once for every output
// frame of one input frame.
struct BlitSetup {
  Rig::Settings settings;
  sim::Format source = sim::Format::Nv12;
  sim::BlitStream stream;  // but for its surface and frame numbers
  sim::BlitOutput output;  // but for its frame number
  sim::SurfaceDesc target;
  sim::ProcessorDesc processor;
  uint32_t outputsPerFrame = 1;
  int warmUpFrames = 3;  // until every filter has made its surfaces
};

// A 1080p stream whose frame rate doubles from 30 to 60 frames a second, warmed up until the converter interpolates.
BlitSetup DoublingFrameRate(Rig::Settings settings, const sim::SurfaceDesc& target);

class BlitRun {
 public:
  BlitRun(const benchmark::State& state, sim::RunMode mode, const BlitSetup& setup);

  void Run();
  double ReferenceSeconds() { return ReferenceBlitSeconds(m_rig.GetHost()); }
  Rig& GetRig() { return m_rig; }

 private:
  Rig m_rig;
  std::unique_ptr<sim::HostSurface> m_pSource;
  std::unique_ptr<sim::HostSurface> m_pTarget;
  std::unique_ptr<sim::HostProcessor> m_pProcessor;
  sim::BlitStream m_stream;
  sim::BlitOutput m_output;
  uint32_t m_outputsPerFrame;
};

// MeasureAgainst, and also the video memory that the frames allocate, counted as "new_surfaces".
void MeasureDriver(benchmark::State& state, Rig& rig, const Aim& aim, const std::function<void()>& frame);

// The arguments "family" and "revision", for one chip of each lineage.
void OnEachLineage(benchmark::internal::Benchmark* pBenchmark);
sim::ChipId ChipOf(const benchmark::State& state);

}  // namespace zyl::bench
