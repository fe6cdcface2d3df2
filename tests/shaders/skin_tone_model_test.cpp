// The skin-tone model: its Gaussian search, and how far each frame moves it.
#include <gtest/gtest.h>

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

// The history follows the frame by the square of how far the hues moved, relative to their total; a move of more than
// nine tenths replaces the history outright.
TEST(SkinToneModel, AMoveOfMoreThanNineTenthsReplacesTheHistory) {
  for (const auto& [kept, alpha] : {std::pair{15.0f, 0.85f * 0.85f}, {10.0f, 0.81f}, {5.0f, 1.0f}}) {
    SkinToneModel model;
    model.hueHistogram[128] = 100;
    model.hueHistory[128] = kept;
    model.AccumulateHistograms();
    EXPECT_NEAR(model.alpha, alpha, 1e-5f) << "a move of " << 100 - kept << " in 100";
    EXPECT_NEAR(model.hueHistory[128], 100 * alpha + kept * (1 - alpha), 1e-3f);
  }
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
