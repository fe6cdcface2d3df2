// Doubling the frame rate of 1080p NV12 by motion-compensated interpolation, against libswscale's bicubic conversion of
// the same picture to 720p RGB on one thread. A frame is one input frame with its two output frames. The converter
// is the capability's mode: 1 the full-search one, 2 the global-model one.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

BlitRun FrameRate(const benchmark::State& state, RunMode mode) {
  const char* converter = state.range(2) == 2 ? "2" : "1";
  return BlitRun(state, mode,
                 DoublingFrameRate({{"CmSupp_FrameRateConv", converter}, {"CmMode_FrameRateConv", converter}},
                                   {Format::Nv12, 1920, 1080}));
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun conversion = FrameRate(state, RunMode::Null);
  MeasureDriver(state, conversion.GetRig(), {conversion.ReferenceSeconds(), 1.0 / 100}, [&] { conversion.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("FrameRate/Driver")
    ->ArgNames({"family", "revision", "converter"})
    ->Args({142, 1, 1})
    ->Args({141, 1, 2})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
