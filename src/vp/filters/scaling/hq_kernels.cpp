#include "vp/filters/scaling/hq_kernels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zyl {
namespace {

struct RatioRow {
  float ratio, passDivisor, firstMiddle, firstFine, finalMiddle, finalFine, boost;
};

// Ratios between two rows take their values from both.
constexpr RatioRow kRatios[] = {
    {1, 1, 1, 1, 1, 1, 0},
    {1.007, 1, 1, 1, 0.93109, 0.783892, 0.0681116},
    {1.25, 1, 1, 1, 0.64434, 0.343755, 0.25},
    {2.062, 1, 1, 1, 0.451001, 0, 0.169017},
    {3, 1, 1, 1, 0.136094, 0, 0.166253},
    {3.001, 2, 0, 0, 0.945445, 1.26672, 0.25},
    {7, 2, 0, 0, 0.0807947, 0, 0.1693},
    {12, 2, 0, 0, 0, 0, 0.0212934},
};

}  // namespace

HqAxis LookUpHqAxis(float ratio) {
  const RatioRow* above = std::ranges::upper_bound(kRatios + 1, std::end(kRatios), ratio, {}, &RatioRow::ratio);
  const RatioRow& row = above[-1];
  const bool between = &row != kRatios && above != std::end(kRatios);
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
