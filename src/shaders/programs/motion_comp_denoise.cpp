// Motion-compensated temporal recursive denoising. Each pixel blends with the denoised frame before, taken where the
// motion says its content was; the blend fades as the pixel's neighbourhood differs from the noisy frame before by more
// than the noise explains, so that moving and uncovered detail is kept. Where the history cannot help (at the start
// of a run of frames, and where the match fails) a bilateral filter smooths the picture within itself instead. The
// noise deviation comes from the frame before: each group's mean deviation, gathered into a histogram whose lower
// quartile is the estimate.
#include <array>

#include "shaders/motion_comp_denoise_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr int kPixelsPerTexel = 4;
constexpr float kUnsetDeviation = 2;
// For Gaussian noise of deviation s, the mean difference of two frames is 2 s / sqrt(pi).
constexpr float kDeviationPerDifference = 0.88623f;
// Immerkaer's estimate: the mean magnitude of the 3 x 3 Laplacian difference, times sqrt(pi / 2) / 6, is the
// deviation of white noise.
constexpr float kDeviationPerLaplacian = 0.20889f;
// The history takes its whole weight while the 3 x 3 neighbourhood differs from the frame before by at most this many
// noise deviations on the mean (noise alone makes 1.13, give or take 0.28)...
constexpr float kMatchDeviations = 1.0f;
// ...and beyond, loses it over this many deviations for each step of the curve's p2.
constexpr float kMotionDeviations = 0.5f;
// The bilateral filter's range, in noise deviations: a neighbour that differs by more is left out.
constexpr float kRangeDeviations = 4.0f;
// How much each pixel of the 3 x 3 neighbourhood counts in the bilateral filter before its difference does.
constexpr std::array<float, 9> kNearness = {0.5f, 1, 0.5f, 1, 1, 1, 0.5f, 1, 0.5f};

float NoiseDeviation(const Buffer& estimate) {
  std::array<uint32_t, kNoiseBins> bins{};
  uint32_t total = 0;
  for (uint32_t i = 0; i < kNoiseBins; ++i) total += bins[i] = estimate.Load<uint32_t>(i);
  if (total == 0) return kUnsetDeviation;
  for (uint32_t i = 0, below = 0; i < kNoiseBins; ++i) {
    below += bins[i];
    if (4 * below >= total) return (static_cast<float>(i) + 0.5f) * kNoiseBinLevels;
  }
  return kUnsetDeviation;
}

// The 3 x 3 neighbourhood of a pixel, row by row.
using Neighbourhood = std::array<float, 9>;

// A bilateral filter: the neighbours' mean, each weighted by its nearness and by how little it differs from the centre.
float Bilateral(const Neighbourhood& around, float rangeLevels) {
  float sum = 0, weights = 0;
  for (size_t k = 0; k < around.size(); ++k) {
    const float step = (around[k] - around[4]) / rangeLevels;
    const float weight = kNearness[k] * Max(0.0f, 1 - step * step);
    sum += weight * around[k];
    weights += weight;
  }
  return sum / weights;  // the centre's own weight is 1
}

float Laplacian(const Neighbourhood& around) {
  return 4 * around[4] - 2 * (around[1] + around[3] + around[5] + around[7]) + around[0] + around[2] + around[6] +
         around[8];
}

