// Colour, contrast and detail, switched on by their settings and judged by the pixels of a blit.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "core/blt/color_conversion.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "runtime/bytes.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/surfaces.h"
#include "vp/filters/color/chroma_table.h"
#include "vp/filters/color/color_enhance_filter.h"
#include "vp/filters/color/pelvar_dynamic_contrast_filter.h"

namespace zyl {
namespace {

using namespace test;

class Enhance : public DeviceTest {
 protected:
  Enhance() { options.chip = {110, 20}; }

  // Blits the picture until `done` says so, and gives the last result.
  Picture Play(const Picture& picture, std::vector<SettingValue> settings,
               const std::function<bool(const Picture&, int frames)>& done) {
    Stop();
    options.settings = std::move(settings);
    const uint32_t width = picture.Width(), height = picture.Height();
    const auto source = host().Upload(picture);
    const auto target = host().CreateSurface({Format::Nv12, width, height});
    const auto processor = host().CreateProcessor({width, height, width, height});
    for (int frames = 1;; ++frames) {
      processor->Blit(*target, {.pSurface = source.get()});
      if (Picture result = target->ReadBack(); done(result, frames) || frames == 500) return result;
    }
  }

  Picture Play(const Picture& picture, std::vector<SettingValue> settings, int count = 1) {
    return Play(picture, std::move(settings), [=](const Picture&, int frames) { return frames == count; });
  }
};

// The chroma table is built on a thread, and shows from the frame after the one that asked for it.
auto HasChanged(const Picture& picture) {
  return [&picture](const Picture& shown, int) { return shown != picture; };
}

float Saturation(const Pixel& pixel) { return std::hypot(pixel[1] - 128, pixel[2] - 128); }

TEST(ChromaTable, OffIsTheIdentityVibranceSparesTheCornersAndSkinHuesConverge) {
  const auto build = [](const ChromaTableParameters& parameters) {
    auto table = std::make_unique<ChromaTable>();
    EXPECT_TRUE(BuildLut(*table, parameters, [] { return false; }));
    return table;
  };
  const auto identity = build({});
  for (uint8_t level : {0, 77, 255}) EXPECT_EQ((*identity)[level][200], (ChromaPair{level, 200}));

  const auto vibrant = build({.vibrance = true, .red = 1, .blue = 1, .green = 1, .yellow = 1, .outerRadius = 1});
  EXPECT_EQ((*vibrant)[0][0], ChromaPair());
  EXPECT_EQ((*vibrant)[255][255], (ChromaPair{255, 255}));
  EXPECT_GT((*vibrant)[148][128].u, 152);

  const auto skin = build({.fleshTone = true, .strength = 0.5f});
  const auto hueError = [](ChromaPair c) { return std::abs(std::atan2((c.v - 128) / 1.3, c.u - 128) - 2.2455); };
  for (ChromaPair near : {ChromaPair{108, 149}, ChromaPair{117, 158}})
    EXPECT_LT(hueError((*skin)[near.u][near.v]), 0.6 * hueError(near));
  EXPECT_EQ((*skin)[160][100], (ChromaPair{160, 100}));
}

// With the fixed hues on, every skin pair that the radius weighs at all is turned to one of two hues, the first for
// hues from the skin centre up and the second below it, at its own radius; pairs beyond the skin hues stay.
TEST(ChromaTable, FixedHuesShowWhichPairsCountAsSkin) {
  auto table = std::make_unique<ChromaTable>();
  const ChromaTableParameters p{.fleshTone = true, .strength = 0.5f, .useFixedHues = 1};
  ASSERT_TRUE(BuildLut(*table, p, [] { return false; }));
  constexpr double kVScale = 1 / 1.3, kCentre = 2.2455;
  const auto pairAt = [&](double hue) {
    return ChromaPair{static_cast<uint8_t>(std::lround(128 + 128 * 0.2 * std::cos(hue))),
                      static_cast<uint8_t>(std::lround(128 + 128 * 0.2 * std::sin(hue) / kVScale))};
  };
  const auto hueOf = [&](ChromaPair c) { return std::atan2((c.v - 128) / 128.0 * kVScale, (c.u - 128) / 128.0); };
  const auto radiusOf = [&](ChromaPair c) { return std::hypot((c.v - 128) / 128.0 * kVScale, (c.u - 128) / 128.0); };
  for (const auto& [offset, fixed] : {std::pair{0.2, p.fixedHueAbove}, {-0.2, p.fixedHueBelow}}) {
    const ChromaPair in = pairAt(kCentre + offset), out = (*table)[in.u][in.v];
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    EXPECT_NEAR(std::remainder(hueOf(out) - fixed, 2 * std::numbers::pi), 0, 0.05);
    EXPECT_NEAR(radiusOf(out), radiusOf(in), 0.02);
  }
  const ChromaPair beyond = pairAt(kCentre + 1);
  EXPECT_EQ((*table)[beyond.u][beyond.v], beyond);
}

// The table's vibrance lifts dull colours in every quadrant but bends its gains down between yellow and red, where
// skin lies: there a pair moves by its truncation and a little more, where the hues beyond gain several times as much.
TEST(ChromaTable, FullVibranceLiftsDullColoursAndBarelyMovesSkin) {
  auto table = std::make_unique<ChromaTable>();
  ASSERT_TRUE(BuildLut(*table, {.vibrance = true, .red = 1, .blue = 1, .green = 1, .yellow = 1, .outerRadius = 1},
                       [] { return false; }));
  const auto lift = [&](float degrees, float radius) {
    const float hue = degrees * std::numbers::pi_v<float> / 180;
    const auto u = static_cast<uint8_t>(std::round(128 + radius * std::cos(hue)));
    const auto v = static_cast<uint8_t>(std::round(128 + radius * std::sin(hue)));
    const ChromaPair out = (*table)[u][v];
    return std::hypot(out.u - 128.0f, out.v - 128.0f) - std::hypot(u - 128.0f, v - 128.0f);
  };
  for (float radius : {20.0f, 40.0f}) {
    for (float skin : {124.0f, 130.0f, 135.0f, 143.0f}) EXPECT_LE(lift(skin, radius), 2) << skin << "° at " << radius;
    for (float other : {0.0f, 90.0f, 180.0f}) EXPECT_GE(lift(other, radius), 6) << other << "° at " << radius;
  }
}

// Vibrance weighs each half of the chroma plane by its own gain, 1 + 1.5 above the V axis and left of the U axis, 2.5
// to the right and 0.5 below, with the cross term between yellow and red; its fall-off peaks at the inner radius and
// ends at 0.55 + 0.1 of the outer. Every entry of the table is the truncated result of that arithmetic.
TEST(ChromaTable, EachEntryFollowsTheVibranceArithmetic) {
  ChromaTableParameters p{
      .vibrance = true, .red = 0.3f, .blue = 0.5f, .green = 0.7f, .yellow = 0.9f, .outerRadius = 0.6f};
  // The inner radius is 0.1 unless set.
  for (const float innerRadius : {0.1f, 0.2f}) {
    SCOPED_TRACE(testing::Message() << "inner radius " << innerRadius);
    if (innerRadius != 0.1f) p.innerRadius = innerRadius;
    auto table = std::make_unique<ChromaTable>();
    ASSERT_TRUE(BuildLut(*table, p, [] { return false; }));
    const float ga = 1 + 1.5f * p.red, gc = 1 + 2.5f * p.blue, gb = 1 + 0.5f * p.green, gd = 1 + 1.5f * p.yellow;
    const float s1 = innerRadius * innerRadius,
                s2 = (0.55f + 0.099999964f * p.outerRadius) * (0.55f + 0.099999964f * p.outerRadius);
    int wrong = 0;
    for (uint32_t u = 0; u < 256; ++u) {
      for (uint32_t v = 0; v < 256; ++v) {
        const float x = 2 * (static_cast<float>(u) / 255 - 0.5f), y = 2 * (static_cast<float>(v) / 255 - 0.5f);
        const float s = x * x + y * y;
        float t = (x < 0 ? gd : gc) * x * x + (y >= 0 ? ga : gb) * y * y;
        if (x < 0 && y >= 0) t += (ga + gd - 2) * x * y;
        const float f = s <= s1 ? s * (0.5f / s1) : s < s2 ? 0.5f - (s - s1) * (0.5f / (s2 - s1)) : 0;
        const float g = t / (f * (s - t) + t + 1e-10f);
        const auto level = [](float value) { return std::clamp(static_cast<int>(value), 0, 255); };
        const ChromaPair entry = (*table)[u][v];
        wrong += entry.u != level((g * x * 0.5f + 0.5f) * 255) || entry.v != level((g * y * 0.5f + 0.5f) * 255);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The flesh tone turns hues within 2 x 0.67 / pi of the skin hue towards it, in a chroma plane whose V is scaled by
// 1 / 1.3, by the cube of their distance weighed by how near their radius is to 0.2. The hue is the device's own
// approximate arctangent. With the fixed hues on, each hue it turns goes to 4 above the skin hue and to 6 below.
TEST(ChromaTable, TheFleshToneFollowsItsArithmetic) {
  for (const bool fixedHues : {false, true}) {
    SCOPED_TRACE(fixedHues ? "fixed hues" : "turned hues");
    const ChromaTableParameters p{.fleshTone = true, .strength = 0.8f, .useFixedHues = fixedHues ? 1.0f : 0.0f};
    auto table = std::make_unique<ChromaTable>();
    ASSERT_TRUE(BuildLut(*table, p, [] { return false; }));
    constexpr double kVScale = 1 / 1.3;
    const double centre = std::atan2((154 - 128) / 128.0 * kVScale, (112 - 128) / 128.0);  // the usual skin colour
    const double halfWidth = 2 * 0.67 / 3.14159, strength = 1.4 + 2 * (0.8 - 0.5) * 0.4;
    int turned = 0, wrong = 0;
    for (uint32_t u = 0; u < 256; ++u) {
      for (uint32_t v = 0; v < 256; ++v) {
        const double a = (u - 128.0) / 128, b = (v - 128.0) / 128 * kVScale;
        const double hue = AtanApprox(static_cast<float>(b), static_cast<float>(a));
        double mappedU = u, mappedV = v;
        if (std::abs(hue - centre) < halfWidth) {
          const double radius = std::hypot(a, b);
          const double pull = std::max(0.0, 1 - std::pow((radius - 0.2) * 8.8, 2)) * strength;
          const double distance = (hue - centre) / halfWidth;
          double mapped = halfWidth * pull * distance * distance * distance + (1 - pull) * (hue - centre) + centre;
          if (fixedHues && pull > 0) mapped = hue >= centre ? 4.0 : 6.0;
          mappedU = std::cos(mapped) * radius * 128 + 128;
          mappedV = std::sin(mapped) * radius * 128 / kVScale + 128;
          turned += pull > 0;
        }
        const ChromaPair entry = (*table)[u][v];
        // Each entry is its value truncated.
        const auto truncated = [](int entry, double value) {
          const double over = std::clamp(value, 0.0, 255.0) - entry;
          return over > -0.01 && over < 1.01;
        };
        wrong += !truncated(entry.u, mappedU) || !truncated(entry.v, mappedV);
      }
    }
    EXPECT_GT(turned, 500);
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(Enhance, VibranceFollowsItsSliderOnceTheTableThreadIsDone) {
  const Picture picture = Picture::Solid(Format::Nv12, 64, 32, {100, 146, 120, 255});
  const auto saturationAt = [&](uint32_t slider) {
    const Picture result =
        Play(picture, {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, slider}}, HasChanged(picture));
    EXPECT_EQ(result.Get(9, 9)[0], 100);
    return Saturation(result.Get(9, 9));
  };
  const float mild = saturationAt(30);
  EXPECT_GT(mild, Saturation(picture.Get(9, 9)) + 2);
  EXPECT_GT(saturationAt(100), mild + 2);
}

// The table that the first frame asks for is built beside it and shown from the second frame on, on either host, run
// after run, however busy the machine is: the frames decide, not the scheduler.
TEST_F(Enhance, TheTableThreadsWorkShowsFromTheSecondFrameEveryRunUnderLoad) {
  std::atomic<bool> loaded = true;
  std::vector<std::jthread> load;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    load.emplace_back([&] {
      for (volatile uint64_t spin = 0; loaded; spin = spin + 1) {
      }
    });

  // A dull colour that vibrance lifts, and skin that the flesh tone draws to its hue.
  const Picture picture = Picture::Paint(Format::Nv12, 64, 32, [](uint32_t x, uint32_t) {
    return x < 32 ? Pixel{100, 146, 120} : Pixel{140, 117, 158};
  });
  const struct {
    sim::HostKind host;
    std::vector<SettingValue> settings;
  } cases[] = {
      {sim::HostKind::D3d11, {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}}},
      {sim::HostKind::D3d9, {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}}},
      {sim::HostKind::D3d11, {{Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_FleshtoneEnhance, 1}}},
  };
  for (const auto& [kind, settings] : cases) {
    SCOPED_TRACE(testing::Message() << "host " << static_cast<int>(kind) << ", " << settings.size() << " settings");
    options.host = kind;
    std::vector<Picture> first;
    for (int run = 0; run < 4; ++run) {
      Stop();
      options.settings = settings;
      const auto source = host().Upload(picture);
      const auto target = host().CreateSurface({Format::Nv12, 64, 32});
      const auto processor = host().CreateProcessor({64, 32, 64, 32});
      std::vector<Picture> shown;
      for (int frame = 0; frame < 4; ++frame) {
        processor->Blit(*target, {.pSurface = source.get()});
        shown.push_back(target->ReadBack());
      }
      ASSERT_THAT(shown[0], SamePixels(picture)) << "run " << run;
      for (int frame = 1; frame < 4; ++frame) EXPECT_NE(shown[frame], picture) << "run " << run << ", frame " << frame;
      if (run == 0) first = shown;
      for (int frame = 0; frame < 4; ++frame)
        EXPECT_THAT(shown[frame], SamePixels(first[frame])) << "run " << run << ", frame " << frame;
    }
  }
  loaded = false;
}

// A table that the worker has built is uploaded at the next call; a lock that fails leaves it for the call after.
TEST_F(Enhance, AFailedStepLeavesTheTableThreadsWorkForALaterCall) {
  AllowAssertions();
  options.settings = {{Setting::CmMode_ColorVibrance, 1}, {Setting::ColorVibrance_DEF, 100}};
  const Picture picture = Picture::Solid(Format::Nv12, 64, 32, {100, 146, 120, 255});
  const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const SurfacePtr target = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const auto vibrant = [&](FailureSweep* pSweep) {
    TamsikColorEnhanceFilter filter;
    const auto execute = [&] { return filter.Execute(device(), *target, *source, *source, source->GetRect()); };
    const auto firstCalls = [&] {
      static_cast<void>(execute());
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      return execute();
    };
    static_cast<void>(RunUnder(pSweep, kernel(), firstCalls));
    Picture shown = picture;
    for (int call = 0; call < 100 && shown == picture; ++call) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_EQ(execute(), Status::Ok);
      shown = FromSurface(device(), *target, Format::Nv12);
    }
    filter.ReleaseResources(device());
    return shown;
  };

  const Picture expected = vibrant(nullptr);
  ASSERT_GT(Saturation(expected.Get(9, 9)), Saturation(picture.Get(9, 9)) + 2);
  for (Failing failing : {Failing::Allocations, Failing::Callbacks})
    for (FailureSweep sweep(failing); sweep.Next();) EXPECT_THAT(vibrant(&sweep), SamePixels(expected));
}

TEST_F(Enhance, FleshToneMovesSkinAndNoOtherHue) {
  const Picture picture = Picture::Paint(Format::Nv12, 32, 16, [](uint32_t x, uint32_t) {
    return x < 16 ? Pixel{140, 117, 158} : Pixel{140, 160, 100};
  });
  // Only the older control centre has the slider.
  const Picture result = Play(picture, {{Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_FleshtoneEnhance, 1}},
                              HasChanged(picture));
  EXPECT_LT(result.Get(8, 8)[1], 117) << "from red toward the skin hue";
  EXPECT_THAT(result.Crop({16, 0, 32, 16}), SamePixels(picture.Crop({16, 0, 32, 16})));
}

TEST_F(Enhance, BlueStretchTintsOnlyBrightGreys) {
  const Pixel colours[] = {{220, 128, 128}, {60, 128, 128}, {220, 60, 190}};
  const Picture picture = Picture::Paint(Format::Nv12, 48, 16, [&](uint32_t x, uint32_t) { return colours[x / 16]; });
  const Picture result = Play(picture, {{Setting::CmMode_BlueStretch, 1}});
  EXPECT_GT(result.Get(8, 8)[1], 132);
  EXPECT_THAT(result.Crop({16, 0, 48, 16}), SamePixels(picture.Crop({16, 0, 48, 16})));
}

// Blue stretch alone moves chroma by up to 0.6 x 12 levels in U and -0.35 x 12 in V: by the luma's smooth step from
// 0.5859375 to 0.75, and falling linearly to nothing at a distance of 0.2 from grey.
TEST_F(Enhance, BlueStretchWeighsByLumaAndNearnessToGrey) {
  options.settings = {{Setting::CmMode_BlueStretch, 1}};
  const auto smoothStep = [](float from, float to, float x) {
    const float t = std::clamp((x - from) / (to - from), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
  };
  struct Point {
    float luma, u;
  };
  const std::vector<Point> points = {{255, 0}, {170, 0}, {255, 40}, {130, 0}, {255, 60}, {158, 0}, {163, 0}, {178, 0}};
  const Picture picture =
      Picture::Paint(Format::Nv12, 16 * static_cast<uint32_t>(points.size()), 16, [&](uint32_t x, uint32_t) {
        return Pixel{points[x / 16].luma, 128 + points[x / 16].u, 128, 255};
      });
  const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const SurfacePtr target = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  TamsikColorEnhanceFilter filter;
  EXPECT_EQ(filter.Execute(device(), *target, *source, *source, source->GetRect()), Status::Ok);
  const Picture shown = FromSurface(device(), *target, Format::Nv12);
  filter.ReleaseResources(device());
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const float weight = smoothStep(0.5859375f, 0.75f, p.luma / 255) * std::clamp(1 - p.u / 255 / 0.2f, 0.0f, 1.0f);
    const Pixel pixel = shown.Get(static_cast<uint32_t>(16 * i + 8), 8);
    SCOPED_TRACE(testing::Message() << "luma " << p.luma << ", u " << p.u);
    EXPECT_NEAR(pixel[1], 128 + p.u + 0.6f * 12 * weight, 0.6f);
    EXPECT_NEAR(pixel[2], 128 - 0.35f * 12 * weight, 0.6f);
  }
}

// The flesh-tone switch of the tuning tool turns the table pass on only above 0.1; off, the call leaves the
// destination as it was.
TEST_F(Enhance, FleshToneTakesEffectAboveATenth) {
  options.settings = {{Setting::TPActive, 1}};
  device();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  const Picture skin = Picture::Solid(Format::Nv12, 32, 16, {140, 117, 158, 255});
  const Picture before = Picture::Solid(Format::Nv12, 32, 16, {60, 128, 128, 255});
  for (auto [tweak, on] : {std::pair{0.1f, false}, {0.11f, true}}) {
    SCOPED_TRACE(testing::Message() << "flesh tone " << tweak);
    WriteRecord(pTool->Bytes(), TweakingParamsVista::Entry{{"FleshTone"}, tweak});
    const SurfacePtr source = ToSurface(device(), skin, SurfaceFormatId::Nv12);
    const SurfacePtr target = ToSurface(device(), before, SurfaceFormatId::Nv12);
    TamsikColorEnhanceFilter filter;
    EXPECT_EQ(filter.Execute(device(), *target, *source, *source, source->GetRect()), Status::Ok);
    const Picture shown = FromSurface(device(), *target, Format::Nv12);
    filter.ReleaseResources(device());
    EXPECT_EQ(shown.Get(8, 8)[0], on ? 140 : 60);
  }
}

TEST_F(Enhance, DetailSteepensEdgesByItsLevelAndLeavesFaintNoise) {
  const Picture picture = Picture::Paint(Format::Nv12, 62, 32, [](uint32_t x, uint32_t y) {
    return Pixel{x < 32 ? 80.0f + 3 * ((x + y) % 2) : 160.0f, 100, 150};
  });
  const auto sharpened = [&](uint32_t slider) {
    return Play(picture, {{Setting::CmMode_DetailEnhance, 1}, {Setting::Detail_DEF, slider}});
  };
  EXPECT_THAT(sharpened(10), SamePixels(picture));
  const Picture mild = sharpened(30), strong = sharpened(100);
  EXPECT_GT(mild.Get(32, 9)[0], 165);
  EXPECT_LT(mild.Get(31, 9)[0], 75);
  EXPECT_EQ(strong.Get(32, 9)[0], 185) << "the overshoot is limited";
  for (sim::Rect flat : {sim::Rect{0, 0, 30, 32}, sim::Rect{34, 0, 62, 32}})
    EXPECT_THAT(strong.Crop(flat), SamePixels(picture.Crop(flat)));
}

TEST_F(Enhance, ColourAndDetailTogetherEachKeepToTheirOwnPlane) {
  const Picture picture = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t) {
    return Pixel{x < 32 ? 80.0f : 200.0f, 128, 128};
  });
  const SettingValue tint = {Setting::CmMode_BlueStretch, 1}, detail = {Setting::CmMode_DetailEnhance, 1},
                     level = {Setting::Detail_DEF, 100};
  const Picture tinted = Play(picture, {tint}), sharpened = Play(picture, {detail, level});
  EXPECT_NE(tinted, picture);
  EXPECT_NE(sharpened, picture);
  const Picture both = Picture::Paint(Format::Nv12, 64, 16, [&](uint32_t x, uint32_t y) {
    return Pixel{sharpened.Get(x, y)[0], tinted.Get(x, y)[1], tinted.Get(x, y)[2]};
  });
  EXPECT_THAT(Play(picture, {tint, detail, level}), SamePixels(both));
}

TEST_F(Enhance, ContrastStretchesAFlatPictureMonotonically) {
  const Picture ramp = Picture::Paint(Format::Nv12, 160, 16, [](uint32_t x, uint32_t) {
    return Pixel{40.0f + x, 128, 128};
  });
  const Picture result = Play(ramp, {{Setting::CmMode_DynamicContrast, 1}}, 3);
  EXPECT_GT(result.Get(159, 8)[0] - result.Get(0, 8)[0], 159 + 16);
  for (uint32_t x = 1; x < 160; ++x) ASSERT_GE(result.Get(x, 8)[0], result.Get(x - 1, 8)[0]) << x;
  EXPECT_THAT(result.Get(80, 8), ColorNear({result.Get(80, 8)[0], 128, 128}, 0));
}

TEST_F(Enhance, TheGpusStatisticsEqualAPlainLoopsOneFrameLate) {
  constexpr Size kSize = {300, 70};  // two blocks, neither of them whole
  const SurfacePtr source = MakeSurface(device(), kSize.width, kSize.height, SurfaceFormatId::Nv12, kCpuVisible);
  const SurfacePtr target = MakeSurface(device(), kSize.width, kSize.height, SurfaceFormatId::Nv12);
  double sum = 0, squares = 0;
  {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < kSize.height; ++y) {
      for (uint32_t x = 0; x < kSize.width; ++x) {
        const uint8_t level = x == 299 && y == 69 ? 7 : 30 + (x * y) % 171;
        source->GetPlane()->GetRow(y)[x] = level;
        sum += level;
        squares += level * level;
      }
    }
  }

