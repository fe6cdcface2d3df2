// The second version of image stabilisation on its own: the histogram-peak fit, the consensus path and its
// strengths, the shake measure, the candidate generators, the border detector's confidence and the vector plot.

#include <cmath>
#include <set>
#include <string>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cap_manager.h"
#include "core/surface/surface.h"
#include "platform/control.h"
#include "shaders/block_search_records.h"
#include "sim/kernel/log_device.h"
#include "support/clips.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/shake.h"
#include "support/tuning_tool.h"
#include "vp/filters/motion/border_detect_filter.h"
#include "vp/filters/motion/camera_path.h"
#include "vp/filters/motion/image_stabilization_filter_ver2.h"
#include "vp/filters/motion/motion_estimation_filter.h"
#include "vp/filters/motion/motion_estimation_filter_ver2.h"
#include "vp/filters/motion/motion_plot.h"
#include "vp/filters/motion/stabilization_fit.h"
#include "vp/motion/fit_settings.h"

namespace zyl::test {
namespace {

using namespace stabilization;

constexpr uint32_t kWidth = kFitWidth;

// A grid of vectors that the search answered with `mvX`, `mvY` half pixels, into the histogram too.
struct Field {
  std::vector<StabVector> vectors;
  MotionHistogram histogram{};

  void Add(int32_t mvX, int32_t mvY, float x0, float y0, float weight = 0.5f) {
    const float x1 = x0 + static_cast<float>(mvX) * 0.5f / kWidth, y1 = y0 + static_cast<float>(mvY) * 0.5f / kWidth;
    vectors.push_back(
        {.valid = true, .x0 = x0, .y0 = y0, .x1 = x1, .y1 = y1, .mvX = mvX, .mvY = mvY, .weight = weight});
    histogram[HistogramBin(mvX, mvY)] += weight;
  }
  void AddGrid(int32_t mvX, int32_t mvY, float left, float right) {
    for (float y = -0.25f; y <= 0.25f; y += 0.05f)
      for (float x = left; x <= right; x += 0.05f) Add(mvX, mvY, x, y);
  }
};

TEST(PeakFit, EachPeakOfTheHistogramBecomesAShiftAndTheStillPeakStaysStill) {
  Field field;
  field.AddGrid(0, 0, -0.45f, 0.12f);  // most of the picture stands still
  field.AddGrid(6, -4, 0.17f, 0.45f);  // the rest moves 3 pixels right and 2 up
  field.Add(1, 1, 0.3f, 0.1f);         // a stray vector in the still peak's window
  CameraFit fit;
  FitHistogramPeaks(field.vectors, field.histogram, FitSettingsFor(4, field.vectors.size()), 2, fit);

  EXPECT_EQ(fit.models[0].tx, 0) << "the zero peak";
  EXPECT_EQ(fit.models[0].ty, 0);
  EXPECT_GT(fit.models[0].weight, 0);
  const StabMotionModel& moving = fit.models[1];
  EXPECT_NEAR(moving.tx * kWidth, 3, 1e-3);
  EXPECT_NEAR(moving.ty * kWidth, -2, 1e-3);
  EXPECT_EQ(moving.scaleMinusOne, 0);
  EXPECT_EQ(moving.angle, 0);
  EXPECT_FALSE(moving.failed);
  EXPECT_TRUE(moving.weightOk);
  EXPECT_EQ(fit.models[2].weight, 0) << "no third peak";
  EXPECT_EQ(fit.totalWeight, fit.models[0].weight + fit.models[1].weight);
}

TEST(PeakFit, TheStrongestPeakComesFirstAndDisplacementsBeyondTheRangeLandOnTheRim) {
  EXPECT_EQ(HistogramBin(0, 0), 32 * 64 + 32);
  EXPECT_EQ(HistogramBin(-100, 100), 0 * 64 + 63);
  Field field;
  field.AddGrid(-8, 2, -0.45f, 0.45f);
  CameraFit fit;
  FitHistogramPeaks(field.vectors, field.histogram, FitSettingsFor(2, field.vectors.size()), 2, fit);
  EXPECT_NEAR(fit.models[0].tx * kWidth, -4, 1e-3);
  EXPECT_NEAR(fit.models[0].ty * kWidth, 1, 1e-3);
}

// A camera that shakes about a still place, seen by two models that agree or disagree.
class ConsensusPath : public testing::Test {
 protected:
  void Add(float tx0, float tx1, bool first = false, uint32_t changeScore = 0) {
    CameraFit fit;
    fit.models[0] = {.tx = tx0, .weight = 1};
    fit.models[1] = {.tx = tx1, .weight = 1};
    fit.totalWeight = 2;
    corrections.push_back(path.SmoothConsensus(
        settings,
        {.fit = fit, .modelCount = 2, .firstFrame = first, .changeScore = changeScore, .centre = 3, .zoom = 1},
        strengths, record));
  }