// One thread filters eight pixels of a row, a block's width; a group covers 8 blocks across and 8 rows. The source
// shows four pixels in each texel, the two frames before pack them into a word.
void ReduceNoise(const Group& g) {
  const Buffer& constants = g.ConstBuf(1);
  const auto historyPitch = static_cast<int64_t>(constants.LoadAt<uint32_t>(kHistoryPitchOffset));
  // Twice the number of frames whose motion is known: on the first, the references are this picture itself.
  const bool historyHeld = constants.LoadAt<uint32_t>(kMotionCountOffset) > 2;
  const auto curve = constants.LoadAt<StrengthCurveValues>(kStrengthCurveOffset);
  const Texture source = g.Tex(0), history = g.Tex(1), previous = g.Tex(2);
  const Buffer &motion = g.Buf(0), &output = g.Buf(1), &blocks = g.Buf(2), &estimate = g.Buf(3), &totals = g.Buf(4);
  const Int2 size = {source.Size().x * kPixelsPerTexel, source.Size().y};
  const int blocksAcross = (size.x + kMotionBlock - 1) / kMotionBlock;
  const int blocksDown = (size.y + kMotionBlock - 1) / kMotionBlock;

  const float deviation = NoiseDeviation(estimate);
  const float matchLevels = kMatchDeviations * deviation;
  const float motionLevels = Max(curve.p2 * deviation * kMotionDeviations, 0.5f);
  const float mostHistory = 1 - 1 / (1 + curve.p1);
  const float spatial = Saturate((curve.p0 - 1) / 4);
  const float rangeLevels = Max(kRangeDeviations * deviation, 0.5f);

  const auto luma = [&](const Texture& texture, int x, int y, bool packed) {
    const Int2 texel = {Clamp(x, 0, size.x - 1) / kPixelsPerTexel, Clamp(y, 0, size.y - 1)};
    const int lane = Clamp(x, 0, size.x - 1) % kPixelsPerTexel;
    const Uint4 stored = texture.LoadUint(texel);
    return static_cast<float>(packed ? UnpackBytes(stored.x)[lane] : static_cast<int32_t>(stored[lane]));
  };
  // A packed frame at a position in half pixels, between whole pixels the mean of the two or four around.
  const auto lumaAt = [&](const Texture& texture, int x2, int y2) {
    const int x = x2 >> 1, y = y2 >> 1;
    float sum = luma(texture, x, y, true), count = 1;
    if (x2 & 1) sum += luma(texture, x + 1, y, true), ++count;
    if (y2 & 1) {
      sum += luma(texture, x, y + 1, true), ++count;
      if (x2 & 1) sum += luma(texture, x + 1, y + 1, true), ++count;
    }
    return sum / count;
  };
  const auto vectorOf = [&](int column, int row) {
    const auto found =
        motion.Load<BlockMotion>(Clamp(row, 0, blocksDown - 1) * blocksAcross + Clamp(column, 0, blocksAcross - 1));
    return Int2{found.x, found.y};
  };

  float deviationSum = 0;  // shared by the group
  uint32_t pixels = 0, blended = 0;
  g.ForEachThread([&](const Thread& t) {
    const int column = t.id.x, y = t.id.y;
    if (column >= blocksAcross || y >= size.y) return;
    const int row = Min(y / kMotionBlock, blocksDown - 1);
    // The block's own motion first, then its neighbours', for content that moves with them.
    const std::array<Int2, 5> candidates = {vectorOf(column, row), vectorOf(column - 1, row), vectorOf(column + 1, row),
                                            vectorOf(column, row - 1), vectorOf(column, row + 1)};
    for (int i = 0; i < kMotionBlock; ++i) {
      const int x = column * kMotionBlock + i;
      if (x >= size.x) break;
      Neighbourhood around{};
      for (int k = 0; k < 9; ++k) around[k] = luma(source, x + k % 3 - 1, y + k / 3 - 1, false);
      const float now = around[4];

      // The candidate whose neighbourhood matches the frame before best, as the mean difference of its pixels.
      float difference = 0;
      Int2 from{};  // in half pixels
      if (historyHeld) {
        const auto mismatch = [&](Int2 v) {
          float sum = 0;
          for (int k = 0; k < 9; ++k)
            sum += AbsDiff(around[k], lumaAt(previous, 2 * (x + k % 3 - 1) + v.x, 2 * (y + k / 3 - 1) + v.y));
          return sum / 9;
        };
        difference = mismatch(candidates[0]);
        from = {2 * x + candidates[0].x, 2 * y + candidates[0].y};
        for (size_t c = 1; c < candidates.size(); ++c) {
          if (candidates[c] == candidates[0]) continue;
          if (const float other = mismatch(candidates[c]); other < difference) {
            difference = other;
            from = {2 * x + candidates[c].x, 2 * y + candidates[c].y};
          }
        }
        deviationSum += AbsDiff(now, lumaAt(previous, from.x, from.y)) * kDeviationPerDifference;
      } else {
        deviationSum += Abs(Laplacian(around)) * kDeviationPerLaplacian;
      }
      ++pixels;

      const float weight = historyHeld ? mostHistory * Saturate(1 - (difference - matchLevels) / motionLevels) : 0.0f;
      // The picture smoothed within itself, as far as the history leaves it to do.
      float value = Lerp(now, Bilateral(around, rangeLevels), spatial * (1 - weight / Max(mostHistory, curve.least)));
      if (weight > 0) {
        value = Lerp(value, lumaAt(history, from.x, from.y), weight);
        ++blended;
      }
      output.Store(int64_t{y} * historyPitch + x, static_cast<uint8_t>(Clamp(Round(value), 0.0f, 255.0f)));
    }
  });

  const int64_t group = int64_t{g.id.y} * g.Groups().x + g.id.x;
  blocks.Store(group, BlockStatistics{deviationSum, pixels});
  // The busiest group's pixels, and how many of them took from the history.
  totals.AtomicMax(0, pixels);
  totals.AtomicMax(1, blended);
}
ZYL_PROGRAM(ReduceNoise, ShaderId::MotionCompDenoise);

// Each group files the deviations of 64 groups of the reduction pass.
void EstimateNoise(const Group& g) {
  const auto blockCount = static_cast<int64_t>(g.ConstBuf(1).LoadAt<uint32_t>(kBlockCountOffset));
  const Buffer &blocks = g.Buf(0), &estimate = g.Buf(2);
  std::array<uint32_t, kNoiseBins> bins{};  // shared by the group
  g.ForEachThread([&](const Thread& t) {
    const int64_t block = t.id.x;
    if (block >= blockCount) return;
    const auto statistics = blocks.Load<BlockStatistics>(block);
    if (statistics.pixels == 0) return;
    const float deviation = statistics.deviationSum / static_cast<float>(statistics.pixels);
    ++bins[Min(ToUint(deviation / kNoiseBinLevels), kNoiseBins - 1)];
  });
  for (uint32_t i = 0; i < kNoiseBins; ++i)
    if (bins[i] != 0) estimate.AtomicAdd(i, bins[i]);
}
ZYL_PROGRAM(EstimateNoise, ShaderId::MotionCompNoiseEstimate);

}  // namespace
}  // namespace zyl::programs
