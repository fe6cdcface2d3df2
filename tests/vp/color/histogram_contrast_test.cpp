// The pixel-shader lineage's histogram dynamic contrast, with the static gamma that it applies in the same table.
#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "runtime/bytes.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/tuning_tool.h"
#include "vp/color/luma_spread.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/color/oldivar_dynamic_contrast_filter.h"

namespace zyl::test {
namespace {

Clip LowContrastClip(size_t frames) {
  return Filtered(Clip(frames, Generated("mandelbrot=size=128x72:rate=25", 1).front()), "eq=contrast=0.6");
}

// Three eighths of it below the video black, in levels 2 to 14; the rest in four bright levels.
Picture DarkPicture() {
  return Picture::Paint(Format::Nv12, 128, 72, [](uint32_t x, uint32_t) {
    return Pixel{static_cast<float>((x < 48 ? 2 : 160) + x % 4 * 4), 128, 128, 255};
  });
}

class HistogramContrast : public FilterRig {
 protected:
  // The older control centre's static-gamma slider at 200 asks for a power of 1/2.
  HistogramContrast() {
    options.settings = {
        {Setting::PAVONextVideoSettings_NA, 1}, {Setting::StaticGamma, 200}, {Setting::StaticGamma_DEF, 200}};
  }

  // Each picture through the filter in turn, with the curve, the gamma, or both.
  Clip Run(DynamicContrastFilter& filter, const Clip& pictures, bool contrast, bool gamma) {
    Clip shown;
    for (const Picture& picture : pictures) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(filter.Execute(device(), {dst, src, src, src.GetRect(), src.GetRect(), {}, contrast, gamma, 1}),
                Status::Ok);
      shown.push_back(Read(dst));
    }
    return shown;
  }
  Clip Run(const Clip& pictures, bool contrast, bool gamma = false) {
    const auto pFilter = device().GetFactory().CreateDynamicContrastFilter();
    Clip shown = Run(*pFilter, pictures, contrast, gamma);
    pFilter->ReleaseResources(device());
    return shown;
  }
};
// Its programs end with the generation before family 130.
INSTANTIATE_CHIPS(HistogramContrast, (std::vector<ChipId>{{110, 5}, {120, 20}}));

// The 32 bins that the three GPU passes count, read a frame late, equal a plain count, for a picture of two blocks
// that are not whole and for a cropped rectangle.
TEST_P(HistogramContrast, TheGpusBinsEqualAPlainCountOneFrameLate) {
  constexpr Size kSize = {300, 70};
  const SurfacePtr source = MakeSurface(device(), kSize.width, kSize.height, SurfaceFormatId::Nv12, kCpuVisible);
  const SurfacePtr target = MakeSurface(device(), kSize.width, kSize.height, SurfaceFormatId::Nv12);
  const auto count = [&](const Rect& rect) {
    std::array<float, 32> bins{};
    const SurfaceLock lock(device(), *source);
    for (int32_t y = rect.top; y < rect.bottom; ++y)
      for (int32_t x = rect.left; x < rect.right; ++x) ++bins[source->GetPlane()->GetRow(y)[x] >> 3];
    return bins;
  };
  {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < kSize.height; ++y)
      for (uint32_t x = 0; x < kSize.width; ++x) source->GetPlane()->GetRow(y)[x] = (x * 7 + y * y) % 256;
  }
  OldivarDynamicContrastHistFilter filter;
  const auto run = [&](const RectF& frame) {
    ASSERT_EQ(filter.Execute(device(), {*target, *source, *source, frame, frame, {}, true, false, 1}), Status::Ok);
  };
  run(source->GetRect());
  EXPECT_THAT(filter.GetHistogram(), testing::Each(0.0f));
  run(source->GetRect());
  EXPECT_EQ(filter.GetHistogram(), count({0, 0, 300, 70}));

  for (int frame = 0; frame < 2; ++frame) run({20, 10, 220, 65});
  EXPECT_EQ(filter.GetHistogram(), count({20, 10, 220, 65}));
  filter.ReleaseResources(device());
}