  PelvarDynamicContrastFilter filter;
  const auto run = [&](const RectF& frame) {
    ASSERT_EQ(filter.Execute(device(), {*target, *source, *source, frame, frame, {}, true, false, 1}), Status::Ok);
  };
  run(source->GetRect());
  EXPECT_EQ(filter.GetMeasurements().maximum, 0u);
  run(source->GetRect());
  const DCState::Measurements measured = filter.GetMeasurements();
  const double count = kSize.Area();
  EXPECT_EQ(measured.minimum, 7u);
  EXPECT_EQ(measured.maximum, 200u);
  EXPECT_NEAR(measured.mean, sum / count, 0.01);
  EXPECT_NEAR(measured.deviation, std::sqrt((squares - sum * sum / count) / (count - 1)), 0.01);

  // A cropped frame has one block, and the read-back stays inside it.
  for (int frame = 0; frame < 2; ++frame) run({0, 0, 200, 70});
  EXPECT_EQ(filter.GetMeasurements().minimum, 30u);
  filter.ReleaseResources(device());
}

// The filter's table, state and gain, open to the tests.
class OpenContrastFilter : public PelvarDynamicContrastFilter {
 public:
  using PelvarDynamicContrastFilter::m_gain;
  using PelvarDynamicContrastFilter::m_lut;
  using PelvarDynamicContrastFilter::m_parameters;
  using PelvarDynamicContrastFilter::m_state;
  float gainAfterCurve = 0;

