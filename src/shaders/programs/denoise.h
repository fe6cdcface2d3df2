// The arithmetic of motion-adaptive recursive denoising, for pixel programs and kernels alike.
//
// Each sample blends the new picture into the denoised one before it (a recursive temporal filter), taking of the new
// picture the share of the local change that the noise does not explain, as a Wiener gain would; where the history
// cannot help, the new sample is first smoothed within its picture by a local Wiener (Lee) filter. Both need the
// noise's deviation. The strength gives the most that the filter assumes (22.5 levels at the strongest, 32). Within
// it, the noise is surveyed over a wider area around each texel, from the residues of Immerkaer's mask at the flattest
// half of a sparse grid, as robust estimators do; what the history shows there is texture that the picture keeps, and
// counts against the noise. Around each sample the noise is also measured from the change since the picture before
// (which motion inflates), from the picture's residue (which texture inflates) and from how much that residue exceeds
// the history's; the larger of the two figures stands, and the change against the history shifted as the picture
// moves bounds it on moving detail.
#pragma once

#include <algorithm>
#include <array>

#include "shaders/noise_estimation_constants.h"
#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// A texel's surroundings in one picture, in 8-bit levels: lines -2 to 2 and the texels on either side, four samples
// each. Samples two apart are of one kind, luma or the same chroma component.
class DenoiseWindow {
 public:
  static constexpr int kLines = 2, kTexels = 1, kSamples = 4;

  // `load(texels across, lines down)` gives a texel of four samples from 0 to 1.
  template <class Load>
  static DenoiseWindow Of(const Load& load) {
    DenoiseWindow window;
    for (int line = -kLines; line <= kLines; ++line) {
      for (int texel = -kTexels; texel <= kTexels; ++texel) {
        const Float4 levels = load(texel, line) * 255.0f;
        for (int k = 0; k < kSamples; ++k) window.m_levels[line + kLines][(texel + kTexels) * kSamples + k] = levels[k];
      }
    }
    return window;
  }

  // The sample `across` samples and `down` lines from lane `lane` of the middle texel.
  float At(int lane, int across, int down) const { return m_levels[down + kLines][kTexels * kSamples + lane + across]; }

 private:
  std::array<std::array<float, (2 * kTexels + 1) * kSamples>, 2 * kLines + 1> m_levels{};
};

// The deviation of the noise that a picture shows around a texel, in levels, for each kind of sample: the even lanes
// and the odd. The texel's row and the rows 4, 8 and 12 lines either side are surveyed across seven texels.
class NoiseSurvey {
 public:
  static constexpr int kTexels = 3, kLines = 12, kLineStep = 4;

  // `load(texels across, lines down)` gives a texel of four samples from 0 to 1.
  template <class Load>
  static Float2 Of(const Load& load) {
    std::array<std::array<float, kPerKind>, 2> residues{};
    int count = 0;
    for (int line = -kLines; line <= kLines; line += kLineStep) {
      std::array<std::array<float, kRowSamples>, 3> rows{};
      for (int dy = 0; dy < 3; ++dy) {
        for (int texel = 0; texel < kRowTexels; ++texel) {
          const Float4 levels = load(texel - kTexels - 1, line + dy - 1) * 255.0f;
          for (int k = 0; k < 4; ++k) rows[dy][4 * texel + k] = levels[k];
        }
      }
      for (int i = 4; i < kRowSamples - 4; i += 2, ++count) {
        for (int kind = 0; kind < 2; ++kind) {
          const auto across = [&](int dy) {
            return 2 * rows[dy][i + kind] - rows[dy][i + kind - 2] - rows[dy][i + kind + 2];
          };
          residues[kind][count] = Abs(2 * across(1) - across(0) - across(2));
        }
      }
    }
    Float2 deviation;
    for (int kind = 0; kind < 2; ++kind) {
      auto& kept = residues[kind];
      std::nth_element(kept.begin(), kept.begin() + kPerKind / 2, kept.end());
      float sum = 0;
      for (int i = 0; i < kPerKind / 2; ++i) sum += kept[i];
      deviation[kind] = sum / (kPerKind / 2) * kDeviationPerLowerResidue;
    }
    return deviation;
  }

