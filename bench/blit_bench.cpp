// A 1080p NV12 to 720p RGB blit, against libswscale's bicubic conversion of the same picture on one thread.

#include "bench/support.h"
#include "sim/media/reference_scaler.h"

namespace zyl::bench {
namespace {

using namespace sim;

class Blit {
 public:
  Blit(const benchmark::State& state, RunMode mode)
      : m_rig(ChipOf(state), mode),
        m_pSource(m_rig.GetHost().Upload(Picture::Paint(Format::Nv12, 1920, 1080, Texture))),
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

  double ReferenceSeconds() {
    const ReferenceScaler scaler(m_pTarget->Map(), m_pSource->Map());
    return TimeOf([&] { scaler.Run(); });
  }

  // Handles count up, so this tells how many allocations there have ever been.
  AllocationHandle NextAllocation() {
    VideoMemory& memory = m_rig.GetKernel().Memory();
    const AllocationHandle handle = memory.Allocate({.size = 1})->Handle();
    memory.Free(handle);
    return handle;
  }

 private:
  static Pixel Texture(uint32_t x, uint32_t y) {
    return {static_cast<float>(16 + (x * 3 + y * 5) % 220), static_cast<float>(64 + x % 128),
            static_cast<float>(64 + y % 128), 255};
  }

  Rig m_rig;
  std::unique_ptr<HostSurface> m_pSource;
  std::unique_ptr<HostSurface> m_pTarget;
  std::unique_ptr<HostProcessor> m_pProcessor;
  BlitStream m_stream;
};

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  Blit blit(state, RunMode::Null);
  const double reference = blit.ReferenceSeconds();
  const AllocationHandle before = blit.NextAllocation();

  MeasureAgainst(state, {reference, 1.0 / 100}, [&] { blit.Run(); });
  const AllocationHandle after = blit.NextAllocation();
  state.counters["new_surfaces"] = static_cast<double>((after - before) / (blit.NextAllocation() - after) - 1);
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
