// The older detail filter's pre-pass: what it does to block edges and to ringing beside edges, and what it leaves.
#include <string_view>
#include <utility>
#include <vector>

#include "core/caps/cap_manager.h"
#include "support/failure_sweep.h"
#include "support/tuning_tool.h"
#include "vp/filters/detail/detail_enhance_filter.h"
#include "vp/noise/artefacts.h"

namespace zyl::test {
namespace {

// The older control centre holds both levels. Sharpening stays off, so the filter passes the pre-pass on.
class DetailPrePass : public FilterRig {
 protected:
  DetailPrePass() {
    options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::Deblocking, 100},
                        {Setting::Deblocking_DEF, 100},
                        {Setting::MosquitoNoiseRemoval, 100},
                        {Setting::MosquitoNoiseRemoval_DEF, 100}};
  }
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Run(const Picture& picture) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    const RectF rect = RectF::Of({picture.Width(), picture.Height()});
    EXPECT_EQ(m_filter.Execute(device(), dst, src, rect, rect.Origin()), Status::Ok);
    return Read(dst);
  }

  OldivarDetailEnchanceFilter m_filter;
};

// With sharpening on at full strength (given through the tuning tool) and no pre-pass, an unsharp mask over 3 x 3 whose
// kernel puts a quarter of the step on each pixel beside it: its full weight is reached at a local contrast of 10
// levels (and none below 5), and its push is held to 25 levels. A step of 9 levels moves its two sides apart by 4 each;
// one of 100 by 25.
class LegacySharpening : public DetailPrePass {
 protected:
  LegacySharpening() { options.settings = {{Setting::CmMode_DetailEnhance, 1}, {Setting::TPActive, 1}}; }
  void SetUp() override { m_tool.Set({{"DetailStrength", 1.0f}}); }
  void TearDown() override {
    DetailPrePass::TearDown();
    m_tool.Set({});
  }

  TuningTool m_tool;
};
INSTANTIATE_CHIPS(LegacySharpening, (std::vector<ChipId>{{110, 20}}));

TEST_P(LegacySharpening, PushesEachSideOfAStepByItsQuarterUpToTwentyFiveLevels) {
  struct Case {
    float low, high, push;
  };
  for (const Case& c : {Case{100, 109, 4}, Case{60, 160, 25}}) {
    const Picture step = Picture::Paint(Format::Nv12, 64, 16, [&](uint32_t x, uint32_t) {
      return Pixel{x < 32 ? c.low : c.high, 128, 128, 255};
    });
    const Picture result = Run(step);
    for (uint32_t y = 0; y < 16; y += 5) {
      EXPECT_THAT(
          (std::vector<float>{result.Get(29, y)[0], result.Get(31, y)[0], result.Get(32, y)[0], result.Get(34, y)[0]}),
          testing::ElementsAre(c.low, c.low - c.push, c.high + c.push, c.high))
          << c.high - c.low << ", row " << y;
    }
  }
}

// From the family of 120 on the compression-artefact pipeline runs, and the pre-pass needs its tweak as well as its
// capability bit there.
class PrePassDeblocking : public DetailPrePass {
 protected:
  PrePassDeblocking() {
    options.settings.push_back({Setting::CmMode_DeBlock, 1});
    options.settings.push_back({Setting::TPActive, 1});
  }
  void SetUp() override {
    DetailPrePass::SetUp();
    m_tool.Set({{"PrePassDeblocking", 1.0f}});
  }
  void TearDown() override {
    DetailPrePass::TearDown();
    m_tool.Set({});
  }

  TuningTool m_tool;
};
INSTANTIATE_CHIPS(PrePassDeblocking, (std::vector<ChipId>{{110, 20}, {125, 1}}));

class PrePassMosquito : public DetailPrePass {
 protected:
  PrePassMosquito() { options.settings.push_back({Setting::CmMode_MosquitoNR, 1}); }
};
INSTANTIATE_CHIPS(PrePassMosquito, (std::vector<ChipId>{{110, 20}}));