 private:
  static constexpr int kRowTexels = 2 * kTexels + 3, kRowSamples = 4 * kRowTexels;
  static constexpr int kPerKind = (2 * kLines / kLineStep + 1) * (kRowSamples - 8) / 2;
  // Under noise of deviation d alone, a residue is |N(0, 36 d^2)|, and the mean of the lower half of |N(0, 1)| is
  // 2 (phi(0) - phi(0.6745)) / 0.5 = 0.3247.
  static constexpr float kDeviationPerLowerResidue = 1 / (6 * 0.3247f);
};

// The weight of the new sample rises in a line with the change, as the strength sets it: slope and offset for a change
// from 0 to 1, and the least weight.
struct DenoiseRamp {
  static constexpr float kQuietChange = 1.5f;  // levels, where the line gives the least weight

  Float4 slope;
  Float4 offset;
  Float4 least;

  // `inputNoise` and `historyNoise` are the two pictures' surveys around the texel.
  Float4 Blend(const DenoiseWindow& input, const DenoiseWindow& history, Float2 inputNoise, Float2 historyNoise) const {
    Float4 result;
    for (int lane = 0; lane < DenoiseWindow::kSamples; ++lane) {
      const Surveyed surveyed = {inputNoise[lane % 2], historyNoise[lane % 2]};
      result[lane] = BlendSample(input, history, lane, {slope[lane], offset[lane], least[lane]}, surveyed) / 255.0f;
    }
    return result;
  }

 private:
  // The ramp of one lane.
  struct Line {
    float slope = 0;
    float offset = 0;
    float least = 0;
  };
  // What the surveys found of one lane's kind.
  struct Surveyed {
    float input = 0;
    float history = 0;
  };

  // For Gaussian noise of deviation d, the mean of |mask * picture| is 6 d sqrt(2 / pi) (Immerkaer); the mean
  // absolute difference from a clean history is d sqrt(2 / pi), and a little more from a history not yet clean.
  static constexpr float kDeviationPerResidue = 0.20888f;  // sqrt(pi / 2) / 6
  static constexpr float kDeviationPerDifference = 1.2f;
  // Until the history is clean, the residue beyond it says little: around a sample, half the lesser bound stands for
  // it; over the survey, 0.6 of the new picture's figure.
  static constexpr float kLeastShare = 0.5f, kLeastSurveyedShare = 0.6f;
  // The best-matching shift's change bounds the noise, so that moving detail is not taken for noise: under noise
  // alone, the least mean absolute change of the nine shifts is about 0.65 deviations.
  static constexpr float kDeviationPerMatchedChange = 1.2f;
  // The within-picture filter takes out a little over half of the noise that the local variance could hold, so that
  // fine moving texture keeps its grain, and on detail only as far as the history is not taken: what the history
  // gives is clean already, and detail smoothed into it at every frame would blur where it stands still. Where the
  // variance is the noise's alone there is no detail to lose. The filter may reach half as far again as the bounded
  // noise, up to the survey's figure.
  static constexpr float kSmoothedShare = 0.6f, kSmoothedPerWeight = 2.0f, kSmoothedBeyondBound = 1.5f;
  // The local mean square change that noise alone makes, in variances of the noise, with the history's share.
  static constexpr float kNoiseChange = 1.3f;
  // The mean signed change of the window varies by about a third of a deviation under noise alone: beyond one
  // deviation, and 1.5 levels, it is followed as motion of a whole area, or flicker, wholly 4.5 levels further on.
  static constexpr float kCoherentDeviations = 1.0f, kFollowedChange = 4.5f;
  // However quiet the measure, a sample's own change counts at least by half on the strength's line.
  static constexpr float kOwnShare = 0.5f;

  // The sample's 3 x 3 neighbourhood of its own kind.
  static constexpr std::array<int, 3> kAcross = {-2, 0, 2}, kDown = {-1, 0, 1};
  static constexpr float kCount = 9;

  // |Laplacian mask * picture| around a sample.
  static float Residue(const DenoiseWindow& window, int lane, int across, int down) {
    float sum = 0;
    for (int dy : kDown)
      for (int dx : kAcross)
        sum += static_cast<float>((dx == 0 ? 2 : -1) * (dy == 0 ? 2 : -1)) * window.At(lane, across + dx, down + dy);
    return Abs(sum);
  }

  // What the neighbourhood shows, in levels.
  struct Neighbourhood {
    float noise = 0;       // the deviation assumed
    float meanSquare = 0;  // of the changes since the history
    float meanChange = 0;  // of the absolute changes
    float coherent = 0;    // |mean of the signed changes|
    float mean = 0;        // of the new picture
    float variance = 0;    // of the new picture
  };

