/*
 * Computes the weights, kernels and offsets that filters upload as tables. The scaling tables
 * evaluate a kernel at each tap of each phase and then divide every row by its sum, so that a flat
 * picture keeps its level. ComputeBandwidth turns a scaling ratio and a sharpness into a level in
 * decibels, and looks up the bandwidth for it in measured-looking rows by interpolation. The
 * functions keep no state, and the dither table is constant.
 */
#include "vp/filters/base/coefficients.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "runtime/check.h"

namespace zyl {
namespace {

constexpr float kPi = 3.1415927f;

// At 0 the quotient would be 0 / 0, so the limit 1 is returned. The generators rely on this to
// switch a window off with a factor of 0.
float Sinc(float x) { return std::fabs(double{x}) <= 5e-20 ? 1 : static_cast<float>(std::sin(double{x})) / x; }

// False, with the taps left as they are, when they sum to 0.
bool Normalize(std::span<float> taps) {
  const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
  // Dividing by 0 would fill the row with infinities or NaNs.
  if (sum == 0) return false;
  for (float& tap : taps) tap /= sum;
  return true;
}

// Samples `kernel` over -pi * bandwidth to pi * bandwidth.
template <typename Kernel>
void GeneratePhases(std::span<float> out, uint32_t taps, uint32_t phases, float bandwidth, Kernel kernel) {
  for (uint32_t phase = 0; phase < phases; ++phase) {
    const std::span<float> row = out.subspan(phase * taps, taps);
    for (uint32_t tap = 0; tap < taps; ++tap) {
      // With 4 taps and 32 phases, phase 0 puts the taps at -0.5, 0, 0.5 and 1 times pi *
      // bandwidth, so tap 1 is the centre. Phase 16 gives -0.25 and 0.25 for taps 1 and 2, halfway
      // between them. The unsigned subtraction cannot wrap, because phase stays below phases.
      const float position = static_cast<float>(2 * (phases * (tap + 1) - phase)) / static_cast<float>(taps * phases);
      row[tap] = kernel((position - 1) * kPi * bandwidth);
    }
    ZYL_CHECK(Normalize(row), "Invalid Filter Value!");
  }
}

// The bandwidth model. Its levels are decibels of gain at the band's edge, and fall from left to right.
constexpr float kOctave = 6.0206f;
constexpr float kSharpnessRange = 50;

constexpr float kEnlargingLevels[] = {6.021f, 4, 2, 0, -2, -4, -6.021f};
// Matched to the levels by index, so both arrays must keep the same length. Level 0 gives a
// bandwidth of 1.
constexpr float kEnlargingBandwidths[] = {1.430292f, 1.430292f, 1.170925f, 1, 0.875461f, 0.769256f, 0.673826f};

constexpr float kShrinkingLevels[] = {6.021f, 4, 2, 0, -1, -2, -4, -6.021f, -8, -10, -12.041f};
// For the ratios 1/8 to 8/8.
constexpr float kShrinkingBandwidths[][std::size(kShrinkingLevels)] = {
    {1.4309f, 1.4309f, 1.4309f, 1, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    {1.4309f, 1.4309f, 1.4309f, 1, 0.631104f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    {1.4309f, 1.4309f, 1.4309f, 1, 0.852667f, 0.683285f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    {1.4309f, 1.4309f, 1.211063f, 1, 0.911794f, 0.823094f, 0.632013f, 0.371977f, 0.01f, 0.01f, 0.01f},
    {1.4309f, 1.4309f, 1.147498f, 1, 0.937014f, 0.877198f, 0.760127f, 0.644078f, 0.525f, 0.388752f, 0.203904f},
    {1.4309f, 1.308486f, 1.117958f, 1, 0.949518f, 0.901692f, 0.813452f, 0.73117f, 0.656033f, 0.584572f, 0.515552f},
    {1.4309f, 1.25766f, 1.104867f, 1, 0.95505f, 0.913236f, 0.836873f, 0.76794f, 0.707312f, 0.65209f, 0.601553f},
    {1.4309f, 1.244853f, 1.100741f, 1, 0.95668f, 0.916528f, 0.84358f, 0.778528f, 0.721578f, 0.670147f, 0.624064f},
};

float TargetLevel(float ratio, float sharpness) {
  constexpr float kStrongShrinking = 0.8f;
  // Enlarging maps sharpness straight to decibels: 25 gives 3.0103, and 0 gives 0.
  if (ratio >= 1) return sharpness * kOctave / kSharpnessRange;
  if (ratio < kStrongShrinking) {
    // From -12.04 at sharpness -50 up to -6.02 near 0. The next line goes on from -6.02 at 0 to -1
    // at 50.
    if (sharpness < 0) return -2 * kOctave + (sharpness + kSharpnessRange) * kOctave / kSharpnessRange;
    return -kOctave + sharpness * 5.0206f / kSharpnessRange;
  }

  // Between 0.8 and 1 the neutral level climbs from -6.02 to 0 and the sharpest from -1 to 6.02,
  // which meets the enlarging formula at ratio 1. At ratio 0.9 they are -3.01 and 2.51, so
  // sharpness 25 lands midway, at -0.25.
  const float neutral = (ratio - kStrongShrinking) * 30.103f - kOctave;
  const float sharpest = (ratio - kStrongShrinking) * 35.103f - 1;
  const float level = sharpness < 0 ? neutral : neutral + (sharpest - neutral) * sharpness / kSharpnessRange;
  return std::clamp(level, -12.041f, 6.021f);
}

// Linear between the levels, and on along the first and the last segment.
template <typename ValueAt>
float Interpolate(std::span<const float> levels, float level, ValueAt valueAt) {
  // Starting at 1 leaves a valid segment before it even for a level above the first. Level 3 among
  // the enlarging levels stops at 2, and lies halfway between the bandwidths 1.430292 and
  // 1.170925, at about 1.3006.
  size_t end = 1;
  while (end + 1 < levels.size() && levels[end] > level) ++end;
  const size_t start = end - 1;
  return valueAt(start) + (valueAt(end) - valueAt(start)) / (levels[end] - levels[start]) * (level - levels[start]);
}

float CubicConvolution(float x, float a) {
  // Expects x from 0 to 2. Both pieces are 0 at x = 1, where they join, and the second returns to
  // 0 at x = 2.
  if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
}

}  // namespace

namespace LanczosFilterGenerator {

void GenerateLanczosCoeff(std::span<float> out, float cutoff, float bandwidth, uint32_t taps, Window window) {
  const auto halfWidth = [cutoff](uint32_t count) { return static_cast<float>(count) * cutoff * 0.5f; };
  float factor = 0;  // no window
  switch (window) {
    case Window::Proportional: factor = halfWidth(taps); break;
    // For 4 taps and a cutoff of 1 the factor is 0.5, and the window reaches its first zero at 2 *
    // pi, the edge of the sampled range when the bandwidth is 2.
    case Window::Reciprocal: factor = 1 / halfWidth(taps); break;
    case Window::Widened: factor = 1 / halfWidth(taps + 2); break;
    case Window::Cutoff: factor = static_cast<float>(taps) * 0.5f > bandwidth ? 0 : cutoff; break;
  }
  GeneratePhases(out, taps, static_cast<uint32_t>(out.size() / taps), bandwidth,
                 [factor](float x) { return Sinc(x) * Sinc(x * factor); });
}

void GeneratePhaseCoeffs(std::span<float> out, float windowFactor, float bandwidth, uint32_t taps) {
  constexpr uint32_t kPhases = 32;
  // A short buffer is reported and left untouched; a longer one is filled only in its first 32 *
  // taps values.
  if (!ZYL_CHECK(out.size() >= kPhases * taps)) return;
  GeneratePhases(out, taps, kPhases, bandwidth, [windowFactor](float x) { return Sinc(x) * Sinc(x * windowFactor); });
}

float ComputeBandwidth(float ratio, float sharpness) {
  const float level = TargetLevel(ratio, sharpness);
  if (ratio >= 1) return Interpolate(kEnlargingLevels, level, [](size_t i) { return kEnlargingBandwidths[i]; });

  // The two rows around the ratio; below an eighth, the first two.
  constexpr float kRows = std::size(kShrinkingBandwidths);
  // Rounding up and stepping back keeps the upper row inside the table for ratios just under 1.
  // Ratio 0.7 is 5.6 eighths, so the rows are 5/8 and 6/8 with a fraction of 0.6. For 1/16 the
  // fraction is -0.5, which extends the line below the first row.
  const float lowerEighths = ratio > 1 / kRows ? std::ceil(ratio * kRows) - 1 : 1;
  const float fraction = (ratio - lowerEighths / kRows) * kRows;
  const auto* lower = kShrinkingBandwidths[static_cast<size_t>(lowerEighths) - 1];
  const auto* upper = kShrinkingBandwidths[static_cast<size_t>(lowerEighths)];
  return Interpolate(kShrinkingLevels, level, [&](size_t i) { return lower[i] + (upper[i] - lower[i]) * fraction; });
}

float SharpnessPolynomial(float x) {
  // Evaluated in double and narrowed at the end. The result is -0.7342 at 0 and about 6.3711 at 1.
  const double square = double{x} * x;
  return static_cast<float>(15.9062f * square * x - 20.3973f * square + 11.5964f * x - 0.7342f);
}

}  // namespace LanczosFilterGenerator

void GenerateFourTapFilterTable(std::span<float> out, float cutoff, float sharpness) {
  constexpr int kTaps = 4;
  const int phases = static_cast<int>(out.size() / kTaps);
  const float step = 1 / static_cast<float>(phases);

  const auto kernel = [&](int index) {
    // Indices count in steps of 1 / phases of a sample, so this cuts the kernel off two samples
    // from its centre.
    if (std::abs(index) >= 2 * phases) return 0.0f;
    const auto i = static_cast<float>(index);
    if (cutoff >= 1) return CubicConvolution(std::fabs(i) * step, -0.5f - sharpness * 0.1f);
    const float x = i * (cutoff * kPi * step);
    // The last factor is a window that falls to 0 at two samples. The second sinc is 16 times as
    // wide, so it takes off a nearly even amount that grows with sharpness.
    return (Sinc(x) - Sinc(x * 0.0625f) * sharpness * 0.01f) * Sinc(i * (kPi * step * 0.5f));
  };
  for (int phase = 0; phase < phases; ++phase) {
    const std::span<float> row = out.subspan(phase * kTaps, kTaps);
    // With 32 phases, phase 8 gives the indices -40, -8, 24 and 56, which are distances of 1.25,
    // 0.25, 0.75 and 1.75 samples.
    for (int tap = 0; tap < kTaps; ++tap) row[tap] = kernel((tap - 1) * phases - phase);
    Normalize(row);
  }
}

DetailKernel GenerateDetailEnhanceKernel(float sigma) {
  constexpr int kRadius = 5;
  // Sigma must not be 0, as the weights are divided by its fourth power. They are negative where
  // the squared distance is below twice the variance, and positive beyond.
  const double variance = double{sigma} * sigma;

  DetailKernel kernel{};
  auto* weight = kernel.data();
  for (int y = -kRadius; y <= kRadius; ++y) {
    for (int x = -kRadius; x <= kRadius; ++x) {
      const double distanceSquared = x * x + y * y;
      const auto gauss = static_cast<float>(std::exp(-distanceSquared / (2 * variance)));
      *weight++ = static_cast<float>(gauss / (variance * variance) * (distanceSquared - 2 * variance));
    }
  }

  const float mean = std::accumulate(kernel.begin(), kernel.end(), 0.0f) / static_cast<float>(kernel.size());
  float magnitude = 0;
  // Taking off the mean makes the cut-off kernel sum to 0, so flat areas give no response. The
  // magnitudes are summed after that step, because it changes them.
  for (float& value : kernel) magnitude += std::fabs(value -= mean);
  for (float& value : kernel) value /= magnitude;
  return kernel;
}

namespace {

// The first sixteen offsets are fixed; the rest follow from them by a linear congruential generator, each a whole
// thousandth from -0.499 to 0.5.
constexpr DitherTable MakeDitheringMatrix() {
  constexpr float kFirst[] = {-0.499f, 0.064f, -0.307f, 0.309f, 0.085f, -0.020f, -0.150f, 0.396f,
                              0.323f,  0.247f, -0.326f, 0.359f, 0.211f, 0.014f,  -0.196f, -0.485f};
  DitherTable table{};
  for (size_t i = 0; i < std::size(kFirst); ++i) table[i] = kFirst[i];
  uint32_t state = 0x2545F491;
  for (size_t i = std::size(kFirst); i < table.size(); ++i) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same everywhere.
    // The lowest bits of such a generator repeat quickly, which is why the next line drops eight
    // of them.
    state = state * 1664525u + 1013904223u;
    table[i] = static_cast<float>(static_cast<int32_t>((state >> 8) % 1000) - 499) / 1000;
  }
  return table;
}

constexpr DitherTable kDitheringMatrix = MakeDitheringMatrix();

}  // namespace

const DitherTable& DitheringMatrix() { return kDitheringMatrix; }

// A logistic rise, centred on 10, in steps of a ten-thousandth.
StrengthCurve GenerateStrengthCurve() {
  constexpr double kSlope = 0.162, kCentre = 10;
  StrengthCurve curve{};
  for (size_t i = 0; i < curve.size(); ++i) {
    // Level 0 gives 0.1652, level 10 gives 0.5 and level 20 gives 0.8348. After rounding, the
    // curve is exactly 1 from level 72 on.
    const double value = 1 / (1 + std::exp(-kSlope * (static_cast<double>(i) - kCentre)));
    curve[i] = static_cast<float>(std::round(value * 10000) / 10000);
  }
  return curve;
}

}  // namespace zyl
