/*
 * Builds luma transfer curves, tables that hold an output level for each input level, in two
 * independent ways. BuildStatisticsCurve draws a Bezier curve between a black and a white point
 * and also returns the gain of its middle part. MakeXferCurveHist equalises a histogram instead:
 * it finds one level per bin, may smooth these over time, joins them with straight lines, and may
 * then blend with the identity or darken the shadows. PrepareHistogram produces counts in the form
 * that it takes, so it runs first. What carries over from one frame to the next is held by the
 * caller, in the bin levels of the CurveRestraint.
 */
#include "vp/filters/color/transfer_curves.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/check.h"

namespace zyl::contrast {
namespace {

constexpr uint32_t kLevels = kMaxLevel + 1;

using BinLevels = std::array<uint32_t, kMaxHistogramBins>;

// Takes the bounds in either order. std::clamp is undefined when the lower bound exceeds the
// upper, which can happen with limits that come from parameters.
int32_t ClampBetween(int32_t value, int32_t a, int32_t b) { return std::clamp(value, std::min(a, b), std::max(a, b)); }

// At t / 1024, in Horner's form with rounding.
int32_t CubicBezier(int64_t p0, int64_t p1, int64_t p2, int64_t p3, int64_t t) {
  // The power form of the curve, whose coefficients add up to p3 - p0, so t = 0 gives exactly p0
  // and t = 1024 exactly p3. The 64-bit type matters: c3 * t * t can exceed 32 bits. With points
  // 0, 0, 0, 1000 and t = 512, the inner sum is 250 and the result 125, an eighth of 1000.
  const int64_t c1 = 3 * (p1 - p0);
  const int64_t c2 = 3 * (p2 - 2 * p1 + p0);
  const int64_t c3 = p3 - 3 * p2 + 3 * p1 - p0;
  const int64_t sum = (((c2 * t + 512) >> 10) + ((c3 * t * t + (1 << 19)) >> 20) + c1) * t;
  return static_cast<int32_t>(((sum + 512) >> 10) + p0);
}

// Fills only the levels strictly between two anchors that are already set. The division is
// unsigned, so the curve must not fall from one anchor to the other. The early return also covers
// equal anchors, which would divide by zero.
void JoinAnchors(TransferCurve& curve, int32_t from, int32_t to) {
  if (to <= from + 1) return;
  const uint32_t slope = (curve[to] - curve[from]) * 1024 / static_cast<uint32_t>(to - from);
  // Steps in 1024ths, starting half a level up so that the shift rounds. From 0 at level 0 to 48
  // at level 32 the slope is 1536: level 1 gets 2048 >> 10 = 2, level 2 gets 3584 >> 10 = 3.
  uint32_t rise = slope + 512;
  for (int32_t level = from + 1; level < to; ++level, rise += slope) {
    curve[level] = std::min<uint32_t>(curve[from] + (rise >> 10), kMaxLevel);
  }
}

// A soft knee that limits how far equalisation moves a level; indexed by hundredths of the range.
const std::array<float, 100>& DarkTable() {
  // Computed once, on first use, and then shared by all calls.
  static const auto table = [] {
    std::array<float, 100> knee{};
    SampleBezierTable(knee, 0.2f, {0, 0}, {0, 0.1f}, {0.2f, 0.1f});
    return knee;
  }();
  return table;
}

float SoftenShift(float shift) {
  // A shift of a whole range or more would index past the end; the cap sends it to the last entry.
  // The knee ends at 0.1, so no shift comes out larger than a tenth of the range, and the sign is
  // put back afterwards.
  const auto index = std::min(static_cast<size_t>(std::fabs(shift) * 100), DarkTable().size() - 1);
  return std::copysign(DarkTable()[index], shift);
}

// The output level of each bin under clipped histogram equalisation.
BinLevels EqualizeBins(const DCParameters& parameters, const DCHistogramParameters& shape, const DCHistogram& histogram,
                       bool restrained) {
  // The equalised bins run from first up to but not including end. All positions below are
  // fractions of the bin count, scaled to output levels only at the end.
  const auto [first, end] = shape.equalized;
  const auto part = [&](uint32_t bins) { return static_cast<float>(bins) / static_cast<float>(shape.bins); };
  const auto low = static_cast<float>(parameters.minOutputBlack);
  const float range = static_cast<float>(parameters.outputWhite) - low;
  const float clip = static_cast<float>(histogram.pixelCount) / 100 * shape.clipPercentage;

  float total = 0;
  // The total is taken over clipped counts, just as below is, so that their ratio runs from 0 to
  // 1.
  for (uint32_t bin = first; bin < end; ++bin) total += std::min(histogram.counts[bin], clip);

  BinLevels levels{};
  float below = 0;
  float previous = 0;
  for (uint32_t bin = 0; bin < shape.bins; ++bin) {
    float value = part(bin < first ? first : end);
    if (bin >= first && bin < end) {
      // The shift is the distance from the identity to the equalised position. With four bins, all
      // equalised, and clipped counts 10, 30, 40, 20, bin 2 has 40 of 100 below it: 0.4 - 0.5 =
      // -0.1. A strength of 0.5 halves that, and the value is 0.45. An empty histogram gives a
      // shift of 0 and no division by zero.
      float shift = total == 0 ? 0 : part(end - first) * below / total + part(first) - part(bin);
      // When the curve is to be blended with the identity, the strength is left out here because
      // BlendWithIdentity applies it later; using it in both places would count it twice.
      if (!shape.blendWithIdentity) shift = shape.strength * (restrained ? SoftenShift(shift) : shift);
      value = part(bin - first) + part(first) + shift;
      below += std::min(histogram.counts[bin], clip);
    }
    // Scaling or softening the shifts can make a bin fall below its neighbour. It is then set two
    // output levels above that neighbour, which keeps the curve from turning back.
    if (!shape.blendWithIdentity && value < previous) value = previous + 2 / range;
    previous = value;
    levels[bin] = static_cast<uint32_t>(Truncate(std::clamp(value, 0.0f, 1.0f) * range + low));
  }
  return levels;
}

// Moves each bin's remembered level towards the new one and stores the result for the next frame.
// The length must not be 0, the weight must not exceed 1024, and binLevels needs an entry for each
// bin.
void SmoothBins(std::span<uint32_t> levels, const CurveRestraint& restraint, uint32_t length) {
  for (size_t bin = 0; bin < levels.size(); ++bin) {
    uint32_t& kept = restraint.binLevels[bin];
    // With length 8, a kept level of 100 and a new one of 180, the average is 884 / 8 = 110. A
    // weight of 256 then mixes in a quarter of the new level, giving 128. A weight of 1024 takes
    // over the new level at once.
    const uint32_t average = (length / 2 + (length - 1) * kept + levels[bin]) / length;
    kept = (average * (1024 - restraint.weight) + 512 + levels[bin] * restraint.weight) >> 10;
    levels[bin] = kept;
  }
}

// Straight lines through one anchor in each bin; flat before the first and after the last.
std::array<float, kLevels> ExpandBins(const BinLevels& levels, const DCHistogramParameters& shape) {
  using enum DCHistogramParameters::Anchor;
  // The shape's anchor setting places only the first anchor; the later ones follow the formula in
  // the loop.
  const uint32_t step = kLevels / shape.bins;
  uint32_t nextAnchor = shape.anchor == BinStart ? 0 : shape.anchor == BinMiddle ? step / 2 : step - 1;

  std::array<float, kLevels> values{};
  uint32_t anchor = 0;
  auto value = static_cast<float>(levels[0]);
  float slope = 0;
  for (uint32_t x = 0; x < kLevels; ++x) {
    if (x == nextAnchor) {
      const uint32_t bin = x / step;
      anchor = x;
      value = static_cast<float>(levels[bin]);
      slope = 0;
      if (bin + 1 < shape.bins) {
        // The anchors slide from the end of their bin towards its start as the bins go up. With
        // 1024 levels in 32 bins, bin 1 is anchored at 62, one short of its last level 63, and bin
        // 31 at 992, its first level. Each anchor stays inside its bin, which x / step above
        // relies on.
        nextAnchor = (bin + 2) * step - (bin + 1) * step / shape.bins - 1;
        slope = (static_cast<float>(levels[bin + 1]) - value) / static_cast<float>(nextAnchor - x);
      }
    }
    values[x] = value + static_cast<float>(x - anchor) * slope;
  }
  return values;
}

// The identity here is the straight line from minOutputBlack up to outputWhite. Without restraint
// the two are simply mixed by strength; with restraint, bins outside the equalised range keep the
// identity.
float BlendWithIdentity(float value, uint32_t x, const DCParameters& parameters, const DCHistogramParameters& shape,
                        bool restrained) {
  const auto low = static_cast<float>(parameters.minOutputBlack);
  const float identity = static_cast<float>(x) / kLevels * (static_cast<float>(parameters.outputWhite) - low) + low;
  const auto mix = [&](float weight) { return (1 - weight) * identity + weight * value; };
  if (!restrained) return mix(shape.strength);

  const uint32_t bin = x / (kLevels / shape.bins);
  if (bin < shape.equalized.first || bin >= shape.equalized.end) return identity;
  // Limits the distance from the identity after mixing. With identity 400, value 600 and a total
  // weight of 0.25 the mix is 450; a reach of 30 would cut it to 430.
  const float reach = shape.maxDeviation * kMaxLevel;
  return std::clamp(mix(shape.strength * shape.middleBlend), identity - reach, identity + reach);
}

// Pulls the shadows back down where equalisation has lifted video black.
void AdjustDarkLevels(TransferCurve& curve, uint32_t outputBlack) {
  // The early return also ensures that the factor below is less than 1, so this step can lower
  // levels but not raise them.
  if (curve[kVideoBlack] <= outputBlack + kVideoBlack) return;
  const float wanted = kVideoBlack / static_cast<float>(curve[kVideoBlack]);

  std::array<float, 2 * kVideoBlack> factors{};
  // The control point is chosen so that the factor halfway along, at kVideoBlack, equals wanted:
  // for 0.8 the control is 1.1, and 0.5 * 1.1 + 0.25 = 0.8. The factor reaches 1 at the end of the
  // table, so the changed part meets the untouched levels without a step.
  SampleBezierTable(factors, 1, {0, 0}, {0.5f, 2 * (wanted - 0.5f) + 0.5f}, {1, 1});
  const auto low = static_cast<float>(outputBlack);
  for (size_t x = 0; x < factors.size(); ++x) {
    curve[x] = std::clamp(Truncate((static_cast<float>(curve[x]) - low) * factors[x] + low), 0, kMaxLevel);
  }
}

}  // namespace

// Takes a signed 64-bit value so that a negative or very large gain is limited before it is
// narrowed: -5 becomes 1638 and 3000 becomes 2457.
uint32_t LimitGain(int64_t gain) { return static_cast<uint32_t>(std::clamp<int64_t>(gain, 1638, 2457)); }

uint32_t BuildStatisticsCurve(TransferCurve& curve, const DCParameters& parameters, CurveShape shape) {
  constexpr int32_t kAnchorStep = 32;
  if (parameters.advanced) {
    shape.black = ClampBetween(shape.black, static_cast<int32_t>(parameters.blackLimit), kVideoBlack);
    shape.white = ClampBetween(shape.white, static_cast<int32_t>(parameters.whiteLimit), kVideoWhite);
  }
  const int32_t black = shape.black;
  const int32_t white = std::min(shape.white, kMaxLevel);
  // The stretch values are percentages of the way to the advanced points. With black 64,
  // advancedBlack 164 and a blackStretch of 50, the dark knot lies at 114. Both knots are held
  // between black and white.
  const int32_t darkKnot = ClampBetween(black + (shape.advancedBlack - black) * shape.blackStretch / 100, black, white);
  const int32_t brightKnot =
      ClampBetween(white - (white - shape.advancedWhite + 64) * shape.whiteStretch / 100, black, white);

  int32_t previous = 0;
  // Runs one past kMaxLevel so that the last step, cut back to kMaxLevel, sets the end of the
  // curve. Stopping at kMaxLevel would leave the levels after the last multiple of 32 unset.
  for (int32_t x = 0; x <= kMaxLevel + 1; x += kAnchorStep) {
    int32_t anchor = std::min(x, kMaxLevel);
    int32_t value = shape.outputWhite;
    if (x < black) {
      value = parameters.advanced ? shape.outputBlack * x / black : shape.outputBlack;
    } else if (x < white) {
      // Between black and white, x serves only as the curve's parameter. One Bezier gives the
      // input level and another the output level for the same t, so the anchors are not evenly
      // spaced.
      const int32_t t = (x - black) * 1024 / (white - black);
      anchor = std::clamp(CubicBezier(black, darkKnot, brightKnot, white, t), 0, kMaxLevel);
      // JoinAnchors only works forwards, so a point that would lie behind the last anchor is
      // dropped.
      if (anchor < previous) continue;
      value = std::min(CubicBezier(shape.outputBlack, shape.outputBlack + shape.blackKnee,
                                   shape.outputWhite - shape.whiteKnee, shape.outputWhite, t),
                       shape.outputWhite);
    } else if (parameters.advanced) {
      value += (anchor - white) * (kMaxLevel - shape.outputWhite) / (kMaxLevel - white);
    }
    curve[anchor] = static_cast<uint32_t>(value);
    JoinAnchors(curve, previous, anchor);
    previous = anchor;
  }

  // The gain is the average slope between the knots, in units of kUnityContrastGain: a rise of 500
  // over 400 levels is 1.25 times unity before the limit. Knots that meet leave no slope to
  // measure, so unity is returned.
  if (darkKnot >= brightKnot) return kUnityContrastGain;
  return LimitGain((curve[brightKnot] - curve[darkKnot]) * kUnityContrastGain /
                   static_cast<uint32_t>(brightKnot - darkKnot));
}

// The output must have room for all bins and must not share memory with the counts: the clipping
// branch reads a count again after writing its bin, and in place it would no longer see the
// excess.
void PrepareHistogram(const DCHistogram& histogram, const DCHistogramParameters& shape, std::span<float> prepared) {
  const std::span<const float> counts = histogram.counts;
  if (shape.preparation == DCHistogramParameters::Preparation::BoxSmooth) {
    // Each bin becomes the mean of itself and the bins after it, an eighth of the histogram wide,
    // which calls for at least eight bins. Near the end the box runs short but the divisor stays
    // the same, so with 32 bins the last one keeps a quarter of its count.
    const size_t width = counts.size() / 8;
    for (size_t bin = 0; bin < counts.size(); ++bin) {
      const auto box = counts.subspan(bin, std::min(width, counts.size() - bin));
      prepared[bin] = std::accumulate(box.begin(), box.end(), 0.0f) / static_cast<float>(width);
    }
    return;
  }

  const float limit = static_cast<float>(histogram.pixelCount) * shape.clipFactor;
  // A copy, so widening the range does not change the shape. It grows to take in each clipped bin,
  // and therefore cannot be empty when there is excess to share out.
  auto [first, end] = shape.redistributed;
  float excess = 0;
  for (uint32_t bin = 0; bin < counts.size(); ++bin) {
    prepared[bin] = std::min(counts[bin], limit);
    if (counts[bin] <= limit) continue;
    excess += counts[bin] - limit;
    first = std::min(first, bin);
    end = std::max(end, bin + 1);
  }
  // Counts 10, 50, 20, 20 with a limit of 40 and a range of bins 2 and 3 leave an excess of 10.
  // The range grows to bins 1 to 3 and each gets 3.33, so the total is kept, though bin 1 ends
  // above the limit again.
  for (uint32_t bin = first; bin < end; ++bin) prepared[bin] += excess / static_cast<float>(end - first);
}

// Each bin counts as its lowest level. With 30 pixels at level 100 and 10 at level 200 the mean is
// 125 and the variance 1875, so the deviation is 43 after truncation.
MeanAndDeviation HistogramMeanStdDev(const DCHistogram& histogram) {
  if (histogram.pixelCount == 0) return {0, 0};
  const auto average = [&](auto valueOfLevel) {
    float sum = 0;
    for (size_t bin = 0; bin < histogram.counts.size(); ++bin) {
      const size_t level = bin * (kLevels / histogram.counts.size());
      sum += valueOfLevel(static_cast<float>(level)) * histogram.counts[bin];
    }
    return sum / static_cast<float>(histogram.pixelCount);
  };
  const float mean = average([](float level) { return level; });
  const float variance = average([mean](float level) { return (level - mean) * (level - mean); });
  return {static_cast<uint32_t>(Truncate(mean)), static_cast<uint32_t>(Truncate(std::sqrt(variance)))};
}

// A null restraint turns off the temporal smoothing, the softened shifts, the deviation limit and
// the shadow correction together. The prepared histogram needs a count for each of the shape's
// bins.
void MakeXferCurveHist(TransferCurve& curve, const DCParameters& parameters, const DCHistogramParameters& shape,
                       const DCHistogram& prepared, const CurveRestraint* restraint) {
  ZYL_CHECK(parameters.outputWhite > parameters.minOutputBlack);
  const bool restrained = restraint != nullptr;

  BinLevels levels = EqualizeBins(parameters, shape, prepared, restrained);
  // Smoothing comes before the expansion, so the history needs just one level per bin and not a
  // whole curve.
  if (restrained && shape.smoothBins) SmoothBins({levels.data(), shape.bins}, *restraint, parameters.temporalLength);

  const auto values = ExpandBins(levels, shape);
  for (uint32_t x = 0; x < kLevels; ++x) {
    const float value =
        shape.blendWithIdentity ? BlendWithIdentity(values[x], x, parameters, shape, restrained) : values[x];
    curve[x] = std::clamp(Truncate(value), 0, kMaxLevel);
  }
  // Needs the finished curve, because it judges the lift by the entry at kVideoBlack.
  if (restrained && shape.darkAdjustment && !shape.blendWithIdentity)
    AdjustDarkLevels(curve, parameters.minOutputBlack);
}

// Samples a quadratic Bezier curve into a table whose entries divide range evenly. Both x and y
// follow from t, so the samples land unevenly: in DarkTable, i = 55 gives x = 0.0605, which is
// entry 30, and y of about 0.08. The start and end must differ in x.
void SampleBezierTable(std::span<float> table, float range, PointF start, PointF control, PointF end) {
  const auto count = static_cast<float>(table.size());
  size_t previous = 0;
  // Goes one step past the table's size so that t reaches the end point; the index is capped to
  // keep that sample inside.
  for (size_t i = 0; i <= table.size(); ++i) {
    const float t = (static_cast<float>(i) * range / count - start.x) / (end.x - start.x);
    const auto along = [t](float a, float b, float c) {
      const float first = a + (b - a) * t;
      return first + (b + (c - b) * t - first) * t;
    };
    const size_t index =
        std::min(static_cast<size_t>(along(start.x, control.x, end.x) / (range / count)), table.size() - 1);
    if (index < previous) continue;

    table[index] = std::min(along(start.y, control.y, end.y), end.y);
    // Fills entries that the samples jumped over. In DarkTable the last steps go from entry 96 to
    // 98, and 97 gets the value halfway between them.
    for (size_t between = previous + 1; between < index; ++between) {
      const float fraction = static_cast<float>(between - previous) / static_cast<float>(index - previous);
      table[between] = table[previous] + (table[index] - table[previous]) * fraction;
    }
    previous = index;
  }
}

}  // namespace zyl::contrast
