/*
 * Builds a transfer curve and a gain from one frame at a time, either from minimum, maximum and
 * mean figures or from a histogram. Both ways first reduce the frame to black, white, mean and
 * deviation, and pass these through the scene detector, which decides whether the running averages
 * creep or jump. The statistics way shapes its curve from the averaged levels, while the histogram
 * way works on the prepared bins and hands the same weight to the curve builder. What lasts
 * between frames is in the caller's DCState, so frames must come in order, once each, with the
 * same state.
 */
#include "vp/filters/color/dynamic_contrast_filter.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/device_parts.h"
#include "runtime/check.h"
#include "vp/filters/color/transfer_curves.h"

namespace zyl {
namespace {

using namespace contrast;

// A DCState has to fit in a DynamicContrastStore and survive a bytewise copy, so a member that
// owns memory stops the build here.
static_assert(std::is_trivially_copyable_v<DCState> && sizeof(DCState) <= sizeof(DynamicContrastStore));

constexpr uint32_t kSceneScale = 32;  // of the levels that the scene detector takes

// Out of 1024: how quickly the levels follow the picture within a scene.
constexpr uint32_t kStatisticsWeight = 32;
constexpr uint32_t kHistogramWeight = 8;

struct Levels {
  uint32_t black;
  uint32_t white;
  uint32_t mean;
  uint32_t deviation;
};

// Gives the weight that the frame has in every running average.
uint32_t FollowLevels(const Levels& frame, uint32_t calmWeight, uint32_t length, DCState& state) {
  state.sceneValue =
      DynamicContrastFilter::DetectSceneChange({frame.mean * kSceneScale, frame.deviation * kSceneScale}, state);
  // A scene change gives 1024, which outweighs the calm weight and makes each average take the new
  // value whole.
  const uint32_t weight = std::max(state.sceneValue, calmWeight);
  state.black.Update(frame.black, length, weight);
  state.white.Update(frame.white, length, weight);
  state.mean.Update(frame.mean, length, weight);
  return weight;
}

// How far, in units of the distance between two marks, a level must move for the share beyond it to meet its target.
float MarkShift(float share, float target) {
  // Too large a share moves the level four times as fast as too small a one. With a target of 10,
  // a share of 20 gives -2 and a share of 5 gives 0.25. A target of 0 means no shift, and keeps
  // the division from zero.
  return target == 0 ? 0 : (target - share) / target * (target <= share ? 2.0f : 0.5f);
}

void FollowAdvancedLevels(const DCParameters& parameters, const DCStatistics& statistics, uint32_t weight,
                          DCState& state) {
  const auto& [p0, p1, p2, p3] = statistics.percentiles;
  const auto& [r0, r1, r2, r3] = statistics.marks;
  const auto pixels = static_cast<float>(std::max(statistics.pixelCount, 1u));
  // Too many dark pixels make the shift negative and push this level below its mark; too many
  // bright ones push the other level above its mark.
  const float dark =
      std::max(0.0f, r1 + (r1 - r0) * MarkShift((p1 * 0.75f + p0 * 0.25f) * 100 / pixels, parameters.darkTarget));
  const float bright =
      std::min(255.0f, r2 - (r3 - r2) * MarkShift((p3 * 0.25f + p2 * 0.75f) * 100 / pixels, parameters.brightTarget));

  const auto between = [](float level, uint32_t a, uint32_t b) {
    // The marks have 8 bits, hence the factor of 4. The limit may lie on either side of the
    // averaged level, and std::clamp needs its bounds in order, so they are sorted first.
    return std::clamp(static_cast<uint32_t>(std::max(Truncate(level * 4), 0)), std::min(a, b), std::max(a, b));
  };
  const uint32_t black =
      parameters.adaptBlack ? between(dark, parameters.advancedBlackLimit, state.black.Get()) : kVideoBlack;
  const uint32_t white =
      parameters.adaptWhite ? between(bright, parameters.advancedWhiteLimit, state.white.Get()) : kVideoWhite;
  state.advancedBlack.Update(black, parameters.temporalLength, weight);
  state.advancedWhite.Update(white, parameters.temporalLength, weight);
}

void BendKnees(CurveShape& shape, int32_t mean) {
  constexpr int32_t kHighlights = 768;
  // Falls from 24 + 40 = 64 for a black and mean of 0 to 0 once black reaches 256 and the mean
  // 512; the caps keep both terms from going negative.
  shape.blackKnee = ((6144 - std::min(shape.advancedBlack, 256) * 24) >> 8) + ((20480 - std::min(mean, 512) * 40) >> 9);
  // Leaves the white knee as it was, and keeps the divisor below above zero.
  if (shape.white <= kHighlights) return;
  shape.whiteKnee =
      (std::clamp(shape.advancedWhite, kHighlights, shape.white) - kHighlights) * 128 / (shape.white - kHighlights);
}

// The brighter the picture, the deeper its black.
int32_t OutputBlackFor(int32_t mean, const DCParameters& parameters) {
  const auto& points = parameters.blackPoints;
  int32_t level = mean < points.front().mean ? points.front().outputBlack : points.back().outputBlack;
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    // The interval is half open, so two points with the same mean can never match and the run is
    // above zero.
    if (mean < points[i].mean || mean >= points[i + 1].mean) continue;
    const int32_t run = points[i + 1].mean - points[i].mean;
    // The slope is in 1/2048 units. Between {0, 64} and {250, 44} it is -163, so a mean of 100
    // gives 64 - 7 = 57.
    const int32_t slope = ((run + 1) / 2 + (points[i + 1].outputBlack - points[i].outputBlack) * 2048) / run;
    level = ((mean - points[i].mean) * slope + 1024) / 2048 + points[i].outputBlack;
  }
  // This clamp expects output blacks that fall from the first point to the last. The parameters'
  // minimum comes after it and so wins over the points.
  level = std::max(std::min(level, points.front().outputBlack), points.back().outputBlack);
  return std::max(level, static_cast<int32_t>(parameters.minOutputBlack));
}

int32_t BlackStretchFor(int32_t mean, int32_t base) {
  // With a base of 55, a mean of 38 gives 55 - 50 = 5 and a mean of 335 gives 55 + 10 = 65.
  return mean <= 240 ? std::max(0, base + (mean - 238) / 4) : base + (mean - 235) / 10;
}

CurveShape ShapeFor(const DCParameters& parameters, const DCState& state) {
  const auto level = [](const SmoothedLevel& smoothed) { return static_cast<int32_t>(smoothed.Get()); };
  const int32_t mean = level(state.mean);
  CurveShape shape{
      .black = level(state.black),
      .white = level(state.white),
      .advancedBlack = level(parameters.advanced ? state.advancedBlack : state.black),
      .advancedWhite = level(parameters.advanced ? state.advancedWhite : state.white),
      .outputBlack =
          parameters.adaptBlack ? OutputBlackFor(mean, parameters) : static_cast<int32_t>(parameters.minOutputBlack),
      .outputWhite = static_cast<int32_t>(parameters.outputWhite),
      .blackStretch = parameters.adaptBlack ? BlackStretchFor(mean, parameters.blackStretch) : parameters.blackStretch,
      .whiteStretch = parameters.whiteStretch,
  };
  if (parameters.advanced && parameters.kneeCorrections) BendKnees(shape, mean);
  return shape;
}

// Black and white are the outermost bins that hold more than a hundredth of the picture.
Levels LevelsOf(const DCHistogram& histogram) {
  const auto step = static_cast<uint32_t>((kMaxLevel + 1) / histogram.counts.size());
  const auto isPopulated = [threshold = histogram.pixelCount / 100](float count) {
    return count > static_cast<float>(threshold);
  };
  const auto [mean, deviation] = HistogramMeanStdDev(histogram);

  // These defaults span the whole range and stand when no bin is populated. Bin 0 never sets
  // white, so a picture wholly in bin 0 keeps the full span too.
  Levels levels{0, kMaxLevel, mean, deviation};
  bool found = false;
  for (uint32_t bin = 0; bin < histogram.counts.size(); ++bin) {
    if (!isPopulated(histogram.counts[bin])) continue;
    if (!std::exchange(found, true)) levels.black = bin * step;
    if (bin > 0) levels.white = bin * step;
  }
  return levels;
}

DCOutput OutputOf(const DCParameters& parameters, const DCState& state) {
  const uint32_t fixedGain = parameters.fixedGain != 0 ? parameters.fixedGain : kUnityContrastGain;
  return {state.mean.Get(), parameters.useComputedGain ? state.gain : fixedGain};
}

}  // namespace

