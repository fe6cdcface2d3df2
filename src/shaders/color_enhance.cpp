#include "shaders/color_enhance.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

namespace zyl::color_enhance {
namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kBinsPerRadian = kHistogramBins / (2 * std::numbers::pi_v<float>);
constexpr uint32_t kHalfBins = kHistogramBins / 2;
constexpr int32_t kGaussWindow = 16;
// While the model is settled (slow change, a usable fit), only candidates below its centre count, the nearer the
// better.
constexpr float kSettledAlpha = 0.100000024f;
constexpr float kLeastAmplitude = 20;

float Mean3(const std::array<float, kHistogramBins>& h, int32_t k) { return (h[k - 1] + h[k] + h[k + 1]) / 3; }
bool HasNeighbours(int32_t k) { return k - 1 >= 0 && k + 1 < static_cast<int32_t>(kHistogramBins); }

// e^x from the exponent bits: Schraudolph's approximation, good to a few percent, which is all the fit needs.
double FastExp(double x) {
  const auto high = static_cast<int32_t>(x * 1512775 + 1072632447);
  return std::bit_cast<double>(static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32);
}

}  // namespace

float HueBin(float cb, float cr) {
  const float bin = kHalfBins + (std::atan2(cr, cb) - kSkinHue) * kBinsPerRadian;
  return bin - std::floor(bin / kHistogramBins) * kHistogramBins;
}

float HueOfBin(float bin) { return kSkinHue + (bin - kHalfBins) / kBinsPerRadian; }

float SkinToneModel::Gauss(const std::array<float, kHistogramBins>& h, int32_t c, float amplitude, float width) {
  if (amplitude <= kEpsilon) return 1.7014117e38f;
  if (width <= kEpsilon) return FLT_MAX;
  double sum = 0;
  for (int32_t j = std::max(-c, -kGaussWindow); j <= std::min(255 - c, kGaussWindow); ++j) {
    const double x = -static_cast<double>(j) * j / (2.0 * width);
    const double d = amplitude * FastExp(x) - h[c + j];
    sum += d * d;
  }
  return static_cast<float>(std::sqrt(sum) / amplitude);
}

SkinToneModel::Fit SkinToneModel::GaussianSearch(const std::array<float, kHistogramBins>& h, int32_t c,
                                                 int32_t halfRange, float widthLow, float widthHigh) {
  constexpr int kSteps = 6;
  constexpr float kSettled = 0.001f;
  Fit best{.error = FLT_MAX};
  for (int32_t k = c - halfRange; k < c + halfRange; ++k) {
    if (!HasNeighbours(k)) continue;
    const float a = Mean3(h, k);
    float lo = widthLow, hi = widthHigh;
    float errorLow = Gauss(h, k, a, lo), errorHigh = Gauss(h, k, a, hi);
    float mid = 0, e = 0;
    // Bisection on the width towards the end that fits better.
    for (int step = 0; step < kSteps; ++step) {
      mid = (hi + lo) * 0.5f;
      e = Gauss(h, k, a, mid);
      float change = 0;
      if (errorLow > errorHigh) {
        lo = mid;
        errorLow = e;
        change = std::abs(errorHigh - e);
      } else {
        hi = mid;
        errorHigh = e;
        change = std::abs(errorLow - e);
      }
      if (change <= kSettled) break;
    }
    if (best.error >= e) best = {static_cast<float>(k), a, mid, e};
  }
  return best;
}

void SkinToneModel::AccumulateHistograms() {
  std::array<float, kHistogramBins> hues{}, saturations{};
  float distance = 0, total = 0;
  for (uint32_t i = 0; i < kHistogramBins; ++i) {
    hues[i] = static_cast<float>(divisor * hueHistogram[i]);
    saturations[i] = static_cast<float>(divisor * saturationHistogram[i]);
    distance += std::abs(hueHistory[i] - hues[i]);
    total += hues[i];
  }
  if (distance == 0) distance = 1;
  if (total == 0) total = 1;
  float ratio = std::clamp(distance / total, 0.0078125f, 1.0f);
  if (ratio > 0.9f) ratio = 1;
  alpha = ratio * ratio;
  oneMinusAlpha = 1 - alpha;
  for (uint32_t i = 0; i < kHistogramBins; ++i) {
    hueHistory[i] = hues[i] * alpha + hueHistory[i] * oneMinusAlpha;
    saturationHistory[i] = saturations[i] * alpha + saturationHistory[i] * oneMinusAlpha;
  }
}

void SkinToneModel::Analyse() {
  AccumulateHistograms();
  // Hues far from the middle count less: skin sits there.
  for (int32_t i = 1; i < static_cast<int32_t>(kHistogramBins) - 1; ++i) {
    const auto weight = static_cast<float>(1 - std::abs(i - 128) * 0.0078125);
    smoothedHue[i] = weight * ((hueHistory[i - 1] + hueHistory[i] + hueHistory[i + 1]) / 3);
  }
  float floor = 0;
  for (uint32_t i = 22; i <= 47; ++i) floor += saturationHistory[i];
  noiseFloor = floor / 26;
  FitDistributions();
}

void SkinToneModel::Follow(Fit& model, const Fit& frame) const {
  model.centre = alpha * frame.centre + oneMinusAlpha * model.centre;
  model.amplitude = alpha * frame.amplitude + oneMinusAlpha * model.amplitude;
  model.width = alpha * frame.width + oneMinusAlpha * model.width;
}