// The statistics filter's reductions, read a frame late, equal the picture's own minimum, maximum, mean, deviation and
// counts of the levels below 24 and 48 and above 200 and 230; also for a picture taller than one last-level element.
TEST_P(HistogramContrast, TheStatisticsFilterMeasuresTheFrameBefore) {
  for (const Size size : {Size{300, 70}, Size{40, 1100}}) {
    const auto paint = [&](uint32_t offset) {
      return Picture::Paint(Format::Nv12, size.width, size.height, [&](uint32_t x, uint32_t y) {
        return Pixel{static_cast<float>((x * 7 + y * y + offset) % 256), 128, 128, 255};
      });
    };
    const Picture measured = paint(0);
    double sum = 0, squares = 0;
    float lowest = 255, highest = 0;
    std::array<float, 4> shares{};
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        const float level = measured.Get(x, y)[0];
        sum += level;
        squares += level * level;
        lowest = std::min(lowest, level);
        highest = std::max(highest, level);
        shares[0] += level < 24;
        shares[1] += level < 48;
        shares[2] += level > 200;
        shares[3] += level > 230;
      }
    }
    const double n = size.Area(), mean = sum / n;

    OldivarDynamicContrastFilter filter;
    for (const Picture& picture : {measured, paint(100)}) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, size.width, size.height);
      ASSERT_EQ(filter.Execute(device(), {dst, src, src, src.GetRect(), src.GetRect(), {}, true, false, 1}),
                Status::Ok);
    }
    const DCState::Measurements& m = filter.GetMeasurements();
    EXPECT_EQ(m.minimum, lowest) << size.height;
    EXPECT_EQ(m.maximum, highest) << size.height;
    EXPECT_NEAR(m.mean, mean, 1e-3) << size.height;
    EXPECT_NEAR(m.deviation, std::sqrt((squares - mean * mean * n) / (n - 1)), 1e-2) << size.height;
    EXPECT_EQ(filter.GetShareCounts(), shares) << size.height;
    filter.ReleaseResources(device());
  }
}

// The statistics filter's curve stretches dull contrast, steadily on a still picture, and keeps the order of the levels
// and the ends of the range.
TEST_P(HistogramContrast, TheStatisticsFilterWidensSteadily) {
  OldivarDynamicContrastFilter filter;
  const Clip clip(6, LowContrastClip(1).front());
  const Clip shown = Run(filter, clip, true, false);
  const auto [low, high] = LumaSpread(clip.back());
  const auto [shownLow, shownHigh] = LumaSpread(shown.back());
  EXPECT_GE(shownHigh - shownLow, high - low + 10);
  for (size_t frame = 2; frame < shown.size(); ++frame) EXPECT_THAT(shown[frame], PixelsNear(shown[frame - 1], 12));

  const Picture ramp = Picture::Paint(Format::Nv12, 128, 72, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x * 2 + y) % 256), 128, 128, 255};
  });
  const Picture ordered = Run(filter, Clip(3, ramp), true, false).back();
  std::array<float, 256> mapped{};
  for (uint32_t y = 0; y < ramp.Height(); ++y)
    for (uint32_t x = 0; x < ramp.Width(); ++x) mapped[static_cast<size_t>(ramp.Get(x, y)[0])] = ordered.Get(x, y)[0];
  for (size_t level = 1; level < mapped.size(); ++level) EXPECT_GE(mapped[level], mapped[level - 1] - 1) << level;
  EXPECT_LE(mapped.front(), 2);
  EXPECT_GE(mapped.back(), 253);
  filter.ReleaseResources(device());
}

// Dull contrast is stretched, short of FFmpeg's full equalisation and without steps on a still picture once it is
// measured. Levels spread evenly over the whole range, or over the studio range, are what equalisation gives already,
// and stay.
TEST_P(HistogramContrast, WidensALowContrastClipWithinLimits) {
  const Clip clip = LowContrastClip(6);
  const Clip shown = Run(clip, true);
  const auto [low, high] = LumaSpread(clip.back());
  const auto [shownLow, shownHigh] = LumaSpread(shown.back());
  const auto [equalisedLow, equalisedHigh] = LumaSpread(Filtered(clip, "format=rgb24,histeq=strength=1").back());
  EXPECT_LT(shownLow, low - 3);
  EXPECT_GT(shownHigh, high + 3);
  EXPECT_LT(shownHigh - shownLow, equalisedHigh - equalisedLow);
  // The first frame has no histogram yet; from the second on the curve follows the picture.
  for (size_t frame = 2; frame < shown.size(); ++frame) EXPECT_THAT(shown[frame], PixelsNear(shown[frame - 1], 12));

  struct Ramp {
    uint32_t black;
    uint32_t levels;
    float moved;  // a flat histogram's curve lies a bin's width below the identity, at a third of its weight
  };
  for (const Ramp& ramp : {Ramp{0, 256, 2}, Ramp{16, 220, 6}}) {
    const Picture picture = Picture::Paint(Format::Nv12, 128, 72, [&](uint32_t x, uint32_t y) {
      return Pixel{static_cast<float>(ramp.black + (x * 2 + y) % ramp.levels), 128, 128, 255};
    });
    const Picture kept = Run(Clip(3, picture), true).back();
    EXPECT_THAT(kept, PixelsNear(picture, ramp.moved)) << ramp.black;
    const auto [low, high] = LumaSpread(picture);
    const auto [keptLow, keptHigh] = LumaSpread(kept);
    EXPECT_NEAR(keptLow, low, 2) << ramp.black;
    EXPECT_NEAR(keptHigh, high, 2) << ramp.black;
  }
}

