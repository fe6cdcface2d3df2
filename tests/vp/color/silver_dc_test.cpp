// The deinterlacer's two-frame luma filter: it shows each frame a call late, denoises still areas over frames, and
// stretches dull contrast by the table that it builds from its own histogram.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/device.h"
#include "core/factory.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "runtime/bytes.h"
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/color/luma_spread.h"
#include "vp/filters/color_filters.h"
#include "vp/qad_visualizer.h"

namespace zyl::test {
namespace {

using Stages = DynamicContrastGainFilter;

constexpr uint32_t kAllStages = Stages::kDenoise | Stages::kDetail | Stages::kContrast;

class SilverDc : public FilterRig {
 protected:
  SilverDc() {
    options.settings = {
        {Setting::CmMode_SilverConsolidate, 1}, {Setting::CmMode_Denoise, 1}, {Setting::CmMode_DetailEnhance, 1},
        {Setting::CmMode_DynamicContrast, 1},   {Setting::Denoise, 64},       {Setting::Denoise_DEF, 64}};
  }
  void TearDown() override {
    if (m_pFilter) m_pFilter->ReleaseResources(device());
  }

  DynamicContrastGainFilter& Filter() {
    if (!m_pFilter) m_pFilter = device().GetFactory().CreateDynamicContrastGainFilter();
    EXPECT_TRUE(m_pFilter);
    return *m_pFilter;
  }

  // Each picture through the filter in turn.
  Clip Run(const Clip& pictures, uint32_t stages) {
    Clip shown;
    for (const Picture& picture : pictures) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(Filter().Execute(device(), dst, src, src.GetRect(), src.GetRect(), stages), Status::Ok);
      shown.push_back(Read(dst));
    }
    return shown;
  }