 protected:
  void ComputeCurve(Device& device) override {
    PelvarDynamicContrastFilter::ComputeCurve(device);
    if (gainAfterCurve != 0) m_gain = gainAfterCurve;
  }
};

// Each frame's measurements are those of the picture before it: the GPU fills one set of results while the CPU
// reads the other.
TEST_F(Enhance, TheStatisticsOfAFrameAreThoseOfThePictureBefore) {
  const SurfacePtr source = MakeSurface(device(), 64, 32, SurfaceFormatId::Nv12, kCpuVisible);
  const SurfacePtr target = MakeSurface(device(), 64, 32, SurfaceFormatId::Nv12);
  const auto fill = [&](uint8_t level) {
    const SurfaceLock lock(device(), *source);
    for (uint32_t y = 0; y < 32; ++y) std::memset(source->GetPlane()->GetRow(y), level, 64);
  };
  PelvarDynamicContrastFilter filter;
  constexpr std::array<uint8_t, 5> kLevels = {40, 90, 150, 60, 200};
  for (size_t frame = 0; frame < kLevels.size(); ++frame) {
    fill(kLevels[frame]);
    const RectF rect = source->GetRect();
    ASSERT_EQ(filter.Execute(device(), {*target, *source, *source, rect, rect, {}, true, false, 1}), Status::Ok);
    const uint32_t before = frame == 0 ? 0 : kLevels[frame - 1];
    EXPECT_EQ(filter.GetMeasurements().minimum, frame == 0 ? 0 : before) << frame;
    EXPECT_EQ(filter.GetMeasurements().maximum, before) << frame;
    EXPECT_NEAR(filter.GetMeasurements().mean, before, 0.01) << frame;
  }
  filter.ReleaseResources(device());
}

// Without the tuning tool the curve stretches the blacks by 55 % and the whites by 75 %, at the fixed gain of 2048.
TEST_F(Enhance, TheCurveTakesItsStretchesAndGainFromTheTuningDefaults) {
  const Picture ramp = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t) {
    return Pixel{40.0f + 2 * x, 128, 128};
  });
  const SurfacePtr source = ToSurface(device(), ramp, SurfaceFormatId::Nv12);
  const SurfacePtr target = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12);
  OpenContrastFilter filter;
  const RectF rect = source->GetRect();
  for (int frame = 0; frame < 2; ++frame)
    ASSERT_EQ(filter.Execute(device(), {*target, *source, *source, rect, rect, {}, true, false, 1}), Status::Ok);
  EXPECT_EQ(filter.m_parameters.blackStretch, 55);
  EXPECT_EQ(filter.m_parameters.whiteStretch, 75);
  EXPECT_EQ(filter.m_parameters.fixedGain, 2048u);
  filter.ReleaseResources(device());
}

