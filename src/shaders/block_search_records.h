// What the block-search program is given, and what it answers.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

// One level of the image pyramid that the motion search runs on. Level 0 is the full picture; each further level is
// smaller.
struct MotionLevelParams {
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t blocksX = 0;
  uint32_t blocksY = 0;
  uint32_t candidateCount = 0;
  uint32_t blockWidth = 0;
  uint32_t blockHeight = 0;
  float scaleX = 0;  // the full width over the level's
  float scaleY = 0;
  uint32_t gridStepX = 0;
  uint32_t gridStepY = 0;
  uint32_t groupWidth = 0;
  uint32_t groupHeight = 0;
  uint32_t searchMode = 0;  // 0: blocks of 32 pixels
  uint8_t centredGrid = 0;  // candidates sit half a grid step inside their blocks
  uint8_t reserved[3] = {};
  uint32_t outputsPerBlock = 0;
};
ZYL_SIZE(MotionLevelParams, 68);
ZYL_OFFSET(MotionLevelParams, centredGrid, 60);

// The second constant buffer. Each value lies at the start of its register.
struct MotionSearchDataArgs {
  Uint4 imageSize;
  Float4 imageTexel;
  Uint4 referenceSize;
  Float4 referenceTexel;
  Int4 reserved0;
  Int4 rowWords;
  Int4 blockLeft;  // from a candidate's position to the edges of its block
  Int4 blockTop;
  Float4 scaleX;
  Float4 scaleY;
  Int4 range;  // the side of the square of displacements that is tried
  Int4 reserved1;
  Uint4 resultBytes;
};
ZYL_OFFSET(MotionSearchDataArgs, range, 160);

// Where a block of the searched picture lies, and the displacement predicted for it, in whole pixels of the level.
struct MotionCandidate {
  Int2 position;
  Int2 predicted;
};
ZYL_SIZE(MotionCandidate, 16);

// The costs are sums of absolute differences.
struct MotionSearchBlockResult {
  uint32_t bestSAD = UINT32_MAX;
  uint32_t nextBestSAD = UINT32_MAX;
  uint32_t maxSAD = 0;
  uint32_t isDoubtful = 0;  // the best match lies on the rim of the range
  Int2 motion;              // from the block to its match in the reference, in half pixels of the level
  Int2 position;
};
ZYL_SIZE(MotionSearchBlockResult, 32);

}  // namespace zyl