 private:
  Owned<DynamicContrastGainFilter> m_pFilter;
};
INSTANTIATE_CHIPS(SilverDc, (std::vector<ChipId>{{130, 80}, {142, 1}}));

// With no stage asked for, each frame comes out whole a call late; the first, and the first after a reset, passes.
TEST_P(SilverDc, ShowsEachFrameACallLate) {
  const Clip clip = Generated("testsrc2=size=96x64:rate=25", 4);
  const Clip shown = Run(clip, 0);
  EXPECT_THAT(shown[0], SamePixels(clip[0]));
  for (size_t frame = 1; frame < clip.size(); ++frame) EXPECT_THAT(shown[frame], SamePixels(clip[frame - 1])) << frame;

  Filter().Reset();
  EXPECT_THAT(Run({clip[2]}, 0)[0], SamePixels(clip[2]));
}

// The denoiser and detail run only where their capability's current mode has the bit of the pass that does all three
// (0x4 and 0x10), which the modes take when that pass is chosen.
TEST_P(SilverDc, TheDenoiserAndDetailTakeTheirCapabilitysConsolidatedBit) {
  // Dots over a grey that brightens frame by frame, which either stage changes.
  Clip dots;
  for (int frame = 0; frame < 4; ++frame) {
    dots.push_back(Picture::Paint(Format::Nv12, 96, 64, [&](uint32_t x, uint32_t y) {
      const bool dot = x % 6 == 3 && y % 6 == 3;
      return Pixel{static_cast<float>(110 + 4 * frame + (dot ? 20 : 0)), 128, 128, 255};
    }));
  }
  const auto settings = options.settings;
  for (const bool consolidated : {true, false}) {
    SCOPED_TRACE(consolidated ? "consolidated" : "apart");
    Stop();
    options.settings = settings;
    const SettingValue consolidate(Setting::CmMode_SilverConsolidate, consolidated ? 1 : 0);
    std::erase_if(options.settings, [&](const SettingValue& value) { return value.name == consolidate.name; });
    options.settings.push_back(consolidate);
    const auto last = [&](const Clip& clip, uint32_t stages) {
      const Owned<DynamicContrastGainFilter> pFilter = device().GetFactory().CreateDynamicContrastGainFilter();
      Picture shown;
      for (const Picture& picture : clip) {
        const SurfacePtr pSrc = ToSurface(device(), picture, SurfaceFormatId::Nv12);
        const SurfacePtr pDst = ToSurface(device(), picture, SurfaceFormatId::Nv12);
        EXPECT_EQ(pFilter->Execute(device(), *pDst, *pSrc, pSrc->GetRect(), pSrc->GetRect(), stages), Status::Ok);
        shown = FromSurface(device(), *pDst, Format::Nv12);
      }
      pFilter->ReleaseResources(device());
      return shown;
    };
    const Picture plain = last(dots, 0);
    for (const uint32_t stage : {Stages::kDenoise, Stages::kDetail}) {
      SCOPED_TRACE(testing::Message() << "stage " << stage);
      if (consolidated) {
        EXPECT_THAT(last(dots, stage), testing::Not(SamePixels(plain)));
      } else {
        EXPECT_THAT(last(dots, stage), SamePixels(plain));
      }
    }
  }
}

// With the debug text on, each frame shows the chroma gain and the frame count forty columns in, at rows 40 and 60,
// the first, which passes the source through, as well; without contrast the gain is 0.
TEST_P(SilverDc, TheDebugTextShowsTheGainAndTheFrameCount) {
  const Clip clip = Generated("testsrc2=size=320x96:rate=25", 2);
  const auto frames = [&](uint32_t visualizer) {
    Stop();
    options.settings.push_back({Setting::EnableVisualizer, visualizer});
    Owned<DynamicContrastGainFilter> pFilter = device().GetFactory().CreateDynamicContrastGainFilter();
    Clip shown;
    for (const Picture& picture : clip) {
      const SurfacePtr pSrc = ToSurface(device(), picture, SurfaceFormatId::Nv12);
      const SurfacePtr pDst = ToSurface(device(), Backdrop(Format::Nv12, 320, 96), SurfaceFormatId::Nv12);
      EXPECT_EQ(pFilter->Execute(device(), *pDst, *pSrc, pSrc->GetRect(), pSrc->GetRect(), 0), Status::Ok);
      shown.push_back(FromSurface(device(), *pDst, Format::Nv12));
    }
    pFilter->ReleaseResources(device());
    options.settings.pop_back();
    return shown;
  };
  const Clip plain = frames(0);
  const Clip shown = frames(1);
  for (size_t frame = 0; frame < clip.size(); ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const SurfacePtr pExpected = ToSurface(device(), plain[frame], SurfaceFormatId::Nv12);
    const std::string count = "Silver DC frame count= " + std::to_string(frame);
    for (const auto& [y, text] : {std::pair<int32_t, std::string>{40, "Silver DC gainUV = 0.000000"}, {60, count}})
      ASSERT_EQ(QADVisualizer::PrintText(device(), *pExpected, text, 40, y, 0xFFFFFFFF, 0), Status::Ok);
    EXPECT_THAT(shown[frame], testing::Not(SamePixels(plain[frame])));
    EXPECT_THAT(shown[frame], SamePixels(FromSurface(device(), *pExpected, Format::Nv12)));
  }
}

// On a still picture under changing noise the recursive filter comes closer to the clean picture than FFmpeg's
// temporal denoiser at the same delay; on a pan it follows the motion rather than smearing it.
TEST_P(SilverDc, DenoisesStillAreasAndFollowsMotion) {
  const Clip still(8, Generated("mandelbrot=size=128x72:rate=25", 1).front());
  const Clip noisy = Filtered(still, "noise=alls=12:allf=t");
  const Clip shown = Run(noisy, Stages::kDenoise);
  const Clip reference = Filtered(noisy, "hqdn3d=0:0:6:6");
  const auto luma = [&](const Clip& clip) { return Psnr(LumaOf(clip.back()), LumaOf(still.back())); };
  EXPECT_GT(luma(shown), luma(noisy) + 3);
  EXPECT_GT(luma(shown), luma(reference));

  Filter().Reset();
  const Clip pan = Filtered(Generated("testsrc2=size=128x72:rate=25", 6), "scroll=h=0.02");
  const Clip panned = Run(pan, Stages::kDenoise);
  EXPECT_GT(MeanPsnr(Clip(panned.begin() + 1, panned.end()), Clip(pan.begin(), pan.end() - 1), 1, 5), 30);
}

// The recursive filter takes the new frame with a weight that rises by f for each 8-bit level of difference, from
// 0.1 at 1.5 levels: f = 0.9 / (K - 1.5), where K runs from 2 to k as the denoise strength goes from 0 to 0.64 and
// on to 32 at 1; k is 10 for pictures above 768 x 576 up to 1920 x 1088, else 15. The tuning tool's switch shows
// the weight in place of the picture.
TEST_P(SilverDc, TheNewFrameWeighsByHowFarItDiffersAndTheStrength) {
  options.settings.push_back({Setting::TPActive, 1});
  device();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  struct Case {
    uint32_t width, height;
    float denoise;
    int difference;  // 8-bit levels
  };
  for (const Case& c :
       {Case{96, 64, 0.32f, 4}, Case{96, 64, 0.62f, 8}, Case{96, 64, 0.64f, 6}, Case{96, 64, 0.82f, 9},
        Case{768, 576, 0.32f, 4}, Case{768, 578, 0.32f, 4}, Case{768, 578, 0.82f, 9}, Case{1920, 1088, 0.32f, 4}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", denoise " << c.denoise << ", " << c.difference
                                    << " levels");
    const TweakingParamsVista::Entry entries[] = {{{"SilverDcShowWeight"}, 1}, {{"SilverDcDenoise"}, c.denoise}};
    for (size_t i = 0; i < std::size(entries); ++i) WriteRecord(pTool->Bytes(), entries[i], i * sizeof entries[i]);

    const uint32_t area = c.width * c.height;
    const float k = area > 768 * 576 && area <= 1920 * 1088 ? 10 : 15;
    const float strength =
        c.denoise <= 0.64f ? c.denoise / 0.64f * (k - 2) + 2 : (c.denoise - 0.64f) / 0.36f * (32 - k) + k;
    const float slope = 0.9f / (strength - 1.5f);
    const float weight = std::clamp(0.1f + slope * (static_cast<float>(c.difference) - 1.5f), 0.1f, 1.0f);
    const Clip shown = Run(
        {Picture::Solid(Format::Nv12, c.width, c.height, {100, 128, 128, 255}),
         Picture::Solid(Format::Nv12, c.width, c.height, {100.0f + static_cast<float>(c.difference), 128, 128, 255})},
        Stages::kDenoise);
    EXPECT_NEAR(shown[1].Get(c.width / 2, c.height / 2)[0], 255 * weight, 1);
    Filter().Reset();
  }
}

// The difference is averaged over 2 w + 1 samples by 2 h + 1 rows around each sample: w = 2 and h = 1 unless the
// tuning tool sets them, at most 4 and 2. One sample that changes raises the weight over that window around it and
// nowhere else.
TEST_P(SilverDc, TheFrameDifferenceIsAveragedOverItsWindow) {
  options.settings.push_back({Setting::TPActive, 1});
  device();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  constexpr uint32_t kX = 48, kY = 32;
  const Picture still = Picture::Solid(Format::Nv12, 96, 64, {100, 128, 128, 255});
  Picture changed = still;
  changed.Set(kX, kY, {250, 128, 128, 255});
  struct Case {
    std::optional<float> width, height;  // of the tuning tool
    uint32_t halfWidth, halfHeight;
  };
  for (const Case& c : {Case{{}, {}, 2, 1}, Case{1.0f, 2.0f, 1, 2}, Case{4.0f, 0.0f, 4, 0}, Case{7.0f, 5.0f, 4, 2}}) {
    SCOPED_TRACE(testing::Message() << "half window " << c.halfWidth << " x " << c.halfHeight);
    std::vector<TweakingParamsVista::Entry> entries = {{{"SilverDcShowWeight"}, 1}};
    if (c.width) entries.push_back({{"SilverDcDifferenceWidth"}, *c.width});
    if (c.height) entries.push_back({{"SilverDcDifferenceHeight"}, *c.height});
    entries.push_back({});
    for (size_t i = 0; i < entries.size(); ++i) WriteRecord(pTool->Bytes(), entries[i], i * sizeof entries[i]);
    const Picture weights = Run({still, changed}, Stages::kDenoise)[1];
    // The least weight, 0.1, where the window holds no change.
    const auto raised = [&](uint32_t x, uint32_t y) { return weights.Get(x, y)[0] > 255 * 0.1f + 2; };
    for (uint32_t x = kX - 6; x <= kX + 6; ++x)
      EXPECT_EQ(raised(x, kY), x + c.halfWidth >= kX && x <= kX + c.halfWidth) << "column " << x;
    for (uint32_t y = kY - 4; y <= kY + 4; ++y)
      EXPECT_EQ(raised(kX, y), y + c.halfHeight >= kY && y <= kY + c.halfHeight) << "row " << y;
    Filter().Reset();
  }
}

// Only the source rectangle is filtered, to the nearest four columns inside it; elsewhere the stored frame is shown.
TEST_P(SilverDc, OnlyTheSourceRectangleIsFiltered) {
  options.settings.push_back({Setting::TPActive, 1});
  device();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  const TweakingParamsVista::Entry entries[] = {{{"SilverDcShowWeight"}, 1}, {{"SilverDcDenoise"}, 0.32f}};
  for (size_t i = 0; i < std::size(entries); ++i) WriteRecord(pTool->Bytes(), entries[i], i * sizeof entries[i]);
  // Strength 2 + 13 / 2 = 8.5: four levels of difference weigh 0.1 + 0.9 / 7 x 2.5.
  const float weight = 255 * (0.1f + 0.9f / 7 * 2.5f);
  const RectF region{42, 8, 85, 40};  // columns 40 to 83 and rows 8 to 39 in whole words
  Picture shown;
  for (const float level : {100.0f, 104.0f}) {
    Surface& src = Upload(Picture::Solid(Format::Nv12, 96, 64, {level, 128, 128, 255}));
    Surface& dst = Blank(Format::Nv12, 96, 64);
    ASSERT_EQ(Filter().Execute(device(), dst, src, region, region, Stages::kDenoise), Status::Ok);
    shown = Read(dst);
  }
  for (uint32_t x = 32; x < 96; ++x) {
    const bool inside = x >= 40 && x < 84;
    EXPECT_NEAR(shown.Get(x, 20)[0], inside ? weight : 100, 1) << "column " << x;
  }
  for (const uint32_t y : {7u, 8u, 39u, 40u}) EXPECT_NEAR(shown.Get(60, y)[0], y >= 8 && y < 40 ? weight : 100, 1) << y;
}

// Dots of 12 to 27 levels over grey, which the sharpening neither cores away nor fades out, with the detail stage on
// and the slider at `slider` percent; the tuning tool may set the strength and the two overshoot limits.
class SilverDcDetail : public SilverDc {
 protected:
  struct Run {
    std::vector<float> tweaks;  // of the tuning tool: strength, then the two overshoot limits
    uint32_t width, height;     // the test picture at the top left of a grey one of this size
    uint32_t upscale;
  };

