// What the deblocking filter and its six programs agree on. Planes are read and written as 32-bit words of four
// pixels; pitches count words. Block edges lie on the picture's own 8 x 8 grid.
#pragma once

#include <cstdint>

namespace zyl {

// The second constant buffers, by byte offset; the filter fills them at these offsets.
struct DeblockDetectConstants {  // from 0x50
  uint32_t width;
  uint32_t reserved0[3];
  uint32_t height;
  uint32_t reserved1[3];
  uint32_t pitch;
  uint32_t reserved2[3];
  uint32_t left;
  uint32_t reserved3[3];
  uint32_t top;
  uint32_t reserved4[3];
  uint32_t strength;  // 0 to 100
};
inline constexpr uint32_t kDeblockDetectOffset = 0x50;

struct DeblockRefineConstants {  // from 0x40
  uint32_t blocksAcross;
  uint32_t reserved0[3];
  uint32_t blocksDown;
};
inline constexpr uint32_t kDeblockRefineOffset = 0x40;

struct DeblockCopyConstants {  // from 0x40
  uint32_t width;              // pixels, a multiple of four
  uint32_t reserved0[3];
  uint32_t height;
  uint32_t reserved1[3];
  uint32_t inputPitch;
  uint32_t reserved2[3];
  uint32_t outputPitch;
  uint32_t reserved3[3];
  uint32_t left;
  uint32_t reserved4[3];
  uint32_t top;
  uint32_t reserved5[3];
  uint32_t inputChromaPitch;
  uint32_t reserved6[3];
  uint32_t outputChromaPitch;
};
inline constexpr uint32_t kDeblockCopyOffset = 0x40;

struct DeblockRemovalConstants {  // from 0x40
  uint32_t width;                 // right less left
  uint32_t reserved0[3];
  uint32_t height;
  uint32_t reserved1[3];
  uint32_t pitch;  // of the output, which the passes filter in place
  uint32_t reserved2[3];
  uint32_t left;
  uint32_t reserved3[3];
  uint32_t top;
  uint32_t reserved4[3];
  uint32_t removalSwitch;  // 1 leaves chroma alone
  uint32_t reserved5[3];
  uint32_t chromaPitch;
};
inline constexpr uint32_t kDeblockRemovalOffset = 0x40;

// The maps of flags and weights hold a row of blocks over the rectangle's width widened to whole words on both sides:
// the width of the row, in pixels, of a rectangle from `left` that is `width` pixels wide.
constexpr uint32_t DeblockAlignedWidth(uint32_t left, uint32_t width) {
  const uint32_t right = (left + width + 3) & ~3u, start = left & ~3u;
  return right - (start < right ? start : right);
}

// The blockiness detector's, from 0: the words across, the rows, and their reciprocals.
struct BlockinessConstants {
  uint32_t words;
  uint32_t height;
  uint32_t depth = 1;
  uint32_t reserved = 0;
  float inverseWords;
  float inverseHeight;
  float inverseDepth = 1;
  float reserved1 = 0;
};

// A block's weight is the share of its edge's eight lines that look like a block edge, in 256ths.
inline constexpr uint32_t kDeblockFullWeight = 256;

// How large a step across a block edge may be and still be an artefact, and how flat each side must be, in levels.
constexpr float DeblockStepLimit(uint32_t strength) { return 2 + 0.24f * static_cast<float>(strength); }
constexpr float DeblockFlatLimit(uint32_t strength) { return 2 + 0.06f * static_cast<float>(strength); }

}  // namespace zyl
