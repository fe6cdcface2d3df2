// Doubling the frame rate of 1080p NV12 by motion-compensated interpolation, against libswscale's bicubic conversion of
// the same picture to 720p RGB on one thread. A frame is one input frame with its two output frames.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

class FrameRate {
 public:
  FrameRate(const benchmark::State& state, RunMode mode)
      : m_rig(ChipOf(state), mode, {{"CmSupp_FrameRateConv", "1"}, {"CmMode_FrameRateConv", "1"}}),
        m_pSource(m_rig.GetHost().Upload(TexturedPicture(Format::Nv12))),
        m_pTarget(m_rig.GetHost().CreateSurface({Format::Nv12, 1920, 1080})),
        m_pProcessor(m_rig.GetHost().CreateProcessor({.inputWidth = 1920,
                                                      .inputHeight = 1080,
                                                      .outputWidth = 1920,
                                                      .outputHeight = 1080,
                                                      .inputRate = {30, 1},
                                                      .outputRate = {60, 1},
                                                      .rateConversion = 2})) {
    constexpr int kWarmUpFrames = 8;  // until the converter interpolates
    m_stream.pSurface = m_pSource.get();
    for (int frame = 0; frame < kWarmUpFrames; ++frame) Run();
  }

  void Run() {
    for (uint32_t output = 0; output < 2; ++output) {
      m_stream.outputIndex = output;
      m_pProcessor->Blit(*m_pTarget, m_stream, {.frame = 2 * m_stream.inputFrame + output});
    }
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
  FrameRate conversion(state, RunMode::Null);
  MeasureDriver(state, conversion.GetRig(), {conversion.ReferenceSeconds(), 1.0 / 100}, [&] { conversion.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("FrameRate/Driver")
    ->ArgNames({"family", "revision"})
    ->Args({142, 1})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