  void SetSlider(uint32_t slider) {
    options.settings.push_back({Setting::TPActive, 1});
    options.settings.push_back({Setting::Detail_DEF, slider});
    device();
    m_pTool = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName,
                                           TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  }

  static float Height(uint32_t x, uint32_t y) { return static_cast<float>(12 + (x / 6 + 3 * (y / 6)) % 16); }

  Picture Shown(const Run& run) {
    const Picture pattern = Picture::Paint(Format::Nv12, 96, 64, [](uint32_t x, uint32_t y) {
      const bool dot = x % 6 == 3 && y % 6 == 3;
      return Pixel{100.0f + (dot ? Height(x, y) : 0.0f), 128, 128, 255};
    });
    const TweakingParamsVista::Entry none{};
    // The tool also keeps the detail stage on, which the fixture's capabilities do not offer.
    std::vector<TweakingParamsVista::Entry> entries = {{{"SilverDcStages"}, static_cast<float>(Stages::kDetail)}};
    const char* names[] = {"SilverDcDetail", "SilverDcOvershoot", "SilverDcUndershoot"};
    for (size_t i = 0; i < run.tweaks.size(); ++i) {
      TweakingParamsVista::Entry entry{};
      std::copy_n(names[i], std::strlen(names[i]), entry.name.begin());
      entry.value = run.tweaks[i];
      entries.push_back(entry);
    }
    entries.push_back(none);
    for (size_t i = 0; i < entries.size(); ++i) WriteRecord(m_pTool->Bytes(), entries[i], i * sizeof entries[i]);
    const Picture picture =
        Pasted(Picture::Solid(Format::Nv12, run.width, run.height, {128, 128, 128, 255}), pattern, 0, 0);
    Clip shown;
    for (int frame = 0; frame < 2; ++frame) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, run.width, run.height);
      const RectF dstRect = {0, 0, static_cast<float>(run.width * run.upscale),
                             static_cast<float>(run.height * run.upscale)};
      EXPECT_EQ(Filter().Execute(device(), dst, src, dstRect, src.GetRect(), Stages::kDetail), Status::Ok);
      shown.push_back(Read(dst));
    }
    Filter().Reset();
    return shown.back().Crop({8, 8, 88, 56});
  }

 private:
  std::unique_ptr<platform::SharedMemory> m_pTool;
};
INSTANTIATE_CHIPS(SilverDcDetail, (std::vector<ChipId>{{130, 80}, {142, 1}}));