TEST_P(PrePassDeblocking, SmoothsBlockStepsAndKeepsImageEdges) {
  constexpr uint32_t kWidth = 64, kHeight = 48;
  const auto [smooth, blocky] = BlockyGradient(kWidth, kHeight);
  const Picture result = Run(blocky);
  EXPECT_GT(LumaPsnr(result, smooth), LumaPsnr(blocky, smooth) + 2);
  for (uint32_t y = 0; y < kHeight; ++y) EXPECT_GT(result.Get(32, y)[0] - result.Get(31, y)[0], 70) << y;

  // Smooth footage has no block steps to remove.
  const Picture footage = Scene(Format::Nv12, kWidth, kHeight, 20);
  EXPECT_GT(LumaPsnr(Run(footage), footage), 45);
}

TEST_P(PrePassMosquito, SmoothsRingingBesideEdgesAndKeepsTheEdges) {
  const auto [clean, ringing] = RingingSquare();
  const Picture result = Run(ringing);
  EXPECT_GT(LumaPsnr(result, clean), LumaPsnr(ringing, clean) + 1);
  EXPECT_EQ(result.Get(24, 30)[0], 200) << "the edge stays";
  EXPECT_NEAR(result.Get(23, 30)[0], 90, 3);
  // Far from any strong edge nothing is smoothed, not even fine texture.
  const Picture texture = Picture::Paint(Format::Nv12, 64, 64, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(80 + (x + y) / 8 + (x * 7 + y * 13) % 3), 128, 128, 255};
  });
  EXPECT_THAT(LumaOf(Run(texture)), SamePixels(LumaOf(texture)));
}

TEST_P(PrePassDeblocking, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  const Picture picture = Noise(Format::Nv12, 64, 32, 20);
  const Picture expected = Run(picture);
  m_filter.ReleaseResources(device());
  const RectF rect = RectF::Of({64, 32});
  SweepFailures(
      picture, [&](Surface& dst, Surface& src) { return m_filter.Execute(device(), dst, src, rect, {}); },
      [&] {
        EXPECT_THAT(LumaOf(Run(picture)), SamePixels(LumaOf(expected)));
        m_filter.ReleaseResources(device());
      });
}

// NV12 on both sides only: with either side of another format the filter fails and writes nothing.
TEST_P(LegacySharpening, TakesNv12OnBothSidesOnly) {
  const RectF rect = RectF::Of({64, 16});
  for (const bool rgbSource : {true, false}) {
    Surface& src = Upload(Noise(rgbSource ? Format::Xrgb : Format::Nv12, 64, 16));
    const Format to = rgbSource ? Format::Nv12 : Format::Xrgb;
    Surface& dst = Blank(to, 64, 16);
    EXPECT_EQ(m_filter.Execute(device(), dst, src, rect, rect.Origin()), Status::Fail) << rgbSource;
    EXPECT_THAT(Read(dst), SamePixels(Backdrop(to, 64, 16))) << rgbSource;
  }
}

// Both pre-passes at full strength take the working values of a mosquito strength of 1 (the upper edge threshold
// 0.10, no spread), the edge weight 0.67 and a fifth of the deblocking strength: setting exactly those through the
// tuning tool changes no pixel, and moving any of them fivefold (the spread to 1) does.
class PrePassBoth : public DetailPrePass {
 protected:
  PrePassBoth() {
    options.settings.push_back({Setting::CmMode_DeBlock, 1});
    options.settings.push_back({Setting::CmMode_MosquitoNR, 1});
    options.settings.push_back({Setting::TPActive, 1});
  }
  void TearDown() override {
    DetailPrePass::TearDown();
    m_tool.Set({});
  }

  std::vector<Picture> RunBoth(const std::vector<std::pair<std::string_view, float>>& values) {
    m_tool.Set(values);
    std::vector<Picture> shown;
    for (const Picture& picture : {RingingSquare().damaged, BlockyGradient(64, 48).damaged, Contrasts()}) {
      shown.push_back(LumaOf(Run(picture)));
      m_filter.ReleaseResources(device());
    }
    return shown;
  }