  PathSettings settings{.weightPathByModel = false, .mergeThreshold = 0};
  CameraPath path;
  ParameterStrengths strengths{};
  MotionRecord record;
  std::vector<PointF> corrections;
};

TEST_F(ConsensusPath, TheFirstFrameIsThePureZoom) {
  Add(0.01f, 0.01f, true);
  for (const MotionRecord::Model& model : record.models) {
    EXPECT_EQ(model[15], 0);
    EXPECT_EQ(model[0], 1);
    EXPECT_EQ(model[3], 0);
  }
}

TEST_F(ConsensusPath, AStrengthGrowsWhileTheModelsAgreeAndFallsWhenTheyDoNot) {
  Add(0, 0, true);
  for (int n = 0; n < 40; ++n) Add(0.004f * std::sin(2.1f * n), 0.005f * std::sin(2.1f * n) + 0.001f);
  EXPECT_FLOAT_EQ(strengths[2], 1.25f) << "the shift across, to its overshoot";
  EXPECT_FLOAT_EQ(strengths[3], -0.25f) << "no model moves down, so there is no consensus";
  // The shown frame is three frames old, so the disagreement tells from the fourth frame on.
  for (int n = 0; n < 8; ++n) Add(0.004f, -0.004f);
  EXPECT_NEAR(strengths[2], 1.25f - 5 * 0.05f, 1e-5) << "one right, one left";
}

// A cut reaching the shown frame sets every strength back to nothing, and each moves on from there.
TEST_F(ConsensusPath, ACutAtTheShownFrameStartsEveryStrengthAgain) {
  Add(0, 0, true);
  for (int n = 0; n < 40; ++n) Add(0.004f * std::sin(2.1f * n), 0.005f * std::sin(2.1f * n) + 0.001f);
  ASSERT_FLOAT_EQ(strengths[2], 1.25f);
  Add(0.004f, 0.004f, false, settings.cutScore);
  for (int n = 0; n < 3; ++n) Add(0.004f, 0.004f);
  EXPECT_EQ(strengths, (ParameterStrengths{0, 0, 0, 0})) << "the cut is the shown frame";
  Add(0.004f, 0.004f);
  for (const uint32_t p : {0u, 1u, 3u}) EXPECT_NEAR(strengths[p], -0.05f, 1e-6) << "no agreement on " << p;
  EXPECT_NEAR(strengths[2], 0.05f, 1e-6) << "both move right";
}

// Without adaptation every strength stays whole, though the models disagree, and the overlay shows all four at 15.
TEST_F(ConsensusPath, WithoutAdaptationEveryStrengthIsWhole) {
  settings.strengthAdapt = false;
  settings.overlay = true;
  Add(0, 0, true);
  for (int n = 0; n < 12; ++n) Add(0.004f, -0.004f);
  EXPECT_EQ(strengths, (ParameterStrengths{1, 1, 1, 1}));
  EXPECT_EQ(record.models[3][2], 0xffff);
}

// With the consensus off the first track follows the moving models' mean: two models a fifth either side of a shake
// steady the picture as one model on the shake itself does, where the consensus would follow the smaller.
TEST_F(ConsensusPath, WithTheConsensusOffThePathFollowsTheModelsMean) {
  const auto corrected = [&](float first, float second, bool off) {
    CameraPath fresh;
    ParameterStrengths fixed{};
    MotionRecord out;
    float last = 0;
    for (int n = 0; n < 30; ++n) {
      const float shake = 0.005f * std::sin(2.1f * static_cast<float>(n)) + 0.006f;
      CameraFit fit;
      fit.models[0] = {.tx = first * shake, .weight = 1};
      fit.models[1] = {.tx = second * shake, .weight = 1};
      fit.totalWeight = 2;
      last = fresh
                 .SmoothConsensus(
                     settings,
                     {.fit = fit, .modelCount = 2, .firstFrame = n == 0, .centre = 3, .zoom = 1, .consensusOff = off},
                     fixed, out)
                 .x;
    }
    return last;
  };
  const float mean = corrected(1, 1, false);
  EXPECT_NEAR(corrected(0.8f, 1.2f, true), mean, 1e-6f);
  EXPECT_GT(std::abs(corrected(0.8f, 1.2f, false) - mean), 1e-4f) << "the consensus takes the smaller";
}

// The shown frame is moved onto the smooth path by the correction, which is large while the models agree on a shake.
TEST_F(ConsensusPath, TheShownFrameTakesTheCorrection) {
  Add(0, 0, true);
  for (int n = 0; n < 60; ++n) Add(0.006f * std::sin(2.1f * n), 0.006f * std::sin(2.1f * n));
  EXPECT_NEAR(record.models[3][3], -corrections.back().x, 1e-6);
  EXPECT_GT(std::abs(corrections.back().x), 0.002f);
  EXPECT_EQ(record.models[3][0], 1) << "no scale or turn";
  EXPECT_EQ(record.delay, 3u);
}

// The window of the path reaches the newest frame while every frame up to it is valid, so that frame moves the fit.
TEST_F(ConsensusPath, TheNewestFrameTakesPartInTheFit) {
  const auto correction = [&](float newest) {
    path = {};
    strengths = {};
    corrections.clear();
    Add(0, 0, true);
    for (int n = 0; n < 30; ++n) Add(0.006f * std::sin(2.1f * n), 0.006f * std::sin(2.1f * n));
    Add(newest, newest);
    return corrections.back().x;
  };
  EXPECT_GT(std::abs(correction(0.002f) - correction(0.008f)), 1e-5f);
}

// With the overlay on, every entry carries the strengths in nibbles and the flag word: a bit from 5 up for each
// moving model of the shown frame. A model of less than 2 % of the weight does not move. On the second frame the shown
// frame is the first, which is not valid, though its models moved.
TEST_F(ConsensusPath, TheOverlayWordsGiveTheStrengthsAndTheMovingModels) {
  settings.overlay = true;
  struct Case {
    float secondWeight;
    uint32_t flags, secondFrameFlags;
  };
  for (const auto [secondWeight, flags, secondFrameFlags] :
       {Case{1, 0x60u, 0x65u}, Case{0.025f, 0x60u, 0x65u}, Case{0.015f, 0x20u, 0x25u}}) {
    path = {};
    strengths = {};
    for (int n = 0; n < 30; ++n) {
      CameraFit fit;
      fit.models[0] = {.tx = 0.004f, .weight = 1};
      fit.models[1] = {.tx = 0.005f, .weight = secondWeight};
      fit.totalWeight = 1 + secondWeight;
      path.SmoothConsensus(settings, {.fit = fit, .modelCount = 2, .firstFrame = n == 0, .centre = 3, .zoom = 1},
                           strengths, record);
      if (n == 1) EXPECT_EQ(record.models[0][6], secondFrameFlags) << secondWeight;
    }
    for (const MotionRecord::Model& model : record.models) {
      EXPECT_EQ(model[2], 15 << 8) << "the shift across at full strength, nothing else agreed on; " << secondWeight;
      EXPECT_EQ(model[6], flags) << secondWeight;
    }
  }
}

TEST(ShakeMeasure, TheExponentialPredictorLeavesNothingOfAConstant) {
  OldivarImageStabilizationFilterVer2::Series in, out, residual;
  in.fill(0.25f);
  OldivarImageStabilizationFilterVer2::PredictExponential(in, out, residual, 0.1f);
  for (float r : residual) EXPECT_EQ(r, 0);
  in = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  OldivarImageStabilizationFilterVer2::PredictExponential(in, out, residual, 0.5f);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(residual[1], 1);
  EXPECT_EQ(out[2], 0.5f);
  EXPECT_EQ(residual[2], -0.5f);
}

// A block's high-pass decays by half a frame on top of each new step: a correction that steps once at the end of the
// block leaves a quarter of the residual's energy in it (a ratio of 4), one that steps a frame earlier and holds leaves
// 1/4 + 1/16 against a residual of 1 + 0.9 squared.
TEST(ShakeMeasure, TheHighPassCarriesEachStepOnAtHalfItsSize) {
  using Filter = OldivarImageStabilizationFilterVer2;
  struct Case {
    Filter::Series across;
    float residual, highPass;
  };
  const Case kCases[] = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 4, 1},
                         {{0, 0, 0, 0, 0, 0, 0, 0, 2, 2}, 4 * (1 + 0.81f), 4 * (0.25f + 0.0625f)},
                         {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 0, 0}};
  for (const Case& c : kCases) {
    const Filter::ShakeEnergies energies = Filter::MeasureShake({c.across, Filter::Series{}}, 0.1f, 0.5f);
    EXPECT_NEAR(energies.residual, c.residual, 1e-5);
    EXPECT_NEAR(energies.highPass, c.highPass, 1e-5);
  }
  // Both limits are strict.
  EXPECT_FALSE(Filter::RequestsLogo(1, 1, 12));
  EXPECT_TRUE(Filter::RequestsLogo(1.001f, 1, 12));
  EXPECT_FALSE(Filter::RequestsLogo(12, 1, 12));
}

// The generators over vectors put straight into the filter's buffer.
class Generators : public OldivarImageStabilizationFilterVer2 {
 public:
  void SetVectors(std::vector<StabVector> vectors) {
    m_vectors = HeapArray<StabVector>(vectors.size());
    std::ranges::copy(vectors, m_vectors.data());
    m_vectorCount = static_cast<uint32_t>(vectors.size());
  }
  uint32_t CentreFor(const Device& device, uint32_t delay, uint32_t resultDelay) {
    MotionRecord record;
    record.delay = delay;
    record.resultDelay = resultDelay;
    ReadSettings(device, record);
    return m_centre;
  }
};

MotionLevelParams Level(uint32_t width, uint32_t height, uint32_t block) {
  const uint32_t bx = (width - block) / block, by = (height - block) / block;
  return {.width = width,
          .height = height,
          .blocksX = bx,
          .blocksY = by,
          .candidateCount = bx * by,
          .blockWidth = block,
          .blockHeight = block,
          .gridStepX = block,
          .gridStepY = block,
          .groupWidth = block / 4,
          .groupHeight = block,
          .centredGrid = 1,
          .outputsPerBlock = 1};
}

TEST(CandidateGenerators, TheTopLevelGridIsWidenedOnWholeStepsUnlessOnlyTheGridIsAsked) {
  Generators generators;
  MotionLevelParams top = Level(128, 96, 32);  // 3 x 2 blocks
  top.candidateCount = 4 * 3;
  MotionCandidateList list;
  ASSERT_EQ(list.Allocate(top.candidateCount), Status::Ok);
  generators.GenMEGridLocations(top, false, list);
  ASSERT_EQ(list.Used().size(), 12u);
  EXPECT_EQ(list.Used()[5].candidate.position, (Int2{32, 32}));
  EXPECT_EQ(list.Used()[11].index, 11);

  generators.GenMEGridLocations(top, true, list);
  ASSERT_EQ(list.Used().size(), 6u);
  EXPECT_EQ(list.Used()[0].candidate.position, (Int2{16, 16})) << "half a step inside";
}

