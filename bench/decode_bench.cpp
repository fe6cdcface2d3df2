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

// From begin-frame to end-frame, with an engine that does nothing. The simulated host's share is in the figure; the
// application's writing of its buffers is too, and "driver_ratio" leaves it out. `settings` are the driver's.
void DriverOnly(benchmark::State& state, const Rig::Settings& settings) {
  const Clip& clip = TheClip();
  Rig rig(ChipOf(state), sim::RunMode::Null, settings);
  const sim::DecoderDesc& desc = clip.pictures.front().decoder;
  const auto pTargets = rig.GetHost().CreateSurface({desc.format, desc.width, desc.height, 17, true});
  const auto pDecoder = rig.GetHost().CreateDecoder(desc);
  std::vector<std::vector<sim::DecodeBuffer>> buffers;
  for (const sim::DxvaPicture& picture : clip.pictures) buffers.push_back(picture.Buffers());

  size_t next = 0;
  double applicationSeconds = 0;
  const auto frame = [&] {
    pDecoder->BeginFrame(pTargets->Slice(clip.pictures[next].index));
    const double writing = ThreadSeconds();
    pDecoder->Write(buffers[next]);
    applicationSeconds += ThreadSeconds() - writing;
    pDecoder->SubmitWritten();
    pDecoder->EndFrame();
    next = (next + 1) % kFrames;
  };
  for (int warmUp = 0; warmUp < 20 * kFrames; ++warmUp) frame();
  MeasureAgainst(state, {clip.secondsPerFrame, 1.0 / 200}, frame, &applicationSeconds);
}

// The whole clip as `zyl decode` plays it: container, parser, driver and the simulated engine.
void WholeClip(benchmark::State& state) {
  const Clip& clip = TheClip();
  Rig rig(ChipOf(state), sim::RunMode::AtFlush);
  MeasureAgainst(state, {clip.secondsPerFrame * kFrames, 2}, [&] {
    sim::StreamFeeder feeder(rig.GetHost(), clip.path);
    while (const auto frame = feeder.NextFrame()) benchmark::DoNotOptimize(frame->pSurface->Map());
  });
}

// The driver's default gathers a frame's bitstream in a staging buffer and then copies it into the smallest buffer of
// a tiered pool that holds it; the bitstream ring takes it straight from the application's buffers.
BENCHMARK_CAPTURE(DriverOnly, TieredPool, Rig::Settings{})
    ->Name("Decode/Driver")
    ->Apply(OnEachLineage)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DriverOnly, Ring, Rig::Settings{{"HWKESTO_BitstreamBufferType", "0"}})
    ->Name("Decode/DriverRing")
    ->Apply(OnEachLineage)
    ->Iterations(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(WholeClip)->Name("Decode/WholeClip")->Apply(OnEachLineage)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zyl::bench
