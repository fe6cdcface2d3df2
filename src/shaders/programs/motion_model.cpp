// Predictive search positions for the second version's coarse-to-fine block matching. The coarsest level searches a
// plain grid; every finer block takes the component-wise median of the vectors of the nearest coarser blocks (the
// standard predictor of hierarchical block matching, robust to one wrong neighbour), scaled to its own level, and
// moves by it within its block so that the match it looks for stays inside the block that it stands for.
#include "shaders/block_search_records.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

int ClampToHalf(int d, uint32_t size) {
  const int half = static_cast<int>(size / 2);
  return Clamp(d, -half, half - 1);
}

// The level's grid, one thread a block, on whole grid steps or half a step inside.
void GridCandidates(const Group& g) {
  const auto level = g.Buf(1).Load<MotionLevelParams>(0);
  g.ForEachThread([&](const Thread& t) {
    const int c = t.id.x, r = t.id.y;
    if (c >= static_cast<int>(level.blocksX) || r >= static_cast<int>(level.blocksY)) return;
    const int index = r * static_cast<int>(level.blocksX) + c;
    if (index >= static_cast<int>(level.candidateCount)) return;
    const int ox = level.centredGrid ? static_cast<int>(level.gridStepX / 2) : 0;
    const int oy = level.centredGrid ? static_cast<int>(level.gridStepY / 2) : 0;
    const MotionCandidate candidate = {
        {c * static_cast<int>(level.gridStepX) + ox, r * static_cast<int>(level.gridStepY) + oy}, {}};
    g.Buf(0).Store(index, candidate);
  });
}
ZYL_PROGRAM(GridCandidates, ShaderId::MotionCandidatesTopLevel);

// The median of up to nine values.
int MedianOf(std::array<int, 9> values, int n) {
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0 && values[j - 1] > values[j]; --j) std::swap(values[j - 1], values[j]);
  return n == 0 ? 0 : values[n / 2];
}

void PredictedCandidates(const Group& g) {
  const Buffer& coarserResults = g.Buf(1);
  const auto level = g.Buf(2).Load<MotionLevelParams>(0);
  const auto coarser = g.Buf(3).Load<MotionLevelParams>(0);
  const int coarserCount = static_cast<int>(
      Min(coarser.candidateCount, static_cast<uint32_t>(coarserResults.Count<MotionSearchBlockResult>())));
  const float toX = static_cast<float>(level.width) / static_cast<float>(Max(coarser.width, 1u));
  const float toY = static_cast<float>(level.height) / static_cast<float>(Max(coarser.height, 1u));
  const float stepX = static_cast<float>(Max(coarser.gridStepX, 1u)),
              stepY = static_cast<float>(Max(coarser.gridStepY, 1u));
  g.ForEachThread([&](const Thread& t) {
    const int c = t.id.x, r = t.id.y;
    if (c >= static_cast<int>(level.blocksX) || r >= static_cast<int>(level.blocksY)) return;
    const int index = r * static_cast<int>(level.blocksX) + c;
    if (index >= static_cast<int>(level.candidateCount)) return;
    const int x = c * static_cast<int>(level.gridStepX) + static_cast<int>(level.blockWidth / 2);
    const int y = r * static_cast<int>(level.gridStepY) + static_cast<int>(level.blockHeight / 2);

    // The coarser blocks within a grid step and a half of the block's place at their level.
    const float cx = static_cast<float>(x) / toX, cy = static_cast<float>(y) / toY;
    std::array<int, 9> mx{}, my{};
    std::array<float, 9> distance{};
    int n = 0;
    for (int i = 0; i < coarserCount; ++i) {
      const auto result = coarserResults.Load<MotionSearchBlockResult>(i);
      const float dx = (static_cast<float>(result.position.x) - cx) / stepX;
      const float dy = (static_cast<float>(result.position.y) - cy) / stepY;
      const float d = dx * dx + dy * dy;
      if (d > 2.25f) continue;
      // Keep the nine nearest.
      int slot = n < 9 ? n++ : -1;
      if (slot < 0) {
        slot = 0;
        for (int k = 1; k < 9; ++k)
          if (distance[k] > distance[slot]) slot = k;
        if (distance[slot] <= d) continue;
      }
      mx[slot] = result.motion.x;
      my[slot] = result.motion.y;
      distance[slot] = d;
    }
    // Half pixels of the coarser level to whole pixels of this one.
    const int px = static_cast<int>(Floor(static_cast<float>(MedianOf(mx, n)) * 0.5f * toX + 0.5f));
    const int py = static_cast<int>(Floor(static_cast<float>(MedianOf(my, n)) * 0.5f * toY + 0.5f));
    const MotionCandidate candidate = {{x - ClampToHalf(px, level.blockWidth), y - ClampToHalf(py, level.blockHeight)},
                                       {px, py}};
    g.Buf(0).Store(index, candidate);
  });
}
ZYL_PROGRAM(PredictedCandidates, ShaderId::MotionCandidates);

}  // namespace
}  // namespace zyl::programs