TEST(CandidateGenerators, AVoteMovesTheBlockByAtMostHalfItsSizeAndKeepsThePrediction) {
  Generators generators;
  const MotionLevelParams coarse = Level(160, 96, 32), fine = Level(320, 192, 32);
  std::vector<StabVector> vectors;
  for (uint32_t r = 0; r < coarse.blocksY; ++r) {
    for (uint32_t c = 0; c < coarse.blocksX; ++c) {
      const float x0 = (32.0f * c + 16) / 160 - 0.5f, y0 = (32.0f * r + 16) / 160 - 96.0f / 320;
      const bool left = c < coarse.blocksX / 2;
      // 40 pixels right of the finer level on the left, 40 left on the right.
      vectors.push_back(
          {.valid = true, .x0 = x0, .y0 = y0, .x1 = x0 + (left ? 40.0f : -40.0f) / 320, .y1 = y0, .weight = 1});
    }
  }
  generators.SetVectors(vectors);
  MotionCandidateList list;
  ASSERT_EQ(list.Allocate(fine.candidateCount), Status::Ok);
  TestDevice machine;
  generators.GenMEPredictedLocationsVer2(machine.device(), fine, coarse, list);
  ASSERT_EQ(list.Used().size(), fine.candidateCount);
  const MotionCandidateList::Entry& first = list.Used()[0];
  EXPECT_EQ(first.candidate.predicted, (Int2{40, 0}));
  EXPECT_EQ(first.candidate.position, (Int2{16 - 15, 16}));
  const MotionCandidateList::Entry& last = list.Used()[fine.blocksX - 1];
  EXPECT_EQ(last.candidate.predicted, (Int2{-39, 0})) << "-39.5, rounded towards zero";
  EXPECT_EQ(last.candidate.position, (Int2{32 * int32_t(fine.blocksX - 1) + 16 + 16, 16}));
  EXPECT_EQ(first.repeat, 1);

  // A block that no vector reaches is searched where it stands, with no prediction.
  generators.SetVectors({});
  generators.GenMEPredictedLocationsVer2(machine.device(), fine, coarse, list);
  ASSERT_EQ(list.Used().size(), fine.candidateCount);
  EXPECT_EQ(list.Used()[fine.blocksX + 1].candidate.position, (Int2{32 + 16, 32 + 16}));
  EXPECT_EQ(list.Used()[fine.blocksX + 1].candidate.predicted, (Int2{0, 0}));
  EXPECT_EQ(list.Used()[fine.blocksX + 1].repeat, 1);
  EXPECT_EQ(list.Used()[fine.blocksX + 1].index, int32_t(fine.blocksX + 1));
}

// Closeness weighs as exp(-150 d^2): a vector one tenth of the width away counts exp(-1.5) of its weight, so it
// outvotes one at the block itself only when it is more than e^1.5 (about 4.5) times heavier.
TEST(CandidateGenerators, AFartherVectorOutvotesANearerOneOnlyWhenHeavierThanItsDistanceCosts) {
  const MotionLevelParams coarse = Level(160, 96, 32), fine = Level(320, 192, 32);
  // The first fine block's vote centre, in the width's units.
  const float u = 32.0f / 320 - 0.5f, v = 32.0f / 320 - 192.0f / 640;
  const StabVector near{.valid = true, .x0 = u, .y0 = v, .x1 = u + 10.0f / 320, .y1 = v, .weight = 1};
  struct Case {
    float fartherWeight;
    int32_t predictedX;
  };
  for (const Case& c : {Case{3.5f, 10}, Case{5.75f, -9}}) {  // -9.5 rounds towards zero
    Generators generators;
    const StabVector farther{
        .valid = true, .x0 = u + 0.1f, .y0 = v, .x1 = u + 0.1f - 10.0f / 320, .y1 = v, .weight = c.fartherWeight};
    generators.SetVectors({near, farther});
    MotionCandidateList list;
    ASSERT_EQ(list.Allocate(fine.candidateCount), Status::Ok);
    TestDevice machine;
    generators.GenMEPredictedLocationsVer2(machine.device(), fine, coarse, list);
    ASSERT_EQ(list.Used().size(), fine.candidateCount);
    EXPECT_EQ(list.Used()[0].candidate.predicted, (Int2{c.predictedX, 0})) << "farther weight " << c.fartherWeight;
  }
}

// Vector i of a coarse 4 x 2 grid moves 3 (i + 1) pixels right and i + 1 up, in pixels of the 320 wide finer level.
std::vector<StabVector> NumberedVectors(uint32_t count) {
  std::vector<StabVector> vectors;
  for (uint32_t i = 0; i < count; ++i) {
    const auto n = static_cast<float>(i + 1);
    vectors.push_back({.valid = true, .x1 = 3 * n / 320, .y1 = -n / 320, .weight = 1});
  }
  return vectors;
}

// The nearest coarser vector of each block. The first generator scales down by the height and moves the block to keep
// the match inside it; the second leaves the block on its grid and scales both by the width. Both truncate towards
// zero, and a block whose coarser vector is beyond the count keeps what it had.
TEST(CandidateGenerators, TheNearestCoarserVectorPredictsEachBlock) {
  const MotionLevelParams fine = Level(320, 192, 32);  // 9 x 5 blocks
  struct Case {
    uint32_t coarseCount;  // 8 is the 4 x 2 grid; 15 widens it to 5 x 3
    bool secondVersion, centred;
    int32_t row, column;
    Int2 position, predicted;
  };
  const Case cases[] = {
      // (5 c) / 9 + ((3 r) / 5) 5 = 3 + 5; dx = 27, dy = trunc(-9 × 0.6 + 0.5) = -4; 27 kept to 15.
      {15, false, true, 3, 7, {240 - 15, 112 + 4}, {27, -4}},
      // 3 + ((3 r) / 5) 5 = 3 + 10: dy = trunc(-14 × 0.6 + 0.5) = -7.
      {15, false, true, 4, 7, {240 - 15, 144 + 7}, {42, -7}},
      // (4 c) / 9 + ((2 r) / 5) 4 = 3 + 4.
      {8, false, true, 3, 7, {240 - 15, 112 + 4}, {24, -4}},
      // (4 c) / 9 + 0 = 1: dy = trunc(-2 × 0.6 + 0.5) = 0.
      {8, false, true, 1, 3, {112 - 6, 48}, {6, 0}},
      // (r / 2) 5 + c / 2 = 5 + 3: dy = trunc(-9 + 0.5) = -8.
      {15, true, true, 3, 7, {240, 112}, {27, -8}},
      {8, true, true, 3, 7, {240, 112}, {24, -7}},
      {8, true, false, 3, 7, {224, 96}, {24, -7}},
      {8, true, true, 1, 3, {112, 48}, {6, -1}},
  };
  for (const Case& test : cases) {
    Generators generators;
    MotionLevelParams coarse = Level(160, 96, 32);
    coarse.candidateCount = test.coarseCount;
    generators.SetVectors(NumberedVectors(test.coarseCount));
    MotionLevelParams level = fine;
    level.centredGrid = test.centred ? 1 : 0;
    MotionCandidateList list;
    ASSERT_EQ(list.Allocate(level.candidateCount), Status::Ok);
    if (test.secondVersion)
      generators.GenMEPredictedLocationsSimplifiedVer2(level, coarse, list);
    else
      generators.GenMEPredictedLocationsSimplified(level, coarse, list);
    ASSERT_EQ(list.Used().size(), level.candidateCount);
    const MotionCandidateList::Entry& entry = list.Used()[test.row * level.blocksX + test.column];
    const std::string at = std::to_string(test.coarseCount) + (test.secondVersion ? " second" : " first") +
                           (test.centred ? " centred" : "") + " block " + std::to_string(test.row) + "," +
                           std::to_string(test.column);
    EXPECT_EQ(entry.candidate.position, test.position) << at;
    EXPECT_EQ(entry.candidate.predicted, test.predicted) << at;
    EXPECT_EQ(entry.repeat, 1) << at;
    EXPECT_EQ(entry.index, 0) << at;
  }

  // Block 4,7 of the second generator reads vector (4 / 2) 4 + 7 / 2 = 11, beyond the eight; block 2,7 reads 7.
  Generators generators;
  generators.SetVectors(NumberedVectors(8));
  MotionCandidateList list;
  ASSERT_EQ(list.Allocate(fine.candidateCount), Status::Ok);
  generators.GenMEPredictedLocationsSimplifiedVer2(fine, Level(160, 96, 32), list);
  EXPECT_EQ(list.Used()[4 * fine.blocksX + 7].candidate.predicted, (Int2{0, 0}));
  EXPECT_EQ(list.Used()[2 * fine.blocksX + 7].candidate.predicted, (Int2{24, -7}));
}

