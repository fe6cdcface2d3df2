// Steadying 1080p NV12 video, against libswscale's bicubic conversion of the same picture to 720p RGB on one thread.
// The stabiliser is the chip's: the first, on the pixel programs of family 110, or the second, from family 130.

#include "bench/support.h"
#include "sim/host/stage_settings.h"

namespace zyl::bench {
namespace {

using namespace sim;

BlitRun Stabilising(const benchmark::State& state, RunMode mode) {
  const bool second = state.range(2) == 2;
  return BlitRun(state, mode,
                 {.settings = second ? Rig::Settings(std::begin(kSecondStabiliser), std::end(kSecondStabiliser))
                                     : Rig::Settings(std::begin(kFirstStabiliser), std::end(kFirstStabiliser)),
                  .target = {Format::Nv12, 1920, 1080},
                  .processor = {.inputWidth = 1920, .inputHeight = 1080, .outputWidth = 1920, .outputHeight = 1080},
                  .warmUpFrames = 8});  // until the stabiliser's history is full
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun stabilisation = Stabilising(state, RunMode::Null);
  MeasureDriver(state, stabilisation.GetRig(), {stabilisation.ReferenceSeconds(), 1.0 / 100},
                [&] { stabilisation.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("Stabilization/Driver")
    ->ArgNames({"family", "revision", "stabiliser"})
    ->Args({110, 20, 1})
    ->Args({130, 80, 2})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
