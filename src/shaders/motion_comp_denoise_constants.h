// What the motion-compensated denoiser and its two programs agree on.
#pragma once

#include <cstdint>

namespace zyl {

// The motion of one 8 x 8 block, as a motion field holds it: half pixels from the block to where its content lay in
// the frame before, and what the match cost.
struct BlockMotion {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t cost = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(BlockMotion) == 16);

inline constexpr int32_t kMotionBlock = 8;

// The second constant buffer of the reduction pass, in bytes.
inline constexpr uint32_t kHistoryPitchOffset = 176;
inline constexpr uint32_t kMotionCountOffset = 192;
inline constexpr uint32_t kStrengthCurveOffset = 208;  // p0, p1, p2 and a least weight, as f32
// The estimation pass finds the number of blocks here.
inline constexpr uint32_t kBlockCountOffset = 64;

struct StrengthCurveValues {
  float p0 = 1;  // the spatial smoothing where the history fails
  float p1 = 1;  // the weight that the history may take
  float p2 = 1;  // the change, in noise deviations, that counts as motion
  float least = 0.001f;
};

// What the reduction pass leaves for each of its groups: the noise deviation that its pixels show, summed.
struct BlockStatistics {
  float deviationSum = 0;
  uint32_t pixels = 0;
  uint32_t reserved[2] = {};
};

// The noise estimate is a histogram of the blocks' noise deviations, in bins of half a level; the last bin takes all
// above.
inline constexpr uint32_t kNoiseBins = 16;
inline constexpr float kNoiseBinLevels = 0.5f;

}  // namespace zyl
