// Compute colour enhancement: vibrance against FFmpeg's saturation, and skin-tone correction of a picture with skin.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>

#include "shaders/shader_id.h"
#include "sim/gpu/gpu.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/tuning_tool.h"
#include "vp/filters/color_filters.h"
#include "zyl/settings.h"

namespace zyl::test {
namespace {

constexpr float kDegree = std::numbers::pi_v<float> / 180;

float Saturation(const Pixel& p) { return std::hypot(p[1] - 128, p[2] - 128); }
float Hue(const Pixel& p) {
  const float degrees = std::atan2(p[2] - 128, p[1] - 128) / kDegree;
  return degrees < 0 ? degrees + 360 : degrees;
}

float MeanSaturation(const Picture& picture) {
  double sum = 0;
  for (uint32_t y = 0; y < picture.Height(); y += 2)
    for (uint32_t x = 0; x < picture.Width(); x += 2) sum += Saturation(picture.Get(x, y));
  return static_cast<float>(sum / (picture.Width() / 2 * (picture.Height() / 2)));
}

// Columns of hues all round the circle, each at saturations rising down the picture, with a grey column.
Picture HueWheel() {
  return Picture::Paint(Format::Nv12, 256, 96, [](uint32_t x, uint32_t y) {
    if (x < 16) return Pixel{static_cast<float>(40 + y * 2), 128, 128, 255};
    const float hue = static_cast<float>(x / 8 * 8) * 360 / 256 * kDegree, radius = 10 + static_cast<float>(y);
    return Pixel{120, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
  });
}

class ColorEnhance : public FilterRig {
 protected:
  Clip Run(const Clip& pictures, std::optional<RectF> rect = {}) {
    const auto pFilter = device().GetFactory().CreateColorEnhanceFilter2();
    EXPECT_TRUE(pFilter);
    Clip shown;
    for (const Picture& picture : pictures) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(pFilter->Execute(device(), dst, src, src, rect.value_or(src.GetRect())), Status::Ok);
      shown.push_back(Read(dst));
    }
    pFilter->ReleaseResources(device());
    return shown;
  }
};
INSTANTIATE_CHIPS(ColorEnhance, (std::vector<ChipId>{{130, 80}, {135, 1}}));

// At full vibrance dull colours gain, but less than FFmpeg's saturation of 1.25 gives them; greys, the skin hues and
// the most saturated colours keep what they had.
TEST_P(ColorEnhance, VibranceSparesGreysSkinAndSaturatedColours) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const Picture wheel = HueWheel();
  const Picture shown = Run({wheel}).back();
  const Picture scaled = Filtered({wheel}, "eq=saturation=1.25").back();
  EXPECT_GT(MeanSaturation(shown), MeanSaturation(wheel) + 1);
  EXPECT_LT(MeanSaturation(shown), MeanSaturation(scaled));
  for (uint32_t y = 0; y < wheel.Height(); y += 2) {
    for (uint32_t x = 0; x < wheel.Width(); x += 2) {
      const Pixel before = wheel.Get(x, y), after = shown.Get(x, y);
      EXPECT_EQ(after[0], before[0]);
      const float hue = Hue(before);
      const bool spared = x < 16 || (hue > 124 && hue < 143) || Saturation(before) > 121;
      if (spared) EXPECT_NEAR(Saturation(after), Saturation(before), 1.5f) << x << "," << y << " hue " << hue;
    }
  }
}

// The tables cover the whole chroma plane: colours beyond the ramp's end, out to its edges and corners, keep what they
// had.
TEST_P(ColorEnhance, VibranceSparesColoursOutToTheEdgesOfTheChromaPlane) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const std::vector<std::pair<float, float>> chroma = {{128, 255}, {128, 0},   {255, 128}, {0, 128},
                                                       {255, 255}, {0, 0},     {255, 0},   {0, 255},
                                                       {200, 250}, {250, 200}, {6, 60},    {60, 6}};
  const Picture picture =
      Picture::Paint(Format::Nv12, 8 * static_cast<uint32_t>(chroma.size()), 8, [&](uint32_t x, uint32_t) {
        const auto [u, v] = chroma[x / 8];
        return Pixel{120, u, v, 255};
      });
  EXPECT_THAT(Run({picture}).back(), PixelsNear(picture, 1));
}