// The detail strength s follows the slider d, 0.4 at a tenth and (d - 0.1) x 0.6 + 0.4 above; a picture of at most
// 768 x 576 takes 0.95 of it; upscaling by r takes s down by 1 - 0.7 q and the overshoot limits by 1 - 0.55 q, with
// q = (r - 1) / r and r at most 6. Each pair here comes to the same strength and limits, and shows the same picture.
TEST_P(SilverDcDetail, TheDetailStrengthFollowsTheSliderThePictureSizeAndTheScaling) {
  SetSlider(30);  // 0.3
  const float limit = 0.15f * (1 - 0.55f * 5 / 6);
  EXPECT_THAT(Shown({{}, 96, 64, 1}), SamePixels(Shown({{0.52f}, 96, 64, 1})));
  EXPECT_THAT(Shown({{0.4f}, 96, 64, 1}), SamePixels(Shown({{0.38f}, 800, 600, 1})));
  // 768 x 576 is the largest small picture: 772 x 574 is a few samples larger. (With the limits out of the way.)
  const Picture small = Shown({{0.4f, 1, 1}, 96, 64, 1});
  EXPECT_THAT(Shown({{0.4f, 1, 1}, 768, 576, 1}), SamePixels(small));
  EXPECT_THAT(Shown({{0.38f, 1, 1}, 772, 574, 1}), SamePixels(small));
  EXPECT_NE(Shown({{0.4f, 1, 1}, 772, 574, 1}), small);
  EXPECT_THAT(Shown({{0.6f, 0.15f, 0.15f}, 96, 64, 8}), SamePixels(Shown({{0.25f, limit, limit}, 96, 64, 1})));
  // The unsharp mask of a 1-2-1 blur lifts a dot of h levels by 1.25 s times three quarters of h less the coring
  // of 0.12 s, and no higher than 0.15 h above it; here s = 0.38 and no dot is faded (all are below (1 - s) 50 + 5).
  const Picture sharpened = Shown({{0.4f}, 96, 64, 1});
  constexpr float kStrength = 0.38f;
  for (uint32_t y = 9; y < 56; y += 6) {
    for (uint32_t x = 9; x < 88; x += 6) {
      const float h = Height(x, y);
      const float lift = 1.25f * kStrength * std::max(0.75f * h - 0.12f * kStrength * 255, 0.0f);
      EXPECT_NEAR(sharpened.Get(x - 8, y - 8)[0], 100 + h + std::min(lift, 0.15f * h), 0.51f) << x << ", " << y;
    }
  }
  EXPECT_NE(sharpened, Shown({{0}, 96, 64, 1})) << "the picture is sharpened";
}