// Gamma alone bends each RGB channel by the static gamma's power on studio levels: greys follow the power and stay
// grey, black and white stay where they are. With neither, the picture is copied.
TEST_P(HistogramContrast, GammaAloneBendsStudioGreys) {
  const Picture greys = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t) {
    return Pixel{static_cast<float>(std::clamp(x * 4, 8u, 245u)), 128, 128, 255};
  });
  const float exponent = GammaExponentOf(device().GetPavoManager().GetStaticGamma());
  ASSERT_NEAR(exponent, 0.5f, 0.01f);
  const Picture shown = Run({greys}, false, true).front();
  for (uint32_t x = 0; x < greys.Width(); ++x) {
    const float level = greys.Get(x, 0)[0];
    const float expected = level <= 16 || level >= 235 ? level : std::pow((level - 16) / 219, exponent) * 219 + 16;
    // Just above black the power is steep: the matrices' rounding there moves a level by a few.
    const float tolerance = level >= 16 && level < 32 ? 4.01f : 1.01f;
    EXPECT_NEAR(shown.Get(x, 0)[0], expected, tolerance) << level;
    EXPECT_NEAR(shown.Get(x / 2 * 2, 0)[1], 128, tolerance) << level;
    EXPECT_NEAR(shown.Get(x / 2 * 2, 0)[2], 128, tolerance) << level;
  }
  EXPECT_THAT(Run({greys}, false, false).front(), SamePixels(greys));
}

// The last studio level below white is bent too: at the slider's bottom, the power 2, level 234 falls by one and 235
// stays.
TEST_P(HistogramContrast, GammaBendsStudioLevelsUpTo234) {
  options.settings = {
      {Setting::PAVONextVideoSettings_NA, 1}, {Setting::StaticGamma, 50}, {Setting::StaticGamma_DEF, 50}};
  ASSERT_EQ(GammaExponentOf(device().GetPavoManager().GetStaticGamma()), 2);
  const auto halves = [](float left, float right) {
    return Picture::Paint(Format::Nv12, 16, 8, [=](uint32_t x, uint32_t) {
      return Pixel{x < 8 ? left : right, 128, 128, 255};
    });
  };
  EXPECT_THAT(LumaOf(Run({halves(234, 235)}, false, true).front()), SamePixels(LumaOf(halves(233, 235))));
}

// The tuning tool's curve settings, which its master switch loads again on every frame.
class HistogramContrastTuning : public HistogramContrast {
 protected:
  HistogramContrastTuning() { options.settings.push_back({Setting::TPActive, 1}); }
  void TearDown() override { m_tool.Set({}); }