// The fast generator moves each block by the coarser level's fitted model, with the aspect of the two levels
// k = (320 × 128) / (192 × 160) = 4 / 3.
TEST(CandidateGenerators, TheFastGeneratorMovesEachBlockByTheLevelModel) {
  struct Fast : Generators {
    void SetModel(stabilization::LevelModel model) { m_levelModel = model; }
  } generators;
  generators.SetModel({/*tx*/ 0.01f, /*a*/ 1.05f, /*c*/ 0.05f, /*ty*/ 0.02f, /*b*/ 0.02f, /*d*/ 1});
  const MotionLevelParams fine = Level(320, 192, 32), coarse = Level(160, 128, 32);
  MotionCandidateList list;
  ASSERT_EQ(list.Allocate(fine.candidateCount), Status::Ok);
  generators.GenMEPredictedLocationsFast(fine, coarse, list);
  ASSERT_EQ(list.Used().size(), fine.candidateCount);
  // Block 0,0: u = 32 / 320 - 0.5 = -0.4, v = 32 / 320 - 0.3 = -0.2.
  // dx = floor((-0.2 × 0.05 × k - 0.4 × 1.05 + 0.01) × 320 + 0.5) - floor(-128 + 0.5) = -135 + 128;
  // dy = floor(((-0.2 k - 0.4 × 0.02 + 0.02) / k) × 320 + 0.5) - floor(-64 + 0.5) = -61 + 64.
  EXPECT_EQ(list.Used()[0].candidate.predicted, (Int2{-7, 3}));
  EXPECT_EQ(list.Used()[0].candidate.position, (Int2{16 + 7, 16 - 3}));
  EXPECT_EQ(list.Used()[0].repeat, 1);
  // Block 2,5: u = 0.1, v = 0: dx = floor(36.8 + 0.5) - 32, dy = floor(5.28 + 0.5) - 0.
  const MotionCandidateList::Entry& entry = list.Used()[2 * fine.blocksX + 5];
  EXPECT_EQ(entry.candidate.predicted, (Int2{5, 5}));
  EXPECT_EQ(entry.candidate.position, (Int2{176 - 5, 80 - 5}));
}

// The first version's generator: without a coarser level one candidate in the middle of each 32-pixel step; for the top
// level the widened grid on whole steps; else each block's centre moved back by the level model, by at most 16 pixels
// one way and 15 the other, with the whole move kept as the prediction. The model and the levels are those above.
TEST(CandidateGenerators, TheFirstVersionMovesEachBlockCentreByTheLevelModel) {
  struct First : Generators {
    void SetModel(stabilization::LevelModel model) { m_levelModel = model; }
  } generators;
  MotionLevelParams fine = Level(320, 192, 32), coarse = Level(160, 128, 32);
  coarse.level = 1;
  MotionCandidateBuffer buffer;
  ASSERT_EQ(buffer.Allocate(64), Status::Ok);

  generators.GenMEPredictedLocations(fine, nullptr, buffer);
  ASSERT_EQ(buffer.Candidates().size(), 9u * 5u);
  EXPECT_EQ(fine.candidateCount, 9u * 5u);
  EXPECT_EQ(buffer.Candidates()[9 + 2].position, (Int2{16 + 64, 16 + 32}));
  generators.GenMEPredictedLocations(fine, &fine, buffer);
  ASSERT_EQ(buffer.Candidates().size(), 10u * 6u);
  EXPECT_EQ(buffer.Candidates()[10 + 2].position, (Int2{64, 32}));

  generators.SetModel({/*tx*/ 0.01f, /*a*/ 1.05f, /*c*/ 0.05f, /*ty*/ 0.02f, /*b*/ 0.02f, /*d*/ 1});
  generators.GenMEPredictedLocations(fine, &coarse, buffer);
  ASSERT_EQ(buffer.Candidates().size(), 9u * 5u);
  EXPECT_EQ(buffer.Candidates()[0].predicted, (Int2{-7, 3}));
  EXPECT_EQ(buffer.Candidates()[0].position, (Int2{16 + 7, 16 - 3}));
  EXPECT_EQ(buffer.Candidates()[2 * 9 + 5].predicted, (Int2{5, 5}));
  EXPECT_EQ(buffer.Candidates()[2 * 9 + 5].position, (Int2{176 - 5, 80 - 5}));
  // A tenth of the width to the right: dx = floor(-0.3 x 320 + 0.5) + 128 = 32, of which 15 moves the block.
  generators.SetModel({/*tx*/ 0.1f, /*a*/ 1, /*c*/ 0, /*ty*/ 0, /*b*/ 0, /*d*/ 1});
  generators.GenMEPredictedLocations(fine, &coarse, buffer);
  EXPECT_EQ(buffer.Candidates()[0].predicted, (Int2{32, 0}));
  EXPECT_EQ(buffer.Candidates()[0].position, (Int2{16 - 15, 16}));
}

TEST(CandidateGenerators, TheShownFrameIsNoNewerThanTheResultsAllow) {
  Generators generators;
  TestDevice machine;
  EXPECT_EQ(generators.CentreFor(machine.device(), 6, 1), 5u);
  EXPECT_EQ(generators.CentreFor(machine.device(), 3, 1), 3u);
  EXPECT_EQ(generators.CentreFor(machine.device(), 6, 0), 6u);
}

class BorderDetectionVer2 : public FilterRig {};
INSTANTIATE_CHIPS(BorderDetectionVer2, (std::vector<ChipId>{{130, 80}}));

// A 2.39:1 picture in a 16:9 frame: the border holds once the confidence has risen past 0.8, some 80 frames.
TEST_P(BorderDetectionVer2, AWideLetterboxIsTakenOnceItHasLastedAndNotBefore) {
  constexpr uint32_t kW = 224, kH = 126, kBar = 16;  // 224 / 2.39 = 94 rows of picture
  const Picture still = Generated("mandelbrot=size=224x126:rate=25:start_scale=0.6", 1)[0];
  const Picture letterboxed = Picture::Paint(Format::Nv12, kW, kH, [&](uint32_t x, uint32_t y) {
    return y < kBar || y >= kH - kBar ? Pixel{16, 128, 128, 255}
                                      : Pixel{std::max(still.Get(x, y)[0], 90.0f), 128, 128, 255};
  });
  OldivarBorderDetectFilterVer2 filter;
  Surface& image = Upload(letterboxed);
  int frames = 0;
  while (!filter.IsActive() && frames < 200) {
    ASSERT_EQ(filter.Execute(device(), image), Status::Ok);
    ++frames;
  }
  EXPECT_GT(frames, 70);
  EXPECT_LT(frames, 90);
  const auto result = filter.GetBorderResult();
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.top, float{kBar});
  EXPECT_EQ(result.bottom, float{kH - kBar - 1});
  filter.ReleaseResources(device());
}