// For 256 bins the ranges are 16 to 240 and 64 to 192, and the clip factor is 0.00625. The other
// initialisers read bins, so it must stay declared before them.
DCHistogramParameters::DCHistogramParameters(uint32_t binCount)
    : bins(binCount),
      equalized{2 * (bins / 32), 30 * (bins / 32)},
      redistributed{8 * (bins / 32), 24 * (bins / 32)},
      clipFactor(0.05f / static_cast<float>(std::max(bins / 32, 1u))) {}

uint32_t SmoothedLevel::Update(uint32_t value, uint32_t length, uint32_t weight) {
  // The length must be at least 1 and the weight at most 1024. From a sum of 0, a value of 100
  // with length 128 and weight 32 gives an average of 800 and a sum of 3975, which reads as level
  // 4.
  const uint64_t scaled = uint64_t{value} * 1024;
  const uint64_t average = (uint64_t{length - 1} * sum + (length + 1) / 2 + scaled) / length;
  sum = static_cast<uint32_t>((weight * scaled + (1024 - weight) * average + 512) >> 10);
  return Get();
}

DynamicContrastFilter::DynamicContrastFilter(uint32_t bins) : m_histogramParameters(bins) {
  ZYL_CHECK(bins >= 32 && bins <= kMaxHistogramBins);
}