  int Widening(const Clip& clip) {
    const auto [low, high] = LumaSpread(clip.back());
    const auto [shownLow, shownHigh] = LumaSpread(Run(clip, true).back());
    return shownHigh - shownLow - (high - low);
  }
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(HistogramContrastTuning, (std::vector<ChipId>{{110, 5}}));

// Without the switch the settings are never read. With it, strength 0 leaves the identity; plain equalisation (mode 0)
// under its own defaults, a clip limit of 2.8 % and the soft knee, stretches less than the blend; settings beyond their
// limits are held to them.
TEST_P(HistogramContrastTuning, TheSwitchReloadsTheCurveSettings) {
  const Clip clip(5, LowContrastClip(1).front());
  const int widening = Widening(clip);
  EXPECT_GT(widening, 6);

  m_tool.Set({{"ContrastCurveStrength", 0}});
  EXPECT_EQ(Widening(clip), widening);
  m_tool.Set({{"ContrastCurveReload", 1}, {"ContrastCurveStrength", 0}});
  EXPECT_THAT(Run(clip, true).back(), PixelsNear(clip.back(), 1));

  m_tool.Set({{"ContrastCurveReload", 1}, {"ContrastCurveMode", 0}});
  const int plain = Widening(clip);
  EXPECT_GE(plain, 0);
  EXPECT_LT(plain, widening - 10);

  m_tool.Set({{"ContrastCurveReload", 1},
              {"ContrastEqualisedFirstBin", -5},
              {"ContrastRedistributedFirstBin", -1},
              {"ContrastRedistributedEndBin", 40},
              {"ContrastSmoothing", 0},
              {"ContrastOutputWhite", 2000}});
  EXPECT_GT(Widening(clip), 0);
}

// Outside the studio-range path the luma pass adds the dither noise, of half a level either way, from the second frame
// on: it moves a level of the curve by one at most, on every frame alike.
TEST_P(HistogramContrastTuning, DitherMovesALevelByOneAtMost) {
  const Clip clip = LowContrastClip(6);
  const auto run = [&](float dither) {
    m_tool.Set({{"ContrastDither", dither}});
    device().GetDynamicContrastStore() = {};
    OldivarDynamicContrastFilter filter;
    Clip shown = Run(filter, clip, true, false);
    filter.ReleaseResources(device());
    return shown;
  };
  const Clip plain = run(0), dithered = run(1);
  EXPECT_EQ(dithered[0], plain[0]) << "the first frame";
  for (size_t frame = 1; frame < clip.size(); ++frame) {
    EXPECT_THAT(dithered[frame], PixelsNear(plain[frame], 1)) << frame;
    EXPECT_NE(dithered[frame], plain[frame]) << frame;
  }
}

// Noise that cannot be written fails no frame: the luma pass reads the noise of the frame before. Undithered, a first
// frame's last fill clears the noise, after those of the new surfaces; when it fails the frame still draws as a clean
// run does.
TEST_P(HistogramContrastTuning, AFrameWhoseNoiseCannotBeWrittenStillDraws) {
  ExpectAssertion("BltSrv::Fill");
  m_tool.Set({{"ContrastDither", 0}});
  const Picture picture = LowContrastClip(1).front();
  uint32_t fills = 0;
  const auto run = [&](bool failLastFill) {
    device().GetDynamicContrastStore() = {};
    OldivarDynamicContrastFilter filter;
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    ddi().StartCallLog();
    if (failLastFill) kernel().Failures().FailCallback(fills - 1, "Fill");
    EXPECT_EQ(filter.Execute(device(), {dst, src, src, src.GetRect(), src.GetRect(), {}, true, false, 1}), Status::Ok);
    EXPECT_EQ(kernel().Failures().HasStruck(), failLastFill);
    kernel().Failures().Disarm();
    if (!failLastFill) fills = static_cast<uint32_t>(std::ranges::count(ddi().TakeCallLog(), "Fill"));
    const Picture shown = Read(dst);
    filter.ReleaseResources(device());
    return shown;
  };
  const Picture clean = run(false);
  ASSERT_GT(fills, 0u);
  EXPECT_THAT(run(true), SamePixels(clean));
}

// The switch loads each mode's own defaults: setting them all gives the same picture. The picture follows each of
// them (the plain mode's strength of 0.75 and clip limit of 2.8 % among them). The last ten rows are the same in both
// modes. A picture mostly below the video black, which plain equalisation lifts, shows the plain mode's dark
// adjustment too.
TEST_P(HistogramContrastTuning, EachModeLoadsItsOwnDefaults) {
  using Values = std::vector<std::pair<std::string_view, float>>;
  struct Case {
    float mode;
    std::array<float, 17> defaults;
  };
  constexpr std::array<std::string_view, 17> kNames = {
      "ContrastCurveAnchor",          "ContrastCurveStrength",     "ContrastDarkAdjustment",
      "ContrastHistogramPreparation", "ContrastEqualisedFirstBin", "ContrastEqualisedEndBin",
      "ContrastClipPercentage",       "ContrastOutputBlack",       "ContrastOutputWhite",
      "ContrastComputedGain",         "ContrastSmoothing",         "ContrastMiddleBlend",
      "ContrastMaxDeviation",         "ContrastBinSmoothing",      "ContrastRedistributedFirstBin",
      "ContrastRedistributedEndBin",  "ContrastClipFactor"};
  for (const Clip& clip : {Clip(5, LowContrastClip(1).front()), Clip(5, DarkPicture())})
    for (const Case& c : {Case{0, {0, 0.75f, 1, 0, 0, 32, 2.8f, 0, 1020, 1, 128, 0.35f, 0.05f, 1, 8, 24, 0.05f}},
                          Case{1, {2, 1, 0, 2, 2, 30, 100, 0, 1020, 1, 128, 0.35f, 0.05f, 1, 8, 24, 0.05f}}}) {
      SCOPED_TRACE(c.mode);
      Values values = {{"ContrastCurveReload", 1}, {"ContrastCurveMode", c.mode}};
      // Each run starts from a new device's curve.
      const auto run = [&](const Values& tuned) {
        m_tool.Set(tuned);
        device().GetDynamicContrastStore() = {};
        return Run(clip, true).back();
      };
      const Picture byDefault = run(values);
      for (size_t row = 0; row < kNames.size(); ++row) values.emplace_back(kNames[row], c.defaults[row]);
      EXPECT_THAT(run(values), SamePixels(byDefault));
    }
}

// The chroma gain follows the curve's slope within 0.8 to 1.2: the steep curve of a dull picture, and one squeezed
// under a low white, each reach a limit. Chroma 102 and 103 levels from grey, whose scaled distances end in .4 or .6,
// show a limit moved by three steps of 1/2048.
TEST_P(HistogramContrastTuning, TheChromaGainStaysWithinAFifthOfOne) {
  const Picture dull = LowContrastClip(1).front();
  const auto coloured = [&](float u, float v, const Picture& luma) {
    return Picture::Paint(Format::Nv12, dull.Width(), dull.Height(), [&](uint32_t x, uint32_t y) {
      return Pixel{luma.Get(x, y)[0], u, v, 255};
    });
  };
  struct Case {
    std::vector<std::pair<std::string_view, float>> tuned;
    float gain;
  };
  for (const Case& c : {Case{{}, 1.2f}, Case{{{"ContrastCurveReload", 1}, {"ContrastOutputWhite", 512}}, 0.8f}}) {
    SCOPED_TRACE(c.gain);
    m_tool.Set(c.tuned);
    device().GetDynamicContrastStore() = {};
    const Picture shown = Run(Clip(4, coloured(230, 25, dull)), true).back();
    EXPECT_THAT(shown, SamePixels(coloured(128 + std::round(102 * c.gain), 128 - std::round(103 * c.gain), shown)));
  }
}

// The debug switch draws both curves over the top left of the picture, at half size below 720 rows with each
// coordinate halved on its own: a grey box, grid columns 8 wide every 16, a dotted diagonal, and at each table level a
// 3 x 3 mark of the curve (white) and of the second one (dark grey), level 1020 at the top.
TEST_P(HistogramContrastTuning, TheDebugSwitchDrawsBothCurves) {
  for (const auto& [height, shrink] : {std::pair{144u, 2u}, {720u, 1u}}) {
    SCOPED_TRACE(height);
    const Clip clip =
        Filtered(Generated("mandelbrot=size=288x" + std::to_string(height) + ":rate=25", 2), "eq=contrast=0.6");
    const auto run = [&](float debug) {
      m_tool.Set({{"ContrastDebugCurve", debug}});
      device().GetDynamicContrastStore() = {};
      return Run(clip, true).back();
    };
    const Picture shown = run(1);
    const DCState state = *ReadRecord<DCState>(device().GetDynamicContrastStore());
    ASSERT_NE(state.curve, state.secondCurve);

    std::array<std::array<float, 256>, 256> box{};
    const auto fill = [&](uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, float luma) {
      // The box holds the marks that reach past its edge.
      for (uint32_t y = top / shrink; y < std::min(bottom / shrink, 256u); ++y)
        for (uint32_t x = left / shrink; x < std::min(right / shrink, 256u); ++x) box[y][x] = luma;
    };
    fill(0, 0, 256, 256, 128);
    for (uint32_t x = 0; x < 256; x += 16) fill(x, 0, x + 8, 256, 192);
    for (uint32_t u = 0; u < 256; ++u) {
      if ((256 - u) % 8 < 2) fill(u, 256 - u, u + 3, 259 - u, 192);
      const uint32_t y = 256 - std::min(state.curve[4 * u] / 4, 256u);
      const uint32_t y2 = 256 - std::min(state.secondCurve[4 * u] / 4, 256u);
      fill(u, y, u + 3, y + 3, 255);
      fill(u, y2, u + 3, y2 + 3, 64);
    }
    const uint32_t side = 256 / shrink;
    int wrong = 0;
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) wrong += shown.Get(x, y)[0] != box[y][x];
    EXPECT_EQ(wrong, 0);
    // Beside the box the picture is the filter's own.
    const sim::Rect beside{static_cast<int32_t>(side), 0, 288, static_cast<int32_t>(height)};
    EXPECT_THAT(shown.Crop(beside), SamePixels(run(0).Crop(beside)));
  }
}