// Beyond skin the yellow region's gain comes in over 10 degrees from 20 degrees below its centre (163.45): at 148
// degrees it is about half of what 158 degrees gets, and at 141 nothing.
TEST_P(ColorEnhance, VibranceRampsInAboveTheSkinHues) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const std::vector<float> hues = {141, 148, 158};
  const Picture picture = Picture::Paint(Format::Nv12, 96, 16, [&](uint32_t x, uint32_t) {
    const float hue = hues[x / 32] * kDegree, radius = 50;
    return Pixel{120, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
  });
  const Picture shown = Run({picture}).back();
  const auto lift = [&](size_t i) {
    const auto x = static_cast<uint32_t>(32 * i + 16);
    return Saturation(shown.Get(x, 8)) - Saturation(picture.Get(x, 8));
  };
  EXPECT_NEAR(lift(0), 0, 0.75f);
  EXPECT_GT(lift(2), 4);
  EXPECT_NEAR(lift(1) / lift(2), 0.45f, 0.15f) << lift(1) << " of " << lift(2);
}

// Full vibrance is a gain of 1.25 on the chroma radius, weighed by where the radius lies on the ramp 0, 0.5, 0.85,
// 0.94 of 128 and where the hue lies on the regions' ramps: six regions centred 60 degrees apart from 103.45, the
// first falling off from 10 to 20 degrees above its centre, the second rising from 20 to 10 below its own, the rest
// over 30 to 60 degrees either side. Where regions overlap their weights add up, to at most 1.
TEST_P(ColorEnhance, VibranceFollowsItsRegionsRamps) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const auto ramp = [](float x, std::array<float, 4> r) {
    if (x <= r[0] || x >= r[3]) return 0.0f;
    return x < r[1] ? (x - r[0]) / (r[1] - r[0]) : x <= r[2] ? 1.0f : (r[3] - x) / (r[3] - r[2]);
  };
  const auto hueWeight = [&](float hue) {
    float sum = 0;
    for (int i = 0; i < 6; ++i) {
      const float from = std::remainder(hue - (60.0f * static_cast<float>(i) + 103.45f), 360.0f);
      sum += ramp(from, i == 0   ? std::array{-60.0f, -30.0f, 10.0f, 20.0f}
                        : i == 1 ? std::array{-20.0f, -10.0f, 30.0f, 60.0f}
                                 : std::array{-60.0f, -30.0f, 30.0f, 60.0f});
    }
    return std::min(sum, 1.0f);
  };
  const std::vector<std::pair<float, float>> points = {
      // hue in degrees, radius of 128
      {223.45f, 0.25f}, {223.45f, 0.45f}, {223.45f, 0.7f}, {223.45f, 0.82f}, {223.45f, 0.9f},
      {223.45f, 0.97f}, {283.45f, 0.6f},  {118.45f, 0.7f}, {148.45f, 0.7f},  {133.45f, 0.7f}};
  const Picture picture =
      Picture::Paint(Format::Nv12, 16 * static_cast<uint32_t>(points.size()), 16, [&](uint32_t x, uint32_t) {
        const float hue = points[x / 16].first * kDegree, radius = points[x / 16].second * 128;
        return Pixel{120, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
      });
  const Picture shown = Run({picture}).back();
  for (size_t i = 0; i < points.size(); ++i) {
    const Pixel before = picture.Get(static_cast<uint32_t>(16 * i + 8), 8);
    const float radius = Saturation(before);
    const float gain = 0.25f * hueWeight(Hue(before)) * ramp(radius / 128, {0, 0.5f, 0.85f, 0.94f});
    EXPECT_NEAR(Saturation(shown.Get(static_cast<uint32_t>(16 * i + 8), 8)), radius * (1 + gain), 1)
        << points[i].first << " degrees at " << points[i].second;
  }
}

