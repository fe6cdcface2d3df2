// What a block map of a 1080p picture costs the driver, against computing the map on one CPU thread.

#include <cstdlib>

#include "bench/support.h"
#include "sim/host/block_map_client.h"

namespace zyl::bench {
namespace {

using namespace block_map;

// The job itself in plain code: the mean and the sum of absolute differences of each 16 x 16 block of luma.
double ReferenceSeconds(const sim::Picture& picture, const sim::Picture& second) {
  const uint32_t width = picture.Width();
  const uint32_t height = picture.Height();
  std::vector<uint32_t> map;
  return TimeOf([&] {
    map.clear();
    for (uint32_t by = 0; by + 16 <= height; by += 16)
      for (uint32_t bx = 0; bx < width; bx += 16) {
        uint32_t sum = 0, sad = 0;
        for (uint32_t y = by; y < by + 16; ++y)
          for (uint32_t x = bx; x < bx + 16; ++x) {
            const size_t at = size_t{y} * width + x;
            sum += picture.Bytes()[at];
            sad += static_cast<uint32_t>(std::abs(picture.Bytes()[at] - second.Bytes()[at]));
          }
        map.push_back(sum << 16 | (sad & 0xFFFF));
      }
    benchmark::DoNotOptimize(map.data());
  });
}

// One picture through the channel: the three surfaces, then the pass, with an engine that does nothing.
void BlockMapDriverOnly(benchmark::State& state) {
  Rig rig(ChipOf(state), sim::RunMode::Null);
  sim::Host& host = rig.GetHost();
  const sim::Picture picture = TexturedPicture(sim::Format::Nv12);
  const auto pInput = host.CreateSurface({.format = sim::Format::Nv12, .width = 1920, .height = 1080});
  const auto pSecond = host.CreateSurface({.format = sim::Format::Nv12, .width = 1920, .height = 1080});
  const auto pOutput = host.CreateSurface({.format = sim::Format::Nv12, .width = 256, .height = 272});
  pInput->Upload(picture);
  pSecond->Upload(picture);

  sim::BlockMapClient client(host);
  const auto check = [&](Result result) {
    if (result != Result::Ok) state.SkipWithError("the block-map processer refused a request");
  };
  check(client.Create());
  check(client.Set(parameter::kHeight, 1080));
  check(client.Set(parameter::kOutputFlags, 7));
  check(client.SetState(State::Processing));
  const auto frame = [&] { check(client.Process(*pInput, *pSecond, *pOutput)); };
  for (int warmUp = 0; warmUp < 100; ++warmUp) frame();
  MeasureDriver(state, rig, {ReferenceSeconds(picture, picture), 1.0 / 100}, frame);
  check(client.Destroy());
}

void OnBlockMapChips(benchmark::internal::Benchmark* pBenchmark) {
  pBenchmark->ArgNames({"family", "revision"})->Args({142, 145})->Args({143, 40});
}

BENCHMARK(BlockMapDriverOnly)
    ->Name("BlockMap/Driver")
    ->Apply(OnBlockMapChips)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
