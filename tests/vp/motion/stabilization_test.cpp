// Image stabilisation: the motion fits on their own, the camera motion that the filters measure in a picture shaken
// by a known path, and the steadied picture that comes out of the Direct3D 11 video processor.

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <vector>

#include "core/surface/surface.h"
#include "shaders/border_detect_constants.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/shake.h"
#include "support/tuned_filter_rig.h"
#include "support/tuning_tool.h"
#include "vp/filters/motion/border_detect_filter.h"
#include "vp/filters/motion/camera_path.h"
#include "vp/filters/motion/motion_estimation_filter_ver2.h"
#include "vp/filters/motion/stabilization_fit.h"
#include "vp/filters/motion/warp_fuse_filter.h"
#include "vp/motion/fit_settings.h"

namespace zyl::test {
namespace {

using namespace stabilization;

constexpr uint32_t kPictureWidth = kFitWidth;

// Block vectors over a grid of the picture, each moved as `map` says, in picture widths.
template <class Map>
std::vector<StabVector> GridVectors(Map map, float weight = 0.5f) {
  std::vector<StabVector> vectors;
  for (float y = -0.25f; y <= 0.25f; y += 0.05f) {
    for (float x = -0.45f; x <= 0.45f; x += 0.05f) {
      const auto [x1, y1] = map(x, y);
      vectors.push_back({.valid = true, .x0 = x, .y0 = y, .x1 = x1, .y1 = y1, .weight = weight, .label = 1});
    }
  }
  return vectors;
}

// All of a grid's vectors shifted by `pixels` to the right.
std::vector<StabVector> ShiftedGrid(float pixels, float weight) {
  return GridVectors([&](float x, float y) { return std::pair{x + pixels / kPictureWidth, y}; }, weight);
}

// The two-model fit of one frame after another, as the stabiliser runs it.
struct TwoFrames {
  CameraFit Fit(std::vector<StabVector> vectors) {
    if (previous.size() < vectors.size()) previous.resize(vectors.size());
    CameraFit fit;
    FitCameraMotion(vectors, previous, previousCount, FitSettingsFor(2, vectors.size()), exp, fit);
    return fit;
  }
  std::vector<StabVector> previous;
  uint32_t previousCount = 0;
  const ExpTable exp;
};

TEST(CameraFit, VectorsThatAllMoveAlikeMakeTheMovingModelAndLeaveTheStillOneEmpty) {
  constexpr float kShift = 5.0f / kPictureWidth;
  std::vector<StabVector> vectors = GridVectors([](float x, float y) { return std::pair{x + kShift, y - kShift}; });
  std::vector<StabVector> previous(vectors.size());
  uint32_t previousCount = 0;
  CameraFit fit;
  FitCameraMotion(vectors, previous, previousCount, FitSettingsFor(2, vectors.size()), ExpTable(), fit);

  EXPECT_NEAR(fit.models[1].tx, kShift, 1e-6);
  EXPECT_NEAR(fit.models[1].ty, -kShift, 1e-6);
  EXPECT_NEAR(fit.models[1].scaleMinusOne, 0, 1e-5);
  EXPECT_NEAR(fit.models[1].angle, 0, 1e-5);
  EXPECT_FALSE(fit.models[1].failed);
  EXPECT_EQ(fit.models[0].weight, 0);
  EXPECT_EQ(previousCount, vectors.size());
}

// A vector takes the model whose likelihood plus the previous frame's vote is highest. Where the right half of the
// picture stood still in the previous frame and now moves as the left half did, weak matches follow the likelihood
// into the moving model, and the votes of strong ones keep the right half in the still model.
TEST(CameraFit, ThePreviousFramesVoteAddsToTheLikelihood) {
  struct Case {
    float weight;
    bool stillHalfKept;
  };
  for (const auto [weight, stillHalfKept] : {Case{0.12f, false}, Case{0.5f, true}}) {
    TwoFrames frames;
    std::vector<StabVector> halves = ShiftedGrid(3, weight);
    for (StabVector& v : halves)
      if (v.x0 > 0) v.x1 = v.x0;
    static_cast<void>(frames.Fit(halves));
    const CameraFit fit = frames.Fit(ShiftedGrid(3, weight));
    const float all = weight * static_cast<float>(halves.size());
    if (stillHalfKept) {
      EXPECT_GT(fit.models[0].weight, 0.3f * all) << weight;
      EXPECT_GT(fit.models[1].weight, 0.3f * all) << weight;
    } else {
      EXPECT_EQ(fit.models[0].weight, 0) << weight;
      EXPECT_NEAR(fit.models[1].weight, all, 1e-3) << weight;
    }
    EXPECT_NEAR(fit.models[1].tx * kPictureWidth, 3, 1e-3) << weight;
  }
}

// A moving model grows only from a seed surer than a tenth; without one, a shift of 3 pixels stays in the still
// model, which no model explains.
TEST(CameraFit, OnlyAMatchSurerThanATenthSeedsAMovingModel) {
  for (const float weight : {0.1f, 0.11f}) {
    const CameraFit fit = TwoFrames().Fit(ShiftedGrid(3, weight));
    const bool seeded = weight > 0.1f;
    EXPECT_EQ(fit.models[0].weight == 0, seeded) << weight;
    EXPECT_EQ(fit.models[1].weight > 0, seeded) << weight;
  }
}

// The still model counts a vector's distance twice. Vectors 1 pixel off it lie nearer to it than to a model at 2.2
// pixels, but the doubled distance gives them to the moving model, which settles between the two groups.
TEST(CameraFit, TheStillModelCountsTheDistanceTwice) {
  std::vector<StabVector> vectors = ShiftedGrid(2.2f, 0.5f);
  for (size_t i = 0; i < vectors.size(); i += 2) vectors[i].x1 -= 1.2f / kPictureWidth;
  const CameraFit fit = TwoFrames().Fit(vectors);
  EXPECT_EQ(fit.models[0].weight, 0);
  const float shares = static_cast<float>((vectors.size() + 1) / 2) / static_cast<float>(vectors.size());
  EXPECT_NEAR(fit.models[1].tx * kPictureWidth, 2.2f - 1.2f * shares, 0.01);
}

// Twice, and no more: vectors 0.78 pixels off the still model and 1.27 pixels off a moving model at 2.05 pixels are
// nearer the still one even doubled (1.22 against 1.61 squared pixels), and stay there.
TEST(CameraFit, TheStillModelKeepsVectorsWhoseDoubledDistanceIsStillTheSmaller) {
  std::vector<StabVector> vectors = ShiftedGrid(2.05f, 0.5f);
  for (size_t i = 0; i < vectors.size(); i += 2) vectors[i].x1 -= 1.27f / kPictureWidth;
  const CameraFit fit = TwoFrames().Fit(vectors);
  const float half = 0.5f * static_cast<float>((vectors.size() + 1) / 2);
  EXPECT_NEAR(fit.models[0].weight, half, 1e-3);
  EXPECT_NEAR(fit.models[1].tx * kPictureWidth, 2.05f, 0.01);
}

TEST(CameraFit, ASimilarityComesBackFromVectorsWithOutliers) {
  constexpr float kScale = 1.02f, kAngle = 0.01f, kTx = 3.0f / kPictureWidth, kTy = -2.0f / kPictureWidth;
  std::vector<StabVector> vectors = GridVectors([](float x, float y) {
    const float a = kScale * std::cos(kAngle), b = kScale * std::sin(kAngle);
    return std::pair{a * x - b * y + kTx, b * x + a * y + kTy};
  });
  std::mt19937 random(7);
  for (size_t i = 0; i < vectors.size(); i += 9) {
    vectors[i].x1 += std::uniform_real_distribution<float>(0.02f, 0.05f)(random);
    vectors[i].y1 -= std::uniform_real_distribution<float>(0.02f, 0.05f)(random);
  }
  std::vector<StabVector> previous(vectors.size());
  uint32_t previousCount = 0;
  CameraFit fit;
  FitCameraMotion(vectors, previous, previousCount, FitSettingsFor(1, vectors.size()), ExpTable(), fit);

  const StabMotionModel& model = fit.models[0];
  EXPECT_FALSE(model.failed);
  EXPECT_NEAR(model.scaleMinusOne, kScale - 1, 1e-4);
  EXPECT_NEAR(model.angle, kAngle, 1e-4);
  EXPECT_NEAR(model.tx * kPictureWidth, 3, 0.05);
  EXPECT_NEAR(model.ty * kPictureWidth, -2, 0.05);
  for (size_t i = 0; i < vectors.size(); i += 9) EXPECT_FALSE(vectors[i].valid) << "outlier " << i;
}

TEST(CameraFit, TheLevelFitIsAShiftThatLeavesTheWorstVectorsOut) {
  constexpr float kShift = 6.0f / kPictureWidth;
  std::vector<StabVector> vectors = GridVectors([](float x, float y) { return std::pair{x + kShift, y + 0.01f * x}; });
  vectors[3].x1 += 0.2f;
  const LevelModel model = FitLevelMotion(vectors, kPictureWidth);
  EXPECT_FALSE(vectors[3].valid);
  EXPECT_NEAR(model[0] * kPictureWidth, 6, 0.05);
  EXPECT_EQ(model[1], 1);
  EXPECT_EQ(model[5], 1);
}

// The level fit gives up, as no shift, once the rejected vectors leave no more weight than 1/320 for each vector of
// the level: here the ten left columns of nineteen move 6 pixels and the rest 40 pixels down. The third weight leaves
// the kept columns half of 1/320 more than the limit.
TEST(CameraFit, TheLevelFitGivesUpWhenTooLittleWeightIsLeft) {
  struct Case {
    float weight, shift;  // each vector's, and the fitted shift in pixels
  };
  const auto map = [](float x, float y) {
    return x < 0.02f ? std::pair{x + 6.0f / kPictureWidth, y} : std::pair{x, y + 40.0f / kPictureWidth};
  };
  const std::vector<StabVector> grid = GridVectors(map);
  const auto kept = static_cast<float>(std::ranges::count_if(grid, [](const StabVector& v) { return v.x0 < 0.02f; }));
  const float justAbove = (static_cast<float>(grid.size()) + 0.5f) / 320 / kept;
  for (const auto [weight, shift] : {Case{0.01f, 6}, Case{0.005f, 0}, Case{justAbove, 6}}) {
    std::vector<StabVector> vectors = GridVectors(map, weight);
    const LevelModel model = FitLevelMotion(vectors, kPictureWidth);
    EXPECT_NEAR(model[0] * kPictureWidth, shift, 0.05) << weight;
    EXPECT_NEAR(model[3] * kPictureWidth, 0, 0.05) << weight;
  }
}

TEST(CameraFit, TheExponentialTableEndsSafely) {
  const ExpTable exp;
  EXPECT_EQ(exp(0), 1);
  EXPECT_NEAR(exp(-1), std::exp(-1.0f), 1e-3);
  EXPECT_NEAR(exp(-1.99999988f), std::exp(-2.0f), 1e-3) << "one past the table";
  EXPECT_EQ(exp(-2), 0);
  EXPECT_EQ(exp(NAN), 0);
}

// A path of known steps through the smoother: every frame moves by its step, with all the weight on one model.
class PathTest : public testing::Test {
 protected:
  void Add(float shiftX, bool first = false) {
    CameraFit fit;
    fit.models[0] = {.tx = shiftX, .weight = 1};
    fit.totalWeight = 1;
    path.SmoothCameraPath(settings, {.fit = fit, .modelCount = 1, .firstFrame = first, .centre = 3, .zoom = 1}, record);
  }
  // A frame whose `models` models move by `shiftX` and ten times as far, each with an equal share of the weight.
  void AddFrame(float shiftX, uint32_t models, bool bordered = false, float zoom = 1) {
    CameraFit fit;
    for (uint32_t m = 0; m < models; ++m)
      fit.models[m] = {.tx = shiftX * static_cast<float>(1 + 9 * m), .weight = 1.0f / static_cast<float>(models)};
    fit.totalWeight = 1;
    path.SmoothCameraPath(settings,
                          {.fit = fit,
                           .modelCount = models,
                           .borderAccepted = bordered,
                           .borderAny = bordered,
                           .centre = 3,
                           .zoom = zoom},
                          record);
  }
  // The status word's four bits of the border fade.
  uint32_t Fade() const { return static_cast<uint32_t>(record.models[0][2]) >> 4 & 15; }

