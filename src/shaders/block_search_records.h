// What the block-search program is given, and what it answers.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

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

struct MotionCandidate {
  Int2 position;
  Int2 predicted;
};

// The costs are sums of absolute differences.
struct MotionSearchBlockResult {
  uint32_t bestSAD = UINT32_MAX;
  uint32_t nextBestSAD = UINT32_MAX;
  uint32_t maxSAD = 0;
  uint32_t isDoubtful = 0;  // the best match lies on the rim of the range
  Int2 motion;              // from the block to its match in the reference
  Int2 position;
};
ZYL_SIZE(MotionSearchBlockResult, 32);

}  // namespace zyl