  static Neighbourhood Measure(const DenoiseWindow& input, const DenoiseWindow& history, int lane, float strength,
                               Surveyed surveyed) {
    float squares = 0, absolute = 0, signedSum = 0, sum = 0, sumSquares = 0, inputResidue = 0, historyResidue = 0;
    for (int dy : kDown) {
      for (int dx : kAcross) {
        const float level = input.At(lane, dx, dy);
        const float change = level - history.At(lane, dx, dy);
        squares += change * change;
        absolute += Abs(change);
        signedSum += change;
        sum += level;
        sumSquares += level * level;
        inputResidue += Residue(input, lane, dx, dy);
        historyResidue += Residue(history, lane, dx, dy);
      }
    }
    Neighbourhood around{.meanSquare = squares / kCount,
                         .meanChange = absolute / kCount,
                         .coherent = Abs(signedSum) / kCount,
                         .mean = sum / kCount};
    around.variance = Max(sumSquares / kCount - around.mean * around.mean, 1e-3f);
    // The least change from the history shifted by two samples or a line either way: where the picture moves whole,
    // about the noise's alone, and some way above it where a shift does not fit.
    float matched = around.meanChange;
    for (int sy : kDown) {
      for (int sx : kAcross) {
        float shifted = 0;
        for (int dy : kDown)
          for (int dx : kAcross) shifted += Abs(input.At(lane, dx, dy) - history.At(lane, dx + sx, dy + sy));
        matched = Min(matched, shifted / kCount);
      }
    }
    // Around the sample, motion inflates the first bound, texture the second; the residue beyond the history's is
    // neither's.
    const float byResidue = inputResidue / kCount * kDeviationPerResidue;
    const float historyDeviation = historyResidue / kCount * kDeviationPerResidue;
    const float upper = Min(around.meanChange * kDeviationPerDifference, byResidue);
    const float beyond = Sqrt(Max(byResidue * byResidue - historyDeviation * historyDeviation, 0.0f));
    const float local = Min(upper, Max(beyond, kLeastShare * upper));
    // Texture adds to the surveyed residues of both pictures alike; the noise is what the new one shows beyond the
    // history.
    const float surveyedBeyond = Sqrt(Max(surveyed.input * surveyed.input - surveyed.history * surveyed.history,
                                          kLeastSurveyedShare * kLeastSurveyedShare * surveyed.input * surveyed.input));
    const float most = Max(strength - kWeakestDenoiseStrength, 0.0f) * kNoisePerDenoiseStrength;
    around.noise = Min(Min(Max(surveyedBeyond, local), most), matched * kDeviationPerMatchedChange);
    return around;
  }

  static float BlendSample(const DenoiseWindow& input, const DenoiseWindow& history, int lane, Line line,
                           Surveyed surveyed) {
    const float strength = kQuietChange + 0.9f * 255.0f / Max(line.slope, 1e-6f);
    const Neighbourhood around = Measure(input, history, lane, strength, surveyed);
    const float noiseVariance = around.noise * around.noise;
    const float now = input.At(lane, 0, 0), before = history.At(lane, 0, 0);

    // Below the quiet change, even without noise, the history is kept.
    const float quiet = noiseVariance + kQuietChange * kQuietChange;
    const float unexplained = Saturate(1.0f - kNoiseChange * quiet / Max(around.meanSquare, 1e-3f));
    const float asMotion =
        Saturate((around.coherent - kQuietChange - kCoherentDeviations * around.noise) / kFollowedChange);
    const float measured = Max(around.meanChange, kOwnShare * Abs(now - before));
    const float byStrength = Clamp(measured / 255.0f * line.slope + line.offset, line.least, 1.0f);
    const float weight = Max(Max(unexplained, asMotion), byStrength);

    const float smoothedNoise = Min(surveyed.input, kSmoothedBeyondBound * around.noise);
    const float noiseShare = smoothedNoise * smoothedNoise / around.variance;
    const float reach = Max(Min(1.0f, kSmoothedPerWeight * weight), Saturate(noiseShare));
    const float kept = Saturate(1.0f - kSmoothedShare * reach * noiseShare);
    const float smoothed = around.mean + kept * (now - around.mean);
    return Lerp(before, smoothed, weight);
  }
};

}  // namespace zyl::programs