// The histogram switch draws a 256 x 200 grey box 1 left of the right edge and 4 above the bottom: a white bar 8 wide
// per bin, the counts of the frame before in the lower half and the CPU's count, when it runs, in the upper one, both
// as tall as 98 rows times their share of the fullest bin of the former. Empty bins leave the grey. Beside the box the
// luma is the filter's own (the odd columns on either side share their chroma with it).
TEST_P(HistogramContrastTuning, TheDebugSwitchDrawsTheHistogram) {
  const Picture still = Filtered(Generated("mandelbrot=size=320x240:rate=25", 1), "eq=contrast=0.6").front();
  std::array<float, 32> counts{};
  for (uint32_t y = 0; y < still.Height(); ++y)
    for (uint32_t x = 0; x < still.Width(); ++x) ++counts[static_cast<uint32_t>(still.Get(x, y)[0]) >> 3];
  ASSERT_GT(std::ranges::count(counts, 0.0f), 0);
  const float fullest = *std::ranges::max_element(counts);

  const sim::Rect place{320 - 1 - 256, 240 - 4 - 200, 320 - 1, 240 - 4};
  for (const bool cpu : {false, true}) {
    SCOPED_TRACE(cpu);
    const auto run = [&](float debug) {
      m_tool.Set({{"ContrastDebugHistogram", debug}, {"ContrastCpuHistogram", cpu ? 1.0f : 0.0f}});
      device().GetDynamicContrastStore() = {};
      return Run(Clip(3, still), true).back();
    };
    const Picture shown = run(1);
    int wrong = 0;
    for (uint32_t y = 0; y < 200; ++y) {
      for (uint32_t x = 0; x < 256; ++x) {
        const float top = y < 100 ? 100 : 200, bar = 98 * counts[x / 8] / fullest;
        const bool drawn = (y >= 100 || cpu) && bar > 0 && y >= static_cast<uint32_t>(top - bar) && y < top;
        wrong += shown.Get(place.left + x, place.top + y)[0] != (drawn ? 255 : 128);
      }
    }
    EXPECT_EQ(wrong, 0);
    const Picture plain = run(0);
    for (const sim::Rect& beside : {sim::Rect{0, 0, 320, place.top}, sim::Rect{0, place.bottom, 320, 240},
                                    sim::Rect{0, 0, place.left, 240}, sim::Rect{place.right, 0, 320, 240}})
      EXPECT_THAT(LumaOf(shown.Crop(beside)), SamePixels(LumaOf(plain.Crop(beside))));
  }
}