  // A checkerboard of 2 x 2 cells whose contrast grows from nothing to 64 levels either way, so that every edge
  // threshold falls inside it.
  static Picture Contrasts() {
    return Picture::Paint(Format::Nv12, 64, 48, [](uint32_t x, uint32_t y) {
      const float amplitude = 0.25f * static_cast<float>(x + 64 * (y / 12));
      return Pixel{128 + ((x / 2 + y / 2) % 2 ? amplitude : -amplitude), 128, 128, 255};
    });
  }

  TuningTool m_tool;
};
INSTANTIATE_CHIPS(PrePassBoth, (std::vector<ChipId>{{110, 20}}));

TEST_P(PrePassBoth, FullStrengthTakesTheWorkingValuesOfTheLevels) {
  const std::vector<std::pair<std::string_view, float>> values = {
      {"PrePassEdgeHigh", 0.10f},     {"PrePassEdgeSpread", 0.0f},   {"PrePassEdgeWeight", 0.67f},
      {"PrePassBlockStrength", 0.2f}, {"PrePassMosquitoGain", 1.0f}, {"PrePassMosquitoOffset", 0.0f},
      {"PrePassBlockGain", 1.0f},     {"PrePassBlockOffset", 0.0f}};
  const std::vector<Picture> byDefault = RunBoth({});
  const std::vector<Picture> given = RunBoth(values);
  for (size_t i = 0; i < byDefault.size(); ++i) EXPECT_THAT(given[i], SamePixels(byDefault[i])) << i;
  for (size_t k = 0; k < values.size(); ++k) {
    std::vector<std::pair<std::string_view, float>> moved = values;
    moved[k].second = moved[k].second == 0 ? 1.0f : 5 * moved[k].second;
    const std::vector<Picture> shown = RunBoth(moved);
    EXPECT_TRUE(shown[0] != byDefault[0] || shown[1] != byDefault[1]) << values[k].first;
  }
}

// The mosquito level sets the edge thresholds and the spread: at 1 the upper 0.10 and the lower 0.05 without spread,
// at 0.5 0.21 and 0.03 without, below 0.5 with a spread: at 0.45 0.216 and 0.028 with 0.3, at 0.25 0.24 and 0.02 with
// 1.5, at 0 0.27 and 0.01 with 3.
// The level's own setting is also the decay, so each level is given through it; the panel's full level gives the
// decay 0.09.
TEST_P(PrePassBoth, EachMosquitoLevelTakesItsThresholdsSpreadAndDecay) {
  struct Case {
    float level, high, low, spread;
  };
  for (const Case& c : {Case{1, 0.10f, 0.05f, 0}, Case{0.5f, 0.21f, 0.03f, 0}, Case{0.45f, 0.216f, 0.028f, 0.3f},
                        Case{0.25f, 0.24f, 0.02f, 1.5f}, Case{0, 0.27f, 0.01f, 3}}) {
    const std::vector<Picture> byLevel = RunBoth({{"PrePassMosquitoDecay", c.level}});
    const std::vector<Picture> given = RunBoth({{"PrePassMosquitoDecay", c.level},
                                                {"PrePassEdgeHigh", c.high},
                                                {"PrePassEdgeLow", c.low},
                                                {"PrePassEdgeSpread", c.spread}});
    for (size_t i = 0; i < byLevel.size(); ++i) EXPECT_THAT(given[i], SamePixels(byLevel[i])) << c.level << " " << i;
  }
  const std::vector<Picture> byPanel = RunBoth({});
  const std::vector<Picture> given = RunBoth({{"PrePassMosquitoDecay", 0.09f},
                                              {"PrePassEdgeHigh", 0.10f},
                                              {"PrePassEdgeLow", 0.05f},
                                              {"PrePassEdgeSpread", 0}});
  for (size_t i = 0; i < byPanel.size(); ++i) EXPECT_THAT(given[i], SamePixels(byPanel[i])) << i;
}