// Colour stretch scales the chroma radius by the control centre's gain and turns the hue by its angle, each region
// weighed by where the hue lies on its hue ramp, the gain by where the radius (of 128) lies on its first ramp and the
// turn by where it lies on its second. Where regions overlap their weights share out the effect. The six regions are
// centred 60 degrees apart from 103.45, each with its own ramps.
class ColourStretch : public ColorEnhance {
 protected:
  // While the control centre has colour stretch off, the regions keep a gain of 1.1 and no turn.
  void ExpectStretched(uint32_t gain, uint32_t angle, bool controlCentreOn = true) {
    options.settings = {{Setting::CmMode_ColorStretch, 1},
                        {Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::ColorStretch_ENABLE_DEF, controlCentreOn ? 1u : 0u},
                        {Setting::ColorStretchGain_DEF, gain},
                        {Setting::ColorStretchAngle_DEF, angle}};
    const float shownGain = controlCentreOn ? static_cast<float>(gain) / 100 : 1.1f;
    const float shownAngle = controlCentreOn ? static_cast<float>(static_cast<int32_t>(angle)) : 0;
    struct Region {
      std::array<float, 4> gainRamp, hueRamp, turnRamp;
    };
    const std::array<Region, 6> regions = {{
        {{0, 0.05f, 0.7f, 1.0f}, {-45, -15, 30, 60}, {0.025f, 0.15f, 0.75f, 1.2f}},
        {{0, 0.5f, 0.95f, 1.0f}, {-30, -15, 15, 30}, {0.025f, 0.1f, 0.65f, 1.2f}},
        {{0, 0, 0.85f, 1.0f}, {-60, -30, 45, 60}, {0.025f, 0.1f, 0.65f, 1.2f}},
        {{0, 0.2f, 0.95f, 1.0f}, {-30, -5, 5, 30}, {0.025f, 0.15f, 0.65f, 1.1f}},
        {{0, 0, 0.75f, 1.0f}, {-72, -45, 30, 60}, {0.025f, 0.1f, 0.7f, 1.1f}},
        {{0, 0.1f, 0.95f, 1.0f}, {-45, -180.0f / 7, 30, 60}, {0.025f, 0.15f, 0.75f, 1.3f}},
    }};
    const auto ramp = [](float x, std::array<float, 4> r) {
      if (x < r[0] || x > r[3]) return 0.0f;
      return x < r[1] ? (x - r[0]) / (r[1] - r[0]) : x <= r[2] ? 1.0f : (r[3] - x) / (r[3] - r[2]);
    };
    // Every region's centre and hues on the slopes of its hue ramp, each at radii on the slopes of its other ramps.
    std::vector<float> hues;
    for (size_t i = 0; i < regions.size(); ++i) {
      const float centre = 60.0f * static_cast<float>(i) + 103.45f;
      const auto& r = regions[i].hueRamp;
      hues.push_back(centre + (r[0] + r[1]) / 2);
      hues.push_back(centre);
      hues.push_back(centre + (r[2] + r[3]) / 2);
    }
    const std::vector<float> radii = {0.04f, 0.15f, 0.3f, 0.6f, 0.8f, 0.9f, 0.97f};
    const Picture picture = Picture::Paint(
        Format::Nv12, 8 * static_cast<uint32_t>(hues.size()), 4 * static_cast<uint32_t>(radii.size()),
        [&](uint32_t x, uint32_t y) {
          const float hue = hues[x / 8] * kDegree, radius = radii[y / 4] * 128;
          return Pixel{120, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
        });
    const Picture shown = Run({picture}).back();
    for (uint32_t y = 2; y < picture.Height(); y += 4) {
      for (uint32_t x = 4; x < picture.Width(); x += 8) {
        const Pixel before = picture.Get(x, y);
        const float radius = Saturation(before), hue = Hue(before);
        float covered = 0, scale = 0, turn = 0;
        for (size_t i = 0; i < regions.size(); ++i) {
          const float weight =
              ramp(std::remainder(hue - (60.0f * static_cast<float>(i) + 103.45f), 360.0f), regions[i].hueRamp);
          covered += weight;
          scale += weight * ramp(radius / 128, regions[i].gainRamp) * (shownGain - 1);
          turn += weight * ramp(radius / 128, regions[i].turnRamp) * shownAngle;
        }
        const float norm = std::max(covered, 1.0f);
        const float toRadius = radius * (1 + scale / norm), toHue = (hue + turn / norm) * kDegree;
        const Pixel after = shown.Get(x, y);
        const auto level = [](float offset) { return std::clamp(128 + offset, 0.0f, 255.0f); };
        EXPECT_NEAR(after[1], level(toRadius * std::cos(toHue)), 1) << hue << " degrees at " << radius;
        EXPECT_NEAR(after[2], level(toRadius * std::sin(toHue)), 1) << hue << " degrees at " << radius;
      }
    }
  }
};
INSTANTIATE_CHIPS(ColourStretch, (std::vector<ChipId>{{130, 80}, {135, 1}}));

TEST_P(ColourStretch, ScalesTheRadiusOverEachRegionsGainRamp) { ExpectStretched(150, 0); }
TEST_P(ColourStretch, TurnsTheHueOverEachRegionsSecondRamp) { ExpectStretched(100, 20); }
TEST_P(ColourStretch, WhileTheControlCentreHasItOffTheRegionsKeepTheirOwnGain) { ExpectStretched(150, 20, false); }

// Blue stretch moves bright, nearly neutral chroma by (10, -5), weighed by the luma on the ramp 0.5, 0.94, 1, 1 and
// by the chroma radius on the ramp 0, 0, 0.02, 0.08 of 128.
TEST_P(ColorEnhance, BlueStretchShiftsBrightNearGreys) {
  options.settings = {{Setting::CmMode_BlueStretch, 1}};
  struct Point {
    float luma;
    float u;       // of chroma from grey
    float weight;  // of the luma ramp times the radius ramp
  };
  const std::vector<Point> points = {{255, 0, 1},
                                     {255, 6, (0.08f - 6 / 128.0f) / 0.06f},
                                     {184, 0, (184 / 255.0f - 0.5f) / 0.44f},
                                     {120, 0, 0},
                                     {255, 20, 0}};
  const Picture picture =
      Picture::Paint(Format::Nv12, 16 * static_cast<uint32_t>(points.size()), 16, [&](uint32_t x, uint32_t) {
        const Point& p = points[x / 16];
        return Pixel{p.luma, 128 + p.u, 128, 255};
      });
  const Picture shown = Run({picture}).back();
  for (size_t i = 0; i < points.size(); ++i) {
    const Pixel pixel = shown.Get(static_cast<uint32_t>(16 * i + 8), 8);
    SCOPED_TRACE(testing::Message() << "luma " << points[i].luma << ", u " << points[i].u);
    EXPECT_NEAR(pixel[1], 128 + points[i].u + 10 * points[i].weight, 0.6f);
    EXPECT_NEAR(pixel[2], 128 - 5 * points[i].weight, 0.6f);
  }
}

// Each grid whose lock fails is named first as the lock's and then as its pass's set-up: the four skin-tone passes',
// the colour-table generation's and the apply pass's, whose lock message is the same.
TEST_P(ColorEnhance, AFailedLockIsReportedAsItsBuffers) {
  options.settings = {
      {Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}, {Setting::CmMode_FleshtoneEnhance, 1},
      {Setting::Fleshtone_DEF, 100},      {Setting::Fleshtone, 100},         {Setting::PAVONextVideoSettings_NA, 1}};
  constexpr std::string_view kGridLock = "Constant buffer 0 locking failed";
  const Picture wheel = HueWheel();
  std::vector<std::string_view> before;  // what was reported just before each set-up message
  for (uint32_t lock = 0;; ++lock) {
    const auto pFilter = device().GetFactory().CreateColorEnhanceFilter2();
    Surface& src = Upload(wheel);
    Surface& dst = Blank(Format::Nv12, wheel.Width(), wheel.Height());
    kernel().Failures().FailCallback(lock, "Lock");
    static_cast<void>(pFilter->Execute(device(), dst, src, src, src.GetRect()));
    const bool struck = kernel().Failures().HasStruck();
    kernel().Failures().Disarm();
    pFilter->ReleaseResources(device());
    const std::vector<std::string> faults = kernel().TakeFaults();
    for (size_t i = 0; i < faults.size(); ++i) {
      for (std::string_view setUp : {"Setting up OpenCL AIB info failed for skin tone histogram shader",
                                     "Setting up OpenCL AIB info failed for Skin Tone norm shader",
                                     "Setting up OpenCL AIB info failed for Skin Tone AnalysisGPU shader",
                                     "Setting up OpenCL AIB info failed for Skin Tone LUT Generation shader",
                                     "Setting up OpenCL AIB info failed for Color Stretch LUT Generation shader",
                                     "Setting up OpenCL AIB info failed for color enhance apply lut shader"}) {
        if (faults[i].find(setUp) == std::string::npos) continue;
        before.push_back(i > 0 && faults[i - 1].find(kGridLock) != std::string::npos ? kGridLock : "something else");
      }
    }
    if (!struck) break;
  }
  EXPECT_THAT(before, testing::ElementsAre(kGridLock, kGridLock, kGridLock, kGridLock, kGridLock, kGridLock));
}

// Each buffer or table that cannot be made is named, in the order they are made, the colour-stretch generation's own
// last.
TEST_P(ColorEnhance, AFailedCreationIsReportedAsItsBuffer) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1},
                      {Setting::ColorVibrance_DEF, 100},
                      {Setting::CmMode_ColorStretch, 1},
                      {Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ColorStretch_ENABLE_DEF, 1}};
  constexpr std::array<std::string_view, 9> kNames = {
      "Constant buffer 0 creation failed for color enhance apply lut shader",
      "Constant buffer 1 creation failed for color management apply lut shader",
      "Skin Tone LUT surface creation failed",
      "Color Stretch UV LUT surface creation failed",
      "Color Stretch UV Add LUT surface creation failed",
      "Color Enhance Color Regions surface creation failed",
      "Color Enhance Blue Stretch Color Region surface creation failed",
      "Constant buffer 0 creation failed for color stretch lut generation shader",
      "Constant buffer 1 creation failed for color stretch lut generation shader"};
  const Picture wheel = HueWheel();
  std::vector<std::string_view> named;
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    const auto pFilter = device().GetFactory().CreateColorEnhanceFilter2();
    Surface& src = Upload(wheel);
    Surface& dst = Blank(Format::Nv12, wheel.Width(), wheel.Height());
    static_cast<void>(sweep.Run(kernel(), [&] { return pFilter->Execute(device(), dst, src, src, src.GetRect()); }));
    pFilter->ReleaseResources(device());
    for (const std::string& fault : kernel().TakeFaults())
      for (std::string_view name : kNames)
        if (fault.find(name) != std::string::npos && std::ranges::find(named, name) == named.end())
          named.push_back(name);
  }
  EXPECT_THAT(named, testing::ElementsAreArray(kNames));
}

