// The recursive denoisers of both lineages at full strength, against FFmpeg's: on moving texture they must follow
// the motion, so that even light noise comes out cleaner than it went in.
#include "sim/host/d3d11/d3d11_device.h"
#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/deinterlace/deinterlacing_filter.h"
#include "vp/filters/denoise/kolm_denoise_filter.h"
#include "vp/filters/denoise/pelvar_denoise_filter.h"
#include "vp/filters/noise/noise_estimation_filter.h"

namespace zyl::test {
namespace {

// The denoiser of the chip's lineage.
std::unique_ptr<PelvarDenoiseFilter> MakeDenoiser(uint32_t family) {
  if (family >= 143) return std::make_unique<MoravelKOLMDenoiseFilter>();
  return std::make_unique<PelvarDenoiseFilter>();
}

class RecursiveDenoise : public FilterRig {
 protected:
  RecursiveDenoise() {
    options.settings = {{Setting::CmMode_Denoise, 1}, {Setting::Denoise, 100}, {Setting::Denoise_DEF, 100}};
  }

  // Each frame as the filter leaves it in the output; the first, which only primes it, as it came.
  Clip Run(const Clip& clip) {
    const std::unique_ptr<PelvarDenoiseFilter> pFilter = MakeDenoiser(GetParam().family);
    VpSharedServices services;
    Clip shown;
    for (const Picture& picture : clip) {
      Surface& source = Upload(picture);
      Surface* pOutput = &Blank(Format::Nv12, picture.Width(), picture.Height());
      const RectF rect = source.GetRect();
      const Status status = pFilter->Execute(device(), services, pOutput, source, rect, rect, true);
      shown.push_back(status == Status::Ok ? Read(*pOutput) : picture);
    }
    ReleaseAll(device(), *pFilter, services);
    return shown;
  }
};
INSTANTIATE_CHIPS(RecursiveDenoise, (std::vector<ChipId>{{110, 20}, {143, 40}}));

// Switched off, or given another format than NV12, the filter fails every frame and leaves the output alone. It still
// takes the measured noise first: the estimator's level moves on every frame, and the filter hands the caller the
// level that the frame before left.
TEST_P(RecursiveDenoise, RunsOnlySwitchedOnAndOnNv12) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  for (const bool switchedOff : {true, false}) {
    tool.Set({{"Denoise", switchedOff ? 0.0f : 1.0f}, {tweak::kNoiseEstimation, 1}});
    const std::unique_ptr<PelvarDenoiseFilter> pFilter = MakeDenoiser(GetParam().family);
    VpSharedServices services;
    NoiseEstimationFilter* pEstimator = services.GetNoiseEstimationFilter(device());
    ASSERT_TRUE(pEstimator);
    float measured = 0;
    const bool measures = GetParam().family < 143;  // the later chips' tables lack the estimator's programs
    for (uint32_t frame = 0; frame < 3; ++frame) {
      Surface& source = Upload(Noise(switchedOff ? Format::Nv12 : Format::Xrgb, kWidth, kHeight, frame));
      Surface& luma = Upload(Noise(Format::Nv12, kWidth, kHeight, frame));
      ASSERT_EQ(pEstimator->PreservePlane(device(), *luma.GetPlane()), Status::Ok);
      Surface* pOutput = &Blank(Format::Nv12, kWidth, kHeight);
      const RectF rect = RectF::Of({kWidth, kHeight});
      EXPECT_EQ(pFilter->Execute(device(), services, pOutput, source, rect, rect, true), Status::Fail)
          << switchedOff << " " << frame;
      EXPECT_THAT(Read(*pOutput), SamePixels(Backdrop(Format::Nv12, kWidth, kHeight))) << switchedOff << " " << frame;
      EXPECT_EQ(pFilter->GetNoiseLevel(), measured) << switchedOff << " " << frame;
      if (measures) EXPECT_GT(pEstimator->GetLastSmoothedNoiseLevel(), measured) << switchedOff << " " << frame;
      measured = pEstimator->GetLastSmoothedNoiseLevel();
    }
    ReleaseAll(device(), *pFilter, services);
  }
  tool.Set({});
}

// The mean PSNR of one plane of each picture but the first, which only primes the filter.
double PlanePsnr(const Clip& a, const Clip& b, Picture (*plane)(const Picture&)) {
  Clip planesA, planesB;
  for (size_t i = 1; i < a.size(); ++i) {
    planesA.push_back(plane(a[i]));
    planesB.push_back(plane(b[i]));
  }
  return MeanPsnr(planesA, planesB, 0, planesA.size());
}

double LumaPsnr(const Clip& a, const Clip& b) { return PlanePsnr(a, b, LumaOf); }

TEST_P(RecursiveDenoise, FollowsMovingTextureUnderLightAndHeavyNoise) {
  const Clip clean = Filtered(Generated("mandelbrot=size=192x108:rate=25", 10), "scroll=h=0.01:v=0.005");
  const Clip light = Filtered(clean, "noise=c0s=5:c0f=t"), heavy = Filtered(clean, "noise=c0s=10:c0f=t");
  EXPECT_GT(LumaPsnr(Run(light), clean), LumaPsnr(light, clean) + 0.3);
  EXPECT_GT(LumaPsnr(Run(heavy), clean), LumaPsnr(Filtered(heavy, "hqdn3d"), clean));
}

// Still, the history keeps gathering: cleaner than FFmpeg's temporal-only denoiser.
TEST_P(RecursiveDenoise, AStillPictureBeatsATemporalOnlyDenoiser) {
  const Clip still(10, Generated("mandelbrot=size=192x108:rate=25", 1).front());
  const Clip noisy = Filtered(still, "noise=c0s=10:c0f=t");
  const double ours = LumaPsnr(Run(noisy), still), anchor = LumaPsnr(Filtered(noisy, "hqdn3d=0:0:6:6"), still);
  EXPECT_GT(ours, anchor);
}

// The blue-difference samples, one for each pair of lines and columns.
Picture BlueOf(const Picture& picture) {
  return Picture::Paint(Format::R8, picture.Width() / 2, picture.Height() / 2, [&](uint32_t x, uint32_t y) {
    return Pixel{picture.Get(2 * x, 2 * y)[1], 0, 0, 0};
  });
}

double BluePsnr(const Clip& a, const Clip& b) { return PlanePsnr(a, b, BlueOf); }

// From family 141 on, at full strength, on slowly moving detail: the filter must find the noise, in luma and chroma
// alike, and take out most of heavy noise without smearing the detail under light noise.
// The history keeps the source's pictures, and so is protected as the source is, on both roads: the three fields of
// the deinterlacer's, the one frame of the progressive.
TEST_P(RecursiveDenoise, TheHistoryIsProtectedAsTheSourceIs) {
  const auto make = [&] { return MakeDenoiser(GetParam().family); };
  const Picture picture = Noise(Format::Nv12, 64, 32, 5);
  VpSharedServices services;
  {
    const auto pFilter = make();
    Surface& current = Upload(picture);
    Surface& next = Upload(picture);
    next.Traits().isProtected = true;
    DeinterlaceSampleSet samples{.current = current.GetSample(), .next = next.GetSample()};
    EXPECT_EQ(pFilter->Execute(device(), services, samples), Status::Ok);
    EXPECT_EQ(ddi().CountProtectedDriverResources(), 3u);
    ReleaseAll(device(), *pFilter, services);
  }
  const auto pFilter = make();
  for (const bool isProtected : {true, false}) {
    Surface& source = Upload(picture);
    source.Traits().isProtected = isProtected;
    Surface* pOutput = &Blank(Format::Nv12, picture.Width(), picture.Height());
    static_cast<void>(pFilter->Execute(device(), services, pOutput, source, source.GetRect(), source.GetRect(), true));
    EXPECT_EQ(ddi().CountProtectedDriverResources(), isProtected ? 1u : 0u);
  }
  ReleaseAll(device(), *pFilter, services);
}

class LaterRecursiveDenoise : public RecursiveDenoise {};
INSTANTIATE_CHIPS(LaterRecursiveDenoise, (std::vector<ChipId>{{141, 1}, {142, 1}, {143, 40}, {149, 1}}));

TEST_P(LaterRecursiveDenoise, TakesOutGaussianNoiseFromLumaAndChroma) {
  const Clip clean = Filtered(Generated("mandelbrot=size=192x108:rate=25", 12), "scroll=h=0.003:v=0.002");
  struct Case {
    float deviation;
    double lumaGain, chromaGain;  // dB over the noisy clip
  };
  // A filter that reads each change against a fixed line gains about 2.6 dB under light noise and nothing under heavy;
  // one that guesses the noise from each sample's neighbourhood alone, 2.8 and 3.6 dB in luma.
  for (const Case& c : {Case{5, 3.3, 3.2}, Case{20, 4.0, 3.0}}) {
    const Clip noisy = WithNoise(clean, c.deviation), denoised = Run(noisy);
    EXPECT_GT(LumaPsnr(denoised, clean), LumaPsnr(noisy, clean) + c.lumaGain) << c.deviation;
    EXPECT_GT(BluePsnr(denoised, clean), BluePsnr(noisy, clean) + c.chromaGain) << c.deviation;
  }
}

// The ramp of the new picture's weight runs from 2 levels, through a knee at 0.64 of the strength, to 32. On the
// deinterlacer's road the knee is at 10 levels for pictures above standard definition up to 1920 x 1088, and at 15
// otherwise; the progressive road always puts it at 10. So the deinterlacer's road at 0.64 gives what the progressive
// road gives at the strength that reaches 15 levels for a small picture, and at 0.64 for a large one.
class DenoiseRamp : public FilterRig {
 protected:
  DenoiseRamp() { options.settings = {{Setting::CmMode_Denoise, 1}, {Setting::TPActive, 1}}; }
  void TearDown() override { m_tool.Set({}); }