// A taken letterbox is dropped once the bars have been gone long enough for the confidence to fall below 0.5, some 23
// frames, and the whole frame shows again; bars of another height are taken afresh from their own frames alone.
TEST_P(BorderDetectionVer2, ALetterboxThatGoesIsDroppedAndANewOneTakenAfresh) {
  constexpr uint32_t kW = 224, kH = 126;
  const Picture still = Generated("mandelbrot=size=224x126:rate=25:start_scale=0.6", 1)[0];
  const auto boxed = [&](uint32_t bar) {
    return Picture::Paint(Format::Nv12, kW, kH, [&](uint32_t x, uint32_t y) {
      return y < bar || y >= kH - bar ? Pixel{16, 128, 128, 255}
                                      : Pixel{std::max(still.Get(x, y)[0], 90.0f), 128, 128, 255};
    });
  };
  OldivarBorderDetectFilterVer2 filter;
  const auto run = [&](Surface& image, bool until) {
    int frames = 0;
    while (filter.IsActive() != until && frames < 200) {
      EXPECT_EQ(filter.Execute(device(), image), Status::Ok);
      ++frames;
    }
    return frames;
  };
  Surface& first = Upload(boxed(16));
  run(first, true);
  for (int frame = 0; frame < 5; ++frame) ASSERT_EQ(filter.Execute(device(), first), Status::Ok);
  EXPECT_EQ(filter.GetBorderResult().top, 16);

  const int dropped = run(Upload(boxed(0)), false);
  EXPECT_GT(dropped, 18);
  EXPECT_LT(dropped, 28);
  auto result = filter.GetBorderResult();
  EXPECT_FALSE(result.found);
  EXPECT_EQ(result.top, 0);
  EXPECT_EQ(result.bottom, float{kH - 1});

  const int taken = run(Upload(boxed(14)), true);
  EXPECT_GT(taken, 35);
  EXPECT_LT(taken, 55);
  result = filter.GetBorderResult();
  EXPECT_TRUE(result.found);
  EXPECT_EQ(result.top, 14);
  EXPECT_EQ(result.bottom, float{kH - 15});
  filter.ReleaseResources(device());
}

// Boxes in a frame of 224 x 140: the picture between the bars is taken when it fills 0.7 of the width and of the
// height or more, and its shape times one of 4 / 3, 16 / 9, 1.85 or 7 / 3 lies between 0.93 and 1.0752689. 112 rows
// are 0.925 of 1.85 and 114 rows 0.9415; 96 rows would be 7 / 3 exactly but fill too little, 100 rows fill enough;
// 102 rows are 1.0625 of 7 / 3 and 104 rows 1.0833. 150 columns by 112 rows are 4 / 3 but fill too little of the
// width, 160 columns enough.
TEST_P(BorderDetectionVer2, OnlyACommonShapeThatFillsTheFrameIsTaken) {
  constexpr uint32_t kW = 224, kH = 140;
  const Picture still = Generated("mandelbrot=size=224x140:rate=25:start_scale=0.6", 1)[0];
  struct Case {
    uint32_t columns, rows;
    bool taken;
  };
  for (const Case& c : {Case{kW, 112, false}, Case{kW, 114, true}, Case{kW, 96, false}, Case{kW, 100, true},
                        Case{kW, 102, true}, Case{kW, 104, false}, Case{150, 112, false}, Case{160, 112, true}}) {
    const uint32_t pillar = (kW - c.columns) / 2, bar = (kH - c.rows) / 2;
    const Picture boxed = Picture::Paint(Format::Nv12, kW, kH, [&](uint32_t x, uint32_t y) {
      return x < pillar || x >= kW - pillar || y < bar || y >= kH - bar
                 ? Pixel{16, 128, 128, 255}
                 : Pixel{std::max(still.Get(x, y)[0], 90.0f), 128, 128, 255};
    });
    OldivarBorderDetectFilterVer2 filter;
    Surface& image = Upload(boxed);
    for (int frame = 0; frame < 120 && !filter.IsActive(); ++frame)
      ASSERT_EQ(filter.Execute(device(), image), Status::Ok);
    EXPECT_EQ(filter.IsActive(), c.taken) << c.columns << " x " << c.rows;
    filter.ReleaseResources(device());
  }
}

class MotionPlot : public FilterRig {};
INSTANTIATE_CHIPS(MotionPlot, (std::vector<ChipId>{{130, 80}}));

// Vectors of 8 pixels right from the blocks at (16, 16) and (16, 48), drawn over the dimmed picture, which turns
// grey. A third record lies past the level's candidates and is not drawn.
TEST_P(MotionPlot, TheVectorIsDrawnOverTheDimmedPicture) {
  constexpr uint32_t kW = 64, kH = 64;
  Surface& image = Upload(Picture::Solid(Format::Nv12, kW, kH, {200, 60, 200, 255}));
  Surface& results = Blank(Format::Xrgb, 64, 1);
  {
    const SurfaceLock lock(device(), results);
    ASSERT_TRUE(lock);
    auto* records = lock.Data<MotionSearchBlockResult>();
    for (const int32_t i : {0, 1, 2}) {
      const Int2 position = i == 0 ? Int2{16, 16} : Int2{i == 1 ? 16 : 40, 48};
      records[i] = {.bestSAD = 0, .nextBestSAD = 1, .maxSAD = 2, .motion = {16, 0}, .position = position};
    }
  }
  MotionLevelParams level = Level(kW, kH, 32);
  level.candidateCount = 2;
  OldivarMotionEstimationPlot plot;
  ASSERT_EQ(plot.Execute(device(), image, results, nullptr, level), Status::Ok);
  const Picture drawn = Read(image);
  EXPECT_EQ(drawn.Get(20, 16)[0], 255) << "on the line";
  EXPECT_EQ(drawn.Get(24, 16)[0], 255) << "its end";
  EXPECT_EQ(drawn.Get(20, 48)[0], 255) << "the second vector";
  EXPECT_NEAR(drawn.Get(44, 48)[0], 200 * 800 / 1024, 1) << "past the candidates";
  EXPECT_NEAR(drawn.Get(40, 40)[0], 200 * 800 / 1024, 1) << "the picture, dimmed";
  EXPECT_EQ(drawn.Get(40, 40)[1], 128) << "grey";
  plot.ReleaseResources(device());
}

// The fine modes, asked for through the tuning tool.
class FineSearch : public FilterRig {
 protected:
  FineSearch() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override { tool.Set({}); }

  // Smooth texture, moved left by `shift` pixels.
  static Picture Texture(float shift, uint32_t width = 160, uint32_t height = 96) {
    return Picture::Paint(Format::Nv12, width, height, [&](uint32_t px, uint32_t py) {
      const float x = static_cast<float>(px) + shift, y = static_cast<float>(py);
      return Pixel{128 + 50 * std::sin(0.35f * x) * std::cos(0.3f * y) + 30 * std::sin(0.13f * x + 0.21f * y), 128, 128,
                   255};
    });
  }

  TuningTool tool;
};
INSTANTIATE_CHIPS(FineSearch, (std::vector<ChipId>{{141, 1}}));

TEST_P(FineSearch, AHalfPixelMoveIsFoundInSmallBlocks) {
  tool.Set({{"MeFineModeA", 1}});
  OldivarMotionEstimationFilterVer2 filter;
  MotionRecord record;
  ASSERT_EQ(filter.Execute(device(), Upload(Texture(0)), record, false), Status::Ok);
  ASSERT_EQ(filter.Execute(device(), Upload(Texture(0.5f)), record, false), Status::Ok);
  EXPECT_EQ(filter.GetSearchMode(), OldivarMotionEstimationFilterVer2::SearchMode::Blocks16);
  EXPECT_EQ(record.searched.top, 1u);
  EXPECT_EQ(record.searched.bottom, 0u);
  EXPECT_EQ(record.resultDelay, 0u) << "no stabiliser in the fine modes";

  const MotionLevelParams& level = (*record.searched.pLevels)[0];
  EXPECT_EQ(level.blocksX, 10u);
  EXPECT_EQ(level.blocksY, 6u);
  int right = 0;
  {
    const SurfaceLock lock(device(), *filter.GetResultSurface(0));
    ASSERT_TRUE(lock);
    const auto* records = lock.Data<MotionSearchBlockResult>();
    for (uint32_t i = 0; i < level.candidateCount; ++i) right += records[i].motion == Int2{1, 0};
  }
  EXPECT_GE(right, static_cast<int>(level.candidateCount * 3 / 4)) << "half a pixel to the right";
  filter.ReleaseResources(device());
}