// A colour-stretch table that cannot be made is reported by what failed, then by the step of the tables' own run that
// it ended (making the pass's buffers, or the tables), under that run's name, and last by the filter.
TEST_P(ColorEnhance, AFailedStretchTableIsReportedUpItsSteps) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const Picture wheel = HueWheel();
  std::map<std::string, std::vector<std::string>> after;  // the two reports that follow each cause
  const auto run = [&](auto fail) {
    const auto pFilter = device().GetFactory().CreateColorEnhanceFilter2();
    Surface& src = Upload(wheel);
    Surface& dst = Blank(Format::Nv12, wheel.Width(), wheel.Height());
    const bool struck = fail([&] { return pFilter->Execute(device(), dst, src, src, src.GetRect()); });
    pFilter->ReleaseResources(device());
    const std::vector<std::string> faults = kernel().TakeFaults();
    for (size_t i = 0; i + 2 < faults.size(); ++i) {
      for (const char* pCause : {"Constant buffer 0 creation failed for color stretch lut generation shader",
                                 "Constant buffer 1 creation failed for color stretch lut generation shader",
                                 "Setting up OpenCL AIB info failed for Color Stretch LUT Generation shader"})
        if (faults[i].find(pCause) != std::string::npos) after[pCause] = {faults[i + 1], faults[i + 2]};
    }
    return struck;
  };
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();)
    run([&](auto execute) { return sweep.Run(kernel(), execute) != Status::Ok; });
  for (uint32_t lock = 0;; ++lock) {
    const bool struck = run([&](auto execute) {
      kernel().Failures().FailCallback(lock, "Lock");
      static_cast<void>(execute());
      const bool hit = kernel().Failures().HasStruck();
      kernel().Failures().Disarm();
      return hit;
    });
    if (!struck) break;
  }
  const auto reported = [](std::string_view step) {
    return testing::ElementsAre(
        testing::AllOf(testing::HasSubstr("MoravelColorStretchAlgorithm::Execute"), testing::HasSubstr(step)),
        testing::AllOf(testing::HasSubstr("MoravelColorEnhanceFilter::Execute"),
                       testing::HasSubstr("MoravelColorStretchAlgorithm::Execute failed")));
  };
  ASSERT_EQ(after.size(), 3u);
  EXPECT_THAT(after["Constant buffer 0 creation failed for color stretch lut generation shader"],
              reported("MoravelColorStretchAlgorithm::AllocateResources failed"));
  EXPECT_THAT(after["Constant buffer 1 creation failed for color stretch lut generation shader"],
              reported("MoravelColorStretchAlgorithm::AllocateResources failed"));
  EXPECT_THAT(after["Setting up OpenCL AIB info failed for Color Stretch LUT Generation shader"],
              reported("MoravelColorStretchAlgorithm::GenerateLUTs failed"));
}