  void SetStrength(float strength) { m_tool.Set({{tweak::kDenoiseStrength, strength}}); }
  std::unique_ptr<PelvarDenoiseFilter> MakeFilter() const { return MakeDenoiser(GetParam().family); }

  // The deinterlacer's road: three frames of `before` (the first primes the ring), then `after`, which the window
  // then holds, denoised against the ring's oldest.
  Picture ThroughWindow(const Picture& before, const Picture& after) {
    const auto pFilter = MakeFilter();
    VpSharedServices services;
    DeinterlaceSampleSet samples;
    for (int frame = 0; frame < 4; ++frame) {
      Surface& next = Upload(frame == 3 ? after : before);
      samples = {.previous = samples.current, .current = samples.next, .next = next.GetSample()};
      EXPECT_EQ(pFilter->Execute(device(), services, samples), Status::Ok);
    }
    Picture shown = FromSurface(device(), samples.next->GetSurface(), Format::Nv12);
    ReleaseAll(device(), *pFilter, services);
    return shown;
  }
  // The progressive road: `before` primes the stored frame, `after` is denoised into the output.
  Picture Progressive(const Picture& before, const Picture& after) {
    const auto pFilter = MakeFilter();
    VpSharedServices services;
    Surface* pOutput = &Blank(Format::Nv12, after.Width(), after.Height());
    for (const Picture* pPicture : {&before, &after}) {
      Surface& source = Upload(*pPicture);
      const Status status =
          pFilter->Execute(device(), services, pOutput, source, source.GetRect(), source.GetRect(), true);
      EXPECT_EQ(status, pPicture == &before ? Status::Fail : Status::Ok);
    }
    Picture shown = Read(*pOutput);
    ReleaseAll(device(), *pFilter, services);
    return shown;
  }

