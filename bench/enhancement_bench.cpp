// A 1080p NV12 blit with every enhancement stage that family 130 carries: denoise, deblocking, the removal of
// mosquito noise and false contours, detail, dynamic contrast, vibrance, skin tones, gamma, stabilisation and
// frame-rate doubling. Against FFmpeg's filters for the same stages, chained on one thread; FFmpeg has no filter for
// skin tones. A frame is one input frame with its two output frames.

#include "bench/support.h"

namespace zyl::bench {
namespace {

using namespace sim;

constexpr char kReferenceChain[] =
    "hqdn3d,deblock,gradfun,unsharp,eq=contrast=1.1:gamma=1.2,vibrance=intensity=0.3,deshake,"
    "minterpolate=fps=60:mi_mode=mci";

BlitRun EveryStage(const benchmark::State& state, RunMode mode) {
  // The eight frames of warm-up are enough for every filter to make its surfaces too.
  return BlitRun(state, mode,
                 DoublingFrameRate({{"PAVONextVideoSettings_NA", "1"},
                                    {"CmMode_Denoise", "1"},
                                    {"Denoise_DEF", "60"},
                                    {"CmMode_DeBlock", "1"},
                                    {"Deblocking_DEF", "60"},
                                    {"CmMode_DetailEnhance", "2"},
                                    {"Detail_DEF", "60"},
                                    {"CmMode_MosquitoNR", "2"},
                                    {"MosquitoNoiseRemoval_DEF", "60"},
                                    {"CmMode_FalseContour", "2"},
                                    {"FalseContourStrength_DEF", "60"},
                                    {"CmMode_DynamicContrast", "1"},
                                    {"DynamicContrast_ENABLE_DEF", "1"},
                                    {"CmMode_ColorVibrance", "1"},
                                    {"ColorVibrance_DEF", "60"},
                                    {"CmMode_FleshtoneEnhance", "1"},
                                    {"Fleshtone_DEF", "60"},
                                    {"CmMode_StaticGamma", "1"},
                                    {"StaticGamma_ENABLE_DEF", "1"},
                                    {"StaticGamma_DEF", "120"},
                                    {"CmSupp_CameraShake", "1"},
                                    {"CmMode_CameraShake", "1"},
                                    {"CameraShakeStrength_DEF", "2"},
                                    {"CmSupp_FrameRateConv", "1"},
                                    {"CmMode_FrameRateConv", "1"}},
                                   {Format::Xrgb, 1920, 1080}));
}

// With the null GPU. The time includes the simulated host's.
void DriverTime(benchmark::State& state) {
  BlitRun stages = EveryStage(state, RunMode::Null);
  MeasureDriver(state, stages.GetRig(), {ReferenceFilterSeconds(kReferenceChain), 1.0 / 100}, [&] { stages.Run(); });
}

BENCHMARK(DriverTime)
    ->Name("EnhancementStages/Driver")
    ->ArgNames({"family", "revision"})
    ->Args({130, 80})
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zyl::bench
