// The false-contour filter of the artefact stage: the banding test on histograms, and what the filter does to banded
// gradients, to detail and to the strips outside the rectangle's aligned interior.
#include <cmath>
#include <mutex>

#include "core/surface/surface_srv.h"
#include "shaders/shader_id.h"
#include "sim/gpu/gpu.h"
#include "support/failure_sweep.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/filters/noise/false_contour_filter.h"
#include "vp/noise/artefacts.h"

namespace zyl::test {
namespace {

// A grey ramp quantised to `step` levels, as 8-bit video of a sky comes out of a coarse encoder.
std::array<uint32_t, 256> CombOf(uint32_t step, uint32_t first = 60, uint32_t last = 180) {
  std::array<uint32_t, 256> histogram{};
  for (uint32_t level = first; level <= last; ++level) histogram[level / step * step] += 100;
  return histogram;
}

// Peaks of 1000 every 8 levels over a floor: a peak stands out only where the floor is below 7.5 % of it.
std::array<uint32_t, 256> CombOverFloor(uint32_t floor) {
  std::array<uint32_t, 256> histogram{};
  for (uint32_t level = 60; level <= 180; ++level) histogram[level] = level % 8 == 0 ? 1000 : floor;
  return histogram;
}

TEST(BandingTest, TellsTheCombOfNarrowPeaks) {
  std::array<uint32_t, 256> smooth{};
  for (uint32_t level = 20; level < 230; ++level) smooth[level] = 1000 + 30 * (level % 7);
  std::array<uint32_t, 256> single{};
  single[128] = 5000;
  std::array<uint32_t, 256> twoWide = CombOf(8);
  for (uint32_t level = 64; level <= 180; level += 8) twoWide[level + 1] = twoWide[level];
  // Ten peaks 8 levels apart, two and three bins wide by turns: 2.5 on average.
  std::array<uint32_t, 256> twoAndThree{};
  for (uint32_t k = 0; k < 10; ++k)
    for (uint32_t bin = 0; bin < 2 + k % 2; ++bin) twoAndThree[40 + 8 * k + bin] = 1000;
  // Two peaks, the first in the bins too dark for the test.
  std::array<uint32_t, 256> darkFirst{};
  darkFirst[16] = darkFirst[40] = 1000;
  const struct {
    const char* pName;
    std::array<uint32_t, 256> histogram;
    bool banded;
    float share;
  } cases[] = {
      {"steps of 8", CombOf(8), true, 0},
      {"steps of 16", CombOf(16), true, 0},
      // Fifteen peaks two bins wide and one of a bin.
      {"peaks two bins wide", twoWide, true, 0.9375f},
      // Each peak starts within 7 bins of the one before, and so lasts to the end.
      {"steps of 4", CombOf(4), false, 1},
      {"steps of 6", CombOf(6), false, 1},
      {"peaks two and three bins wide", twoAndThree, false, 1},
      {"a peak at bin 16 and one at 40", darkFirst, false, 1},
      {"a smooth histogram", smooth, false, 1},
      {"a single peak", single, false, 1},
      {"peaks over a floor of 7.4 %", CombOverFloor(74), true, 0},
      {"peaks over a floor of 7.6 %", CombOverFloor(76), false, 1},
  };
  for (const auto& c : cases) {
    const BandingVerdict verdict = JudgeBanding(c.histogram);
    EXPECT_EQ(verdict.banded, c.banded) << c.pName;
    EXPECT_FLOAT_EQ(verdict.share, c.share) << c.pName;
  }
}

// The older control centre holds a false-contour level of its own.
class FalseContour : public FilterRig {
 protected:
  FalseContour() {
    options.settings = {
        {Setting::PAVONextVideoSettings_NA, 1}, {Setting::FalseContourStrength_DEF, 100}, {Setting::TPActive, 1}};
  }
  void TearDown() override {
    m_filter.ReleaseResources(device());
    SetTweak({}, 0);
  }

  // As the tuning tool sets a value; an empty name clears the list.
  void SetTweak(std::string_view name, float value) {
    m_tool.Set(name.empty() ? std::vector<std::pair<std::string_view, float>>{}
                            : std::vector<std::pair<std::string_view, float>>{{name, value}});
  }

