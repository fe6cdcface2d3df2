// Motion-compensated temporal recursive denoising. Each pixel blends with the denoised frame before, taken where the
// block's motion vector says its content was; the blend fades as the pixel differs from the noisy frame before by more
// than the noise explains, so that moving and uncovered detail is kept. The noise deviation comes from the frame
// before: each group's mean difference, gathered into a histogram whose lower quartile is the estimate.
#include <array>

#include "shaders/motion_comp_denoise_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr int kPixelsPerTexel = 4;
constexpr float kUnsetDeviation = 2;
// For Gaussian noise of deviation s, the mean difference of two frames is 2 s / sqrt(pi).
constexpr float kDeviationPerDifference = 0.88623f;
// The change that counts as motion, in noise deviations for each step of the curve's p2. It is held tight: the
// fields move whole pixels, so moving detail lies up to half a pixel off, and blending it in blurs more than the noise
// that it would remove.
constexpr float kMotionDeviations = 0.7f;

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

// One thread filters eight pixels of a row, a block's width; a group covers 8 blocks across and 8 rows. The source
// shows four pixels in each texel, the two frames before pack them into a word.
void ReduceNoise(const Group& g) {
  const Buffer& constants = g.ConstBuf(1);
  const auto historyPitch = static_cast<int64_t>(constants.LoadAt<uint32_t>(kHistoryPitchOffset));
  const auto curve = constants.LoadAt<StrengthCurveValues>(kStrengthCurveOffset);
  const Texture source = g.Tex(0), history = g.Tex(1), previous = g.Tex(2);
  const Buffer &motion = g.Buf(0), &output = g.Buf(1), &blocks = g.Buf(2), &estimate = g.Buf(3), &totals = g.Buf(4);
  const Int2 size = {source.Size().x * kPixelsPerTexel, source.Size().y};
  const int blocksAcross = (size.x + kMotionBlock - 1) / kMotionBlock;
  const int blocksDown = (size.y + kMotionBlock - 1) / kMotionBlock;

  const float deviation = NoiseDeviation(estimate);
  const float motionLevels = curve.p2 * deviation * kMotionDeviations;
  const float mostHistory = 1 - 1 / (1 + curve.p1);
  const float spatial = Clamp((curve.p0 - 1) / 8, 0.0f, 0.5f);

  const auto luma = [&](const Texture& texture, int x, int y, bool packed) {
    const Int2 texel = {Clamp(x, 0, size.x - 1) / kPixelsPerTexel, Clamp(y, 0, size.y - 1)};
    const int lane = Clamp(x, 0, size.x - 1) % kPixelsPerTexel;
    const Uint4 stored = texture.LoadUint(texel);
    return static_cast<float>(packed ? UnpackBytes(stored.x)[lane] : static_cast<int32_t>(stored[lane]));
  };

  float differenceSum = 0;  // shared by the group
  uint32_t pixels = 0, blended = 0;
  g.ForEachThread([&](const Thread& t) {
    const int column = t.id.x, y = t.id.y;
    if (column >= blocksAcross || y >= size.y) return;
    const auto vector = motion.Load<BlockMotion>(Min(y / kMotionBlock, blocksDown - 1) * blocksAcross + column);
    for (int i = 0; i < kMotionBlock; ++i) {
      const int x = column * kMotionBlock + i;
      if (x >= size.x) break;
      const int fromX = x + vector.x, fromY = y + vector.y;
      const float now = luma(source, x, y, false);
      const float before = luma(previous, fromX, fromY, true);
      const float difference =
          (AbsDiff(now, before) + AbsDiff(luma(source, x - 1, y, false), luma(previous, fromX - 1, fromY, true)) +
           AbsDiff(luma(source, x + 1, y, false), luma(previous, fromX + 1, fromY, true))) /
          3;
      differenceSum += difference;
      ++pixels;

      const float weight = mostHistory * Saturate(1 - difference / Max(motionLevels, 0.5f));
      float value = now;
      if (const float around = (luma(source, x - 1, y, false) + luma(source, x + 1, y, false)) / 2;
          AbsDiff(around, now) < 2 * deviation) {
        value += spatial * (1 - weight / Max(mostHistory, curve.least)) * (around - now);
      }
      value = Lerp(value, luma(history, fromX, fromY, true), weight);
      if (weight > 0) ++blended;
      output.Store(int64_t{y} * historyPitch + x, static_cast<uint8_t>(Clamp(Round(value), 0.0f, 255.0f)));
    }
  });

  const int64_t group = int64_t{g.id.y} * g.Groups().x + g.id.x;
  blocks.Store(group, BlockStatistics{differenceSum, pixels});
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
    const float deviation = statistics.differenceSum / static_cast<float>(statistics.pixels) * kDeviationPerDifference;
    ++bins[Min(ToUint(deviation / kNoiseBinLevels), kNoiseBins - 1)];
  });
  for (uint32_t i = 0; i < kNoiseBins; ++i)
    if (bins[i] != 0) estimate.AtomicAdd(i, bins[i]);
}
ZYL_PROGRAM(EstimateNoise, ShaderId::MotionCompNoiseEstimate);

}  // namespace
}  // namespace zyl::programs