 private:
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(DenoiseRamp, (std::vector<ChipId>{{110, 20}, {143, 40}}));

// A texture that repeats every 16 samples, or the same with every other sample of each kind raised and the rest lowered
// by `change` levels: a change that the texture hides as noise, and whose mean is nearly nil, so that the new
// picture's weight follows the ramp.
Picture RampTexture(Size size, float change = 0) {
  return Picture::Paint(Format::Nv12, size.width, size.height, [&](uint32_t x, uint32_t y) {
    const float sign = (x / 2 + y) % 2 ? 1.0f : -1.0f;
    return Pixel{static_cast<float>(((x % 16) * 7 + (y % 16) * 13) * 37 % 97) + 60 + sign * change, 128, 128, 0};
  });
}

// 48 x 16 samples, away from the edges by as much as the filter looks around, and a whole number of the texture's
// periods from the corner.
Picture Middle(const Picture& picture) { return picture.Crop({16, 16, 64, 32}); }

TEST_P(DenoiseRamp, TheDeinterlacersKneeFollowsThePictureSize) {
  constexpr Size kSmall = {80, 48};
  constexpr float kFifteenLevels = 0.64f + 0.36f * 5 / 22;  // on the progressive road
  const auto progressive = [&](float strength) {
    SetStrength(strength);
    return Middle(Progressive(RampTexture(kSmall), RampTexture(kSmall, 8)));
  };
  const Picture knee15 = progressive(kFifteenLevels), knee10 = progressive(0.64f);
  ASSERT_THAT(knee15, testing::Not(PixelsNear(knee10, 1)));
  ASSERT_THAT(knee15, testing::Not(PixelsNear(Middle(RampTexture(kSmall)), 1)));

  struct Case {
    Size size;
    const Picture& expected;
  };
  // 768 x 576 is the largest standard-definition picture. The largest picture only on the compute lineage, which
  // shares the rule, to keep the test short.
  std::vector<Case> cases = {{kSmall, knee15}, {{768, 576}, knee15}};
  if (GetParam().family >= 143) cases.push_back({{1920, 1088}, knee10});
  SetStrength(0.64f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.width);
    EXPECT_THAT(Middle(ThroughWindow(RampTexture(c.size), RampTexture(c.size, 8))), SamePixels(c.expected));
  }
}

// From the ring's third denoised field on, the window holds the last three: previous, current and the one just
// written. Changes this large take the whole new picture, so each field comes out as it went in.
TEST_P(DenoiseRamp, TheWindowHoldsTheLastThreeDenoisedFields) {
  constexpr Size kSize = {80, 48};
  SetStrength(0);
  const auto pFilter = MakeFilter();
  VpSharedServices services;
  DeinterlaceSampleSet samples;
  std::vector<Picture> fields;
  for (const float level : {40, 90, 140, 190}) {
    fields.push_back(Picture::Solid(Format::Nv12, kSize.width, kSize.height, {level, 128, 128, 255}));
    Surface& next = Upload(fields.back());
    samples = {.previous = samples.current, .current = samples.next, .next = next.GetSample()};
    ASSERT_EQ(pFilter->Execute(device(), services, samples), Status::Ok);
  }
  ASSERT_TRUE(samples.previous && samples.current && samples.next);
  EXPECT_THAT(FromSurface(device(), samples.previous->GetSurface(), Format::Nv12), SamePixels(fields[1]));
  EXPECT_THAT(FromSurface(device(), samples.current->GetSurface(), Format::Nv12), SamePixels(fields[2]));
  EXPECT_THAT(FromSurface(device(), samples.next->GetSurface(), Format::Nv12), SamePixels(fields[3]));
  ReleaseAll(device(), *pFilter, services);
}

// At full strength the ramp runs from 1.5 levels at its least weight, 0.1, to 32 levels at 1: a change of 3 levels,
// weighed 0.14, is held out of the picture, where a least weight of 0.15 would let it through; one of 4 levels,
// weighed 0.17, moves the picture by a level.
TEST_P(DenoiseRamp, AtFullStrengthASmallChangeTakesTheLeastWeight) {
  constexpr Size kSize = {80, 48};
  SetStrength(1);
  for (const float change : {3, 4}) {
    SCOPED_TRACE(change);
    const Picture moved = change == 3 ? RampTexture(kSize) : RampTexture(kSize, 1);
    EXPECT_THAT(Middle(Progressive(RampTexture(kSize), RampTexture(kSize, change))), SamePixels(Middle(moved)));
  }
}

// Without the output flag the filter works in its own frame and hands that back; the caller's surface is not written,
// whether or not it could have taken the result.
TEST_P(DenoiseRamp, WithoutTheOutputFlagTheCallersSurfaceStaysAsItWas) {
  constexpr Size kSize = {80, 48};
  SetStrength(1);
  const Picture before = RampTexture(kSize), after = RampTexture(kSize, 4);
  const Picture expected = Progressive(before, after);
  for (const Size size : {kSize, Size{96, 64}}) {
    SCOPED_TRACE(size.width);
    const auto pFilter = MakeFilter();
    VpSharedServices services;
    Surface& theirs = Blank(Format::Nv12, size.width, size.height);
    const Picture blank = Read(theirs);
    Surface* pOutput = &theirs;
    for (const Picture* pPicture : {&before, &after}) {
      Surface& source = Upload(*pPicture);
      EXPECT_EQ(pFilter->Execute(device(), services, pOutput, source, source.GetRect(), source.GetRect(), false),
                pPicture == &before ? Status::Fail : Status::Ok);
    }
    ASSERT_NE(pOutput, &theirs);
    EXPECT_THAT(FromSurface(device(), *pOutput, Format::Nv12), SamePixels(expected));
    EXPECT_THAT(Read(theirs), SamePixels(blank));
    ReleaseAll(device(), *pFilter, services);
  }
}

}  // namespace
}  // namespace zyl::test