// The colour-stretch tables are made by one thread for each chroma pair, in groups of 8 x 8: the grid that the
// generation reads says so, as a two-dimensional grid of 256 x 256 threads in 32 x 32 groups.
TEST_P(ColorEnhance, TheStretchTablesAreMadeOverATwoDimensionalGrid) {
  options.settings = {
      {Setting::CmMode_ColorStretch, 1}, {Setting::PAVONextVideoSettings_NA, 1}, {Setting::ColorStretch_ENABLE_DEF, 1}};
  std::mutex lock;
  std::vector<std::vector<std::byte>> grids;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(lock);
    if (launch.shader == Number(ShaderId::ColorStretchLut)) grids.push_back(launch.grid);
  });
  static_cast<void>(Run({HueWheel()}));
  machine().GetGpu().SetShaderLaunchListener({});
  ASSERT_EQ(grids.size(), 1u);
  ASSERT_GE(grids[0].size(), 11 * sizeof(uint32_t));
  std::array<uint32_t, 11> words;
  std::memcpy(words.data(), grids[0].data(), sizeof words);
  EXPECT_THAT(words, testing::ElementsAre(256, 256, 1, 2, 8, 8, 1, 0, 32, 32, 1));
}

// Only the words of four pixels and the pairs of lines wholly inside the destination rectangle are written; around
// them the destination keeps what it had.
TEST_P(ColorEnhance, OnlyTheWordsInsideTheRectangleAreWritten) {
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const Picture wheel = HueWheel(), whole = Run({wheel}).back();
  const RectF rect = {18, 9, 240, 88};
  const Picture shown = Run({wheel}, rect).back(), blank = Backdrop(Format::Nv12, wheel.Width(), wheel.Height());
  for (uint32_t y = 0; y < wheel.Height(); ++y) {
    for (uint32_t x = 0; x < wheel.Width(); ++x) {
      const bool inside = x >= 20 && x < 240 && y >= 10 && y < 88;
      ASSERT_EQ(shown.Get(x, y), (inside ? whole : blank).Get(x, y)) << x << "," << y;
    }
  }
}

