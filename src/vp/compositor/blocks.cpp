/*
 * Sweeps the planes' edges to cut the output into blocks. BuildBlocks slices it into bands at the
 * top and bottom edges, then slices each band at the left and right edges of the planes in it, and
 * MakeBlock lists what shows in each cell. BlockCache keeps the result while the planes'
 * placements stay equal, and on each call points the members at the queue it was given.
 */
#include "vp/compositor/blocks.h"

#include <algorithm>

#include "vp/compositor/rectangles.h"

namespace zyl {
namespace {

constexpr size_t kMaxPlanes = 511;
constexpr int32_t kMaxRows = 4096;

using Nodes = std::vector<const PcomQueueNode*>;

// The distinct positions of two opposite edges of the planes, in rising order.
std::vector<int32_t> EdgesOf(const Nodes& nodes, int32_t Rect::*first, int32_t Rect::*second) {
  std::vector<int32_t> edges;
  for (const PcomQueueNode* node : nodes) edges.insert(edges.end(), {node->dstRect.*first, node->dstRect.*second});
  std::ranges::sort(edges);
  // Dropping duplicates keeps out bands and cells of zero size: planes at 0 to 100 and 50 to 100
  // give 0, 50, 100.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

// Maps the block linearly from the plane's destination to its source, without rounding. With a
// source of 0 to 1920 shown at 100 to 1060, a block edge at 580 maps to 960. Empty planes must be
// dropped beforehand, as the destination's size is the divisor.
RectF SourceOf(const PcomQueueNode& node, const RectF& block) {
  const RectF src = ToRectF(node.srcRect), dst = ToRectF(node.dstRect);
  const auto x = [&](float edge) { return src.left + (edge - dst.left) * src.Width() / dst.Width(); };
  const auto y = [&](float edge) { return src.top + (edge - dst.top) * src.Height() / dst.Height(); };
  return {x(block.left), y(block.top), x(block.right), y(block.bottom)};
}

PcomBlock MakeBlock(const Nodes& band, const Rect& cell) {
  PcomBlock block{ToRectF(cell), {}};
  for (const PcomQueueNode* node : band) {
    // Cells lie between neighbouring edges, so a plane covers a cell wholly or not at all.
    if (!node->dstRect.Contains(cell)) continue;
    // Clears before adding, so the hiding plane itself becomes the lowest member.
    if (node->HidesWhatIsBelow()) block.members.clear();
    block.members.push_back({node, SourceOf(*node, block.rect)});
  }
  return block;
}

}  // namespace

bool CanBuildBlocks(std::span<const PcomQueueNode> queue, const RectF& targetRect) {
  const auto fits = [](const PcomQueueNode& node) {
    // SourceOf maps x to x and y to y, which holds only for unrotated planes.
    return QuarterTurns(node.rotation) == 0 && node.dstRect.top >= 0 && node.dstRect.bottom < kMaxRows;
  };
  return queue.size() <= kMaxPlanes && targetRect.bottom < kMaxRows && std::ranges::all_of(queue, fits);
}

std::vector<PcomBlock> BuildBlocks(std::span<const PcomQueueNode> queue) {
  Nodes shown;
  for (const PcomQueueNode& node : queue)
    if (!node.dstRect.IsEmpty()) shown.push_back(&node);

  std::vector<PcomBlock> blocks;
  const std::vector<int32_t> rows = EdgesOf(shown, &Rect::top, &Rect::bottom);
  for (size_t row = 1; row < rows.size(); ++row) {
    const int32_t top = rows[row - 1], bottom = rows[row];
    Nodes band = shown;
    // Keeps the planes that span the whole band, in queue order, on which the stacking in
    // MakeBlock depends.
    std::erase_if(band, [&](const auto* node) { return node->dstRect.top > top || node->dstRect.bottom < bottom; });

    // Only this band's planes cut it. A band without planes has no columns and yields no blocks,
    // whereas a gap between two planes yields a block without members.
    const std::vector<int32_t> columns = EdgesOf(band, &Rect::left, &Rect::right);
    for (size_t column = 1; column < columns.size(); ++column)
      blocks.push_back(MakeBlock(band, {columns[column - 1], top, columns[column], bottom}));
  }
  return blocks;
}

std::span<const PcomBlock> BlockCache::BlocksOf(std::span<const PcomQueueNode> queue) {
  // m_held tells an empty queue already cut from nothing held, since both have an empty layout.
  if (!m_held || !HasLayoutOf(queue)) {
    ++m_builds;
    m_held = true;
    m_blocks = BuildBlocks(queue);
    m_layout.clear();
    for (const PcomQueueNode& node : queue) m_layout.push_back(PlacementOf(node));
    m_positions.clear();
    for (const PcomBlock& block : m_blocks)
      for (const PcomBlock::Member& member : block.members)
        m_positions.push_back(static_cast<size_t>(member.node - queue.data()));
  }

  // Runs on a hit too: the queue may lie elsewhere now, and its nodes may carry new surfaces or
  // colours. The positions stay in range because an equal layout means an equal length.
  auto position = m_positions.begin();
  for (PcomBlock& block : m_blocks)
    for (PcomBlock::Member& member : block.members) member.node = &queue[*position++];
  return m_blocks;
}

void BlockCache::Release() {
  m_layout = {};
  m_blocks = {};
  m_positions = {};
  // Forces the next call to cut again, even for an empty queue. The build count carries on.
  m_held = false;
}

auto BlockCache::PlacementOf(const PcomQueueNode& node) -> Placement {
  // Records only whether there is a surface or a luma key, and only the fill's alpha, its top
  // eight bits. A new surface in place of another, or a new fill colour of equal alpha, therefore
  // keeps the blocks.
  return {.srcRect = node.srcRect,
          .dstRect = node.dstRect,
          .kind = node.kind,
          .hasSurface = node.surface != nullptr,
          .alpha = node.alpha,
          .keyed = node.lumaKey.has_value(),
          .fillAlpha = node.fillColor >> 24,
          .opaque = node.opaque};
}

bool BlockCache::HasLayoutOf(std::span<const PcomQueueNode> queue) const {
  // Also compares lengths and order, so adding a plane or swapping two different ones causes a new
  // cut.
  return std::ranges::equal(queue, m_layout, [](const PcomQueueNode& node, const Placement& placement) {
    return PlacementOf(node) == placement;
  });
}

}  // namespace zyl