  PathSettings settings{.weightPathByModel = false};
  CameraPath path;
  MotionRecord record;
};

TEST_F(PathTest, TheFirstFrameShowsNoCorrection) {
  Add(0.01f, true);
  for (const MotionRecord::Model& model : record.models) {
    EXPECT_EQ(model[15], 0);
    EXPECT_EQ(model[0], 1);
    EXPECT_EQ(model[3], 0);
  }
}

TEST_F(PathTest, ThePathFitIsAWeightedLeastSquaresPolynomial) {
  std::vector<float> steps;
  for (int n = 0; n < 40; ++n) steps.push_back(0.002f * std::sin(1.7f * n) + 0.0005f * n);
  for (size_t n = 0; n < steps.size(); ++n) Add(steps[n], n == 0);

  // The same fit by the normal equations, solved by elimination, over the newest 32 frames.
  constexpr int kStart = 0, kEnd = 32, kCentre = 3;
  double y = 0, m[3][4] = {};
  for (int k = kStart; k < kEnd; ++k) {
    const double w = std::exp(-std::pow((k - kCentre) / 16.0, 2));
    const double powers[3] = {1.0, double(k), double(k) * k};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += w * powers[r] * powers[c];
      m[r][3] += w * powers[r] * y;
    }
    y += steps[steps.size() - 1 - k];  // the path runs from the window's start, newest first
  }
  for (int r = 0; r < 3; ++r) {
    for (int below = r + 1; below < 3; ++below) {
      const double f = m[below][r] / m[r][r];
      for (int c = r; c < 4; ++c) m[below][c] -= f * m[r][c];
    }
  }
  double a[3];
  for (int r = 2; r >= 0; --r) {
    a[r] = m[r][3];
    for (int c = r + 1; c < 3; ++c) a[r] -= m[r][c] * a[c];
    a[r] /= m[r][r];
  }
  settings.pathOutlier = 1;  // nothing is left out
  const CameraPath::Fit fit = path.FitPathPolynomial(settings, 0, 2, kStart, kEnd, kCentre);
  EXPECT_NEAR(fit.fit, a[0] + a[1] * kCentre + a[2] * kCentre * kCentre, 1e-5);
}

// Two weighted points are too few for a parabola: the fit is their line, or their weighted mean at degree 0.
TEST_F(PathTest, TwoPointsFitALineThroughBoth) {
  Add(0.01f, true);
  Add(0.004f);  // the path over [0, 2) is 0 then 0.004
  const double w0 = std::exp(-std::pow(3 / 16.0, 2)), w1 = std::exp(-std::pow(2 / 16.0, 2));
  struct Case {
    int32_t degree;
    double fit;
  };
  for (const auto [degree, expected] : {Case{2, 0.012}, Case{1, 0.012}, Case{0, w1 * 0.004 / (w0 + w1)}}) {
    settings.pathDegree = degree;
    EXPECT_NEAR(path.FitPathPolynomial(settings, 0, 2, 0, 2, 3).fit, expected, 1e-6) << "degree " << degree;
  }
}

// The point furthest from the fit is left out and the rest fitted again while it lies beyond the outlier distance, the
// weight at the start of the pass is above the kept share and passes remain; a point left out stays out.
TEST_F(PathTest, TheWorstPointIsLeftOutWhileItLiesTooFar) {
  Add(0, true);
  Add(0.96f);
  Add(0.04f);  // the path over [0, 3) is 0, 0.04 then 1
  settings.pathDegree = 0;
  const double w0 = std::exp(-std::pow(3 / 16.0, 2)), w1 = std::exp(-std::pow(2 / 16.0, 2)),
               w2 = std::exp(-std::pow(1 / 16.0, 2));
  const double all = (w1 * 0.04 + w2 * 1) / (w0 + w1 + w2), rest = w1 * 0.04 / (w0 + w1);
  struct Case {
    uint32_t passes;
    float keep;
    double fit;
  };
  for (const auto [passes, keep, expected] : {Case{813, 0.5f, rest}, Case{1, 0.5f, all}, Case{813, 1, all}}) {
    settings.pathIterations = passes;
    settings.pathKeepRatio = keep;
    EXPECT_NEAR(path.FitPathPolynomial(settings, 0, 2, 0, 3, 3).fit, expected, 1e-6) << passes << " passes, " << keep;
  }
}

// A history that just reaches the shown frame gives the window all of it; a cut stored at the newest frame, in
// multi-track mode too, leaves that frame out of the window and so shows it uncorrected.
TEST_F(PathTest, TheWindowIsTheRunOfValidFramesAroundTheShownOne) {
  constexpr float kStep = 0.01f;
  settings.strengthAdapt = false;
  for (int n = 0; n < 4; ++n) AddFrame(kStep, 1);
  for (int u = 0; u < 4; ++u) EXPECT_NEAR(record.models[u][3], (u - 3) * kStep, 1e-6) << "frame " << u;

  settings.singleTrack = false;
  struct Case {
    uint32_t changeScore;
    float newest, next;  // the shift offsets of the two newest frames
  };
  for (const auto [score, newest, next] : {Case{210, -3 * kStep, -2 * kStep}, Case{211, 0, -2 * kStep}}) {
    path = {};
    CameraFit fit;
    fit.models[0] = {.tx = kStep, .weight = 1};
    fit.totalWeight = 1;
    for (int n = 0; n < 8; ++n)
      path.SmoothCameraPath(settings, {.fit = fit, .changeScore = n == 7 ? score : 0, .centre = 3, .zoom = 1}, record);
    EXPECT_NEAR(record.models[0][3], newest, 1e-6) << "score " << score;
    EXPECT_NEAR(record.models[1][3], next, 1e-6) << "score " << score;
  }
}

// With a still threshold, a frame whose valid tracks all move by no more than it is still: its motion is taken as none,
// and the flag word says so. At 0 there is no test.
TEST_F(PathTest, AFrameThatMovesNoMoreThanTheStillThresholdIsStill) {
  settings.strengthAdapt = false;
  settings.overlay = true;
  struct Case {
    float step, threshold;
    bool still;
  };
  for (const auto [step, threshold, still] :
       {Case{0.004f, 0.005f, true}, Case{0.005f, 0.005f, true}, Case{0.006f, 0.005f, false}, Case{0.004f, 0, false}}) {
    settings.stillThreshold = threshold;
    path = {};
    for (int n = 0; n < 4; ++n) AddFrame(step, 1);
    for (int u = 0; u < 4; ++u)
      EXPECT_NEAR(record.models[u][3], still ? 0 : (u - 3) * step, 1e-6) << step << " against " << threshold;
    EXPECT_EQ((static_cast<uint32_t>(record.models[0][6]) & 2) != 0, still) << step << " against " << threshold;
  }
}

// A failed model leaves its frame out of the path as a cut does, in either mode, once failed models are dropped.
TEST_F(PathTest, ADroppedFailedModelLeavesItsFrameOutOfThePath) {
  constexpr float kStep = 0.01f;
  settings.strengthAdapt = false;
  struct Case {
    bool singleTrack, drop;
    float newest;
  };
  for (const auto [singleTrack, drop, newest] :
       {Case{true, false, -3 * kStep}, Case{true, true, 0}, Case{false, false, -3 * kStep}, Case{false, true, 0}}) {
    settings.singleTrack = singleTrack;
    settings.dropFailedModels = drop;
    path = {};
    for (int n = 0; n < 8; ++n) {
      CameraFit fit;
      fit.models[0] = {.tx = kStep, .weight = 1, .failed = n == 7};
      fit.totalWeight = 1;
      path.SmoothCameraPath(settings, {.fit = fit, .centre = 3, .zoom = 1}, record);
    }
    EXPECT_NEAR(record.models[0][3], newest, 1e-6) << singleTrack << " " << drop;
    EXPECT_NEAR(record.models[1][3], -2 * kStep, 1e-6) << singleTrack << " " << drop;
  }
}

// While both border bytes are set the correction fades out by a 30th a frame, and it comes back as fast after.
TEST_F(PathTest, ABorderFadesTheCorrectionOutAndBackIn) {
  settings.overlay = true;
  for (int n = 0; n < 5; ++n) AddFrame(0, 1);
  EXPECT_EQ(Fade(), 0u);
  for (int n = 0; n < 6; ++n) AddFrame(0, 1, true);
  EXPECT_EQ(Fade(), 3u) << "6 / 30 of 15";
  for (int n = 0; n < 4; ++n) AddFrame(0, 1);
  EXPECT_EQ(Fade(), 1u) << "2 / 30 of 15";
}

// The part of the correction that a border fades out is given up toward the camera's own path: at full strength and
// without the limits, six frames of a border leave four fifths of the shown frame's correction.
TEST_F(PathTest, ABorderGivesUpItsShareOfTheCorrection) {
  settings.clamp = false;
  settings.strengthAdapt = false;
  const auto shown = [&](bool bordered) {
    path = {};
    for (int n = 0; n < 20; ++n) AddFrame(0.004f * std::sin(1.7f * static_cast<float>(n)), 1, bordered && n >= 14);
    return record.models[3][3];
  };
  const float steady = shown(false), faded = shown(true);
  ASSERT_GT(std::abs(steady), 1e-4f);
  EXPECT_NEAR(faded, steady * 0.8f, 1e-6);
}

// The status word gives each model's share of the weight in eighths, and the rest's, beside the strength and the fade.
// Models that lie within the merge threshold of each other are one, with the weight of both.
TEST_F(PathTest, TheStatusWordGivesTheModelsSharesInEighths) {
  settings.overlay = true;
  struct Case {
    float shiftOfModel1;
    uint32_t first, second;
  };
  for (const auto [shift, first, second] : {Case{0.01f, 3, 1}, Case{settings.mergeThreshold, 0, 5}}) {
    path = {};
    CameraFit fit;
    fit.models[0] = {.tx = 0, .weight = 0.5f};
    fit.models[1] = {.tx = shift, .weight = 0.25f};
    fit.totalWeight = 1;
    path.SmoothCameraPath(settings, {.fit = fit, .modelCount = 2, .centre = 3, .zoom = 1}, record);
    const auto word = static_cast<uint32_t>(record.models[0][2]);
    EXPECT_EQ(word >> 8 & 7, first) << "model 0 at " << shift;
    EXPECT_EQ(word >> 12 & 7, second) << "model 1 at " << shift;
    EXPECT_EQ(word >> 16 & 7, 1u) << "the rest: 0.25 of 7";
    EXPECT_EQ(word >> 20, 0u);
  }
}

// The first version's smoothing has used the border that the estimator reported and the fade, and leaves neither for
// the next frame; nor does it ask for the logo.
TEST_F(PathTest, TheSmoothingClearsTheBorderTheFadeAndTheLogoRequest) {
  record.extraBorder = {12, 34};
  record.extraBorderValid = true;
  record.borderFade = 0.5f;
  record.logoRequest = true;
  record.delay = 2;
  Add(0.01f);
  EXPECT_EQ(record.extraBorder, (PointF{}));
  EXPECT_FALSE(record.extraBorderValid);
  EXPECT_EQ(record.borderFade, 0.0f);
  EXPECT_FALSE(record.logoRequest);
  EXPECT_EQ(record.delay, 3u) << "the centre the smoothing was given";
}

// A model is counted, bit 11 for the first and 15 for the second, once its share of the weight passes 2 %; bit 19 says
// that the models together cover less than 80 % of it.
TEST_F(PathTest, TheStatusWordMarksTheCountedModelsAndALowCoverage) {
  settings.overlay = true;
  struct Case {
    float first, second;  // shares of the weight
    bool firstCounted, secondCounted, low;
  };
  for (const auto [first, second, firstCounted, secondCounted, low] :
       {Case{0.5f, 0.03f, true, true, true}, Case{0.85f, 0.019f, true, false, false},
        Case{0.015f, 0.9f, false, true, false}, Case{0.79f, 0.005f, true, false, true}}) {
    path = {};
    CameraFit fit;
    fit.models[0] = {.tx = 0, .weight = first};
    fit.models[1] = {.tx = 0.01f, .weight = second};
    fit.totalWeight = 1;
    path.SmoothCameraPath(settings, {.fit = fit, .modelCount = 2, .centre = 3, .zoom = 1}, record);
    const auto word = static_cast<uint32_t>(record.models[0][2]);
    EXPECT_EQ((word >> 11 & 1) != 0, firstCounted) << first << " and " << second;
    EXPECT_EQ((word >> 15 & 1) != 0, secondCounted) << first << " and " << second;
    EXPECT_EQ((word >> 19 & 1) != 0, low) << first << " and " << second;
  }
}

// With a track for each model, only a track heavier than the least weight bounds the correction. A light track that
// stays still holds the path where it is, as the real motion; one no heavier than the least leaves the heavy track's
// fit to smooth it.
TEST_F(PathTest, OnlyATrackHeavierThanTheLeastWeightBoundsTheCorrection) {
  settings.singleTrack = false;
  settings.strengthAdapt = false;
  settings.clamp = false;
  const auto shifts = [&](float lightWeight) {
    path = {};
    for (int n = 0; n < 12; ++n) {
      CameraFit fit;
      fit.models[0] = {.tx = 0.004f * std::sin(1.7f * static_cast<float>(n)), .weight = 0.9f};
      fit.models[1] = {.tx = 0.2f, .weight = lightWeight};
      fit.totalWeight = 0.9f + lightWeight;
      path.SmoothCameraPath(settings, {.fit = fit, .modelCount = 2, .firstFrame = n == 0, .centre = 3, .zoom = 1},
                            record);
    }
    std::vector<float> shown;
    for (const MotionRecord::Model& model : record.models) shown.push_back(model[3]);
    return shown;
  };
  const float least = settings.trackMinWeight;
  EXPECT_EQ(shifts(least), shifts(least / 2));
  EXPECT_NE(shifts(least), shifts(least * 2));
  EXPECT_EQ(shifts(least * 2), shifts(least * 4));
}

// The strength grows by 0.05 a frame while one model moves at the shown frame, and falls as far below 0 as the
// overshoot allows while two do.
TEST_F(PathTest, TheStrengthGrowsOnlyWhileOneModelMoves) {
  struct Case {
    uint32_t models;
    float strength;
  };
  for (const auto [models, strength] : {Case{1, 0.5f}, Case{2, -0.25f}}) {
    path = {};
    for (int n = 0; n < 10; ++n) AddFrame(0.001f, models);
    EXPECT_NEAR(path.Strength(), strength, 1e-5) << models << " models";
  }
}

// Where one of two models counts, the frame moves only if a parameter reaches the motion threshold.
TEST_F(PathTest, OneCountedModelMovesFromTheMotionThreshold) {
  struct Case {
    float shift;
    float strength;
  };
  for (const auto [shift, strength] :
       {Case{settings.motionThreshold, 0.5f}, Case{settings.motionThreshold / 2, -0.25f}}) {
    path = {};
    for (int n = 0; n < 10; ++n) {
      CameraFit fit;
      fit.models[0] = {.tx = shift, .weight = 1};
      fit.models[1] = {.tx = 0.1f, .weight = 0};
      fit.totalWeight = 1;
      path.SmoothCameraPath(settings, {.fit = fit, .modelCount = 2, .centre = 3, .zoom = 1}, record);
    }
    EXPECT_NEAR(path.Strength(), strength, 1e-5) << "a shift of " << shift;
  }
}

// The shift correction stays within the path's own extent over the listed frames; a jump six frames before the shown
// one lies beyond them, so with zoom 1 nothing is corrected, and a zoom of 0.9 leaves 0.05 picture widths each way.
TEST_F(PathTest, TheZoomLeavesRoomForTheShiftCorrection) {
  settings.strengthAdapt = false;
  for (const float jump : {1.0f, -1.0f}) {
    for (const float zoom : {1.0f, 0.9f}) {
      path = {};
      for (int n = 0; n < 40; ++n) AddFrame(0, 1, false, zoom);
      AddFrame(jump, 1, false, zoom);
      for (int n = 0; n < 6; ++n) AddFrame(0, 1, false, zoom);
      EXPECT_NEAR(record.models[3][3], -jump * (1 - zoom) * 0.5f, 1e-6) << jump << " at zoom " << zoom;
    }
  }
}

TEST(WarpFuse, TheBorderFollowsThePicturesHeight) {
  const std::pair<float, float> kCases[] = {{100, 0},  {200, 6},   {300, 8},   {600, 14}, {720, 16},
                                            {900, 20}, {1000, 22}, {1080, 24}, {2160, 24}};
  for (const auto& [height, border] : kCases)
    EXPECT_EQ(OldivarWarpFuseFilter::ComputeBorderWidth({0, 0, 1920, height}), border) << height;
  EXPECT_EQ(OldivarWarpFuseFilter::ComputeBorderWidth({0, 180, 1920, 1080}), 20) << "the rectangle's own height";
}

TEST(WarpFuse, FramesAreFusedNearestFirst) {
  using Order = std::array<uint32_t, 7>;
  EXPECT_EQ(OldivarWarpFuseFilter::OrderAround(3), (Order{3, 2, 4, 1, 5, 0, 6}));
  EXPECT_EQ(OldivarWarpFuseFilter::OrderAround(0), (Order{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(OldivarWarpFuseFilter::OrderAround(6), (Order{6, 5, 4, 3, 2, 1, 0}));
}

// The shake window's size and place.
constexpr uint32_t kShakeWidth = 320, kShakeHeight = 180, kMarginX = 32, kMarginY = 18;

Picture Still() { return ShakeBackdrop(); }

// Both versions of the estimator, by the stabiliser mode of the control centre: the second reads its results a frame
// late.
struct Version {
  uint32_t mode;
  int lag;
};
constexpr Version kFirstVersion = {1, 0};
constexpr Version kSecondVersion = {2, 1};

class Stabilization : public FilterRig {
 protected:
  Stabilization() { SetVersion(kFirstVersion); }
  void SetVersion(const Version& version) {
    m_version = version;
    options.settings = {{Setting::CmSupp_CameraShake, 3}, {Setting::CmMode_CameraShake, version.mode}};
  }

  // Which of a frame's models stands for the camera.
  using Choice = const StabMotionModel& (*)(const CameraFit&);
  static const StabMotionModel& Dominant(const CameraFit& fit) {
    return *std::ranges::max_element(fit.models, {}, &StabMotionModel::weight);
  }
  // The strongest of the models that found some motion.
  static const StabMotionModel& StrongestMoving(const CameraFit& fit) {
    return *std::ranges::max_element(fit.models, {}, [](const StabMotionModel& model) {
      return model.tx == 0 && model.ty == 0 ? -1.0f : model.weight;
    });
  }

  // The chosen model's shift in pixels, for each frame after the first.
  std::vector<std::pair<double, double>> MeasuredShifts(const Clip& clip, Choice choose = Dominant) {
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    std::vector<std::pair<double, double>> shifts;
    for (const Picture& picture : clip) {
      EXPECT_EQ(filter.Execute(device(), Upload(picture), record, false), Status::Ok);
      const OldivarImageStabilizationFilter* pStabilizer =
          m_version.mode == 1 ? filter.Stabilizer() : filter.StabilizerVer2();
      const StabMotionModel& camera = choose(pStabilizer->GetCameraFit());
      shifts.emplace_back(camera.tx * kShakeWidth, camera.ty * kShakeWidth);
    }
    filter.ReleaseResources(device());
    shifts.erase(shifts.begin(), shifts.begin() + 1 + m_version.lag);
    return shifts;
  }
  Version m_version;

 public:
  // The RMS distance in pixels between the shift measured for each frame of the shaken clip and the window's step,
  // over what the same measure finds in the steady clip.
  double ShiftError(const Clip& shaken, const std::optional<Clip>& steady = {}, Choice choose = Dominant) {
    const auto measured = MeasuredShifts(shaken, choose);
    const auto camera =
        steady ? MeasuredShifts(*steady, choose) : std::vector<std::pair<double, double>>(measured.size());
    double sum = 0;
    for (int n = 1; n <= static_cast<int>(measured.size()); ++n) {
      const auto [x, y] = ShakeAt(n);
      const auto [px, py] = ShakeAt(n - 1);
      const double dx = measured[n - 1].first - camera[n - 1].first - (x - px);
      const double dy = measured[n - 1].second - camera[n - 1].second - (y - py);
      sum += dx * dx + dy * dy;
    }
    return std::sqrt(sum / static_cast<double>(measured.size()));
  }
};
INSTANTIATE_CHIPS(Stabilization, PixelShaderChips());

class StabilizationVer2 : public Stabilization {
 protected:
  StabilizationVer2() { SetVersion(kSecondVersion); }
};
// The second version runs from family 130 on.
INSTANTIATE_CHIPS(StabilizationVer2, (std::vector<ChipId>{{130, 80}, {142, 1}}));

// Noise leaves the first version's matches too weak to seed a moving model (a tenth), so that it takes a noisy
// picture's camera for still; the second version's peaks need no seed.
TEST_P(Stabilization, TheCameraShiftOfEachFrameIsRecovered) { EXPECT_LE(ShiftError(Shaken(Still(), 16)), 0.05); }

TEST_P(StabilizationVer2, TheCameraShiftOfEachFrameIsRecovered) {
  const Clip shaken = Shaken(Still(), 16);
  EXPECT_LE(ShiftError(shaken), 0.05);
  EXPECT_LE(ShiftError(WithNoise(shaken, 20)), 0.2) << "with strong noise";
}

// Noise that lies the same on every frame, as on a dirty lens, is a layer of its own that does not move. Its matches
// are the sharpest, so the still model holds the most weight, and the shake goes to the next model.
TEST_P(StabilizationVer2, NoiseThatStaysInPlaceIsAStillLayerAndTheShakeIsFoundBeside) {
  const Clip shaken = Filtered(Shaken(Still(), 16), "noise=alls=20");
  EXPECT_GE(ShiftError(shaken), 3.0) << "the still layer weighs most";
  EXPECT_LE(ShiftError(shaken, {}, StrongestMoving), 0.05);
}

// A camera that pans of its own, three pixels a frame or two and a half, and shakes besides. (A step below two pixels
// seeds no moving model, and is taken for a still camera.) Half-way between pixels, every block's match is as sure as
// on them.
void ExpectShakeOverOwnMotion(Stabilization& test) {
  const Picture still = Still();
  struct Pan {
    int32_t halves;  // a frame
    double error;    // the largest RMS error allowed, in pixels
  };
  for (const auto [halves, allowed] : {Pan{6, 0.05}, Pan{5, 0.08}}) {
    Clip shaken, steady;
    for (int32_t n = 0; n < 16; ++n) {
      const auto [x, y] = ShakeAt(n);
      const auto window = [&](int32_t dx, int32_t dy) {
        const int32_t left = kMarginX / 4 + halves * n / 2 + dx, top = kMarginY + dy;
        const auto crop = [&](int32_t from) {
          return still.Crop({from, top, from + int32_t{kShakeWidth}, top + int32_t{kShakeHeight}});
        };
        if (halves * n % 2 == 0) return crop(left);
        const Picture before = crop(left), after = crop(left + 1);
        return Picture::Paint(Format::Nv12, kShakeWidth, kShakeHeight, [&](uint32_t px, uint32_t py) {
          Pixel pixel = before.Get(px, py);
          for (int c = 0; c < 3; ++c) pixel[c] = std::floor((pixel[c] + after.Get(px, py)[c]) / 2);
          return pixel;
        });
      };
      shaken.push_back(window(x, y));
      steady.push_back(window(0, 0));
    }
    EXPECT_LE(test.ShiftError(shaken, steady), allowed) << "a pan of " << halves << " half pixels a frame";
  }
}

TEST_P(Stabilization, TheShakeIsRecoveredOverTheCamerasOwnMotion) { ExpectShakeOverOwnMotion(*this); }
TEST_P(StabilizationVer2, TheShakeIsRecoveredOverTheCamerasOwnMotion) { ExpectShakeOverOwnMotion(*this); }

// The path's settings that nobody set take their defaults: the warps of a shaken clip come out as they do with each
// default named.
class StabilizationDefaults : public Stabilization {
 protected:
  StabilizationDefaults() { options.settings.push_back({Setting::TPActive, 1}); }
  ~StabilizationDefaults() override { m_tool.Set({}); }

  std::vector<MotionRecord::Model> Warps(const Clip& clip) {
    OldivarMotionEstimationFilterVer2 filter;
    MotionRecord record;
    std::vector<MotionRecord::Model> warps;
    for (const Picture& picture : clip) {
      EXPECT_EQ(filter.Execute(device(), Upload(picture), record, false), Status::Ok);
      warps.push_back(record.models[record.delay]);
    }
    filter.ReleaseResources(device());
    return warps;
  }
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(StabilizationDefaults, (std::vector<ChipId>{{120, 20}}));

TEST_P(StabilizationDefaults, UnsetSettingsTakeTheirDefaults) {
  const Clip shaken = Shaken(Still(), 16);
  const auto unset = Warps(shaken);
  // The shift smoothing of the default strength, and the scale smoothing.
  for (const auto& [name, value] :
       std::initializer_list<std::pair<std::string_view, float>>{{"ImstShiftSigma", 16}, {"ImstScaleSigma", 8}}) {
    m_tool.Set({{name, value}});
    EXPECT_EQ(Warps(shaken), unset) << name;
  }
}

// A still threshold is given in pixels of a picture 1,920 wide: the shaken clip's steps lie between 32 and 64 of them,
// so at 64 every frame holds the path where it was, while at 32 the path follows some of them.
TEST_P(StabilizationDefaults, AStillThresholdIsCountedInPixelsOfAFullHdWidth) {
  const Clip shaken = Shaken(Still(), 16);
  m_tool.Set({{"ImstStillThreshold", 1e6f}});
  const auto held = Warps(shaken);
  m_tool.Set({{"ImstStillThreshold", 64}});
  EXPECT_EQ(Warps(shaken), held);
  m_tool.Set({{"ImstStillThreshold", 32}});
  EXPECT_NE(Warps(shaken), held);
}

// The first frame shows the zoom alone, which is held between a tenth and a hundred.
TEST_P(StabilizationDefaults, TheZoomIsHeldBetweenATenthAndAHundred) {
  Clip first = Shaken(Still(), 2);
  first.resize(1);
  for (const auto& [set, zoom] : {std::pair{0.05f, 0.1f}, std::pair{0.5f, 0.5f}, std::pair{250.0f, 100.0f}}) {
    m_tool.Set({{"ImstZoom", set}});
    const MotionRecord::Model warp = Warps(first).at(0);
    EXPECT_FLOAT_EQ(warp[0], zoom) << set;
    EXPECT_FLOAT_EQ(warp[5], zoom) << set;
  }
}

TEST(BorderScan, ClassBytesGiveTheEdgesOfTheContent) {
  using namespace border_class;
  struct Case {
    std::vector<uint8_t> classes;
    OldivarBorderDetectFilter::Edges edges;
  };
  const Case kCases[] = {
      {{kContentHere, 0, 0, 0, 0, 0, 0, kContentHere}, {0, 7, true}},
      {{0, kContentNext, 0, 0, 0, 0, kContentNext, 0}, {2, 5, true}},
      {{kContentSecond, 0, 0, 0, 0, 0, 0, kContentSecond}, {2, 5, true}},
      {{0, kContentHere, 0, 0, 0, 0, 0, 0}, {0, 7, false}},  // content that does not reach the edge decides nothing
      {std::vector<uint8_t>(8, 0), {0, 7, false}},
  };
  for (const Case& c : kCases) {
    const auto edges = OldivarBorderDetectFilter::Scan(c.classes);
    EXPECT_EQ(edges.nearEdge, c.edges.nearEdge);
    EXPECT_EQ(edges.farEdge, c.edges.farEdge);
    EXPECT_EQ(edges.found, c.edges.found);
  }
}

class BorderDetection : public FilterRig {};
INSTANTIATE_CHIPS(BorderDetection, PixelShaderChips());

// A letterbox of 16 rows at the top and the bottom, read a frame late; then a dark frame, which counts as a change.
TEST_P(BorderDetection, FindsALetterboxAndScoresADarkFrameAsAChange) {
  constexpr uint32_t kWidth = 226, kHeight = 128, kBar = 16;
  const Picture still = Still();
  const Picture letterboxed = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    return y < kBar || y >= kHeight - kBar ? Pixel{16, 128, 128, 255} : still.Get(x, y);
  });
  OldivarBorderDetectFilter filter;
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(filter.Execute(device(), Upload(letterboxed)), Status::Ok);
  const auto& rect = filter.GetBorderRect();
  EXPECT_EQ(rect.top, int32_t{kBar});
  EXPECT_EQ(rect.bottom, int32_t{kHeight - kBar - 1});
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, int32_t{kWidth - 1});
  EXPECT_TRUE(filter.GetBorderFlags().accepted);
  EXPECT_LT(filter.GetChangeScore(), 211u) << "the same picture again";

  const Picture dark = Picture::Solid(Format::Nv12, kWidth, kHeight, {16, 128, 128, 255});
  for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(filter.Execute(device(), Upload(dark)), Status::Ok);
  EXPECT_EQ(filter.GetChangeScore(), 1023u);
  filter.ReleaseResources(device());
}

// The rectangle and the change score as each frame reads its own statistics.
// The first version's estimator, asked through the tuning tool to draw its vectors.
class FirstEstimator : public TunedFilterRig<OldivarMotionEstimationFilter> {
 protected:
  FirstEstimator() : TunedFilterRig({{"MeFirstVersion", 1}, {"MePlot", 1}}) {}

  static constexpr uint32_t kW = 256, kH = 128, kMargin = 24;

  // Level 0's records after a single-level first frame of noise and a second frame of the same noise moved `right`
  // pixels, searched alone (as the self-test does) or, with `singleLevel` false, at the range the settings give.
  std::vector<MotionSearchBlockResult> SearchShifted(int32_t right, bool gridOnly, bool singleLevel = true) {
    const Picture backdrop = Noise(Format::Nv12, kW + kMargin, kH, 3);
    const auto shifted = [&](int32_t by) {
      return backdrop.Crop({int32_t{kMargin} - by, 0, int32_t{kMargin} - by + int32_t{kW}, int32_t{kH}});
    };
    WorkSurface slot;
    Surface* pResults = OldivarMotionSearchFilter::CreateResultSurface(device(), slot, {kW, kH}, 64);
    EXPECT_TRUE(pResults);
    if (!pResults) return {};
    EXPECT_EQ(m_filter.SearchLevel(device(), *pResults, Upload(shifted(0)), 0,
                                   {.firstFrame = true, .singleLevel = true, .gridOnly = gridOnly}),
              Status::Ok);
    EXPECT_EQ(m_filter.SearchLevel(device(), *pResults, Upload(shifted(right)), 0,
                                   {.singleLevel = singleLevel, .gridOnly = gridOnly}),
              Status::Ok);
    EXPECT_EQ(m_filter.TopLevel(), 0u);
    EXPECT_EQ(m_filter.BottomLevel(), 0u);
    std::vector<MotionSearchBlockResult> results;
    {
      const SurfaceLock lock(device(), *pResults);
      const std::span found(lock.Data<MotionSearchBlockResult>(), m_filter.Levels()[0].candidateCount);
      results.assign(found.begin(), found.end());
    }
    slot.ReleaseResources(device());
    return results;
  }
  // How many records found the motion of `halfPixels` across and none down.
  static int64_t Found(const std::vector<MotionSearchBlockResult>& results, int32_t halfPixels) {
    return std::ranges::count_if(results, [&](const auto& r) { return r.motion.x == halfPixels && r.motion.y == 0; });
  }
};
INSTANTIATE_CHIPS(FirstEstimator, (std::vector<ChipId>{{110, 20}}));

// The picture leaves the filter as the plot: mostly dimmed, on grey. One small enough to be searched at its own size
// is drawn on in place; a larger one is searched no finer than a smaller level, whose plot is enlarged into it.
TEST_P(FirstEstimator, ThePlotTakesThePicturesPlace) {
  for (const auto& [width, height] : {std::pair{160u, 96u}, {640u, 360u}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    Surface& picture = Upload(Picture::Solid(Format::Nv12, width, height, {200, 60, 200, 255}));
    MotionRecord record;
    ASSERT_EQ(m_filter.Execute(device(), picture, record, false), Status::Ok);
    EXPECT_EQ(m_filter.BottomLevel(), width == 160 ? 0u : 1u);
    const Picture shown = Read(picture);
    std::vector<float> lumas;
    int coloured = 0;
    for (uint32_t y = 0; y < height; y += 2) {
      for (uint32_t x = 0; x < width; x += 2) {
        lumas.push_back(shown.Get(x, y)[0]);
        coloured += shown.Get(x, y)[1] != 128 || shown.Get(x, y)[2] != 128;
      }
    }
    std::ranges::nth_element(lumas, lumas.begin() + std::ssize(lumas) / 2);
    EXPECT_NEAR(lumas[lumas.size() / 2], 200 * 800 / 1024.0f, 1) << "the picture, dimmed";
    EXPECT_EQ(coloured, 0);
    m_filter.ReleaseResources(device());
  }
}

// With the plot setting at 0 the picture leaves the filter as it came.
TEST_P(FirstEstimator, WithoutThePlotThePictureIsLeftAlone) {
  m_tool.Set({{"MeFirstVersion", 1}, {"MePlot", 0}});
  const Picture solid = Picture::Solid(Format::Nv12, 160, 96, {200, 60, 200, 255});
  Surface& picture = Upload(solid);
  MotionRecord record;
  ASSERT_EQ(m_filter.Execute(device(), picture, record, false), Status::Ok);
  EXPECT_THAT(Read(picture), SamePixels(solid));
}

// Unless the tuning tool turns it off, each pyramid level is reduced from the one above through the scaler's filter.
// The plot of the bottom level, enlarged into the picture, shows which: fine stripes alias differently without it.
TEST_P(FirstEstimator, ThePyramidIsFilteredUnlessTunedOff) {
  const Picture stripes = Picture::Paint(Format::Nv12, 640, 360, [](uint32_t x, uint32_t) {
    return Pixel{x % 4 < 2 ? 40.0f : 220.0f, 128, 128, 255};
  });
  const auto shown = [&](std::optional<float> filter) {
    Values values = {{"MeFirstVersion", 1}, {"MePlot", 1}};
    if (filter) values.emplace_back("MePyramidFilter", *filter);
    m_tool.Set(values);
    Surface& picture = Upload(stripes);
    MotionRecord record;
    EXPECT_EQ(m_filter.Execute(device(), picture, record, false), Status::Ok);
    EXPECT_EQ(m_filter.BottomLevel(), 1u);
    m_filter.ReleaseResources(device());
    return Read(picture);
  };
  const Picture byDefault = shown(std::nullopt);
  EXPECT_TRUE(byDefault == shown(1.0f));
  const Picture unfiltered = shown(0.0f);
  uint32_t apart = 0;
  for (uint32_t y = 0; y < stripes.Height(); ++y)
    for (uint32_t x = 0; x < stripes.Width(); ++x)
      apart += std::abs(byDefault.Get(x, y)[0] - unfiltered.Get(x, y)[0]) > 4;
  EXPECT_GT(apart, stripes.Width() * stripes.Height() / 4) << "pixels more than 4 apart";
}

// The self-test's single-level search makes the pyramid for its one picture and searches the level alone, within a
// pixel: a shift of one pixel is found and one of three is not. Its candidates lie on the level's own grid of corners,
// or on the block centres alone.
TEST_P(FirstEstimator, ASingleLevelSearchLooksWithinAPixelOfItsGrid) {
  m_tool.Set({{"MeFirstVersion", 1}});
  const auto corners = SearchShifted(1, false);
  ASSERT_EQ(corners.size(), 8u * 4u) << "seven by three blocks, and a row and a column more";
  EXPECT_EQ(corners[9].position, (Int2{32, 32}));
  EXPECT_GE(Found(corners, -2), 20) << "one pixel to the left in the reference";
  const auto centres = SearchShifted(1, true);
  ASSERT_EQ(centres.size(), 7u * 3u);
  EXPECT_EQ(centres[8].position, (Int2{48, 48}));
  EXPECT_GE(Found(centres, -2), 18);
  EXPECT_EQ(Found(SearchShifted(3, true), -6), 0) << "beyond a pixel";
}

// Otherwise a level is searched half the range each way around its prediction, 16 pixels by default: a move of 16
// is found, though doubtful at the rim, and one of 17 is not.
TEST_P(FirstEstimator, AFullSearchLooksHalfItsRangeEachWay) {
  m_tool.Set({{"MeFirstVersion", 1}});
  const auto reached = SearchShifted(16, true, false);
  EXPECT_GE(Found(reached, -32), 12);
  EXPECT_TRUE(std::ranges::all_of(reached, [](const auto& r) { return r.motion.x != -32 || r.isDoubtful; }));
  EXPECT_GE(Found(SearchShifted(15, true, false), -30), 12);
  EXPECT_EQ(Found(SearchShifted(17, true, false), -34), 0);
}

class BorderRules : public TunedFilterRig<OldivarBorderDetectFilter> {
 protected:
  static constexpr uint32_t kWidth = 128, kHeight = 64;

  BorderRules() : TunedFilterRig({{"BdLateReadback", 0}}) {}

  // The still picture inside dark bars of the given widths.
  static Picture Framed(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom) {
    const Picture still = Still();
    return Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
      const bool bar = x < left || x >= kWidth - right || y < top || y >= kHeight - bottom;
      return bar ? Pixel{16, 128, 128, 255} : Pixel{std::max(still.Get(x, y)[0], 90.0f), 128, 128, 255};
    });
  }

  // Two levels in a checkerboard about `mean`, of the given deviation.
  static Picture Checkered(float mean, float deviation) {
    return Picture::Paint(Format::Nv12, kWidth, kHeight, [=](uint32_t x, uint32_t y) {
      return Pixel{(x + y) % 2 ? mean + deviation : mean - deviation, 128, 128, 255};
    });
  }
};
INSTANTIATE_CHIPS(BorderRules, (std::vector<ChipId>{{110, 20}}));

// Bars on the right alone of one to three columns are the whole picture still, of four or more a border; bars on
// opposite sides are accepted while their sizes differ by less than 6 % of the picture's: 7 columns of 128, 3 rows
// of 64.
TEST_P(BorderRules, TheWholePictureAndLopsidedBarsAreNoBorder) {
  struct Case {
    uint32_t left, right, top, bottom;
    bool accepted;
  };
  for (const Case& c : {Case{0, 2, 0, 0, false}, Case{0, 4, 0, 0, true}, Case{0, 0, 8, 6, true},
                        Case{0, 0, 8, 5, false}, Case{2, 8, 0, 0, true}, Case{1, 8, 0, 0, false}}) {
    ASSERT_EQ(m_filter.Execute(device(), Upload(Framed(c.left, c.right, c.top, c.bottom))), Status::Ok);
    const auto& rect = m_filter.GetBorderRect();
    const auto which = testing::Message() << c.left << " " << c.right << " " << c.top << " " << c.bottom;
    EXPECT_EQ(rect.right, static_cast<int32_t>(kWidth - 1 - c.right)) << which;
    EXPECT_EQ(rect.top, static_cast<int32_t>(c.top)) << which;
    EXPECT_EQ(m_filter.GetBorderFlags().accepted, c.accepted) << which;
  }
}

// A border line is dark and flat: a mean of at most 35 and a variance of at most 70. Content starts on the first line
// more than 16 levels brighter than that, or busier than 70; a line between the two is passed over to the next.
TEST_P(BorderRules, ALineIsBorderContentOrBetweenByItsMeanAndVariance) {
  constexpr uint32_t kBar = 8;
  struct Case {
    float barLuma, barDeviation, stepLuma;
    int32_t top;
  };
  for (const auto [barLuma, barDeviation, stepLuma, top] :
       {Case{35, 0, 52, kBar}, Case{36, 0, 52, 0}, Case{30, 8, 52, kBar}, Case{30, 9, 52, 0}, Case{16, 0, 51, kBar + 1},
        Case{16, 0, 90, kBar}}) {
    const Picture still = Still();
    const Picture framed = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
      const uint32_t inward = std::min(y, kHeight - 1 - y);
      const float bar = (x + y) % 2 ? barLuma + barDeviation : barLuma - barDeviation;
      const float luma = inward < kBar ? bar : inward == kBar ? stepLuma : std::max(still.Get(x, y)[0], 90.0f);
      return Pixel{luma, 128, 128, 255};
    });
    ASSERT_EQ(m_filter.Execute(device(), Upload(framed)), Status::Ok);
    EXPECT_EQ(m_filter.GetBorderRect().top, top) << barLuma << " ± " << barDeviation << ", then " << stepLuma;
  }
}