// A flash differs from the frame before it only; a new scene differs from the last two.
uint32_t DynamicContrastFilter::DetectSceneChange(DCState::SceneSample frame, DCState& state) {
  constexpr int32_t kThreshold = 1000;
  // The first frame has nothing to compare with. Reporting a change makes the averages start at
  // its levels instead of climbing from zero.
  if (!std::exchange(state.sceneDetectorStarted, true)) {
    state.lastFrames = {frame, frame};
    return kSceneChange;
  }

  const auto differs = [frame](const DCState::SceneSample& earlier) {
    const auto distance = [](uint32_t a, uint32_t b) { return std::llabs(int64_t{a} - b); };
    // With an equal deviation, a mean that moves by 80 levels gives 1439 and passes the threshold
    // after the 0.7 factor; one that moves by 79 gives 1421 and does not.
    const int64_t change =
        (distance(frame.deviation, earlier.deviation) * 8 - 10 + distance(frame.mean, earlier.mean) * 18) / 32;
    return Truncate(static_cast<float>(change) * 0.7f) > kThreshold;
  };
  // When the picture comes back after a single odd frame, it matches the older sample, so no
  // second change is reported.
  const bool changed = std::ranges::all_of(state.lastFrames, differs);
  state.lastFrames = {frame, state.lastFrames[0]};
  return changed ? kSceneChange : 0;
}

DCOutput DynamicContrastFilter::ComputeCurveFromStatistics(const DCParameters& parameters,
                                                           const DCStatistics& statistics, DCState& state) {
  const Levels frame{parameters.adaptBlack ? std::min(statistics.minimum, parameters.blackLimit) : kVideoBlack,
                     parameters.adaptWhite ? std::max(statistics.maximum, parameters.whiteLimit) : kVideoWhite,
                     statistics.mean, statistics.deviation};
  // This must come before the advanced levels, which are bounded by the black and white averages
  // updated here and share the weight.
  const uint32_t weight = FollowLevels(frame, kStatisticsWeight, parameters.temporalLength, state);
  if (parameters.advanced) FollowAdvancedLevels(parameters, statistics, weight, state);

  // When disabled, the averages still follow the picture but the curve in the state is left alone.
  state.gain = parameters.enable ? BuildStatisticsCurve(state.curve, parameters, ShapeFor(parameters, state))
                                 : kUnityContrastGain;
  return OutputOf(parameters, state);
}

DCOutput DynamicContrastFilter::ComputeCurveFromHistogram(const DCParameters& parameters,
                                                          const DCHistogramParameters& shape,
                                                          const DCHistogram& histogram, DCState& state) {
  // A histogram of the wrong size leaves the state untouched and returns the mean and gain of the
  // frame before.
  if (!ZYL_CHECK(histogram.counts.size() == shape.bins && shape.bins <= kMaxHistogramBins))
    return OutputOf(parameters, state);

  PrepareHistogram(histogram, shape, state.preparedHistogram);
  const DCHistogram prepared{histogram.pixelCount, {state.preparedHistogram.data(), shape.bins}};
  const Levels frame = LevelsOf(prepared);
  const CurveRestraint restraint{state.binLevels,
                                 FollowLevels(frame, kHistogramWeight, parameters.temporalLength, state)};

  MakeXferCurveHist(state.curve, parameters, shape, prepared, &restraint);
  if (shape.secondCurve) MakeXferCurveHist(state.secondCurve, parameters, shape, prepared, nullptr);

  const int64_t rise = int64_t{state.curve[frame.white]} - state.curve[frame.black];
  const int64_t run = int64_t{frame.white} - frame.black;
  // The gain is the curve's mean slope between black and white: a rise of 1008 over a run of 896
  // gives 2304 before limiting. Equal levels have no slope and get unity. The signed 64-bit types
  // let a curve fall without wrapping.
  state.gain = run != 0 ? LimitGain(rise * kUnityContrastGain / run) : kUnityContrastGain;
  return OutputOf(parameters, state);
}

}  // namespace zyl