// Dropped while it still holds its sub-filters, the estimator reports each of them, in the plain words of its
// destructor: the stabiliser, the border detector, the motion model and the half-pel filter each from a line of its
// own, the searches from one more.
TEST_P(FineSearch, ADestructorReportsEachSubFilterStillHeld) {
  tool.Set({{"MeStabilize", 1}});
  auto pFilter = std::make_unique<OldivarMotionEstimationFilterVer2>();
  MotionRecord record;
  ASSERT_EQ(pFilter->Execute(device(), Upload(Texture(0, 320, 192)), record, false), Status::Ok);
  static_cast<void>(kernel().GetLogDevice().TakeAssertions());

  pFilter.reset();
  const std::string kName = "OldivarMotionEstimationFilterVer2::~OldivarMotionEstimationFilterVer2 : ";
  std::set<std::string> lines;
  for (const std::string& text : kernel().GetLogDevice().TakeAssertions()) {
    if (!text.starts_with(kName)) continue;
    lines.insert(text.substr(kName.size(), text.find(' ', kName.size()) - kName.size()));
    EXPECT_TRUE(text.ends_with("Assertion failed")) << text;
  }
  EXPECT_GE(lines.size(), 5u);
}

// Stabilisation asked to search small blocks: the finest level's results have no pair to alternate with, and are read
// where they were searched.
TEST_P(FineSearch, StabilisingInSmallBlocksReadsTheResultsWhereTheyWereSearched) {
  tool.Set({{"MeStabilize", 1}, {"MeSearchModeSelect", 1}});
  OldivarMotionEstimationFilterVer2 filter;
  MotionRecord record;
  for (const float shift : {0.0f, 2.0f, 4.0f}) {
    ASSERT_EQ(filter.Execute(device(), Upload(Texture(shift, 320, 192)), record, false), Status::Ok);
    ASSERT_EQ(filter.GetSearchMode(), OldivarMotionEstimationFilterVer2::SearchMode::Blocks16);
    ASSERT_NE(filter.GetResultSurface(record.searched.bottom), nullptr);
    EXPECT_EQ(record.resultDelay, 0u) << "the results are this frame's";
  }
  filter.ReleaseResources(device());
}

// The self-test's single-level search of the finest level of a picture large enough for four levels: the level that
// is searched is the one that gets surfaces.
TEST_P(FineSearch, ASingleLevelSearchOfTheFinestOfSeveralLevelsFindsTheMove) {
  OldivarMotionEstimationFilterVer2 filter;
  WorkSurface slot;
  Surface* pResults = OldivarMotionSearchFilter::CreateResultSurface(device(), slot, {640, 360}, 20 * 11);
  ASSERT_TRUE(pResults);
  for (const float shift : {0.0f, 1.0f}) {
    ASSERT_EQ(filter.SearchLevel(device(), *pResults, Upload(Texture(shift, 640, 360)), 0,
                                 {.firstFrame = shift == 0, .singleLevel = true}),
              Status::Ok);
  }
  ASSERT_EQ(filter.Levels().size(), 4u);
  const MotionLevelParams& level = filter.Levels()[0];
  EXPECT_EQ(level.candidateCount, 20u * 11u) << "searched as the top level, a row and a column more";
  int right = 0;
  {
    const SurfaceLock lock(device(), *pResults);
    ASSERT_TRUE(lock);
    const auto* records = lock.Data<MotionSearchBlockResult>();
    for (uint32_t i = 0; i < level.candidateCount; ++i) right += records[i].motion == Int2{2, 0};
  }
  EXPECT_GE(right, static_cast<int>(level.candidateCount * 3 / 4)) << "a pixel to the right";
  slot.ReleaseResources(device());
  filter.ReleaseResources(device());
}

// The view shows the diagonal half positions of the reference, which then holds the frame as it came.
TEST_P(FineSearch, TheDiagonalViewShowsTheReferenceBetweenItsPixels) {
  tool.Set({{"MeFineModeA", 1}, {"MeHalfPelView", 3}});
  OldivarMotionEstimationFilterVer2 filter;
  MotionRecord record;
  ASSERT_EQ(filter.Execute(device(), Upload(Texture(0)), record, false), Status::Ok);
  Surface& second = Upload(Texture(0));
  ASSERT_EQ(filter.Execute(device(), second, record, false), Status::Ok);
  const Picture shown = Read(second);
  const Picture between = Picture::Paint(Format::Nv12, 160, 96, [&](uint32_t px, uint32_t py) {
    const float x = static_cast<float>(px) + 0.5f, y = static_cast<float>(py) + 0.5f;
    return Pixel{128 + 50 * std::sin(0.35f * x) * std::cos(0.3f * y) + 30 * std::sin(0.13f * x + 0.21f * y), 128, 128,
                 255};
  });
  for (uint32_t y = 8; y < 88; y += 9)
    for (uint32_t x = 8; x < 152; x += 13) EXPECT_NEAR(shown.Get(x, y)[0], between.Get(x, y)[0], 3) << x << ", " << y;
  filter.ReleaseResources(device());
}

// The read of a level's results, as the stabiliser makes it after the search.
class ResultReader : public OldivarImageStabilizationFilterVer2 {
 public:
  Status Read(Device& device, Surface& results) {
    ZYL_TRY(AllocateResources(device, &results, 1));
    return ReadImstRawdataSW(device, results, 1, 0, {});
  }
  const StabVector& First() const { return m_vectors[0]; }
};

using ResultRead = FineSearch;
INSTANTIATE_CHIPS(ResultRead, (std::vector<ChipId>{{130, 80}}));

class StabilizationPyramid : public FineSearch {
 protected:
  StabilizationPyramid() {
    options.settings.insert(options.settings.end(),
                            {{Setting::CmSupp_CameraShake, 3}, {Setting::CmMode_CameraShake, 2}});
  }
};
INSTANTIATE_CHIPS(StabilizationPyramid, (std::vector<ChipId>{{130, 80}}));

// The first version, with the clock stopped so that no read takes a millisecond.
class StabilizationTimes : public FineSearch {
 protected:
  StabilizationTimes() {
    options.settings.insert(options.settings.end(),
                            {{Setting::CmSupp_CameraShake, 3}, {Setting::CmMode_CameraShake, 1}});
    platform::control::FreezeClock(true);
  }
  ~StabilizationTimes() override { platform::control::FreezeClock(false); }
};
INSTANTIATE_CHIPS(StabilizationTimes, (std::vector<ChipId>{{110, 20}}));

// Whether the estimator keeps its results locked from their making or the stabiliser locks them for the read, the
// read ends with them unlocked, so that the search can write the next frame's.
TEST_P(ResultRead, TheResultsAreUnlockedAfterTheReadWhoeverLockedThem) {
  for (const bool lockResults : {false, true}) {
    tool.Set({{"MeLockResults", lockResults ? 1.0f : 0.0f}});
    Surface& results = Upload(Picture::Solid(Format::Xrgb, 8, 1, {0, 0, 0, 0}));
    {
      const SurfaceLock lock(device(), results);
      ASSERT_TRUE(lock);
      *lock.Data<MotionSearchBlockResult>() = {
          .bestSAD = 100, .nextBestSAD = 300, .maxSAD = 500, .motion = {2, 0}, .position = {4, 0}};
    }
    if (lockResults) ASSERT_EQ(results.Lock(device(), 0), Status::Ok) << "as the estimator leaves them";
    ResultReader reader;
    EXPECT_EQ(reader.Read(device(), results), Status::Ok) << lockResults;
    EXPECT_FALSE(results.IsLocked()) << lockResults;
    EXPECT_EQ(reader.First().mvX, 2) << lockResults;
    EXPECT_TRUE(reader.First().valid) << lockResults;
    reader.ReleaseResources(device());
  }
}

// The first version's read after the search, which compands the costs, and its settings.
class FirstVersionReader : public OldivarImageStabilizationFilter {
 public:
  Status Read(Device& device, Surface& results, uint32_t count) {
    ZYL_TRY(AllocateResources(device, &results, count));
    return ReadImstRawdata(device, results, count, 0, {});
  }
  const StabVector& Vector(uint32_t i) const { return m_vectors[i]; }
  const PathSettings& Settings(Device& device) {
    MotionRecord record;
    ReadSettings(device, record);
    ReadFitSettings(device);
    return m_pathSettings;
  }
  const FitSettings& Fit() const { return m_fitSettings; }
};