// Up to an eleventh the slider's stretch is steeper: 9 on its scale of 1 to 100, d = 8 / 99, gives d x 11 x 0.4.
TEST_P(SilverDcDetail, BelowAnEleventhTheStrengthRisesToPoint4) {
  SetSlider(9);
  EXPECT_THAT(Shown({{}, 96, 64, 1}), SamePixels(Shown({{8.0f / 99 * 11 * 0.4f}, 96, 64, 1})));
}

// At the top of the slider, d = 1, s = 0.9 x 0.6 + 0.4 = 0.94. Upscaling by two brings it down to where the dots
// are neither cored away nor held at the limits, so a strength a little off shows.
TEST_P(SilverDcDetail, AtTheTopOfTheSliderTheStrengthIsPoint94) {
  SetSlider(100);
  EXPECT_THAT(Shown({{}, 96, 64, 2}), SamePixels(Shown({{0.94f}, 96, 64, 2})));
}

// Without coring every dot that the sharpening lifts stops at the limits: 0.15 of its neighbourhood's range above
// a bright dot and below a dark one.
TEST_P(SilverDc, UncoredDotsStopAtTheOvershootLimits) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  tool.Set({{"SilverDcStages", static_cast<float>(Stages::kDetail)}, {"SilverDcDetail", 0.4f}, {"SilverDcCoring", 0}});
  const auto depth = [](uint32_t x, uint32_t y) { return static_cast<float>(12 + (x / 6 + 3 * (y / 6)) % 16); };
  const auto sign = [](uint32_t x, uint32_t y) { return (x / 6 + y / 6) % 2 ? -1.0f : 1.0f; };
  const Picture picture = Picture::Paint(Format::Nv12, 96, 64, [&](uint32_t x, uint32_t y) {
    const bool dot = x % 6 == 3 && y % 6 == 3;
    return Pixel{100.0f + (dot ? sign(x, y) * depth(x, y) : 0.0f), 128, 128, 255};
  });
  const Picture shown = Run({picture, picture}, Stages::kDetail).back();
  for (uint32_t y = 9; y < 56; y += 6)
    for (uint32_t x = 9; x < 88; x += 6)
      EXPECT_NEAR(shown.Get(x, y)[0], 100 + sign(x, y) * 1.15f * depth(x, y), 0.51f) << x << ", " << y;
  tool.Set({});
}

