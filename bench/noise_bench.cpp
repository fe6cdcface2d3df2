// A 1080p NV12 blit with denoising, deblocking, detail and the removal of false contours and mosquito noise all on,
// both by the compression-artefact filter and by the combined remover, against libswscale's bicubic conversion of the
// same picture to 720p RGB on one thread.

#include "bench/support.h"
#include "sim/host/stage_settings.h"

namespace zyl::bench {
namespace {

using namespace sim;

BlitRun NoiseStages(const benchmark::State& state, RunMode mode) {
  return BlitRun(state, mode,
                 {.settings = {std::begin(kEveryNoiseStage), std::end(kEveryNoiseStage)},
                  .target = {Format::Nv12, 1920, 1080},
                  .processor = {1920, 1080, 1920, 1080},
                  .warmUpFrames = 4});
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun stages = NoiseStages(state, RunMode::Null);
  MeasureDriver(state, stages.GetRig(), {stages.ReferenceSeconds(), 1.0 / 100}, [&] { stages.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("NoiseStages/Driver")
    ->ArgNames({"family", "revision"})
    ->Args({110, 20})
    ->Args({130, 80})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
