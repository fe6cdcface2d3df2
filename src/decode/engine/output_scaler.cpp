/*
 * Turns two picture sizes into the table of filter taps for scaling down. Height and width are
 * worked out apart: the ratio sets an attenuation, a lookup turns that into a cutoff, and the
 * cutoff shapes a windowed sinc sampled at nine phases. SetOutputScaling keeps the packed result
 * in the scaler, so it has to come before the Upload that sends it.
 */
#include "decode/engine/output_scaler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr int kTaps = 8;
constexpr int kPhases = 16;
constexpr int kRatioSteps = 8;
constexpr int kAttenuationSteps = 11;

// In decibels, at half the output's sampling rate.
constexpr float kAttenuations[kAttenuationSteps] = {6.021f, 4, 2, 0, -1, -2, -4, -6.021f, -8, -10, -12.041f};

// The cutoff that gives each attenuation, for the ratios 1/8 to 8/8.
constexpr float kCutoffs[kRatioSteps][kAttenuationSteps] = {
    {1.127709f, 1.127709f, 1.127709f, 1, 0.294906f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f},
    {1.119604f, 1.119604f, 1.119604f, 1, 0.462754f, 0.401887f, 0.301877f, 0.2f, 0.025077f, 0.01f, 0.01f},
    {1.087837f, 1.087837f, 1.087837f, 1, 0.565723f, 0.511811f, 0.437263f, 0.380912f, 0.333771f, 0.291951f, 0.253537f},
    {0.909009f, 0.909009f, 1.396129f, 1, 0.692997f, 0.6335f, 0.556983f, 0.501965f, 0.458415f, 0.420861f, 0.387654f},
    {1.5f, 1.417323f, 1.273266f, 1, 0.826707f, 0.757538f, 0.676454f, 0.621821f, 0.580354f, 0.545499f, 0.514624f},
    {1.5f, 1.292828f, 1.129226f, 1, 0.944743f, 0.895423f, 0.81416f, 0.751699f, 0.703946f, 0.664952f, 0.631682f},
    {1.466135f, 1.163888f, 1.066588f, 1, 0.972267f, 0.946469f, 0.901347f, 0.861347f, 0.826634f, 0.794987f, 0.766345f},
    {1.38619f, 1.131198f, 1.054394f, 1, 0.977202f, 0.95651f, 0.919887f, 0.888134f, 0.86092f, 0.836577f, 0.81475f},
};

// Half the amplitude for a real reduction, easing off to none as the ratio nears 1.
float TargetAttenuation(float ratio) {
  // These three numbers belong together: the slope gives -6.0206 at 0.8, about -3.01 at 0.9 and 0
  // at 1, so the attenuation never jumps.
  constexpr float kHalfAmplitude = -6.0206f;
  constexpr float kEasingStart = 0.8f;
  constexpr float kEasingSlope = 30.103f;
  if (ratio >= 1) return 0;
  return ratio < kEasingStart ? kHalfAmplitude : (ratio - kEasingStart) * kEasingSlope + kHalfAmplitude;
}

// The limit at zero is 1. Without the test, tap 3 of phase 0 would be 0 / 0, and its NaN would
// spoil the whole phase.
double Sinc(double y) { return std::abs(y) <= 5e-20 ? 1.0 : std::sin(y) / y; }

// Fixed point with 1024 for 1.0, in twelve bits of two's complement: -0.1 is rounded up to -102
// and stored as 3994.
uint16_t ToCoefficient(float tap) {
  return static_cast<uint16_t>(Bits(static_cast<uint64_t>(static_cast<int>(std::ceil(tap * 1024))), 0, 12));
}

PolyphaseTaps TapsFor(uint32_t input, uint32_t output) {
  return BuildPolyphaseTaps(ComputeCutoffFactor(static_cast<float>(output) / static_cast<float>(input)));
}

}  // namespace

float ComputeCutoffFactor(float ratio) {
  const float attenuation = TargetAttenuation(ratio);
  // Starts at 1 so that column - 1 exists. A ratio of 0.5 stops at column 7 and gets a cutoff of
  // about 0.502; a ratio of 1 stops at column 3 and gets 1.
  int column = 1;
  while (column < kAttenuationSteps - 1 && kAttenuations[column] > attenuation) ++column;

  // Between the two neighbouring ratios, in eighths; beyond the table's ends its first or last two rows go on.
  const int upper = std::clamp(static_cast<int>(std::ceil(ratio * kRatioSteps)), 2, kRatioSteps);
  const float* below = kCutoffs[upper - 2];
  const float* above = kCutoffs[upper - 1];
  const float pastBelow = ratio - static_cast<float>(upper - 1) / kRatioSteps;
  const auto cutoffAt = [&](int at) { return below[at] + (above[at] - below[at]) * kRatioSteps * pastBelow; };

  const float slope = (cutoffAt(column) - cutoffAt(column - 1)) / (kAttenuations[column] - kAttenuations[column - 1]);
  return cutoffAt(column - 1) + slope * (attenuation - kAttenuations[column - 1]);
}

PolyphaseTaps BuildPolyphaseTaps(float cutoff) {
  PolyphaseTaps phases{};
  for (size_t phase = 0; phase < phases.size(); ++phase) {
    double sum = 0;
    for (int tap = 0; tap < kTaps; ++tap) {
      // The centre lies on tap 3 at phase 0 and halfway between taps 3 and 4 at phase 8. The first
      // sinc below is the window, which reaches zero four samples out.
      const double angle = std::numbers::pi * (3 - tap + static_cast<double>(phase) / kPhases);
      phases[phase][tap] = static_cast<float>(Sinc(angle / 4) * Sinc(angle * cutoff));
      sum += phases[phase][tap];
    }
    // Each phase must add up to 1, or flat areas would change brightness from phase to phase.
    for (float& tap : phases[phase]) tap = static_cast<float>(tap / sum);
  }
  return phases;
}

engine::ScalingTable BuildScalingCoefficients(PictureSize input, PictureSize output) {
  const PolyphaseTaps vertical = TapsFor(input.height, output.height);
  const PolyphaseTaps horizontal = TapsFor(input.width, output.width);
  engine::ScalingTable table{};
  for (size_t row = 0; row < std::size(table.rows); ++row) {
    for (int position = 0; position < kTaps; ++position) {
      // Rows 2n and 2n + 1 share phase n, and the taps go in backwards: position 0 takes tap 7.
      table.rows[row].vertical[position] = ToCoefficient(vertical[row / 2][kTaps - 1 - position]);
      table.rows[row].horizontal[position] = ToCoefficient(horizontal[row / 2][kTaps - 1 - position]);
    }
  }
  return table;
}

Status OutputScaler::SetOutputScaling(PictureSize input, PictureSize output) {
  if (output.width >= input.width || output.height >= input.height) return Status::NotSupported;
  // Both input sides are above zero here, so the ratios can be divided out. A refusal leaves the
  // earlier table in place.
  m_table = BuildScalingCoefficients(input, output);
  return Status::Ok;
}

}  // namespace zyl
