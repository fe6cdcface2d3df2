// Cuts the output into blocks: rectangles in each of which the same planes are visible.
#pragma once

#include <span>
#include <vector>

#include "vp/compositor/plane_queue.h"

namespace zyl {

struct PcomBlock {
  struct Member {
    const PcomQueueNode* node = nullptr;
    RectF source;  // the part of its surface that lands on the block
  };

  RectF rect;
  std::vector<Member> members;  // from the bottom; none in a gap between planes
};

// Whether the planes are few and small enough for the sweep, and all upright.
bool CanBuildBlocks(std::span<const PcomQueueNode> queue, const RectF& targetRect);

// Band by band from the top, and from left to right. The blocks never overlap.
std::vector<PcomBlock> BuildBlocks(std::span<const PcomQueueNode> queue);

}  // namespace zyl