// Switched off, the pass copies.
TEST_P(ColorEnhance, OffCopies) {
  const Picture wheel = HueWheel();
  EXPECT_THAT(Run({wheel}).back(), SamePixels(wheel));
}

// Faces whose hues scatter about 115° are drawn together, towards the hue that the model finds; a blue far from skin
// stays; strength 0 changes nothing.
class SkinTone : public ColorEnhance {
 protected:
  inline static const std::vector<SettingValue> kFullStrength = {{Setting::CmMode_FleshtoneEnhance, 1},
                                                                 {Setting::Fleshtone_DEF, 100},
                                                                 {Setting::Fleshtone, 100},
                                                                 {Setting::PAVONextVideoSettings_NA, 1}};
  // Skin of hues 95° to 135°, most of them near 115°, over a blue backdrop.
  static Picture Faces(float centre = 115) {
    return Picture::Paint(Format::Nv12, 128, 64, [=](uint32_t x, uint32_t y) {
      if (x >= 96) return Pixel{90, 170, 110, 255};
      const float spread = (static_cast<float>((x * 7 + y * 13) % 41) - 20) / 20;  // -1 to 1
      const float hue = (centre + 20 * spread * std::abs(spread)) * kDegree, radius = 30;
      return Pixel{150, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
    });
  }
  static float HueSpread(const Picture& picture) {
    double sum = 0;
    for (uint32_t y = 0; y < 64; y += 2)
      for (uint32_t x = 0; x < 96; x += 2) sum += std::abs(Hue(picture.Get(x, y)) - 115);
    return static_cast<float>(sum / (48 * 32));
  }
};
INSTANTIATE_CHIPS(SkinTone, (std::vector<ChipId>{{130, 80}, {135, 1}}));

TEST_P(SkinTone, DrawsSkinHuesTogetherAndLeavesOthers) {
  options.settings = kFullStrength;
  const Picture faces = Faces();
  const Picture shown = Run(Clip(4, faces)).back();
  EXPECT_LT(HueSpread(shown), HueSpread(faces) * 0.8f);
  EXPECT_NEAR(Hue(shown.Get(100, 10)), Hue(faces.Get(100, 10)), 1);
  EXPECT_NEAR(Saturation(shown.Get(100, 10)), Saturation(faces.Get(100, 10)), 1);
}

// Red leaves of hues about 95° fill the left half and draw the model's hue off skin, towards red; the right half is
// a wheel of every hue at rising saturations. Only the hues within 45° of skin (123°) move, and those near it do.
TEST_P(SkinTone, MovesOnlyHuesWithin45DegreesOfSkin) {
  options.settings = kFullStrength;
  const std::string leafHue = "(1.66+0.09*(sin(X*1.7+Y*2.3)+sin(X*0.9*Y+1)))", leafRadius = "(24+8*sin(X*2.1+Y*1.3))";
  const std::string wheelHue = "((X-64)*PI/32)", wheelRadius = "(12+Y*0.5)";
  const auto chroma = [&](const char* pWave) {
    return "'128+if(lt(X,64)," + leafRadius + "*" + pWave + "(" + leafHue + ")," + wheelRadius + "*" + pWave + "(" +
           wheelHue + "))'";
  };
  const Clip clip = Generated(
      "nullsrc=size=256x128:rate=25,format=yuv420p,geq=lum=140:cb=" + chroma("cos") + ":cr=" + chroma("sin"), 4);
  const Picture &before = clip.back(), shown = Run(clip).back();
  int moved = 0, movedFar = 0;
  float farthest = 0;
  for (uint32_t y = 0; y < before.Height(); y += 2) {
    for (uint32_t x = 0; x < before.Width(); x += 2) {
      const Pixel a = before.Get(x, y), b = shown.Get(x, y);
      if (a[1] == b[1] && a[2] == b[2]) continue;
      const float fromSkin = std::abs(std::remainder(Hue(a) - 123, 360.0f));
      ++moved;
      movedFar += fromSkin > 45 ? 1 : 0;
      farthest = std::max(farthest, fromSkin);
    }
  }
  EXPECT_EQ(movedFar, 0) << "the farthest moved hue lay " << farthest << "° from skin";
  EXPECT_GT(moved, 1000);
}

// A failure on the first frame fails that frame only, with a message that names what failed; the tables are made
// again on the next.
TEST_P(SkinTone, AFailedFrameLeavesLaterFramesAsInACleanRun) {
  constexpr std::string_view kMessages[] = {
      "Constant buffer 0 creation failed for skin tone histogram shader",
      "Constant buffer 1 creation failed for skin tone lut generation shader",
      "Skin Tone first normalized histogram surface filling failed",
      "Skin Tone saturation gauss parameters surface filling failed",
      "Skin Tone Histogram shader constant buffer locking failed",
      "Skin Tone Norm shader constant buffer locking failed",
      "Skin Tone Analysis shader constant buffer 1 locking failed",
      "Skin Tone LUT Generation shader constant buffer 1 locking failed",
      "Color Enhance Blue Stretch Color Region surface creation failed",
      "Color Enhance blue stretch color region surface locking failed",
      "Color Enhance color regions surface locking failed",
      "Constant buffer 0 creation failed for color stretch lut generation shader"};
  options.settings = {
      {Setting::CmMode_FleshtoneEnhance, 1},  {Setting::Fleshtone_DEF, 100},      {Setting::Fleshtone, 100},
      {Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const Picture faces = Faces();
  // Each is reported by the operation that met it.
  constexpr std::pair<std::string_view, std::string_view> kWhere[] = {
      {"MoravelSkinToneAlgorithm::AllocateResources failed", "MoravelSkinToneAlgorithm::Execute :"},
      {"Skin Tone Histogram shader constant buffer locking failed", "MoravelSkinToneAlgorithm::CalculateHistograms :"},
      {"MoravelSkinToneAlgorithm::Execute failed", "MoravelColorEnhanceFilter::Execute :"}};
  // Taken after each round: the simulator keeps only the first few distinct texts until the end.
  std::vector<std::string_view> named;
  const auto run = [&](FailureSweep* pSweep) {
    const auto pFilter = device().GetFactory().CreateColorEnhanceFilter2();
    Surface& src = Upload(faces);
    Surface& dst = Blank(Format::Nv12, faces.Width(), faces.Height());
    const auto execute = [&] { return pFilter->Execute(device(), dst, src, src, src.GetRect()); };
    const Picture shown = AfterAFailedFrame(pSweep, *pFilter, dst, execute);
    for (const std::string& fault : kernel().TakeFaults()) {
      EXPECT_THAT(fault, testing::HasSubstr("Assertion failed"));
      for (const auto& [message, where] : kWhere)
        if (fault.find(message) != std::string::npos) EXPECT_THAT(fault, testing::StartsWith(where));
      for (std::string_view message : kMessages)
        if (fault.find(message) != std::string::npos && std::ranges::find(named, message) == named.end())
          named.push_back(message);
    }
    return shown;
  };
  ExpectEachFailureEndsAlike(run, [](const Picture& expected) { return PixelsNear(expected, 1); });
  EXPECT_THAT(named, testing::UnorderedElementsAreArray(kMessages));
}

// The tuning tool may move the model onto the CPU, which reads the histograms of the frame before: on a still clip
// it finds what the GPU finds, and so draws the same picture once it has seen the clip.
TEST_P(SkinTone, TheModelOnTheCpuDrawsAsTheGpuModel) {
  options.settings = kFullStrength;
  options.settings.push_back({Setting::TPActive, 1});
  // Faces above a wheel of every hue whose saturation rises to 100 down the picture.
  const Picture
      faces = Faces(),
      picture = Picture::Paint(Format::Nv12, 128, 128, [&](uint32_t x, uint32_t y) {
        if (y < 64) return faces.Get(x, y);
        const float hue = static_cast<float>(x) * 360 / 128 * kDegree, radius = static_cast<float>(y - 64) * 100 / 63;
        return Pixel{140, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
      });
  const Clip clip(6, picture);
  const Picture onGpu = Run(clip).back();
  TuningTool tool;
  tool.Set({{"SkinToneGpuModel", 0}});
  const Picture onCpu = Run(clip).back();
  tool.Set({});
  EXPECT_LT(HueSpread(onCpu), HueSpread(faces) * 0.8f);
  EXPECT_THAT(onCpu, PixelsNear(onGpu, 1));
}

// A normalised count is a count of chroma pairs inside the rectangle over a divisor that keeps it within 16 bits: the
// pairs over 65,535, rounded up, and never below 1. The normalising, analysing and table-making programs read it from
// their second constant buffers, in registers 2, 4 and 2.
TEST_P(SkinTone, TheHistogramsAreNormalisedOverTheRectanglesChromaPairs) {
  options.settings = kFullStrength;
  struct Case {
    uint32_t width, height;
    RectF rect;
    uint32_t divisor;
  };
  const Case cases[] = {
      {1920, 1080, {0, 0, 1920, 1080}, 8}, {514, 512, {1, 1, 514, 512}, 1},  // 262,143 pixels
      {514, 512, {2, 0, 514, 512}, 2},                                       // 262,144
      {64, 32, {3, 5, 5, 7}, 1},                                             // one pair
      {64, 32, {3, 5, 4, 8}, 1},                                             // none
  };
  const std::vector<std::pair<ShaderId, size_t>> readers = {
      {ShaderId::SkinToneNormalize, 2}, {ShaderId::SkinToneAnalysis, 4}, {ShaderId::SkinToneLut, 2}};
  for (const Case& c : cases) {
    std::mutex lock;
    std::map<ShaderId, std::vector<uint32_t>> read;
    machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
      const std::lock_guard guard(lock);
      for (const auto& [shader, reg] : readers) {
        if (launch.shader != Number(shader)) continue;
        uint32_t value = 0;
        if (launch.arguments.size() >= 16 * (reg + 1)) std::memcpy(&value, &launch.arguments[16 * reg], sizeof value);
        read[shader].push_back(value);
      }
    });
    const Picture faces = Faces();
    static_cast<void>(Run({Picture::Paint(Format::Nv12, c.width, c.height,
                                          [&](uint32_t x, uint32_t y) { return faces.Get(x % 128, y % 64); })},
                          c.rect));
    machine().GetGpu().SetShaderLaunchListener({});
    for (const auto& [shader, reg] : readers)
      EXPECT_THAT(read[shader], testing::ElementsAre(c.divisor)) << c.width << "x" << c.height << " " << Number(shader);
  }
}

// On the CPU the model reads the histograms of the frame before. Over a cut from faces near 115° to faces near 100°
// or near 135°, the first new frame is drawn with what the model learnt before the cut, whichever follows, and the
// second with what it saw of the first: a strip of skin hues that all pictures share shows it.
TEST_P(SkinTone, TheModelOnTheCpuFollowsACutOneFrameLate) {
  options.settings = kFullStrength;
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  tool.Set({{"SkinToneGpuModel", 0}});
  const auto withStrip = [](const Picture& faces) {
    return Picture::Paint(Format::Nv12, 128, 64, [&](uint32_t x, uint32_t y) {
      if (x < 96) return faces.Get(x, y);
      const float hue = (85 + static_cast<float>(x - 96) * 2) * kDegree, radius = 16 + static_cast<float>(y) / 2;
      return Pixel{150, std::round(128 + radius * std::cos(hue)), std::round(128 + radius * std::sin(hue)), 255};
    });
  };
  const auto cutTo = [&](float centre) {
    Clip clip(4, withStrip(Faces()));
    clip.insert(clip.end(), 2, withStrip(Faces(centre)));
    return Run(clip);
  };
  const Clip toRed = cutTo(100), toYellow = cutTo(135);
  const auto stripDiffers = [&](size_t frame) {
    int differing = 0;
    for (uint32_t y = 0; y < 64; y += 2)
      for (uint32_t x = 96; x < 128; x += 2) differing += toRed[frame].Get(x, y) == toYellow[frame].Get(x, y) ? 0 : 1;
    return differing;
  };
  tool.Set({});
  EXPECT_EQ(stripDiffers(4), 0);
  EXPECT_GT(stripDiffers(5), 100);
}

TEST_P(SkinTone, StrengthZeroLeavesTheChroma) {
  options.settings = {{Setting::CmMode_FleshtoneEnhance, 1},
                      {Setting::Fleshtone_DEF, 1},
                      {Setting::Fleshtone, 1},
                      {Setting::PAVONextVideoSettings_NA, 1}};
  const Picture faces = Faces();
  EXPECT_THAT(Run(Clip(3, faces)).back(), SamePixels(faces));
}

}  // namespace
}  // namespace zyl::test
