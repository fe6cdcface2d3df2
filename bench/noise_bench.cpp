// A 1080p NV12 blit with denoising, detail and the removal of false contours and mosquito noise all on, against
// libswscale's bicubic conversion of the same picture to 720p RGB on one thread.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

class NoiseStages {
 public:
  NoiseStages(const benchmark::State& state, RunMode mode)
      : m_rig(ChipOf(state), mode,
              {{"CmMode_Denoise", "1"},
               {"Denoise", "100"},
               {"CmMode_DetailEnhance", "2"},
               {"Detail", "100"},
               {"CmMode_MosquitoNR", "2"},
               {"MosquitoNoiseRemoval", "100"},
               {"CmMode_FalseContour", "2"},
               {"FalseContourStrength_DEF", "100"},
               {"PAVONextVideoSettings_NA", "1"}}),
        m_pSource(m_rig.GetHost().Upload(TexturedPicture(Format::Nv12))),
        m_pTarget(m_rig.GetHost().CreateSurface({Format::Nv12, 1920, 1080})),
        m_pProcessor(m_rig.GetHost().CreateProcessor({1920, 1080, 1920, 1080})) {
    constexpr int kWarmUpFrames = 4;  // until every filter has made its surfaces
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
  NoiseStages stages(state, RunMode::Null);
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