// The statistics filter's curve keeps to the studio levels unless asked for the whole range: on a ramp over all levels
// video black keeps the output black of 64 in 1020 (16.6 after the table's offset of 2), and the whole range pulls it
// down towards 0 and spreads the highlights towards 255.
TEST_P(HistogramContrastTuning, TheStatisticsCurveKeepsToStudioLevelsUnlessAskedForTheWhole) {
  const Picture ramp = Picture::Paint(Format::Nv12, 128, 72, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x * 2 + y) % 256), 128, 128, 255};
  });
  const auto mapping = [&](const std::vector<std::pair<std::string_view, float>>& tuned) {
    m_tool.Set(tuned);
    device().GetDynamicContrastStore() = {};
    OldivarDynamicContrastFilter filter;
    const Picture shown = Run(filter, Clip(3, ramp), true, false).back();
    filter.ReleaseResources(device());
    std::array<float, 256> mapped{};
    for (uint32_t y = 0; y < ramp.Height(); ++y)
      for (uint32_t x = 0; x < ramp.Width(); ++x) mapped[static_cast<size_t>(ramp.Get(x, y)[0])] = shown.Get(x, y)[0];
    return mapped;
  };
  const auto studio = mapping({});
  EXPECT_EQ(mapping({{"ContrastStatisticsFullRange", 0}}), studio);
  EXPECT_EQ(studio[16], 17);
  const auto whole = mapping({{"ContrastStatisticsFullRange", 1}});
  EXPECT_LE(whole[16], 8);
  EXPECT_GE(whole[224], studio[224] + 10);
}