// Large costs count for less: v / 64 up to 520, v - 512 up to 9,284, v / 16 + 8,192 above. A match's weight is the
// gap between its best and next-best cost over the range of its costs.
TEST_P(ResultRead, TheFirstVersionCompandsTheCostsOfAMatch) {
  struct Case {
    uint32_t next;
    float companded;  // of the next-best cost, against 14,442 for the worst cost of 100,000
  };
  constexpr Case kCases[] = {{0, 0}, {520, 8}, {521, 9}, {9284, 8772}, {50000, 11317}, {100000, 14442}};
  constexpr auto kCount = static_cast<uint32_t>(std::size(kCases));
  Surface& results = Upload(Picture::Solid(Format::Xrgb, 8 * kCount, 1, {0, 0, 0, 0}));
  {
    const SurfaceLock lock(device(), results);
    ASSERT_TRUE(lock);
    for (uint32_t i = 0; i < kCount; ++i)
      lock.Data<MotionSearchBlockResult>()[i] = {.bestSAD = 0, .nextBestSAD = kCases[i].next, .maxSAD = 100000};
  }
  FirstVersionReader reader;
  ASSERT_EQ(reader.Read(device(), results, kCount), Status::Ok);
  for (uint32_t i = 0; i < kCount; ++i)
    EXPECT_FLOAT_EQ(reader.Vector(i).weight, kCases[i].companded / 14442) << kCases[i].next;
  reader.ReleaseResources(device());
}

// The control centre's strength level picks the smoothing's window and limits.
TEST_P(ResultRead, EachStrengthLevelHasItsPreset) {
  struct Case {
    float level;
    uint32_t sigma;  // of the angle and the shifts
    float limit;     // of the scale and the angle
    float margin;    // of the shifts
  };
  for (const auto [level, sigma, limit, margin] :
       {Case{1, 16, 0.1f, 0}, Case{2, 32, 0.2f, 0.05f}, Case{3, 48, 0.2f, 0.1f}, Case{7, 16, 0.1f, 0}}) {
    tool.Set({{"ImstStrength", level}});
    FirstVersionReader reader;
    const PathSettings& settings = reader.Settings(device());
    EXPECT_EQ(settings.sigmas, (std::array<uint32_t, 4>{8, sigma, sigma, sigma})) << level;
    EXPECT_EQ(settings.limits, (std::array<float, 4>{limit, limit, 1, 1})) << level;
    EXPECT_EQ(settings.shiftMargin, margin) << level;
    EXPECT_TRUE(settings.clamp) << level;
  }
}

// Untuned, the first version's strength moves 0.05 a frame and may run a quarter beyond 0 and 1, so that a short
// change of motion does not undo the correction at once.
TEST_P(ResultRead, TheFirstVersionsStrengthRunsAQuarterBeyondItsRange) {
  FirstVersionReader reader;
  const PathSettings& settings = reader.Settings(device());
  EXPECT_TRUE(settings.strengthAdapt);
  EXPECT_EQ(settings.strengthRise, 0.05f);
  EXPECT_EQ(settings.strengthFall, 0.05f);
  EXPECT_EQ(settings.strengthOvershoot, 0.25f);
}

// Untuned, the fit and the path take the values of the settings table; the pixel distances are of a picture 1920
// wide.
TEST_P(ResultRead, UntunedTheFitAndThePathTakeTheirTableValues) {
  FirstVersionReader reader;
  const PathSettings& path = reader.Settings(device());
  const FitSettings& fit = reader.Fit();
  EXPECT_EQ(fit.voteSpread, 0.01f);
  EXPECT_EQ(fit.outlierDistance, 4.0f);
  EXPECT_EQ(fit.minWeightFraction, 0.003125f);
  EXPECT_EQ(fit.outlierSigmas, 3.0f);
  EXPECT_EQ(fit.assignIterations, 16);
  EXPECT_EQ(fit.modelCount, 2u);
  EXPECT_EQ(path.trackMinWeight, 0.01f);
  EXPECT_EQ(path.pathOutlier, 0.05f);
  EXPECT_EQ(path.pathKeepRatio, 1.0f);
  EXPECT_TRUE(path.singleTrack);
  EXPECT_EQ(path.stillThreshold, 0.0f);
  EXPECT_TRUE(path.weightPathByModel);
  EXPECT_EQ(path.mergeThreshold, 2.5f / 1920);
  EXPECT_EQ(path.modelMinPercent, 2.0f);
  EXPECT_EQ(path.coverageMinPercent, 80.0f);
  EXPECT_TRUE(path.oneModelMotionTest);
  EXPECT_EQ(path.motionThreshold, 1.0f / 1920);
  EXPECT_EQ(path.pathDegree, 2);
  EXPECT_EQ(path.pathIterations, 813u);
  EXPECT_EQ(path.rampLength, 30);
  EXPECT_FALSE(path.dropFailedModels);
  EXPECT_EQ(path.cutScore, 211);
  EXPECT_EQ(path.limits[2], 1.0f);
  EXPECT_EQ(path.limits[3], 1.0f);
  EXPECT_FALSE(path.overlay);
}

// The second version zooms by the panel's percentage, shows the frame that the delay and the results allow, and fits
// four models in its peak layout; the first shows the frame of the delay.
TEST_P(ResultRead, UntunedTheSecondVersionTakesThePanelsZoomAndEachTheShownFrame) {
  struct Reader : OldivarImageStabilizationFilterVer2 {
    void Read(const Device& device, MotionRecord& record) { ReadSettings(device, record); }
    using OldivarImageStabilizationFilterVer2::m_centre;
    using OldivarImageStabilizationFilterVer2::m_modelCount;
    using OldivarImageStabilizationFilterVer2::m_zoom;
  } reader;
  const float panelZoom = device().GetPavoManager().GetCameraShakeZoom();
  ASSERT_GT(panelZoom, 10.0f);
  MotionRecord record{.delay = 6, .resultDelay = 2};
  reader.Read(device(), record);
  EXPECT_EQ(reader.m_zoom, panelZoom / 100);
  EXPECT_EQ(reader.m_centre, 4u);
  EXPECT_EQ(reader.m_modelCount, 4u);

  // The first version shows the frame of the delay, up to the last of the list.
  struct FirstReader : OldivarImageStabilizationFilter {
    void Read(const Device& device, MotionRecord& record) { ReadSettings(device, record); }
    using OldivarImageStabilizationFilter::m_centre;
  } first;
  for (const uint32_t delay : {5u, 6u, 9u}) {
    MotionRecord late{.delay = delay};
    first.Read(device(), late);
    EXPECT_EQ(first.m_centre, std::min(delay, 6u)) << delay;
  }
}

// The second version's stabilisation pyramid starts from (MeBaseHeight + 1) x 32 rows and doubles while the source
// is more than 2.7 times as large: from 640 x 360, rows 64, 128, 256 and the source, or 96, 192 and the source.
TEST_P(StabilizationPyramid, TheCoarsestLevelFollowsTheBaseHeight) {
  struct Case {
    float base;
    std::vector<uint32_t> heights;
  };
  for (const auto& [base, heights] : {Case{1, {360, 256, 128, 64}}, Case{2, {360, 192, 96}}}) {
    tool.Set({{"MeBaseHeight", base}});
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    ASSERT_EQ(filter.Execute(device(), Upload(Noise(Format::Nv12, 640, 360)), record, false), Status::Ok);
    std::vector<uint32_t> found;
    for (const MotionLevelParams& level : filter.Levels()) found.push_back(level.height);
    EXPECT_EQ(found, heights) << base;
    filter.ReleaseResources(device());
  }
}

