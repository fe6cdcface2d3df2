// A 1080p NV12 to 720p RGB blit, against libswscale's bicubic conversion of the same picture on one thread.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

class Blit {
 public:
  Blit(const benchmark::State& state, RunMode mode)
      : m_rig(ChipOf(state), mode),
        m_pSource(m_rig.GetHost().Upload(TexturedPicture(Format::Nv12))),
        m_pTarget(m_rig.GetHost().CreateSurface({Format::Xrgb, 1280, 720})),
        m_pProcessor(m_rig.GetHost().CreateProcessor({1920, 1080, 1280, 720})) {
    constexpr int kWarmUpFrames = 3;
    m_stream.pSurface = m_pSource.get();
    for (int frame = 0; frame < kWarmUpFrames; ++frame) Run();
  }

  void Run() {
    m_pProcessor->Blit(*m_pTarget, m_stream, {.frame = m_stream.inputFrame});
    m_rig.GetHost().Flush();
    ++m_stream.inputFrame;
  }

  double ReferenceSeconds() { return ReferenceBlitSeconds(m_rig.GetHost()); }
  Rig& GetRig() { return m_rig; }

 private:
  Rig m_rig;
  std::unique_ptr<HostSurface> m_pSource;
  std::unique_ptr<HostSurface> m_pTarget;
  std::unique_ptr<HostProcessor> m_pProcessor;
  BlitStream m_stream;
};

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  Blit blit(state, RunMode::Null);
  MeasureDriver(state, blit.GetRig(), {blit.ReferenceSeconds(), 1.0 / 100}, [&] { blit.Run(); });
}

void SimulatedGpuTime(benchmark::State& state) {
  Blit blit(state, RunMode::AtFlush);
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