// The curve starts from the measured extremes in ten bits, the black at most 96 and the white at least 812; a new
// scene takes them at once.
TEST_F(Enhance, TheCurveFollowsTheMeasuredExtremesInTenBits) {
  struct Case {
    float darkest, brightest;
    uint32_t black, white;
  };
  for (const Case& c : {Case{20, 250, 80, 1000}, Case{30, 190, 96, 812}}) {
    SCOPED_TRACE(testing::Message() << c.darkest << " to " << c.brightest);
    const Picture picture = Picture::Paint(Format::Nv12, 64, 16, [&](uint32_t x, uint32_t) {
      return Pixel{x < 32 ? c.darkest : c.brightest, 128, 128};
    });
    const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    const SurfacePtr target = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12);
    OpenContrastFilter filter;
    const RectF rect = source->GetRect();
    for (int frame = 0; frame < 2; ++frame)
      ASSERT_EQ(filter.Execute(device(), {*target, *source, *source, rect, rect, {}, true, false, 1}), Status::Ok);
    EXPECT_EQ(filter.m_state.black.Get(), c.black);
    EXPECT_EQ(filter.m_state.white.Get(), c.white);
    filter.ReleaseResources(device());
  }
}

// Four ten-bit entries of the curve make one element of the table, (sum + 2) / 4 + 2 over 1020 and at most 1; the
// chroma gain maps 1638 to 0.8 and 2457 to 1.2 around the middle grey.
TEST_F(Enhance, TheTableAndTheChromaGainFollowTheirFormulas) {
  const Picture picture = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(x * 4), static_cast<float>(28 + x * 3), static_cast<float>(228 - y * 6)};
  });
  const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const SurfacePtr target = MakeSurface(device(), 64, 16, SurfaceFormatId::Nv12, kCpuVisible);
  OpenContrastFilter filter;
  const RectF rect = source->GetRect();
  const auto run = [&](bool measure) {
    return filter.Execute(device(), {*target, *source, *source, rect, rect, {}, measure, false, 1});
  };
  ASSERT_EQ(run(false), Status::Ok);

  filter.m_state.sceneDetectorStarted = true;
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t k = 0; k < 4; ++k) filter.m_state.curve[4 * i + k] = i == 255 ? 1020 : i * 4 + k;
  ASSERT_EQ(run(false), Status::Ok);
  {
    const SurfaceLock lock(device(), *filter.m_lut);
    const float* table = reinterpret_cast<const float*>(filter.m_lut->GetPlane()->GetRow(0));
    EXPECT_FLOAT_EQ(table[0], 4.0f / 1020);  // (0 + 1 + 2 + 3 + 2) / 4 + 2
    EXPECT_FLOAT_EQ(table[1], 8.0f / 1020);  // (4 + 5 + 6 + 7 + 2) / 4 + 2
    EXPECT_FLOAT_EQ(table[100], 404.0f / 1020);
    EXPECT_FLOAT_EQ(table[255], 1.0f);
  }

  for (const auto& [gain, factor] : {std::pair{1638.0f, 0.8f}, {2457.0f, 1.2f}, {2048.0f, 1.0002f}}) {
    filter.gainAfterCurve = gain;
    ASSERT_EQ(run(gain != 2048), Status::Ok);
    EXPECT_EQ(filter.m_gain, gain);
    const Picture shown = FromSurface(device(), *target, Format::Nv12);
    for (uint32_t y = 0; y < 16; y += 2) {
      for (uint32_t x = 0; x < 64; x += 2) {
        for (int c = 1; c < 3; ++c) {
          const float expected = std::clamp((picture.Get(x, y)[c] - 128) * factor + 128, 0.0f, 255.0f);
          EXPECT_NEAR(shown.Get(x, y)[c], expected, 0.51f) << gain << " " << x << " " << y;
        }
      }
    }
  }
  filter.ReleaseResources(device());
}

}  // namespace
}  // namespace zyl
