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

// The blocks of the last queue, cut again only when a plane moves, shows another part of its picture, or changes what
// it hides: a steady stream of frames keeps them. Their members point into the queue of the latest call.
class BlockCache {
 public:
  std::span<const PcomBlock> BlocksOf(std::span<const PcomQueueNode> queue);
  // Frees the blocks with the compositor's other resources; the next queue is cut again.
  void Release();
  uint32_t GetBuildCount() const { return m_builds; }

 private:
  // What the blocks depend on, of one plane.
  struct Placement {
    Rect srcRect;
    Rect dstRect;
    PcomPlaneKind kind;
    bool hasSurface;
    uint32_t alpha;
    bool keyed;
    uint32_t fillAlpha;
    bool opaque;

    bool operator==(const Placement&) const = default;
  };
  static Placement PlacementOf(const PcomQueueNode& node);

  bool HasLayoutOf(std::span<const PcomQueueNode> queue) const;

  std::vector<Placement> m_layout;
  std::vector<PcomBlock> m_blocks;
  std::vector<size_t> m_positions;  // in the queue, of each member in turn
  bool m_held = false;
  uint32_t m_builds = 0;
};

}  // namespace zyl