// Below the middle the panel's level sets the decay on a line of its own: a third (34 on the panel's 1 to 100) gives
// 0.0283 with the thresholds and the spread of that level.
class PrePassThird : public PrePassBoth {
 protected:
  PrePassThird() {
    for (SettingValue& value : options.settings) {
      if (value.name == SettingValue(Setting::MosquitoNoiseRemoval, 0).name ||
          value.name == SettingValue(Setting::MosquitoNoiseRemoval_DEF, 0).name)
        value.text = "34";
    }
  }
};
INSTANTIATE_CHIPS(PrePassThird, (std::vector<ChipId>{{110, 20}}));

TEST_P(PrePassThird, AThirdOfTheLevelTakesItsOwnDecay) {
  // The working values as the panel's level gives them, in single precision.
  constexpr float t = 2 * (33.0f / 99);
  const std::vector<Picture> byPanel = RunBoth({});
  const std::vector<Picture> given = RunBoth({{"PrePassMosquitoDecay", 0.005f + 0.035f * t},
                                              {"PrePassEdgeHigh", 0.27f - 0.06f * t},
                                              {"PrePassEdgeLow", 0.01f + 0.02f * t},
                                              {"PrePassEdgeSpread", 3.0f - 3.0f * t}});
  for (size_t i = 0; i < byPanel.size(); ++i) EXPECT_THAT(given[i], SamePixels(byPanel[i])) << i;
  const std::vector<Picture> halfLevel = RunBoth({{"PrePassMosquitoDecay", 0.04f},
                                                  {"PrePassEdgeHigh", 0.24f},
                                                  {"PrePassEdgeLow", 0.02f},
                                                  {"PrePassEdgeSpread", 1.5f}});
  EXPECT_TRUE(halfLevel[0] != byPanel[0] || halfLevel[1] != byPanel[1]) << "the decay shows";
}

// Where the compression-artefact pipeline runs (from the family of 120 on), it removes blocks and ringing itself: the
// pre-pass then needs the tweak of each stage as well as its capability bit. Elsewhere the bit alone turns it on, and
// the tweak never does without the bit.
class PrePassGate : public DetailPrePass {
 protected:
  PrePassGate() { options.settings.push_back({Setting::TPActive, 1}); }
  void TearDown() override {
    DetailPrePass::TearDown();
    m_tool.Set({});
  }

  // Whether the pre-pass changed a blocky picture with ringing beside its edges; sharpening is off.
  bool RunsPrePass(bool tweaked) {
    m_tool.Set(tweaked ? std::vector<std::pair<std::string_view, float>>{{"PrePassDeblocking", 1.0f},
                                                                         {"PrePassMosquitoNR", 1.0f}}
                       : std::vector<std::pair<std::string_view, float>>{});
    bool changed = false;
    for (const Picture& picture : {BlockyGradient(64, 48).damaged, RingingSquare().damaged})
      changed = changed || LumaOf(Run(picture)) != LumaOf(picture);
    m_filter.ReleaseResources(device());
    return changed;
  }
  bool OtherPipelineRuns() const { return GetParam().family >= 120; }

  TuningTool m_tool;
};
INSTANTIATE_CHIPS(PrePassGate, (std::vector<ChipId>{{110, 20}, {125, 1}}));

class PrePassGateWithBits : public PrePassGate {
 protected:
  PrePassGateWithBits() {
    options.settings.push_back({Setting::CmMode_DeBlock, 1});
    options.settings.push_back({Setting::CmMode_MosquitoNR, 1});
  }
};
INSTANTIATE_CHIPS(PrePassGateWithBits, (std::vector<ChipId>{{110, 20}, {125, 1}}));

TEST_P(PrePassGateWithBits, NeedsItsTweaksWhereTheArtefactPipelineRuns) {
  ASSERT_EQ(device().GetCapManager().IsPlatformSupported(), OtherPipelineRuns());
  EXPECT_EQ(RunsPrePass(false), !OtherPipelineRuns());
  EXPECT_TRUE(RunsPrePass(true));
}

TEST_P(PrePassGate, NeverRunsWithoutItsCapabilities) {
  ASSERT_EQ(device().GetCapManager().IsPlatformSupported(), OtherPipelineRuns());
  EXPECT_FALSE(RunsPrePass(true));
}

}  // namespace
}  // namespace zyl::test
