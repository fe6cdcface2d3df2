#include "vp/filters/scaling/hq_kernels.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace zyl {
namespace {

struct RatioRow {
  float ratio, passDivisor, firstMiddle, firstFine, finalMiddle, finalFine, boost;
};

// The rows that tune the filter; the others are made between them. Beyond a ratio of three the first pass halves the
// picture with the smoothing kernel alone, and the final pass does the rest.
struct TunedRow {
  size_t index;
  RatioRow row;
};
constexpr TunedRow kTunedRows[] = {
    {0, {1, 1, 1, 1, 1, 1, 0}},
    {1, {1.007, 1, 1, 1, 0.93109, 0.783892, 0.0681116}},
    {7, {1.25, 1, 1, 1, 0.64434, 0.343755, 0.25}},
    {20, {2.062, 1, 1, 1, 0.451001, 0, 0.169017}},
    {35, {3, 1, 1, 1, 0.136094, 0, 0.166253}},
    {36, {3.001, 2, 0, 0, 0.945445, 1.26672, 0.25}},
    {100, {7, 2, 0, 0, 0.0807947, 0, 0.1693}},
    {124, {12, 2, 0, 0, 0, 0, 0.0212934}},
};
constexpr size_t kRatioRows = 125;

constexpr double Cosine(double x) {
  constexpr double kPi = std::numbers::pi;
  while (x > kPi) x -= 2 * kPi;
  while (x < -kPi) x += 2 * kPi;
  double term = 1, sum = 1;
  for (int n = 1; n < 14; ++n) {
    term *= -x * x / ((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// A raised-cosine low-pass (a sinc under a cosine window) whose cut-off is the destination's Nyquist frequency: its
// response at `frequency`, in cycles a source pixel, for a shrink by `ratio`.
constexpr double LowPass(double frequency, double ratio) {
  constexpr double kRollOff = 0.6;
  const double cutOff = 0.5 / ratio, low = (1 - kRollOff) * cutOff, high = (1 + kRollOff) * cutOff;
  if (frequency <= low) return 1;
  if (frequency >= high) return 0;
  return (1 + Cosine(std::numbers::pi * (frequency - low) / (high - low))) / 2;
}

// The kernel passes its harmonics at 1/6, 1/3 and 1/2 cycles a pixel by (1 + middle) / 2, (middle + fine) / 2 and
// fine. Fine takes the last, and middle the least-squares fit of the first two.
struct Bands {
  double middle, fine;
};
constexpr Bands FitBands(double ratio) {
  const double fine = LowPass(0.5, ratio);
  return {LowPass(1.0 / 6, ratio) + LowPass(1.0 / 3, ratio) - (1 + fine) / 2, fine};
}

// The final pass of a two-pass row shrinks what the first one halved.
constexpr Bands DesignedBands(const RatioRow& row) { return FitBands(row.ratio / row.passDivisor); }

// Between two tuned rows the ratio steps evenly, and the final pass follows the low-pass design, bent to meet both.
constexpr RatioRow Between(const TunedRow& first, const TunedRow& last, size_t index) {
  const auto along = static_cast<double>(index - first.index) / static_cast<double>(last.index - first.index);
  const auto lerp = [along](double from, double to) { return from + along * (to - from); };
  RatioRow row = first.row;
  row.ratio = static_cast<float>(lerp(first.row.ratio, last.row.ratio));
  row.boost = static_cast<float>(lerp(first.row.boost, last.row.boost));
  const Bands from = DesignedBands(first.row), to = DesignedBands(last.row), own = DesignedBands(row);
  row.finalMiddle = static_cast<float>(
      std::max(0.0, own.middle + lerp(first.row.finalMiddle - from.middle, last.row.finalMiddle - to.middle)));
  row.finalFine =
      static_cast<float>(std::max(0.0, own.fine + lerp(first.row.finalFine - from.fine, last.row.finalFine - to.fine)));
  return row;
}

constexpr auto kRatios = [] {
  std::array<RatioRow, kRatioRows> rows{};
  for (size_t tuned = 0; tuned + 1 < std::size(kTunedRows); ++tuned) {
    const TunedRow& first = kTunedRows[tuned];
    const TunedRow& last = kTunedRows[tuned + 1];
    rows[first.index] = first.row;
    for (size_t index = first.index + 1; index < last.index; ++index) rows[index] = Between(first, last, index);
  }
  rows.back() = std::end(kTunedRows)[-1].row;
  return rows;
}();
static_assert(std::end(kTunedRows)[-1].index == kRatioRows - 1);
static_assert(std::ranges::adjacent_find(kRatios, std::greater_equal{}, &RatioRow::ratio) == kRatios.end(),
              "The ratios rise.");

}  // namespace

HqAxis LookUpHqAxis(float ratio) {
  const RatioRow* above = std::upper_bound(kRatios.begin() + 1, kRatios.end(), ratio,
                                           [](float value, const RatioRow& row) { return value < row.ratio; });
  const RatioRow& row = above[-1];
  const bool between = &row != kRatios.begin() && above != kRatios.end();
  const auto column = [&](float RatioRow::*member) {
    if (!between) return row.*member;
    return std::lerp(row.*member, above->*member, (ratio - row.ratio) / (above->ratio - row.ratio));
  };
  return {.ratio = column(&RatioRow::ratio),
          .passDivisor = column(&RatioRow::passDivisor),
          .firstPass = {1, column(&RatioRow::firstMiddle), column(&RatioRow::firstFine)},
          .finalPass = {1, column(&RatioRow::finalMiddle), column(&RatioRow::finalFine)},
          .boost = column(&RatioRow::boost),
          .twoPass = row.passDivisor > 1};
}

// The three kernels are the bands of a Fourier series over the six samples: each is the sum of two neighbouring
// harmonics, which cancel at the ends.
std::array<float, 6> HqTaps(const HqWeights& weights, uint32_t phase) {
  std::array<float, 6> taps;
  for (size_t tap = 0; tap < taps.size(); ++tap) {
    const double distance = static_cast<double>(tap) - 2 - static_cast<double>(phase) / kHqPhases;
    const auto band = [angle = distance * std::numbers::pi / 3](int k) {
      return (std::cos(k * angle) + std::cos((k + 1) * angle)) / 6;
    };
    taps[tap] = static_cast<float>(weights.smooth * band(0) + weights.middle * band(1) + weights.fine * band(2));
  }
  return taps;
}

}  // namespace zyl