// The score against each of the two frames before is the larger of 15 per level of deviation and 7 per level of
// mean beyond the first, at most 1023; the smaller of the two counts. The first frame, and a dark one, score 1023.
TEST_P(BorderRules, TheChangeScoreWeighsTheDeviationAndTheMeanAgainstTheTwoFramesBefore) {
  const std::pair<Picture, uint32_t> kFrames[] = {
      {Checkered(100, 0), 1023}, {Checkered(110, 0), 63},   {Checkered(130, 0), 133},
      {Checkered(130, 20), 285}, {Checkered(130, 30), 135}, {Checkered(20, 0), 1023},
  };
  for (size_t i = 0; i < std::size(kFrames); ++i) {
    ASSERT_EQ(m_filter.Execute(device(), Upload(kFrames[i].first)), Status::Ok);
    EXPECT_EQ(m_filter.GetChangeScore(), kFrames[i].second) << i;
  }
}

// The search is the same on every chip, and one sweep takes a while: each kind of failure is shared out among tests
// of about 40 rounds each, of about 100 and 115 in all.
class StabilizationFailures : public Stabilization {
 protected:
  static constexpr uint32_t kRoundsInAShare = 40;

  // Whatever allocation or host callback fails, the filter answers it, and the next frames measure the shake again.
  void Sweep(Failing failing, uint32_t share) {
    AllowAssertions();
    const Clip shaken = Shaken(Still(), 3);
    std::vector<Surface*> frames;
    for (const Picture& picture : shaken) frames.push_back(&Upload(picture));
    for (FailureSweep sweep(failing, SharesOf(3, kRoundsInAShare)[share]); sweep.Next();) {
      OldivarMotionEstimationFilter filter;
      MotionRecord record;
      static_cast<void>(sweep.Run(kernel(), [&] { return filter.Execute(device(), *frames[0], record, false); }));
      for (int n = 1; n < 3; ++n) ASSERT_EQ(filter.Execute(device(), *frames[n], record, n == 1), Status::Ok);
      const CameraFit& fit = filter.Stabilizer()->GetCameraFit();
      const StabMotionModel& dominant = *std::ranges::max_element(fit.models, {}, &StabMotionModel::weight);
      const auto [x, y] = ShakeAt(2);
      const auto [px, py] = ShakeAt(1);
      EXPECT_NEAR(dominant.tx * kShakeWidth, x - px, 0.5);
      EXPECT_NEAR(dominant.ty * kShakeWidth, y - py, 0.5);
      filter.ReleaseResources(device());
    }
  }
};
INSTANTIATE_CHIPS(StabilizationFailures, (std::vector<ChipId>{{142, 1}}));

