// The filters' CPU arithmetic: coefficient tables, cadence recognition and contrast curves.
#include <gmock/gmock.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "vp/filters/base/coefficients.h"
#include "vp/filters/color/transfer_curves.h"
#include "vp/filters/deinterlace/cadence_detection_filter.h"

namespace zyl {
namespace {

using namespace LanczosFilterGenerator;
using testing::FloatNear;
using testing::Pointwise;
using Taps = std::vector<float>;

Taps PhaseOf(const Taps& table, size_t phase) { return {&table[4 * phase], &table[4 * phase] + 4}; }

TEST(Coefficients, FourTapsAreTheKnownKernels) {
  const struct {
    float cutoff, sharpness;
    size_t phase;
    Taps taps;
  } kCases[] = {{1, 0, 0, {0, 1, 0, 0}},
                {1, 0, 64, {-0.0625f, 0.5625f, 0.5625f, -0.0625f}},  // Catmull-Rom
                {1, 4, 64, {-0.1125f, 0.6125f, 0.6125f, -0.1125f}},  // the scalers' fixed table
                {2, 5, 64, {-0.125f, 0.625f, 0.625f, -0.125f}},
                {0.5f, 0, 64, {0.05f, 0.45f, 0.45f, 0.05f}}};
  for (const auto& [cutoff, sharpness, phase, taps] : kCases) {
    Taps table(128 * 4);
    GenerateFourTapFilterTable(table, cutoff, sharpness);
    EXPECT_THAT(PhaseOf(table, phase), Pointwise(FloatNear(1e-6f), taps)) << cutoff << ", " << sharpness;
    for (size_t p = 0; p < 128; ++p) {
      const Taps each = PhaseOf(table, p);
      EXPECT_NEAR(std::accumulate(each.begin(), each.end(), 0.0f), 1, 1e-6f) << cutoff << ", phase " << p;
    }
  }
}

TEST(Coefficients, LanczosPhasesAreNormalisedWindowedSincs) {
  Taps table(32 * 4), direct(32 * 4);
  GenerateLanczosCoeff(table, 1, 1, 4, Window::Reciprocal);
  EXPECT_THAT(PhaseOf(table, 0), Pointwise(FloatNear(1e-5f), Taps{0.267043f, 0.465914f, 0.267043f, 0}));
  EXPECT_THAT(PhaseOf(table, 16), Pointwise(FloatNear(1e-5f), Taps{0.105755f, 0.394245f, 0.394245f, 0.105755f}));
  GeneratePhaseCoeffs(direct, 0.5f, 1, 4);
  EXPECT_EQ(direct, table);
}

TEST(Coefficients, BandwidthFollowsRatioAndSharpness) {
  EXPECT_FLOAT_EQ(ComputeBandwidth(1, 0), 1);
  EXPECT_FLOAT_EQ(ComputeBandwidth(3, 50), 1.430292f);
  EXPECT_NEAR(ComputeBandwidth(0.5f, 0), 0.371977f, 1e-4f);
  EXPECT_EQ(ComputeBandwidth(0.9f, -20), ComputeBandwidth(0.9f, 0));
  EXPECT_NEAR(ComputeBandwidth(0.05f, 0), 0.01f, 1e-6f) << "below the table's first ratio";
}

TEST(Coefficients, TheDetailKernelIsABalancedLaplacian) {
  const DetailKernel kernel = GenerateDetailEnhanceKernel(1);
  EXPECT_NEAR(kernel[kernel.size() / 2], -0.225931f, 1e-5f);
  EXPECT_NEAR(std::accumulate(kernel.begin(), kernel.end(), 0.0f), 0, 1e-6f);
}

TEST(Cadence, EveryPhaseOfEveryPullDownIsRecognised) {
  using enum Cadence;
  const std::pair<Cadence, std::vector<size_t>> kFieldsPerPicture[] = {{TwoTwo, {2}},
                                                                       {ThreeTwo, {3, 2}},
                                                                       {TwoTwoTwoFour, {2, 2, 2, 4}},
                                                                       {TwoThreeThreeTwo, {2, 3, 3, 2}},
                                                                       {ThreeTwoThreeTwoTwo, {2, 3, 2, 2, 3}},
                                                                       {FiveFive, {5}},
                                                                       {SixFour, {6, 4}},
                                                                       {EightSeven, {8, 7}}};
  for (const auto& [cadence, counts] : kFieldsPerPicture) {
    std::string period, history;
    for (size_t fields : counts) period += "pn" + std::string(fields - 2, 'o');
    while (history.size() < 100) history += period;
    for (uint32_t phase = 1; phase <= period.size(); history += period[phase++ - 1]) {
      EXPECT_EQ(DetectPattern(history), (CadencePattern{cadence, phase, 100})) << period << " in phase " << phase;
    }
  }
  EXPECT_EQ(DetectPattern("xxxxpnopnpnopnpnopn"), (CadencePattern{ThreeTwo, 1, 15}));
  EXPECT_EQ(DetectPattern("xxxxxnopnpnopnpnopn"), CadencePattern{});
}

// A cadence is taken once the history ends in its whole pattern text, and not a letter sooner.
TEST(Cadence, ACadenceLocksOnItsWholePatternText) {
  using enum Cadence;
  const std::pair<Cadence, std::string_view> kTexts[] = {
      {TwoTwo, "pnpnpnpnpnpnpnpn"},
      {ThreeTwo, "pnopnpnopnpnopn"},
      {TwoTwoTwoFour, "pnpnpnpnoopnpnpnpnoo"},
      {TwoThreeThreeTwo, "pnpnopnopnpnpnopnopn"},
      {ThreeTwoThreeTwoTwo, "pnpnopnpnpnopnpnopnpnpno"},
      {FiveFive, "pnooopnooopnooopnooo"},
      {SixFour, "pnoooopnoopnoooopnoo"},
      {EightSeven, "pnoooooopnooooo"},
  };
  for (const auto& [cadence, text] : kTexts) {
    const std::string history = std::string(20, 'x') + std::string(text);
    EXPECT_EQ(DetectPattern(history), (CadencePattern{cadence, 1, static_cast<uint32_t>(text.size())})) << text;
    const std::string shorter = std::string(21, 'x') + std::string(text.substr(1));
    EXPECT_NE(DetectPattern(shorter).cadence, cadence) << text;
  }
}

class FedDetector : public CadenceDetectionFilter {
 public:
  explicit FedDetector(bool largeFrame = false) { m_largeFrame = largeFrame; }
  using CadenceDetectionFilter::UpdateCadence;
  Status Detection(Device&, const DeinterlaceSampleSet&, bool) override { return Status::Ok; }
  Status Reconstruct(Device&, const FieldJob&) override { return Status::Ok; }
  void ReleaseResources(Device&) override {}
};

TEST(Cadence, FilmLocksAndWeavesWhileVideoNeverDoes) {
  constexpr FieldStatistics kWeavesWithNext{100, 5000, 200}, kCombsWithNext{50000, 5000, 200};
  FedDetector film, video;
  for (int field = 0; field < 60; ++field) {
    const WeaveDecision decision = film.UpdateCadence(field % 2 ? kCombsWithNext : kWeavesWithNext);
    if (field > 20) {
      EXPECT_EQ(decision, field % 2 ? WeaveDecision::WithPrevious : WeaveDecision::WithNext) << field;
    }
    EXPECT_EQ(video.UpdateCadence(kCombsWithNext), WeaveDecision::None) << field;
  }
  EXPECT_EQ(film.GetPattern().cadence, Cadence::TwoTwo);
  EXPECT_EQ(video.GetPattern().cadence, Cadence::None);
}

// Two-two film pairs its fields when the combing of one is at least the ratio times that of the other, the quieter
// fields stay below the very quiet level, and a field that changes anything at all counts as a new field.
TEST(Cadence, TwoTwoFilmNeedsItsRatioAndAVeryQuietLevel) {
  struct Case {
    bool largeFrame;
    FieldStatistics first, second;
    Cadence locked;
  };
  const Case kCases[] = {
      {false, {200000, 5000, 200}, {1499, 5000, 200}, Cadence::TwoTwo},
      {false, {200000, 5000, 200}, {1500, 5000, 200}, Cadence::None},
      {true, {200000, 5000, 200}, {8999, 5000, 200}, Cadence::TwoTwo},
      {true, {200000, 5000, 200}, {9000, 5000, 200}, Cadence::None},
      {false, {1500, 5000, 200}, {1000, 5000, 200}, Cadence::TwoTwo},
      {false, {1499, 5000, 200}, {1000, 5000, 200}, Cadence::None},
      {true, {3500, 5000, 200}, {1000, 5000, 200}, Cadence::TwoTwo},
      {true, {3499, 5000, 200}, {1000, 5000, 200}, Cadence::None},
      {false, {200000, 50000, 200}, {100, 1, 200}, Cadence::TwoTwo},
  };
  for (const Case& c : kCases) {
    FedDetector film(c.largeFrame);
    for (int field = 0; field < 40; ++field) film.UpdateCadence(field % 2 ? c.second : c.first);
    EXPECT_EQ(film.GetPattern().cadence, c.locked)
        << c.largeFrame << " " << c.first.waveSum << " " << c.second.waveSum << " " << c.second.differenceCount;
  }
}

// Three-two film needs its repeats quiet: below the quiet level, and with a largest change under 100. Each repeat is
// then woven with the neighbour that it combs less with.
TEST(Cadence, ThreeTwoRepeatsAreQuietAndWovenWithTheirNeighbour) {
  struct Case {
    bool largeFrame;
    int32_t second;  // the wave sum of the second field of each picture
    int32_t repeatPeak;
    Cadence locked;
  };
  const Case kCases[] = {{false, 3999, 50, Cadence::ThreeTwo}, {false, 4000, 50, Cadence::None},
                         {true, 23999, 50, Cadence::ThreeTwo}, {true, 24000, 50, Cadence::None},
                         {false, 100, 99, Cadence::ThreeTwo},  {false, 100, 100, Cadence::None}};
  for (const Case& c : kCases) {
    const FieldStatistics first{200000, 5000, 200}, second{c.second, 5000, 200}, repeat{2000, 10, c.repeatPeak};
    FedDetector film(c.largeFrame);
    for (int field = 0; field < 40; ++field) {
      const int phase = field % 5;
      const WeaveDecision decision = film.UpdateCadence(phase == 2                 ? repeat
                                                        : phase % 2 == (phase > 2) ? first
                                                                                   : second);
      if (c.locked != Cadence::None && field > 30 && phase == 2) {
        EXPECT_EQ(decision, c.second > repeat.waveSum ? WeaveDecision::WithNext : WeaveDecision::WithPrevious)
            << c.second << " " << field;
      }
    }
    EXPECT_EQ(film.GetPattern().cadence, c.locked) << c.largeFrame << " " << c.second << " " << c.repeatPeak;
  }
}

// Above the very quiet level, fields still pair while a lone repeat lies among the last fifteen letters.
TEST(Cadence, ALoneRepeatVouchesForFifteenFields) {
  const FieldStatistics first{200000, 5000, 200}, second{3000, 5000, 200}, repeat{2000, 10, 50};
  FedDetector film;
  for (int field = 0; field < 20; ++field) film.UpdateCadence(field % 2 ? second : first);
  ASSERT_EQ(film.UpdateCadence(repeat), WeaveDecision::None);
  std::vector<WeaveDecision> decisions;
  for (int field = 0; field < 16; ++field) decisions.push_back(film.UpdateCadence(field % 2 ? second : first));
  EXPECT_EQ(decisions[14], WeaveDecision::WithPrevious);
  EXPECT_EQ(decisions[15], WeaveDecision::None);
}

// A repeated field changes fewer pixels than the frame size's limit: one more, and 3:2 film no longer locks.
TEST(Cadence, ARepeatChangesFewerPixelsThanTheFramesLimit) {
  struct Case {
    bool largeFrame;
    int32_t changes;
    Cadence locked;
  };
  for (const Case c : {Case{false, 19, Cadence::ThreeTwo}, Case{false, 20, Cadence::None},
                       Case{true, 119, Cadence::ThreeTwo}, Case{true, 120, Cadence::None}}) {
    // Enough combing that the repeat is not taken for a small change alone, and quiet for either size.
    const FieldStatistics first{50000, 5000, 200}, second{100, 5000, 200}, repeat{2000, c.changes, 50};
    FedDetector film(c.largeFrame);
    for (int field = 0; field < 40; ++field) {
      const int phase = field % 5;
      film.UpdateCadence(phase == 2 ? repeat : phase % 2 == (phase > 2) ? first : second);
    }
    EXPECT_EQ(film.GetPattern().cadence, c.locked) << c.largeFrame << " " << c.changes;
  }
}

// Among lone repeats, a field that combs within 2 % of its neighbour is taken for the letter that the film expects.
TEST(Cadence, AFieldCloseToItsNeighbourKeepsTheFilmsRhythm) {
  const FieldStatistics first{50000, 5000, 200}, second{100, 5000, 200}, repeat{2000, 10, 50};
  for (const auto& [waveSum, locked] : {std::pair{51000, Cadence::ThreeTwo}, {51001, Cadence::None}}) {
    FedDetector film;
    for (int field = 0; field < 38; ++field) {
      const int phase = field % 5;
      if (field == 36) {
        film.UpdateCadence({waveSum, 5000, 200});  // where a second field is due, after a first of 50000
      } else {
        film.UpdateCadence(phase == 2 ? repeat : phase % 2 == (phase > 2) ? first : second);
      }
    }
    EXPECT_EQ(film.GetPattern().cadence, locked) << waveSum;
  }
}

TEST(Contrast, TheCurveStretchesTheMeasuredRangeAndThenFollowsSlowly) {
  DCState state;
  const DCStatistics dull{.maximum = 900, .minimum = 40, .mean = 400, .deviation = 100};
  const DCOutput output = DynamicContrastFilter::ComputeCurveFromStatistics({}, dull, state);
  EXPECT_EQ(state.sceneValue, DynamicContrastFilter::kSceneChange);
  EXPECT_EQ(output.mean, 400u);
  EXPECT_THAT(output.gain, testing::AllOf(testing::Gt(kUnityContrastGain), testing::Le(2457u)));
  EXPECT_NEAR(state.curve[32], 29, 1) << "halfway between the black points at 250 and 550";
  EXPECT_EQ(state.curve[928], 1020u);
  EXPECT_TRUE(std::ranges::is_sorted(state.curve));
  // The Bezier is sampled at the inputs 0, 32, ..., 1024 and joined by straight lines, which gives these two levels.
  EXPECT_EQ(state.curve[63], 59u);
  EXPECT_EQ(state.curve[788], 912u);

  DynamicContrastFilter::ComputeCurveFromStatistics({}, {.maximum = 1000, .minimum = 40, .mean = 400, .deviation = 100},
                                                    state);
  EXPECT_EQ(state.sceneValue, 0u);
  EXPECT_EQ(state.white.Get(), 904u);
  // Within a scene each frame weighs 32 in 1024 against the running average (a weight of 31 would give 907).
  DynamicContrastFilter::ComputeCurveFromStatistics({}, {.maximum = 1000, .minimum = 40, .mean = 400, .deviation = 100},
                                                    state);
  EXPECT_EQ(state.white.Get(), 908u);

  DynamicContrastFilter::ComputeCurveFromStatistics({}, {.maximum = 1000, .minimum = 0, .mean = 700, .deviation = 100},
                                                    state);
  EXPECT_EQ(state.white.Get(), 1000u) << "a new scene";
}

TEST(Contrast, EqualisationSteepensTheCrowdedLevelsWithinItsLimit) {
  constexpr uint32_t kPixels = 16000;
  std::array<float, 32> counts{};
  counts[16] = kPixels;
  DCState state;
  DynamicContrastFilter::ComputeCurveFromHistogram({}, DCHistogramParameters(32), {kPixels, counts}, state);

  EXPECT_THAT(std::span(state.preparedHistogram).subspan(7, 2), testing::ElementsAre(0, 950));
  EXPECT_FLOAT_EQ(state.preparedHistogram[16], 800 + 950);
  EXPECT_GT(state.curve[700] - state.curve[300], 430u);
  for (uint32_t x = 0; x < state.curve.size(); ++x) ASSERT_NEAR(state.curve[x], x * 1020 / 1024.0, 53) << x;
}

// Black and white are the outermost bins holding more than a hundredth of the pixels: a bin with exactly a hundredth
// does not count. Bins 2 and 28 hold a hundredth each, bins 5 and 25 a little more; all of them lie below the clip
// limit and outside the bins that receive the clipped excess, so the prepared counts are the same.
TEST(Contrast, TheLevelsLieAtTheOutermostBinsWithMoreThanAHundredth) {
  constexpr uint32_t kPixels = 10000;
  std::array<float, 32> counts{};
  counts[2] = counts[28] = kPixels / 100;
  counts[5] = counts[25] = kPixels / 100 + 1;
  counts[16] = kPixels - 402;
  DCState state;
  DynamicContrastFilter::ComputeCurveFromHistogram({}, DCHistogramParameters(32), {kPixels, counts}, state);
  ASSERT_EQ(state.preparedHistogram[2], kPixels / 100);
  ASSERT_EQ(state.preparedHistogram[28], kPixels / 100);
  EXPECT_EQ(state.black.Get(), 5u * 32);
  EXPECT_EQ(state.white.Get(), 25u * 32);
}

// Without the blend with the identity, an equalised level never falls below the bin before: where it would, it climbs
// two output levels a bin instead. Above a picture that fills the darkest quarter, and in the gap of one that has two
// crowds, the restrained shift would turn down.
TEST(Contrast, PlainEqualisationClimbsTwoLevelsABinWhereItWouldFall) {
  constexpr uint32_t kPixels = 16000;
  DCHistogramParameters shape(32);
  shape.blendWithIdentity = false;
  std::array<float, 32> dark{}, twoCrowds{};
  std::fill_n(dark.begin(), 8, kPixels / 8.0f);
  twoCrowds[4] = twoCrowds[27] = kPixels / 2.0f;
  // Bins end at 32 b + 31, where the curve takes the bin's level.
  for (const auto& [counts, bin] : {std::pair{dark, 30u}, std::pair{twoCrowds, 3u}}) {
    DCState state;
    DynamicContrastFilter::ComputeCurveFromHistogram({}, shape, {kPixels, counts}, state);
    EXPECT_EQ(state.curve[32 * bin + 31] - state.curve[32 * bin - 1], 2u) << bin;
  }
}

// The scene detector takes the mean and the deviation at 32 times their levels: after two frames alike, a jump of 80
// levels in the mean is a new scene ((80 x 32 x 18 - 10) / 32 x 0.7 = 1007, over the threshold of 1000) and one of
// 79 is not (994), nor is one of 79 with a deviation one level up, which lands on the threshold itself (1000).
TEST(Contrast, ANewSceneStartsAtAJumpOfEightyLevelsInTheMean) {
  struct Case {
    uint32_t meanJump, deviationJump, scene;
  };
  for (const Case& c : {Case{79, 0, 0}, Case{79, 1, 0}, Case{80, 0, DynamicContrastFilter::kSceneChange}}) {
    DCState state;
    for (uint32_t jump : {0u, 0u, 1u}) {
      DynamicContrastFilter::ComputeCurveFromStatistics(
          {},
          {.maximum = 900, .minimum = 40, .mean = 400 + jump * c.meanJump, .deviation = 100 + jump * c.deviationJump},
          state);
    }
    EXPECT_EQ(state.sceneValue, c.scene) << c.meanJump << ", " << c.deviationJump;
  }
}

// The preparation clips each bin at a twentieth of the pixels for 32 bins and spreads the excess over bins 8 to 23;
// for 256 bins, at 1/160 (62.5 of 10,000 pixels) and over bins 64 to 191. A bin right at the limit has no excess, and
// so does not widen the spread down to it.
TEST(Contrast, ThePreparationClipsAtATwentiethOfThePixelsPerThirtyTwoBins) {
  constexpr uint32_t kPixels = 10000;
  std::vector<float> counts(256);
  counts[100] = 1000;
  counts[40] = 62.5f;
  DCState state;
  DynamicContrastFilter::ComputeCurveFromHistogram({}, DCHistogramParameters(256), {kPixels, counts}, state);
  const float share = (1000 - 62.5f) / 128;
  EXPECT_FLOAT_EQ(state.preparedHistogram[100], 62.5f + share);
  EXPECT_FLOAT_EQ(state.preparedHistogram[64], share);
  EXPECT_FLOAT_EQ(state.preparedHistogram[191], share);
  EXPECT_EQ(state.preparedHistogram[63], 0);
  EXPECT_EQ(state.preparedHistogram[192], 0);
  EXPECT_EQ(state.preparedHistogram[40], 62.5f);
}

// Blended with the identity, the curve strays from it by at most a twentieth of the whole range, however far
// equalisation would take it: here a picture all in one bin.
TEST(Contrast, TheBlendedCurveStaysWithinATwentiethOfTheIdentity) {
  std::array<float, 32> counts{};
  counts[12] = 10000;
  DCState state;
  DynamicContrastFilter::ComputeCurveFromHistogram({}, DCHistogramParameters(32), {10000, counts}, state);
  float furthest = 0;
  for (uint32_t x = 0; x < 1024; ++x)
    furthest = std::max(furthest, std::abs(static_cast<float>(state.curve[x]) - x / 1024.0f * 1020));
  EXPECT_NEAR(furthest, 0.05f * 1023, 1.5f);
}

// The clip limit is the clip percentage of the pixel count. At 3 % of 10,000 pixels, the 450 of bin 10 count as 300
// beside the 150 of bin 20 (neither is over the limit of the preparation, a twentieth), so the levels between them
// lie at 7/8 x 300/450 + 1/16 of the range (0.6458, level 658 of 1020) and those above bin 20 at 15/16 (956). At full
// strength an empty bin equalises to the level of the one before, and the curve, unrestrained, stays flat across it.
TEST(Contrast, PlainEqualisationClipsEachBinAtItsShareOfThePixels) {
  constexpr uint32_t kPixels = 10000;
  DCHistogramParameters shape(32);
  shape.blendWithIdentity = false;
  shape.secondCurve = true;
  shape.clipPercentage = 3;
  std::array<float, 32> counts{};
  counts[10] = 450;
  counts[20] = 150;
  DCState state;
  DynamicContrastFilter::ComputeCurveFromHistogram({}, shape, {kPixels, counts}, state);
  // Bin b - 1 is anchored at level 31 b.
  for (uint32_t x = 0; x <= 31 * 11; ++x) ASSERT_EQ(state.secondCurve[x], 63u) << x;
  for (uint32_t x = 31 * 12; x <= 31 * 21; ++x) ASSERT_EQ(state.secondCurve[x], 658u) << x;
  for (uint32_t x = 31 * 22; x < 1024; ++x) ASSERT_EQ(state.secondCurve[x], 956u) << x;
}

// The black output level is a line through the means 0, 250, 550 and 780 at the levels 64, 44, 14 and 6, level
// beyond the ends, each segment's slope rounded to 1/2048 and the level truncated; it never falls below the lowest
// output black. A first frame is a scene change, so the frame's mean is the smoothed one, and the curve starts at
// the output black below the measured black.
TEST(Contrast, TheOutputBlackFollowsTheMeanThroughFourPoints) {
  struct Case {
    uint32_t mean;
    uint32_t lowest;
    uint32_t black;
  };
  for (const Case& c : {Case{0, 0, 64}, Case{100, 0, 57}, Case{249, 0, 45}, Case{250, 0, 44}, Case{400, 0, 30},
                        Case{506, 0, 19}, Case{549, 0, 15}, Case{550, 0, 14}, Case{700, 0, 10}, Case{779, 0, 7},
                        Case{780, 0, 6}, Case{1000, 0, 6}, Case{700, 20, 20}, Case{100, 60, 60}}) {
    DCState state;
    DynamicContrastFilter::ComputeCurveFromStatistics(
        {.minOutputBlack = c.lowest}, {.maximum = 900, .minimum = 40, .mean = c.mean, .deviation = 100}, state);
    EXPECT_EQ(state.curve[0], c.black) << c.mean << " over " << c.lowest;
  }
}

// The measured black is held to at most 96 and the white to at least 812; without adaptation they are 64 and 940,
// and the output black is the lowest one.
TEST(Contrast, TheMeasuredLevelsAreHeldToTheirLimits) {
  const auto curve = [](DCParameters parameters, uint32_t minimum, uint32_t maximum) {
    DCState state;
    DynamicContrastFilter::ComputeCurveFromStatistics(
        parameters, {.maximum = maximum, .minimum = minimum, .mean = 400, .deviation = 100}, state);
    return state.curve;
  };
  EXPECT_EQ(curve({}, 200, 900), curve({}, 96, 900));
  EXPECT_NE(curve({}, 95, 900), curve({}, 96, 900));
  EXPECT_EQ(curve({}, 40, 600), curve({}, 40, 812));
  EXPECT_NE(curve({}, 40, 813), curve({}, 40, 812));
  // The mean of 400 gives an output black of 30.
  const DCParameters fixed{.adaptWhite = false, .adaptBlack = false, .minOutputBlack = 30};
  EXPECT_EQ(curve(fixed, 10, 1000), curve({}, 64, 940));
  EXPECT_EQ(curve(fixed, 90, 820), curve({}, 64, 940));
}

// The gain is the curve's slope between its knots, within 0.8 and 1.2; a fixed gain of 0 is unity, and a filter
// that is off reports unity.
TEST(Contrast, TheGainIsTheCurvesSlopeWithinAFifth) {
  const DCStatistics dull{.maximum = 700, .minimum = 200, .mean = 400, .deviation = 50};
  const DCStatistics full{.maximum = 1023, .minimum = 0, .mean = 400, .deviation = 200};
  struct Case {
    DCParameters parameters;
    DCStatistics statistics;
    uint32_t gain;
  };
  for (const Case& c : {Case{{}, dull, 2457}, Case{{.outputWhite = 600}, full, 1638},
                        Case{{.useComputedGain = false, .fixedGain = 1800}, dull, 1800},
                        Case{{.useComputedGain = false, .fixedGain = 0}, dull, kUnityContrastGain},
                        Case{{.enable = false}, dull, kUnityContrastGain}}) {
    DCState state;
    EXPECT_EQ(DynamicContrastFilter::ComputeCurveFromStatistics(c.parameters, c.statistics, state).gain, c.gain)
        << c.gain;
  }
}

// In the advanced mode the knots also heed the shares of dark and bright pixels. The dark share is a quarter of the
// count below the first mark and three quarters of that below the second, in percent; short of its target the
// advanced black moves the way of the second mark by half the marks' distance times the shortfall, beyond it by
// twice, in quarter levels, between the black and 400. The bright share weighs the other two marks the other way
// round, and the advanced white lies between 720 and the white. Below the black the curve rises from 0; above the
// white it climbs to 1023.
TEST(Contrast, TheAdvancedLevelsFollowTheSharesOfDarkAndBrightPixels) {
  struct Case {
    std::array<float, 4> counts;
    std::array<float, 4> marks;
    uint32_t advancedBlack, advancedWhite;
  };
  constexpr std::array<float, 4> kMarks = {24, 48, 200, 230};
  for (const Case& c :
       {Case{{40, 80, 60, 20}, kMarks, 206, 770},                                        // both shares short of 10 %
        Case{{150, 150, 150, 150}, kMarks, 96, 900},                                     // both beyond
        Case{{0, 0, 0, 0}, kMarks, 240, 740}, Case{{280, 0, 0, 200}, kMarks, 206, 770},  // the shares of the first case
        Case{{0, 0, 0, 0}, {100, 120, 150, 180}, 400, 720}}) {
    DCState state;
    const DCParameters parameters{.advanced = true, .darkTarget = 10, .brightTarget = 10};
    DynamicContrastFilter::ComputeCurveFromStatistics(parameters,
                                                      {.maximum = 900,
                                                       .minimum = 40,
                                                       .mean = 400,
                                                       .deviation = 100,
                                                       .pixelCount = 1000,
                                                       .percentiles = c.counts,
                                                       .marks = c.marks},
                                                      state);
    EXPECT_EQ(state.advancedBlack.Get(), c.advancedBlack) << c.counts[0] << ", " << c.counts[1];
    EXPECT_EQ(state.advancedWhite.Get(), c.advancedWhite) << c.counts[2] << ", " << c.counts[3];
    // The black of 40 is raised to 64 here; the output black is 30 at the mean of 400.
    EXPECT_EQ(state.curve[32], 30u * 32 / 64);
    EXPECT_EQ(state.curve[960], 1020u + (960 - 900) * 3 / 123);
    EXPECT_EQ(state.curve[1023], 1023u);
  }
  DCState state;
  DynamicContrastFilter::ComputeCurveFromStatistics(
      {.adaptWhite = false, .adaptBlack = false, .advanced = true, .darkTarget = 10, .brightTarget = 10},
      {.maximum = 900, .minimum = 40, .mean = 400, .deviation = 100, .pixelCount = 1000, .marks = kMarks}, state);
  EXPECT_EQ(state.advancedBlack.Get(), 64u);
  EXPECT_EQ(state.advancedWhite.Get(), 940u);
}

// Between its black and white the advanced curve is a cubic Bezier from (b, yb) to (w, yw) whose inner control points
// are the knots k1 and k2 in level and yb and yw in output (no knee corrections). Half way along, de Casteljau's
// midpoint puts (b + 3 k1 + 3 k2 + w) / 8 at (yb + yw) / 2: here b = 64 and w = 896 make that half way an anchor.
TEST(Contrast, TheAdvancedCurveIsABezierThroughItsKnots) {
  DCState state;
  const DCParameters parameters{.advanced = true, .darkTarget = 10, .brightTarget = 10};
  DynamicContrastFilter::ComputeCurveFromStatistics(parameters,
                                                    {.maximum = 896,
                                                     .minimum = 40,
                                                     .mean = 400,
                                                     .deviation = 100,
                                                     .pixelCount = 1000,
                                                     .percentiles = {40, 80, 60, 20},
                                                     .marks = {24, 48, 200, 230}},
                                                    state);
  const int b = 64, w = 896;  // the measured 40 raised to 64
  const int b2 = static_cast<int>(state.advancedBlack.Get()), w2 = static_cast<int>(state.advancedWhite.Get());
  ASSERT_GT(b2, b + 64);
  const int blackStretch = parameters.blackStretch + (400 - 235) / 10;
  const int k1 = std::clamp(b + (b2 - b) * blackStretch / 100, b, w);
  const int k2 = std::clamp(w - (w - w2 + 64) * parameters.whiteStretch / 100, b, w);
  const int yb = 30, yw = static_cast<int>(parameters.outputWhite);  // the output black at the mean of 400
  const auto middle = static_cast<size_t>(std::lround((b + 3 * k1 + 3 * k2 + w) / 8.0));
  EXPECT_NEAR(state.curve[middle], (yb + yw) / 2.0, 1.5) << middle;
}

}  // namespace
}  // namespace zyl
