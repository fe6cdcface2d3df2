// The skin-tone model: its Gaussian search, and how far each frame moves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shaders/color_enhance.h"

namespace zyl::color_enhance {
namespace {

std::array<float, kHistogramBins> Bell(float centre, float amplitude, float variance) {
  std::array<float, kHistogramBins> histogram{};
  for (uint32_t i = 0; i < kHistogramBins; ++i)
    histogram[i] =
        amplitude * std::exp(-(static_cast<float>(i) - centre) * (static_cast<float>(i) - centre) / (2 * variance));
  return histogram;
}

// The model after a first frame of skin hues in a bell about `hueCentre`, and of the given saturations, at the luma
// where the saturations are taken as they are.
SkinToneModel Analysed(float hueCentre, float hueAmplitude, const std::array<uint16_t, kFirstSkinBin>& saturations) {
  SkinToneModel model;
  const auto hues = Bell(hueCentre, hueAmplitude, 30);
  for (int32_t bin = kFirstSkinBin; bin <= kLastSkinBin; ++bin)
    model.hueHistogram[bin] = static_cast<uint16_t>(std::round(hues[bin]));
  std::ranges::copy(saturations, model.saturationHistogram.begin());
  model.lumaStatistic = 128;
  model.Analyse();
  EXPECT_FLOAT_EQ(model.lumaFactor, 1);
  return model;
}

std::array<uint16_t, kFirstSkinBin> Saturations(uint16_t level,
                                                std::initializer_list<std::pair<int32_t, uint16_t>> bins) {
  std::array<uint16_t, kFirstSkinBin> saturations;
  saturations.fill(level);
  for (const auto& [bin, value] : bins) saturations[bin] = value;
  return saturations;
}

TEST(SkinToneModel, TheSearchFindsAGaussianWithinABin) {
  const auto histogram = Bell(120, 300, 30);
  const SkinToneModel::Fit fit = SkinToneModel::GaussianSearch(histogram, 118, 3, 11, 52);
  EXPECT_NEAR(fit.centre, 120, 1);
  EXPECT_NEAR(fit.width, 30, 8);
  EXPECT_LT(fit.error, 0.2f);
  EXPECT_GT(SkinToneModel::Gauss(histogram, 100, 300, 30), 1) << "far from the peak";
  EXPECT_FLOAT_EQ(SkinToneModel::Gauss(histogram, 120, 0, 30), 1.7014117e38f);
}

// The first frame sets the model; a still one barely moves it; a new scene replaces it.
TEST(SkinToneModel, FollowsTheHistogramAsFarAsItMoved) {
  SkinToneModel model;
  const auto fill = [&](float centre) {
    const auto bell = Bell(centre, 200, 30);
    for (int32_t bin = kFirstSkinBin; bin <= kLastSkinBin; ++bin)
      model.hueHistogram[bin] = static_cast<uint16_t>(bell[bin]);
    const auto saturations = Bell(30, 300, 30);
    for (int32_t bin = 0; bin < kFirstSkinBin; ++bin)
      model.saturationHistogram[bin] = static_cast<uint16_t>(saturations[bin]);
    model.lumaStatistic = 140;
  };
  fill(125);
  model.Analyse();
  EXPECT_FLOAT_EQ(model.alpha, 1);
  EXPECT_NEAR(model.hue.centre, 125, 1);
  EXPECT_NEAR(model.saturation.centre, 30, 2);
  EXPECT_LT(model.hue.error, 1);

  model.Analyse();
  EXPECT_LT(model.alpha, 0.01f);
  EXPECT_NEAR(model.hue.centre, 125, 1);

  fill(110);
  model.hueHistory.fill(0);
  model.Analyse();
  EXPECT_FLOAT_EQ(model.alpha, 1);
  EXPECT_NEAR(model.hue.centre, 110, 1);
}

// The saturation search starts from the weighted mean of bins 18 to 67 above their noise floor. Without one, flat or
// outside those bins, it starts from 28: all its places fit a flat histogram alike, so the pre-scan keeps the first of
// 25 to 30 and the refinement the last of the four from two below that, 26, as it does for the far smaller tails of a
// lone peak.
TEST(SkinToneModel, SaturationsAreSearchedAroundTheirMeanFrom18To67OrElseFrom28) {
  constexpr float kFromFallback = 28 - 3 + 1;
  const std::pair<std::array<uint16_t, kFirstSkinBin>, float> kCases[] = {{Saturations(40, {}), kFromFallback},
                                                                          {Saturations(0, {{17, 100}}), kFromFallback},
                                                                          {Saturations(0, {{18, 100}}), 18},
                                                                          {Saturations(0, {{67, 100}}), 67},
                                                                          {Saturations(0, {{68, 100}}), kFromFallback}};
  for (const auto& [saturations, centre] : kCases)
    EXPECT_FLOAT_EQ(Analysed(125, 200, saturations).saturation.centre, centre);
}

// The hue pre-scan places its centres from 105 to 148, and the refinement goes at most two further.
TEST(SkinToneModel, AHuePeakBeyondTheScanIsTakenAt150) {
  EXPECT_FLOAT_EQ(Analysed(152, 200, Saturations(0, {{30, 100}})).hue.centre, 150);
}

// A hue fit counts from an amplitude of 20, and only fully while the saturations' amplitude is 1.3 times their noise
// floor or more; below, the error grows by how far it falls short.
TEST(SkinToneModel, AFitIsTrustedFromAHueAmplitudeOf20AndSaturationsClearOfTheNoise) {
  const auto bump = [](uint16_t height) { return Saturations(100, {{29, height}, {30, height}, {31, height}}); };
  EXPECT_EQ(Analysed(128, 20, bump(140)).hue.error, 1.0f) << "an amplitude of 19.7";
  EXPECT_LT(Analysed(128, 21, bump(140)).hue.error, 0.5f) << "20.7";

  const SkinToneModel clear = Analysed(125, 200, bump(140));
  EXPECT_GT(clear.saturation.amplitude, 1.3f * clear.noiseFloor);
  const SkinToneModel faint = Analysed(125, 200, bump(135));
  EXPECT_LT(faint.saturation.amplitude, 1.3f * faint.noiseFloor);
  EXPECT_GT(faint.saturation.amplitude, 1.29f * faint.noiseFloor);
  EXPECT_NEAR(faint.hue.error - clear.hue.error, faint.noiseFloor / faint.saturation.amplitude - 0.3f, 1e-4f);
}

// The history follows the frame by the square of how far the hues moved, relative to their total; a move of more than
// nine tenths replaces the history outright.
TEST(SkinToneModel, AMoveOfMoreThanNineTenthsReplacesTheHistory) {
  for (const auto& [kept, alpha] : {std::pair{15.0f, 0.85f * 0.85f}, {10.0f, 0.81f}, {9.5f, 1.0f}, {5.0f, 1.0f}}) {
    SkinToneModel model;
    model.hueHistogram[128] = 100;
    model.hueHistory[128] = kept;
    model.AccumulateHistograms();
    EXPECT_NEAR(model.alpha, alpha, 1e-5f) << "a move of " << 100 - kept << " in 100";
    EXPECT_NEAR(model.hueHistory[128], 100 * alpha + kept * (1 - alpha), 1e-3f);
  }
}

// A model that has settled (a small alpha and a usable hue fit) searches only at or below its own centres, each
// candidate weighed by the root of its distance below, so that it creeps toward lower peaks and holds against higher
// ones. Each frame moves it a twentieth of the way at this alpha.
SkinToneModel Settling(float alpha, float hueError, float hueCentre, float huePeak, float saturationCentre,
                       float saturationPeak) {
  SkinToneModel model;
  const auto saturations = Bell(saturationPeak, 300, 30);
  for (int32_t bin = 0; bin < kFirstSkinBin; ++bin) model.saturationHistory[bin] = saturations[bin];
  const auto hues = Bell(huePeak, 200, 30);
  for (int32_t bin = kFirstSkinBin; bin <= kLastSkinBin; ++bin) model.smoothedHue[bin] = hues[bin];
  model.alpha = alpha;
  model.oneMinusAlpha = 1 - alpha;
  model.hue = {.centre = hueCentre, .amplitude = 200, .width = 30, .error = hueError};
  model.saturation = {.centre = saturationCentre, .amplitude = 300, .width = 30, .error = 0.5f};
  model.lumaFactor = 1;
  model.lumaStatistic = 128;
  model.FitDistributions();
  return model;
}

TEST(SkinToneModel, ASettledModelSearchesOnlyAtOrBelowItsCentresTheNearerTheBetter) {
  struct Case {
    float centre, peak, expected;
  };
  constexpr Case kSaturations[] = {{33, 36, 33.05f}, {33, 30, 32.9f}, {31, 28, 30.9f}, {31, 34, 31.05f}};
  for (const Case& c : kSaturations)
    EXPECT_NEAR(Settling(0.05f, 0.5f, 125, 125, c.centre, c.peak).saturation.centre, c.expected, 1e-4f)
        << "saturations about " << c.peak << " under a centre of " << c.centre;
  constexpr Case kHues[] = {{120, 128, 120.1f}, {124, 118, 123.85f}, {130, 118, 129.85f}, {126, 118, 125.85f}};
  for (const Case& c : kHues)
    EXPECT_NEAR(Settling(0.05f, 0.5f, c.centre, c.peak, 30, 30).hue.centre, c.expected, 1e-4f)
        << "hues about " << c.peak << " under a centre of " << c.centre;

  // Settled below an alpha of 0.100000024, which 0.1 is; with a larger one or an unusable fit the higher peak is taken.
  EXPECT_NEAR(Settling(0.1f, 0.5f, 120, 128, 30, 30).hue.centre, 120.2f, 1e-4f);
  EXPECT_GT(Settling(0.100000024f, 0.5f, 120, 128, 30, 30).hue.centre, 120.7f);
  EXPECT_GT(Settling(0.05f, 1.0f, 120, 128, 30, 30).hue.centre, 120.35f);
}

TEST(SkinToneModel, OnlyHuesNearTheFitAndWithin45DegreesOfSkinCount) {
  const SkinToneModel::Fit hue{.centre = 128, .amplitude = 100, .width = 30, .error = 0.5f};
  const SkinToneModel::Fit saturation{.centre = 30, .amplitude = 100, .width = 30, .error = 0.5f};
  EXPECT_NEAR(SkinLikelihood(hue, saturation, 128, 30), 1, 1e-6f);
  EXPECT_EQ(SkinLikelihood(hue, saturation, 128 + 33, 30), 0) << "beyond 45 degrees";
  EXPECT_EQ(SkinLikelihood(hue, saturation, 128, 2), 0) << "grey";
  EXPECT_EQ(SkinLikelihood({.centre = 128, .amplitude = 10}, saturation, 128, 30), 0) << "no fit";
  const SkinToneModel::Fit towardsRed{.centre = 108, .amplitude = 100, .width = 30, .error = 0.5f};
  EXPECT_EQ(SkinLikelihood(towardsRed, saturation, 128 - 33, 30), 0) << "near the fit but beyond 45 degrees of skin";
  EXPECT_LT(SkinLikelihood(towardsRed, saturation, 128 - 31, 30), 0.01f) << "fading out at the window's edge";
}

}  // namespace
}  // namespace zyl::color_enhance
