// What decoding 1080p H.264 costs, against libavcodec on one thread.

#include <filesystem>

#include "bench/support.h"
#include "sim/media/reference_codec.h"
#include "sim/media/stream_feeder.h"
#include "sim/media/stream_reader.h"

namespace zyl::bench {
namespace {

constexpr int kFrames = 30;

struct Clip {
  Clip() {
    sim::EncodeStream({"libx264", "preset=faster b=10M threads=0", "yuv420p", 1920, 1080, kFrames}, path);
    sim::StreamReader reader(path, {[this](const sim::DxvaPicture& picture) { pictures.push_back(picture); }});
    while (reader.Advance()) continue;
    secondsPerFrame = TimeOf([this] { sim::DecodeInSoftware(path, [](const AVFrame&) {}); }) / kFrames;
  }
  ~Clip() { std::filesystem::remove(path); }

  std::string path = std::filesystem::temp_directory_path() / "zyl_bench_clip.mp4";
  std::vector<sim::DxvaPicture> pictures;
  double secondsPerFrame = 0;
};

const Clip& TheClip() {
  static const Clip clip;
  return clip;
}

sim::ChipId ChipOf(const benchmark::State& state) {
  return {static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1))};
}

// From begin-frame to end-frame, with an engine that does nothing. The simulated host's share is in the figure.
void DecodeH264DriverOnly(benchmark::State& state) {
  const Clip& clip = TheClip();
  Rig rig(ChipOf(state), sim::RunMode::Null);
  const sim::DecoderDesc& desc = clip.pictures.front().decoder;
  const auto pTargets = rig.GetHost().CreateSurface({desc.format, desc.width, desc.height, 17, true});
  const auto pDecoder = rig.GetHost().CreateDecoder(desc);
  std::vector<std::vector<sim::DecodeBuffer>> buffers;
  for (const sim::DxvaPicture& picture : clip.pictures) buffers.push_back(picture.Buffers());

  size_t next = 0;
  const auto frame = [&] {
    pDecoder->Decode(pTargets->Slice(clip.pictures[next].index), buffers[next]);
    next = (next + 1) % kFrames;
  };
  for (int warmUp = 0; warmUp < 20 * kFrames; ++warmUp) frame();
  MeasureAgainst(state, clip.secondsPerFrame, frame);
}
// A run ten times as long shows whether the cost of a frame grows.
BENCHMARK(DecodeH264DriverOnly)->Args({142, 1})->Iterations(1'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeH264DriverOnly)
    ->Args({110, 20})
    ->Args({142, 1})
    ->Args({143, 40})
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);

// The whole clip as `zyl decode` plays it: container, parser, driver and the simulated engine.
void DecodeH264Clip(benchmark::State& state) {
  const Clip& clip = TheClip();
  Rig rig(ChipOf(state), sim::RunMode::AtFlush);
  MeasureAgainst(state, clip.secondsPerFrame * kFrames, [&] {
    sim::StreamFeeder feeder(rig.GetHost(), clip.path);
    while (const auto frame = feeder.NextFrame()) benchmark::DoNotOptimize(frame->pSurface->Map());
  });
}
BENCHMARK(DecodeH264Clip)->Args({142, 1})->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zyl::bench