void SkinToneModel::FitDistributions() {
  const bool settled = alpha < kSettledAlpha && hue.error < 1.0f;

  // Hue: the best Gaussian of a fixed width over the bins where skin may lie, then refined.
  float best = FLT_MAX;
  int32_t bestCentre = 0;
  for (int32_t c = 105; c <= 148; ++c) {
    float e = Gauss(smoothedHue, c, smoothedHue[c], 16.0f);
    if (settled) {
      if (static_cast<float>(c) > hue.centre) continue;
      e = static_cast<float>(std::sqrt(static_cast<double>(hue.centre) - c) * e);
    }
    if (e <= best) {
      best = e;
      bestCentre = c;
    }
  }
  const Fit hueFit = GaussianSearch(smoothedHue, bestCentre, 3, 11.0f, 52.0f);
  Follow(hue, hueFit);
  const float checkedCentre = std::abs(hueFit.centre - hue.centre) < 3.0f ? hueFit.centre : hue.centre;
  float checked = Gauss(smoothedHue, static_cast<int32_t>(checkedCentre), hue.amplitude, hue.width);
  if (!(checked > 0) || !(checked < FLT_MAX)) checked = 1;
  hue.error = alpha * checked + oneMinusAlpha * hue.error;

  // Darker skin is less saturated: the luma scales the saturations searched.
  const double luma = std::abs((lumaStatistic - 72) / 112) + 0.5;
  lumaFactor = alpha * std::clamp(static_cast<float>(luma), 0.5f, 1.5f) + oneMinusAlpha * lumaFactor;

  // Saturation: around the weighted mean above the noise floor, or 28 without one.
  const auto high = static_cast<int32_t>(std::min(lumaFactor * 68, 256.0f) - 1);
  const auto low = static_cast<int32_t>(std::max(lumaFactor * 18, 0.0f));
  float numerator = 0, denominator = 0;
  for (int32_t b = high; b >= low; --b) {
    const float v = std::max(saturationHistory[b] - noiseFloor, 0.0f);
    denominator += v * v;
    numerator += static_cast<float>(b) * v * v;
  }
  if (denominator == 0) denominator = 1;
  float mean = numerator / denominator;
  if (mean < 5) mean = 28;
  best = FLT_MAX;
  int32_t bestSaturation = 0;
  for (auto s = static_cast<int32_t>(mean - 3); static_cast<float>(s) < mean + 3; ++s) {
    if (!HasNeighbours(s)) continue;
    float e = Gauss(saturationHistory, s, Mean3(saturationHistory, s), 32.0f);
    if (settled) {
      if (static_cast<float>(s) > saturation.centre) continue;
      e = static_cast<float>(std::sqrt(static_cast<double>(saturation.centre) - s) * e);
    }
    if (e < best) {
      best = e;
      bestSaturation = s;
    }
  }
  const Fit saturationFit = GaussianSearch(saturationHistory, bestSaturation, 2, 24.0f, 48.0f);
  Follow(saturation, saturationFit);
  saturation.error = saturationFit.error;

  // A hue peak without saturations above the noise is not skin.
  if (hue.amplitude >= kLeastAmplitude) {
    if (saturation.amplitude < noiseFloor * 1.3f)
      hue.error += saturation.amplitude > kEpsilon ? std::min(noiseFloor / saturation.amplitude - 0.3f, 1.0f) : 1.0f;
  } else {
    hue.error = 1;
  }
}

float SkinLikelihood(const SkinToneModel::Fit& hue, const SkinToneModel::Fit& saturation, float hueBin,
                     float saturationBin) {
  constexpr float kFarthest = 45 * kBinsPerRadian * std::numbers::pi_v<float> / 180;  // 32 bins
  constexpr float kGreyest = 4;      // a pair nearer grey has no hue to speak of
  constexpr float kLeastReach = 12;  // bins: skin scatters wider than one face's hues
  // An error of 1 marks a fit that failed; of 2, one with no saturations to back it.
  const float confidence = std::clamp(2 - hue.error, 0.0f, 1.0f);
  if (hue.amplitude < kLeastAmplitude || confidence <= 0) return 0;
  // Skin lies within 45° of the middle bin, wherever the fit settles: its search reaches a good way towards red, and
  // a picture full of red leaves draws it there. The window fades out towards its edge, so that no step shows.
  const float fromSkin = (hueBin - kHalfBins) / kFarthest;
  if (std::abs(fromSkin) >= 1 || saturationBin < kGreyest) return 0;
  const float window = (1 - fromSkin * fromSkin) * (1 - fromSkin * fromSkin);
  float offset = hueBin - hue.centre;
  offset -= std::round(offset / kHistogramBins) * kHistogramBins;
  const float reach = std::max(3 * std::sqrt(std::max(hue.width, 0.0f)), kLeastReach);
  // Above the skin's saturations the likelihood fades, over twice their spread.
  const float spread = std::max(saturation.width, 1.0f) * 4;
  const float away = std::max(saturationBin - saturation.centre, 0.0f);
  return confidence * window * std::exp(-offset * offset / (2 * reach * reach)) * std::exp(-away * away / (2 * spread));
}

}  // namespace zyl::color_enhance
