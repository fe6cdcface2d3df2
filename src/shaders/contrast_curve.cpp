#include "shaders/contrast_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zyl::dynamic_contrast {
namespace {

constexpr int32_t kWorkingBins = kLastLevel - kFirstLevel + 1;  // 216
constexpr float kAmplitude = 215 * 0.5f;                        // of the largest change, at full strength
constexpr float kOccupiedShare = 0.01f;                         // of the fullest bin: a bin below it counts as empty
constexpr float kReachShare = 0.05f * 0.0625f;

uint32_t ClipOf(uint32_t pixelCount, float fraction) {
  return static_cast<uint32_t>(static_cast<float>(pixelCount) * fraction);
}

int32_t CeilingOf(float value) { return static_cast<int32_t>(std::ceil(value)); }

}  // namespace

float LimitGain(float gain, float weight) { return std::clamp(weight * (gain - 1) + 1, kLeastGain, kGreatestGain); }

void DcCurveState::ClearHistory() {
  smoothedCurve.fill(0);
  smoothedHistogram.fill(0);
  gain = 0;
}

void DcCurveState::BuildDeltaCurve(float strength, float curveScale, bool rolloff) {
  auto& h = histogram;
  auto& d = deltaCurve;
  const uint32_t clip = ClipOf(pixelCount, clipFraction);

  // Clip the histogram, and share what was cut off over the working range.
  uint32_t excess = 0, fullest = 0;
  for (uint32_t i = 0; i < kBins; ++i) {
    clippedHistogram[i] = std::min(h[i], clip);
    excess += h[i] - clippedHistogram[i];
    fullest = std::max(fullest, h[i]);
  }
  d.fill(0);
  if (excess > 0) {
    for (int32_t i = kFirstLevel; i <= kLastLevel; ++i) clippedHistogram[i] += excess / kWorkingBins;
  }

  // Equalise: each bin goes to its share of the cumulative count.
  uint32_t total = 0;
  for (int32_t i = kFirstLevel; i <= kLastLevel; ++i) total += clippedHistogram[i];
  if (total > 0) {
    const float scale = static_cast<float>(kWorkingBins) / static_cast<float>(total);
    uint32_t cumulative = 0;
    for (int32_t i = kFirstLevel; i <= kLastLevel; ++i) {
      cumulative += clippedHistogram[i];
      d[i] = static_cast<float>(cumulative) * scale + static_cast<float>(kFirstLevel - i);
    }
  }

  // Limit the amplitude, the more so for a picture of few levels.
  const auto threshold = static_cast<uint32_t>(static_cast<float>(fullest) * kOccupiedShare);
  const auto occupied = static_cast<float>(std::ranges::count_if(h, [&](uint32_t count) { return count > threshold; }));
  float amplitude = strength * strengthFactor * kAmplitude;
  const float sparse = occupied / (3 * amplitude);
  amplitude *= std::isnan(sparse) ? 1.0f : std::min(sparse, 1.0f);
  float largest = 0;
  for (float delta : d) largest = std::max(largest, std::abs(delta));
  const float limit = largest == 0 ? 1.0f : std::min(amplitude / largest, 1.0f);
  for (float& delta : d) delta *= limit;

  // The mean change and the mean level, over the bins that were not clipped.
  double weight = 0, weightedDelta = 0, weightedLevel = 0;
  for (uint32_t i = 0; i < kBins; ++i) {
    if (h[i] <= clip) continue;
    weight += h[i];
    weightedDelta += h[i] * static_cast<double>(d[i]);
    weightedLevel += static_cast<double>(i) * h[i];
  }
  const auto meanDelta = static_cast<float>(weight == 0 ? 0 : weightedDelta / weight);
  const auto meanLevel = static_cast<float>(weight == 0 ? 0 : weightedLevel / weight);
  const float k = std::clamp(meanDelta, -amplitude / 2, amplitude / 2);

  // How far the compensation may go: not past the first occupied bins at either end of the range, and at least as far
  // as the darkest twentieth of a sixteenth of the picture reaches.
  const int32_t up = std::max(CeilingOf(k), 1);
  int32_t low = up;
  for (int32_t j = 1; j < up; ++j) {
    if (h[kFirstLevel + j] > threshold) {
      low = j;
      break;
    }
  }
  const int32_t down = std::max(CeilingOf(-k), 1);
  int32_t high = down;
  for (int32_t j = 1; j < down; ++j) {
    if (h[kLastLevel - j] > threshold) {
      high = j;
      break;
    }
  }
  const auto reachLimit = static_cast<uint32_t>(static_cast<float>(pixelCount) * kReachShare);
  int32_t reach = 0;
  if (reachLimit > 0) {
    uint32_t sum = 0;
    for (int32_t j = 1; j < CeilingOf(k) && kFirstLevel + j < static_cast<int32_t>(kBins); ++j) {
      sum += h[kFirstLevel + j];
      reach = j;
      if (sum >= reachLimit) break;
    }
  }
  const float shift = std::max(static_cast<float>(-high), std::min(static_cast<float>(std::max(reach, low)), k));

  // Take the shift away as a tent that peaks at the mean level, so that the mean brightness stays.
  const auto pivot = static_cast<int32_t>(std::floor(std::clamp(meanLevel, 21.0f, 234.0f) + 0.5f));
  const float rise = shift / static_cast<float>(pivot - kFirstLevel);
  const float fall = shift / static_cast<float>(pivot - kLastLevel);
  float tent = 0;
  for (int32_t i = kFirstLevel + 1; i < pivot; ++i) {
    d[i] -= tent;
    tent += rise;
  }
  for (int32_t i = pivot; i < kLastLevel; ++i) {
    d[i] -= tent;
    tent += fall;
  }

  if (rolloff) {
    float fade = 1;
    const float step = -1.0f / static_cast<float>(kLastLevel - pivot);
    for (int32_t i = pivot; i < kLastLevel; ++i) {
      if (d[i] > 0) d[i] *= fade;
      fade += step;
    }
  }
  if (curveScale != 1.0f) {
    for (int32_t i = kFirstLevel; i < kLastLevel; ++i) d[i] *= curveScale;
  }
}

