// A 1080p NV12 to 720p RGB blit, against libswscale's bicubic conversion of the same picture on one thread.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

BlitRun Blit(const benchmark::State& state, RunMode mode) {
  return BlitRun(state, mode, {.target = {Format::Xrgb, 1280, 720}, .processor = {1920, 1080, 1280, 720}});
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun blit = Blit(state, RunMode::Null);
  MeasureDriver(state, blit.GetRig(), {blit.ReferenceSeconds(), 1.0 / 100}, [&] { blit.Run(); });
}

void SimulatedGpuTime(benchmark::State& state) {
  BlitRun blit = Blit(state, RunMode::AtFlush);
  MeasureAgainst(state, {.referenceSeconds = blit.ReferenceSeconds(), .ratio = 8, .cores = 8}, [&] { blit.Run(); });
}

BENCHMARK(DriverTime)->Name("Blit/Driver")->Apply(OnEachLineage)->Iterations(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SimulatedGpuTime)
    ->Name("Blit/SimulatedGpu")
    ->Apply(OnEachLineage)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zyl::bench
