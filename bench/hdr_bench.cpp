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

class HdrToStandard {
 public:
  HdrToStandard(const benchmark::State& state, RunMode mode)
      : m_rig(ChipOf(state), mode),
        m_pSource(m_rig.GetHost().Upload(TexturedPicture(Format::P010))),
        m_pTarget(m_rig.GetHost().CreateSurface({Format::Nv12, 1920, 1080})),
        m_pProcessor(m_rig.GetHost().CreateProcessor({1920, 1080, 1920, 1080})) {
    constexpr int kWarmUpFrames = 4;  // until the tables and matrices have been made
    m_stream.pSurface = m_pSource.get();
    m_stream.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020;
    m_stream.hdr = Mastering(1000);
    m_output.colorSpace = ColorSpace::YcbcrStudioG22LeftP709;
    m_output.hdr = Mastering(100);
    for (int frame = 0; frame < kWarmUpFrames; ++frame) Run();
  }

  void Run() {
    m_output.frame = m_stream.inputFrame;
    m_pProcessor->Blit(*m_pTarget, m_stream, m_output);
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
  BlitOutput m_output;
};

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  HdrToStandard blit(state, RunMode::Null);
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