// Without the motion model the candidates of each finer level are predicted on the CPU, from the nearest coarser
// vector, from a vote of the coarser vectors, or from the coarser level's fitted model; each way the bottom level finds
// the texture's move, even one too far to be found without a prediction.
TEST_P(StabilizationPyramid, WithoutTheMotionModelEachLevelIsPredictedOnTheCpu) {
  struct Case {
    float simplified, fast;
    float shift;  // in pixels
  };
  for (const auto [simplified, fast, shift] : {Case{1, 0, 12}, Case{0, 0, 40}, Case{0, 1, 40}}) {
    tool.Set({{"MeMotionModel", 0},
              {"MeSimplifiedPrediction", simplified},
              {"MeFastPrediction", fast},
              {"MeLateResults", 0}});
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    ASSERT_EQ(filter.Execute(device(), Upload(Texture(0, 320, 180)), record, false), Status::Ok);
    ASSERT_EQ(filter.Execute(device(), Upload(Texture(shift, 320, 180)), record, false), Status::Ok);
    const uint32_t bottom = record.searched.bottom;
    ASSERT_GT(record.searched.top, bottom) << "a level to predict from";
    const MotionLevelParams& level = filter.Levels()[bottom];
    int right = 0;
    {
      const SurfaceLock lock(device(), *filter.GetResultSurface(bottom));
      ASSERT_TRUE(lock);
      const auto* records = lock.Data<MotionSearchBlockResult>();
      const Int2 moved = {static_cast<int32_t>(2 * shift * level.width / 320), 0};  // in half pixels of the level
      for (uint32_t i = 0; i < level.candidateCount; ++i) right += records[i].motion == moved;
    }
    EXPECT_GE(right, static_cast<int>(level.candidateCount * 3 / 4))
        << "simplified " << simplified << ", fast " << fast << ", " << shift << " pixels";
    filter.ReleaseResources(device());
  }
}

// Every ten frames the shake analysis weighs the corrections: those of a shaken camera leave the predictor residuals
// well above their high-pass, and ask for the logo; a steady camera needs none, and asks for nothing. A shake across
// alone or down alone is weighed as much as one in both directions.
TEST_P(StabilizationPyramid, AShakenCameraAsksForTheLogo) {
  tool.Set({{"ImstLogoAnalysis", 1}});
  const Picture still = ShakeBackdrop();
  struct Case {
    bool across, down;
  };
  for (const Case c : {Case{false, false}, Case{true, true}, Case{true, false}, Case{false, true}}) {
    const ShakeWindow window;
    Clip clip;
    for (int n = 0; n < 22; ++n) {
      const auto [x, y] = ShakeAt(n);
      const int32_t left = window.marginX + (c.across ? x : 0), top = window.marginY + (c.down ? y : 0);
      clip.push_back(still.Crop(
          {left, top, left + static_cast<int32_t>(window.width), top + static_cast<int32_t>(window.height)}));
    }
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    for (const Picture& picture : clip) ASSERT_EQ(filter.Execute(device(), Upload(picture), record, false), Status::Ok);
    EXPECT_EQ(record.logoRequest, c.across || c.down) << "across " << c.across << ", down " << c.down;
    filter.ReleaseResources(device());
  }
}

// Profiling times the frame's fit and smoothing and each level's read and fit, only while it is asked for, and a
// release forgets the times; a read that keeps to the millisecond raises nothing under the timing check.
TEST_P(StabilizationTimes, ProfilingTimesTheFitsWhileItIsAskedFor) {
  for (const bool profiling : {false, true}) {
    tool.Set({{"ImstProfiling", profiling ? 1.0f : 0.0f}, {"ImstTimingCheck", 1}});
    OldivarMotionEstimationFilter filter;
    MotionRecord record;
    const Clip shaken = Shaken(ShakeBackdrop(), 3);
    for (const Picture& picture : shaken)
      ASSERT_EQ(filter.Execute(device(), Upload(picture), record, false), Status::Ok);
    const OldivarImageStabilizationFilter& stabilizer = *filter.Stabilizer();
    ASSERT_EQ(stabilizer.GetFrameTimes().has_value(), profiling);
    ASSERT_EQ(stabilizer.GetLevelTimes().has_value(), profiling);
    if (profiling) {
      EXPECT_EQ((*stabilizer.GetFrameTimes())[0].Runs(), 3u) << "camera fits";
      EXPECT_EQ((*stabilizer.GetFrameTimes())[1].Runs(), 3u) << "smoothings";
      EXPECT_GT((*stabilizer.GetLevelTimes())[0].Runs(), 3u) << "level reads";
    }
    filter.ReleaseResources(device());
    EXPECT_FALSE(filter.Stabilizer() && filter.Stabilizer()->GetFrameTimes());
  }
}

// The first version's pyramid starts from 64 rows, as wide as the picture's shape gives them, and doubles while the
// picture is more than 2.7 times as large: 170 rows are 2.66 times 64, 176 rows 2.75 times, 180 rows 2.81 times. Each
// level's factors are the picture's size over its own. A new filter searches from the coarsest level down to the
// one two above it, or to the picture where there are fewer levels.
class FirstPyramid : public FineSearch {
 protected:
  FirstPyramid() {
    options.settings.insert(options.settings.end(),
                            {{Setting::CmSupp_CameraShake, 3}, {Setting::CmMode_CameraShake, 1}});
  }
};
INSTANTIATE_CHIPS(FirstPyramid, (std::vector<ChipId>{{110, 20}}));

TEST_P(FirstPyramid, LevelsDoubleWhileThePictureIsMoreThanTwoPointSevenTimesLarger) {
  struct Case {
    Size picture;
    std::vector<Size> levels;
    uint32_t bottom;
  };
  for (const auto& [picture, levels, bottom] :
       {Case{{640, 170}, {{640, 170}, {240, 64}}, 0}, Case{{640, 176}, {{640, 176}, {464, 128}, {232, 64}}, 0},
        Case{{640, 180}, {{640, 180}, {454, 128}, {227, 64}}, 0},
        Case{{640, 360}, {{640, 360}, {452, 256}, {226, 128}, {113, 64}}, 1},
        // 172 rows are 2.69 times 64, but the truncated 37 columns are 2.70 times less than 100: one side ends it.
        Case{{100, 172}, {{100, 172}, {37, 64}}, 0}}) {
    OldivarMotionEstimationFilter filter;
    MotionRecord record;
    ASSERT_EQ(filter.Execute(device(), Upload(Noise(Format::Nv12, picture.width, picture.height)), record, false),
              Status::Ok);
    std::vector<Size> found;
    for (const MotionLevelParams& level : filter.Levels()) {
      found.push_back({level.width, level.height});
      EXPECT_FLOAT_EQ(level.scaleX, static_cast<float>(picture.width) / static_cast<float>(level.width));
      EXPECT_FLOAT_EQ(level.scaleY, static_cast<float>(picture.height) / static_cast<float>(level.height));
      // Blocks of 32 x 32, each searched from its centre; a side of 64 or less is one block.
      const auto blocks = [](uint32_t side) { return side <= 64 ? 1u : (side - 32) >> 5; };
      EXPECT_EQ(std::pair(level.blocksX, level.blocksY), std::pair(blocks(level.width), blocks(level.height)))
          << level.width << "x" << level.height;
      EXPECT_EQ(std::tuple(level.blockWidth, level.blockHeight, level.centredGrid, level.outputsPerBlock),
                std::tuple(32u, 32u, uint8_t{1}, 1u))
          << level.width << "x" << level.height;
    }
    EXPECT_EQ(found, levels) << picture.height;
    EXPECT_EQ(filter.TopLevel(), levels.size() - 1) << picture.height;
    EXPECT_EQ(filter.BottomLevel(), bottom) << picture.height;
    filter.ReleaseResources(device());
  }
}

// Without the tuning tool the filter keeps what the modes ask of it, and must still follow them as they change.
using SearchChoice = FilterRig;
INSTANTIATE_CHIPS(SearchChoice, (std::vector<ChipId>{{141, 1}}));

TEST_P(SearchChoice, AFrameIsSearchedWhileTheModesAskForItAndNotOnceTheyStop) {
  OldivarMotionEstimationFilterVer2 filter;
  Surface& picture = Upload(Noise(Format::Nv12, 160, 96));
  const auto searches = [&](uint32_t denoise) {
    device().GetRegistry().Set(Setting::CmMode_Denoise, denoise);
    device().GetCapManager().RefreshModes(device());
    MotionRecord record;
    for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(filter.Execute(device(), picture, record, false), Status::Ok);
    return record.searched.pLevels != nullptr;
  };
  for (const bool fine : {false, true, false, true}) {
    EXPECT_EQ(searches(fine ? mode::kDenoiseMotionCompensated : 0), fine);
  }
  filter.ReleaseResources(device());
}

}  // namespace
}  // namespace zyl::test