TEST_P(StabilizationFailures, AFailedAllocationLeavesNothingBehindAndTheNextFramesMeasureAgain) {
  Sweep(Failing::Allocations, 0);
}
TEST_P(StabilizationFailures, AFailedAllocationLeavesNothingBehindAndTheNextFramesMeasureAgainFrom41) {
  Sweep(Failing::Allocations, 1);
}
TEST_P(StabilizationFailures, AFailedAllocationLeavesNothingBehindAndTheNextFramesMeasureAgainFrom81) {
  Sweep(Failing::Allocations, 2);
}

TEST_P(StabilizationFailures, AFailedCallbackLeavesNothingBehindAndTheNextFramesMeasureAgain) {
  Sweep(Failing::Callbacks, 0);
}
TEST_P(StabilizationFailures, AFailedCallbackLeavesNothingBehindAndTheNextFramesMeasureAgainFrom41) {
  Sweep(Failing::Callbacks, 1);
}
TEST_P(StabilizationFailures, AFailedCallbackLeavesNothingBehindAndTheNextFramesMeasureAgainFrom81) {
  Sweep(Failing::Callbacks, 2);
}

// Through the video processor at zoom 1, once the smoothing has settled; the output shows the frame before the newest.
class SteadiedBlit : public DeviceTest {
 protected:
  SteadiedBlit() {
    options.chip = {110, 20};
    options.settings = {{Setting::CmSupp_CameraShake, 1},
                        {Setting::CmMode_CameraShake, 1},
                        {Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::CameraShakeZoom_DEF, 100}};
  }
};