// A changed setting restarts the curve's averages, so the next frame shows it whole, as a filter that had it from the
// start does.
TEST_P(HistogramContrastTuning, ANewSettingTakesAtOnce) {
  const Clip clip(5, LowContrastClip(1).front());
  const std::vector<std::pair<std::string_view, float>> narrow = {{"ContrastCurveReload", 1},
                                                                  {"ContrastOutputWhite", 800}};
  m_tool.Set(narrow);
  const Picture expected = Run(clip, true).back();

  const auto pFilter = device().GetFactory().CreateDynamicContrastFilter();
  m_tool.Set({{"ContrastCurveReload", 1}});
  const Clip before = Run(*pFilter, Clip(clip.begin(), clip.end() - 1), true, false);
  EXPECT_THAT(before.back(), testing::Not(PixelsNear(expected, 20)));
  m_tool.Set(narrow);
  EXPECT_THAT(Run(*pFilter, {clip.back()}, true, false).front(), PixelsNear(expected, 1));
  pFilter->ReleaseResources(device());
}

// Within a scene each bin's output level follows the picture by a running average over 128 frames, blended with the
// new level at 8/1024. Two pictures of two levels each, with one mean and deviations close enough for one scene: the
// bins about level 208 equalise to 956 under the first and to 510 under the second, so the second's level 208 steps
// from one towards the other. Unclipped, with the curve taken whole and without dither, a level shows a quarter of its
// bin's output level.
TEST_P(HistogramContrastTuning, WithinASceneTheCurveFollowsARunningAverage) {
  m_tool.Set({{"ContrastCurveReload", 1},
              {"ContrastClipFactor", 1},
              {"ContrastMiddleBlend", 1},
              {"ContrastMaxDeviation", 1},
              {"ContrastDither", 0}});
  const auto halves = [](float dark, float bright) {
    return Picture::Paint(Format::Nv12, 128, 72, [=](uint32_t x, uint32_t) {
      return Pixel{x < 64 ? dark : bright, 128, 128, 255};
    });
  };
  Clip clip(2, halves(80, 176));
  clip.insert(clip.end(), 12, halves(48, 208));
  const Clip shown = Run(clip, true);

  // The histogram is a frame late: the second picture's first frame still shows the first's curve.
  uint32_t level = 956;
  for (size_t frame = 2; frame < clip.size(); ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_THAT(shown[frame], PixelsNear(halves(16, (static_cast<float>(level) + 2.5f) / 4), 1));
    const uint32_t average = (64 + 127 * level + 510) / 128;
    level = (average * (1024 - 8) + 512 + 510 * 8) >> 10;
  }
}

// A failure on the first frame fails that frame only: later frames show what a clean run shows, and release
// leaves nothing behind. So for the histogram filter and for the statistics one.
TEST_P(HistogramContrast, AFailedFrameLeavesLaterFramesAsInACleanRun) {
  AllowAssertions();
  const Clip clip = LowContrastClip(3);
  for (const bool statistics : {false, true}) {
    const auto run = [&](FailureSweep* pSweep) {
      // Each run starts from the state of a new device.
      device().GetDynamicContrastStore() = {};
      const auto pHistogram = device().GetFactory().CreateDynamicContrastFilter();
      OldivarDynamicContrastFilter plain;
      DynamicContrastFilter& filter = statistics ? plain : *pHistogram;
      Surface& src = Upload(clip[0]);
      Surface& dst = Blank(Format::Nv12, 128, 72);
      const auto execute = [&] {
        return filter.Execute(device(), {dst, src, src, src.GetRect(), src.GetRect(), {}, true, true, 1});
      };
      return AfterAFailedFrame(pSweep, filter, dst, execute);
    };
    SCOPED_TRACE(statistics);
    ExpectEachFailureEndsAlike(run, [](const Picture& expected) { return SamePixels(expected); });
  }
}

}  // namespace
}  // namespace zyl::test
