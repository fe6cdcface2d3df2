// The dynamic-contrast curve: limited equalisation, its chroma gain and its temporal filter.
#include "shaders/contrast_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zyl::dynamic_contrast {
namespace {

constexpr uint32_t kPixels = 640 * 360;

// Levels spread evenly from `low` to `high`.
std::array<uint32_t, kBins> Flat(uint32_t low, uint32_t high) {
  std::array<uint32_t, kBins> histogram{};
  for (uint32_t level = low; level <= high; ++level) histogram[level] = kPixels / (high - low + 1);
  return histogram;
}

void Build(DcCurveState& state, const std::array<uint32_t, kBins>& histogram, float strength = 1,
           float curveScale = 0.5f, bool rolloff = true) {
  state.histogram = histogram;
  state.pixelCount = 0;
  for (uint32_t count : histogram) state.pixelCount += count;
  state.BuildDeltaCurve(strength, curveScale, rolloff);
  state.EstimateChromaGain();
  state.SmoothAndBuildLut();
}

float LargestChange(const DcCurveState& state) {
  float largest = 0;
  for (uint32_t i = 0; i < kBins; ++i) largest = std::max(largest, std::abs(state.lut[i] - static_cast<float>(i)));
  return largest;
}

// A picture of levels 81 to 179 is spread towards black and white, never by more than the amplitude: 0.15 of 107.5
// at full strength, halved by the curve scale.
TEST(ContrastCurve, SpreadsANarrowPictureWithinTheAmplitude) {
  DcCurveState state;
  Build(state, Flat(81, 179));
  EXPECT_LT(state.lut[90], 88);
  EXPECT_GT(state.lut[170], 172);
  EXPECT_LE(LargestChange(state), 0.15f * 107.5f * 0.5f + 1e-3f);
  for (uint32_t i = 1; i < kBins; ++i) EXPECT_GE(state.lut[i], state.lut[i - 1]) << i;
  EXPECT_GT(state.gain, 1);
  EXPECT_LT(LimitGain(state.gain), kGreatestGain + 1e-6f);

  DcCurveState unscaled;
  Build(unscaled, Flat(81, 179), 1, 1.0f);
  EXPECT_NEAR(LargestChange(unscaled), 2 * LargestChange(state), 0.5f);
}

// The amplitude shrinks in proportion for a picture of fewer than 3 x 16.125 occupied levels, where a level is
// occupied above a hundredth of the fullest one: 40 even levels move by at most 40 / 48.375 of it; with 20 more
// levels of 1.5 % of the fullest count, the picture gets all of it.
TEST(ContrastCurve, TheAmplitudeShrinksForAPictureOfFewLevels) {
  constexpr float kAmplitude = 0.15f * 107.5f;
  const auto largestDelta = [](const std::array<uint32_t, kBins>& histogram) {
    DcCurveState state;
    state.histogram = histogram;
    for (uint32_t count : histogram) state.pixelCount += count;
    state.BuildDeltaCurve(1, 1, false);
    float largest = 0;
    for (float delta : state.deltaCurve) largest = std::max(largest, std::abs(delta));
    return largest;
  };
  // Centred on the working range, so that the mean level needs no compensation.
  std::array<uint32_t, kBins> few = Flat(108, 147);
  std::array<uint32_t, kBins> more = few;
  for (uint32_t level = 0; level < 10; ++level) more[48 + level] = more[198 + level] = few[108] * 3 / 200;
  EXPECT_NEAR(largestDelta(few), kAmplitude * 40 / (3 * 16.125f), 0.75f);
  EXPECT_NEAR(largestDelta(more), kAmplitude, 0.75f);
}

// Strength 0, a picture that fills the range already, a picture of one level and no picture at all: each leaves the
// levels where they are.
TEST(ContrastCurve, LeavesWhatNeedsNoStretchAlone) {
  struct Case {
    const char* name;
    std::array<uint32_t, kBins> histogram;
    float strength;
    float tolerance;
  };
  std::array<uint32_t, kBins> single{};
  single[128] = kPixels;
  const Case cases[] = {{"strength 0", Flat(81, 179), 0, 0},
                        {"full range", Flat(0, 255), 1, 1.5f},
                        {"one level", single, 1, 1},
                        {"empty", {}, 1, 0}};
  for (const Case& c : cases) {
    DcCurveState state;
    Build(state, c.histogram, c.strength);
    EXPECT_LE(LargestChange(state), c.tolerance) << c.name;
    EXPECT_NEAR(state.gain, 1, c.tolerance == 0 ? 0 : 0.05f) << c.name;
  }
}

// The history takes a new scene at once, holds a still one, and follows a small change only partly.
TEST(ContrastCurve, FollowsAChangeAsFarAsTheHistogramMoved) {
  DcCurveState state;
  Build(state, Flat(81, 179));
  const auto first = state.lut;
  Build(state, Flat(81, 179));
  EXPECT_EQ(state.lut, first) << "a still scene";

  Build(state, Flat(20, 90));
  DcCurveState fresh;
  Build(fresh, Flat(20, 90));
  for (uint32_t i = 0; i < kBins; ++i) EXPECT_NEAR(state.lut[i], fresh.lut[i], 1e-3f) << "a cut, at " << i;

  auto nudged = Flat(20, 90);
  nudged[200] = kPixels / 20;
  Build(state, nudged);
  DcCurveState target;
  Build(target, nudged);
  for (uint32_t i : {60u, 100u, 200u}) {
    EXPECT_LT(std::abs(state.lut[i] - fresh.lut[i]), std::abs(target.lut[i] - fresh.lut[i]) + 1e-4f) << i;
  }
}

TEST(ContrastCurve, RolloffSparesOnlyTheHighlights) {
  DcCurveState on, off;
  Build(on, Flat(60, 150), 1, 0.5f, true);
  Build(off, Flat(60, 150), 1, 0.5f, false);
  EXPECT_EQ(on.lut[70], off.lut[70]);
  EXPECT_LT(on.lut[150] - 150, off.lut[150] - 150);
}

TEST(ContrastCurve, TheGainStaysNearOne) {
  for (float gain : {0.0f, 0.9f, 1.1f, 3.0f}) {
    EXPECT_GE(LimitGain(gain), kLeastGain);
    EXPECT_LE(LimitGain(gain), kGreatestGain);
  }
  EXPECT_FLOAT_EQ(LimitGain(1.1f), 1.1f);
  EXPECT_FLOAT_EQ(LimitGain(1.1f, 0.5f), 1.05f);
}

}  // namespace
}  // namespace zyl::dynamic_contrast