TEST_F(SteadiedBlit, TheSecondVersionSteadiesTheShakenPicture) {
  options.chip = {130, 80};
  options.settings = {{Setting::CmSupp_CameraShake, 3},
                      {Setting::CmMode_CameraShake, 2},
                      {Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::CameraShakeZoom_DEF, 100},
                      {Setting::CameraShakeDelay_DEF, 5}};
  const auto [input, output] = PlayShaken(host(), 48, 32, 5);
  EXPECT_GE(output, 33) << "input " << input << " dB, steadied " << output << " dB";
}

// The smoothing centred five frames back and at its widest window: the correction of the shown frame is that of a
// path fitted on both sides of it, and the warp takes that frame from the history as the stabiliser counts it.
TEST_F(SteadiedBlit, FiveFramesLateTheFirstVersionSteadiesTheShakenPicture) {
  options.settings.emplace_back(Setting::CameraShakeDelay_DEF, 5);
  options.settings.emplace_back(Setting::CameraShakeStrength_DEF, 3);
  const auto [input, output] = PlayShaken(host(), 48, 32, 5);
  EXPECT_GE(output, 33) << "input " << input << " dB, steadied " << output << " dB";
}

TEST_F(SteadiedBlit, TheShakenPictureIsSteadied) {
  const auto [input, output] = PlayShaken(host(), 40, 24, 1);
  EXPECT_GE(output, 27) << "input " << input << " dB, steadied " << output << " dB";
}

}  // namespace
}  // namespace zyl::test