template <class Count>
float EstimateGain(std::span<Count> histogram, std::span<const float> delta, uint32_t clip) {
  auto& h = histogram;
  const size_t bins = h.size();
  const Count last = h[bins - 1];
  h[bins - 1] += static_cast<Count>(clip + 1);  // ends every search for an occupied bin

  // Each run of occupied bins adds how unevenly the curve moves its levels, weighted by the run's pixels.
  const auto occupied = [&](size_t i) { return h[i] > static_cast<Count>(clip); };
  float spread = 0, weight = 1;
  for (size_t i = 0; i < bins;) {
    while (!occupied(i)) ++i;
    if (i >= bins - 1) break;
    size_t end = i;
    float count = 0, sum = 0;
    for (; end < bins && occupied(end); ++end) {
      count += static_cast<float>(h[end]);
      sum += delta[end];
    }
    const auto length = static_cast<float>(end - i);
    if (end - i >= 2) {
      const float mean = sum / length;
      float deviation = 0;
      for (size_t j = i; j < end; ++j) deviation += std::abs(delta[j] - mean);
      weight += count;
      spread += deviation / (length * length) * count;
    }
    i = end + 1;
  }
  h[bins - 1] = last;
  return spread / weight + 1;
}
template float EstimateGain(std::span<uint32_t>, std::span<const float>, uint32_t);
template float EstimateGain(std::span<float>, std::span<const float>, uint32_t);

void DcCurveState::EstimateChromaGain() {
  targetGain = EstimateGain(std::span<uint32_t>(histogram), std::span<const float>(deltaCurve),
                            ClipOf(pixelCount, clipFraction));
}

void DcCurveState::SmoothAndBuildLut() {
  if (pixelCount == 0) {
    for (uint32_t i = 0; i < kBins; ++i) lut[i] = static_cast<float>(i);
    gain = 1;
    return;
  }

  // A scene cut moves the whole histogram, and the curve follows at once; a still scene moves it slowly.
  uint64_t difference = 0;
  for (uint32_t i = 0; i < kBins; ++i)
    difference += static_cast<uint32_t>(std::abs(static_cast<int32_t>(histogram[i]) - smoothedHistogram[i]));
  const auto alpha = static_cast<int32_t>(std::min<uint64_t>(256 * difference / pixelCount, 256));
  const float a = static_cast<float>(alpha) / 256;
  for (uint32_t i = 0; i < kBins; ++i) {
    const int64_t change = int64_t{static_cast<int32_t>(histogram[i])} - smoothedHistogram[i];
    smoothedHistogram[i] += static_cast<int32_t>(change * alpha / 256);
    smoothedCurve[i] += (deltaCurve[i] - smoothedCurve[i]) * a;
    lut[i] = static_cast<float>(i) + smoothedCurve[i];
  }
  gain += (targetGain - gain) * a;
}

}  // namespace zyl::dynamic_contrast
