// A 1080p HDR10 picture tone-mapped into standard-range NV12 for a display of 100 cd/m², against libswscale's bicubic
// conversion of a 1080p NV12 picture to 720p RGB on one thread.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

// BT.2020 primaries and the D65 white, in 1/50,000.
Hdr10Metadata Mastering(uint32_t peak) {
  return {{35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}, peak, 50, 0, 0};
}

BlitRun HdrToStandard(const benchmark::State& state, RunMode mode) {
  return BlitRun(state, mode,
                 {.source = Format::P010,
                  .stream = {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(1000)},
                  .output = {.colorSpace = ColorSpace::YcbcrStudioG22LeftP709, .hdr = Mastering(100)},
                  .target = {Format::Nv12, 1920, 1080},
                  .processor = {1920, 1080, 1920, 1080},
                  .warmUpFrames = 4});  // until the tables and matrices have been made
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun blit = HdrToStandard(state, RunMode::Null);
  MeasureDriver(state, blit.GetRig(), {blit.ReferenceSeconds(), 1.0 / 100}, [&] { blit.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("HdrToStandard/Driver")
    ->ArgNames({"family", "revision"})
    ->Args({130, 80})
    ->Args({143, 40})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
