// The second constant buffer of the two passes over a field of block-search results: its extent in blocks.
#pragma once

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl {

struct VectorFieldConstants {
  Uint4 reserved[2];
  Uint4 blocksX;
  Uint4 blocksY;
};
ZYL_OFFSET(VectorFieldConstants, blocksX, 32);
ZYL_OFFSET(VectorFieldConstants, blocksY, 48);

}  // namespace zyl