// The sharpening fades out as the neighbourhood's range r rises over the tuned levels: its gain is 1.25 s (1 - f),
// where f = t^2 (3 - 2 t) and t = (r - low) / (high - low). A dark dot in a bright field has r of its depth and drops
// by that gain times three quarters of r.
TEST_P(SilverDc, TheSharpeningFadesOutBetweenTheTunedLevels) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  tool.Set({{"SilverDcStages", static_cast<float>(Stages::kDetail)},
            {"SilverDcDetail", 0.2f},
            {"SilverDcCoring", 0},
            {"SilverDcUndershoot", 1},
            {"SilverDcLowLevel", 198},
            {"SilverDcHighLevel", 200}});
  constexpr float kGain = 1.25f * 0.2f * 0.95f, kLow = 198, kHigh = 200, kDot = 40;
  for (const float range : {197.0f, 199.0f, 200.0f}) {
    Picture picture = Picture::Solid(Format::Nv12, 96, 64, {kDot + range, 128, 128, 255});
    picture.Set(48, 32, {kDot, 128, 128, 255});
    const float t = std::clamp((range - kLow) / (kHigh - kLow), 0.0f, 1.0f);
    const float drop = kGain * (1 - t * t * (3 - 2 * t)) * 0.75f * range;
    EXPECT_NEAR(Run({picture, picture}, Stages::kDetail).back().Get(48, 32)[0], kDot - drop, 0.51f)
        << "range " << range;
    Filter().Reset();
  }
  tool.Set({});
}