  Picture Run(const Picture& picture, const RectF& rect, bool doChroma = false) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.Execute(device(), dst, dst, src, src, rect, rect.Origin(), doChroma), Status::Ok);
    return Read(dst);
  }
  Picture Run(const Picture& picture) { return Run(picture, RectF::Of({picture.Width(), picture.Height()})); }

  MoravelFalseContourFilter m_filter;
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(FalseContour, (std::vector<ChipId>{{110, 20}, {130, 80}}));

// The strength is the panel's level unless forced to 50 or given outright; the map and no-dither switches take the low
// byte and the one above it.
TEST_P(FalseContour, TheSettingsTakeThePanelTheForcedLevelOrTheTunedOnes) {
  struct Case {
    std::vector<std::pair<std::string_view, float>> tuned;
    uint32_t slider, switches;
  };
  const std::vector<Case> cases = {
      {{}, 100, 0},
      {{{"FalseContourForce", 1}}, 50, 0},
      {{{"FalseContourForce", 1}, {"FalseContourSlider", 7}}, 7, 0},
      {{{"FalseContourShowMap", 1}, {"FalseContourNoDither", 0x302}}, 100, 0x0201},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    m_tool.Set(cases[i].tuned);
    const FalseContourSettings settings = FalseContourSettings::Of(device());
    EXPECT_EQ(settings.slider, cases[i].slider) << i;
    EXPECT_EQ(settings.switches, cases[i].switches) << i;
  }
}

TEST_P(FalseContour, APanelAtNothingGivesNoStrength) {
  options.settings = {
      {Setting::PAVONextVideoSettings_NA, 1}, {Setting::FalseContourStrength_DEF, 0}, {Setting::TPActive, 1}};
  EXPECT_EQ(FalseContourSettings::Of(device()).slider, 0u);
}

// From 60 to 172 across, a little down, quantised to `step`, and U rising down the picture in the same steps.
Picture Ramp(uint32_t width, uint32_t height, float step) {
  return Picture::Paint(Format::Nv12, width, height, [=](uint32_t x, uint32_t y) {
    const float level = RampLevel(x, y, width, height, 112);
    const float u = 100 + 40 * static_cast<float>(y) / static_cast<float>(height);
    return Pixel{Quantised(level, step), Quantised(u, step), 140, 255};
  });
}

// FFmpeg's gradfun does the same job; ours must do at least as well, and leave footage without bands as it is.
TEST_P(FalseContour, RebuildsABandedGradientBetterThanGradfunAndLeavesDetail) {
  constexpr uint32_t kWidth = 256, kHeight = 96;
  const Picture smooth = Ramp(kWidth, kHeight, 1), banded = Ramp(kWidth, kHeight, 4);
  const Picture ours = Run(banded);
  const Picture gradfun = Filtered({banded}, "gradfun")[0];
  EXPECT_GT(LumaPsnr(ours, smooth), LumaPsnr(gradfun, smooth))
      << "ours " << LumaPsnr(ours, smooth) << " dB, gradfun " << LumaPsnr(gradfun, smooth) << " dB, banded "
      << LumaPsnr(banded, smooth);

  const Picture footage = Generated("mandelbrot=size=256x96:rate=25:start_scale=1.5", 1)[0];
  EXPECT_GT(LumaPsnr(Run(footage), footage), 46.4);
}

TEST_P(FalseContour, TheChromaFilterRebuildsBandedChroma) {
  constexpr uint32_t kWidth = 128, kHeight = 128;
  const Picture smooth = Ramp(kWidth, kHeight, 1), banded = Ramp(kWidth, kHeight, 4);
  const Picture result = Run(banded, RectF::Of({kWidth, kHeight}), true);
  const auto chromaPsnr = [&](const Picture& picture) {
    double sum = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
      for (uint32_t x = 0; x < kWidth; ++x) sum += std::pow(picture.Get(x, y)[1] - smooth.Get(x, y)[1], 2);
    return 10 * std::log10(255.0 * 255.0 / (sum / (kWidth * kHeight)));
  };
  EXPECT_GT(chromaPsnr(result), chromaPsnr(banded) + 2);
}

// Outside the interior whose edges lie on multiples of 4 the picture is copied as it is; a rectangle without such an
// interior is copied whole.
TEST_P(FalseContour, TheStripsAroundTheAlignedInteriorAreCopied) {
  constexpr uint32_t kWidth = 96, kHeight = 64;
  const Picture banded = Ramp(kWidth, kHeight, 4);
  for (const RectF rect : {RectF{5, 3, 90, 62}, RectF{9, 9, 11, 60}}) {
    const Picture result = Run(banded, rect);
    const Picture blank = Backdrop(Format::Nv12, kWidth, kHeight);
    const bool empty = rect.Width() < 4;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool inRect = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
        const bool inInterior = x >= 8 && x < 88 && y >= 4 && y < 60;
        const float expected = !inRect ? blank.Get(x, y)[0] : banded.Get(x, y)[0];
        if (!inRect || empty || !inInterior) ASSERT_EQ(result.Get(x, y)[0], expected) << x << "," << y;
      }
    }
  }
}