// Dull contrast is stretched, short of full equalisation: the curve moves no level by more than a twentieth of the
// range, and once it is in, a still picture stays still. The stage acts only at a strength that the tuning tool sets.
TEST_P(SilverDc, WidensALowContrastClipWithinLimits) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  tool.Set({{"SilverDcStages", static_cast<float>(Stages::kContrast)}, {"DcVer2BaseStrength", 1}});
  const Clip clip = Filtered(Clip(6, Generated("mandelbrot=size=128x72:rate=25", 1).front()), "eq=contrast=0.6");
  const Clip shown = Run(clip, Stages::kContrast);
  const auto [low, high] = LumaSpread(clip.back());
  const auto [shownLow, shownHigh] = LumaSpread(shown.back());
  const auto [equalisedLow, equalisedHigh] = LumaSpread(Filtered(clip, "histeq=strength=1").back());
  EXPECT_LT(shownLow, low);
  EXPECT_GT(shownHigh, high);
  EXPECT_LT(shownHigh - shownLow, equalisedHigh - equalisedLow);
  for (size_t frame = 0; frame < shown.size(); ++frame)
    EXPECT_THAT(LumaOf(shown[frame]), PixelsNear(LumaOf(clip[frame]), 0.05f * 255 + 0.5f)) << frame;
  EXPECT_THAT(shown.back(), SamePixels(shown[shown.size() - 2]));
  tool.Set({});
}

// A reset starts the contrast stage again as a new filter starts it, with the table flat until it has a histogram:
// what it learnt of the clip before is gone.
TEST_P(SilverDc, AResetStartsTheContrastStageAfresh) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  tool.Set({{"SilverDcStages", static_cast<float>(Stages::kContrast)}, {"DcVer2BaseStrength", 1}});
  const Clip dull = Filtered(Clip(6, Generated("mandelbrot=size=128x72:rate=25", 1).front()), "eq=contrast=0.6");
  const Clip bright = Filtered(Generated("testsrc2=size=128x72:rate=25", 6), "eq=contrast=0.7:brightness=0.25");
  const Clip fresh = Run(dull, Stages::kContrast);
  Run(bright, Stages::kContrast);
  Filter().Reset();
  const Clip again = Run(dull, Stages::kContrast);
  const auto [low, high] = LumaSpread(dull.back());
  const auto [shownLow, shownHigh] = LumaSpread(fresh.back());
  EXPECT_GT(shownHigh - shownLow, high - low + 10);
  for (size_t frame = 0; frame < dull.size(); ++frame) EXPECT_THAT(again[frame], SamePixels(fresh[frame])) << frame;
  tool.Set({});
}

// A failure on the first frame fails that frame only: later frames show what a clean run shows, and release
// leaves nothing behind.
TEST_P(SilverDc, AFailedFrameLeavesLaterFramesAsInACleanRun) {
  AllowAssertions();
  const Clip clip = Filtered(Generated("testsrc2=size=96x64:rate=25", 4), "eq=contrast=0.6");
  const auto run = [&](FailureSweep* pSweep) {
    const auto pFilter = device().GetFactory().CreateDynamicContrastGainFilter();
    Surface& dst = Blank(Format::Nv12, 96, 64);
    std::vector<Surface*> sources;
    for (const Picture& picture : clip) sources.push_back(&Upload(picture));
    const auto execute = [&](Surface& src) {
      return pFilter->Execute(device(), dst, src, src.GetRect(), src.GetRect(), kAllStages);
    };
    static_cast<void>(RunUnder(pSweep, kernel(), [&] { return execute(*sources[0]); }));
    pFilter->Reset();
    for (Surface* pSource : sources) EXPECT_EQ(execute(*pSource), Status::Ok);
    Picture shown = Read(dst);
    pFilter->ReleaseResources(device());
    return shown;
  };
  ExpectEachFailureEndsAlike(run, [](const Picture& expected) { return SamePixels(expected); });
}

}  // namespace
}  // namespace zyl::test