// The analysis lowers the strength only after four banded histograms in a row; here a comb of steps of 8 turns the
// smoothing off on the fourth. Both analyses agree.
TEST_P(FalseContour, FourBandedHistogramsInARowTurnTheSmoothingOff) {
  constexpr uint32_t kWidth = 128, kHeight = 64;
  const Picture banded = Ramp(kWidth, kHeight, 8);
  const Picture detail = Generated("mandelbrot=size=128x64:rate=25:start_scale=1.5", 1)[0];
  for (const bool onGpu : {true, false}) {
    SetTweak("FalseContourGpuAnalysis", onGpu ? 1 : 0);
    for (int frame = 0; frame < 4; ++frame)
      EXPECT_THAT(LumaOf(Run(banded)), Not(SamePixels(LumaOf(banded)))) << onGpu << " frame " << frame;
    EXPECT_THAT(LumaOf(Run(banded)), SamePixels(LumaOf(banded))) << onGpu;

    // One picture without bands ends the run.
    static_cast<void>(Run(detail));
    for (int frame = 0; frame < 3; ++frame)
      EXPECT_THAT(LumaOf(Run(banded)), Not(SamePixels(LumaOf(banded)))) << onGpu << " after " << frame;
    m_filter.ReleaseResources(device());
  }
}

// The analysis on the GPU reads the whole 1,024-entry histogram, and sees the slider and the history over the whole
// pitch of their one row.
TEST_P(FalseContour, TheHistogramAnalysisBindsItsBuffersWhole) {
  SetTweak("FalseContourGpuAnalysis", 1);
  std::mutex guarded;
  std::vector<std::vector<uint64_t>> analyses;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(guarded);
    if (launch.shader == Number(ShaderId::FalseContourAnalyze)) analyses.push_back(launch.bufferBytes);
  });
  const Picture banded = Ramp(128, 64, 8);
  for (int frame = 0; frame < 2; ++frame) static_cast<void>(Run(banded));
  machine().GetGpu().SetShaderLaunchListener({});

  // The slider and the history are surfaces of four words, as this one.
  const SurfacePtr fourWords =
      MakeSurface(device(), 4, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  const uint64_t rowBytes = uint64_t{fourWords->GetPlane()->GetPitchInFormat(PlaneFormat::R32)} * 4;
  ASSERT_GT(rowBytes, 16u);
  ASSERT_EQ(analyses.size(), 1u);
  EXPECT_THAT(analyses[0], testing::ElementsAre(1024 * 4, rowBytes, rowBytes));
}

// A picture that changes only its width or only its height gets surfaces of its own size: it comes out as from a
// filter that never saw the first one.
TEST_P(FalseContour, APictureOfAnotherWidthOrHeightIsFilteredWhole) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case c : {Case{192, 64}, Case{128, 96}}) {
    const Picture banded = Ramp(c.width, c.height, 4);
    const Picture fresh = Run(banded);
    m_filter.ReleaseResources(device());
    static_cast<void>(Run(Ramp(128, 64, 4)));
    EXPECT_THAT(Run(banded), SamePixels(fresh)) << c.width << " x " << c.height;
    m_filter.ReleaseResources(device());
  }
}

TEST_P(FalseContour, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture smooth = Ramp(kWidth, kHeight, 1), banded = Ramp(kWidth, kHeight, 4);
  const RectF rect = RectF::Of({kWidth, kHeight});
  SweepFailures(
      banded,
      [&](Surface& dst, Surface& src) { return m_filter.Execute(device(), dst, dst, src, src, rect, {}, true); },
      [&] {
        EXPECT_GT(LumaPsnr(Run(banded), smooth), LumaPsnr(banded, smooth) + 2);
        m_filter.ReleaseResources(device());
      });
}

}  // namespace
}  // namespace zyl::test
