// Block matching around a predicted displacement, one candidate to a group: a full search of whole pixels by the sum of
// absolute differences, then a refinement to half pixels by the equiangular fit of the costs on either side of the best
// match. (Refining against an interpolated reference would favour the half-pixel places, whose averaging lowers the
// cost of noise and of coding artefacts; the fit reads only what the whole pixels measured.)
#include <vector>

#include "shaders/block_search_records.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// A rectangle of luma, from a texture that has `texelWords` words of four pixels in each texel.
class Patch {
 public:
  Patch(const Texture& texture, int texelWords, Int2 pictureSize, Int2 origin, Int2 size) : m_width(size.x) {
    for (int y = 0; y < size.y; ++y) {
      for (int x = 0; x < size.x; ++x) {
        const Int2 pixel = Clamp(origin + Int2{x, y}, 0, Max(pictureSize, 1) - 1);
        const int word = pixel.x / 4;
        m_pixels.push_back(UnpackBytes(texture.LoadUint({word / texelWords, pixel.y})[word % texelWords])[pixel.x % 4]);
      }
    }
  }

  // Against the part of a larger patch that begins at `offset`.
  uint32_t Difference(const Patch& window, Int2 offset) const {
    uint32_t sum = 0;
    for (int i = 0; i < std::ssize(m_pixels); ++i)
      sum += AbsDiff(m_pixels[i], window.At(offset + Int2{i % m_width, i / m_width}));
    return sum;
  }

 private:
  int At(Int2 p) const { return m_pixels[p.y * m_width + p.x]; }

  int m_width;
  std::vector<int> m_pixels;
};

// `imageTexelWords`: how many words of four pixels each texel of the searched image holds.
void Search(const Group& g, int imageTexelWords) {
  const auto c = g.Constants<MotionSearchDataArgs>(1);
  const int index = g.id.y * g.Groups().x + g.id.x;
  const auto candidate = g.Buf(0).Load<MotionCandidate>(index);
  const Int2 corner{c.blockLeft.x, c.blockTop.x};
  const int reach = Max(c.range.x / 2, 1);
  const Patch block(g.Tex(0), imageTexelWords, ToInt(c.imageSize.xy()), candidate.position + corner, -2 * corner);
  const Patch window(g.Tex(1), 1, ToInt(c.referenceSize.xy()),
                     candidate.position + corner + candidate.predicted - reach, 2 * (reach - corner));
  const auto costAt = [&](Int2 step) { return block.Difference(window, step + reach); };

  MotionSearchBlockResult result{.position = candidate.position};
  const int side = 2 * reach + 1;
  std::vector<uint32_t> costs(static_cast<size_t>(side) * side);
  const auto stored = [&](Int2 step) -> uint32_t& { return costs[(step.y + reach) * side + step.x + reach]; };
  Int2 best;
  for (int y = -reach; y <= reach; ++y) {
    for (int x = -reach; x <= reach; ++x) {
      const Int2 step{x, y};
      const uint32_t cost = stored(step) = costAt(step);
      // Among equals, the one nearest to the prediction.
      if (cost < result.bestSAD || (cost == result.bestSAD && Dot(step, step) < Dot(best, best))) best = step;
      result.bestSAD = Min(result.bestSAD, cost);
      result.maxSAD = Max(result.maxSAD, cost);
    }
  }
  result.isDoubtful = MaxOf(Abs(best)) == reach;

  // The runner-up is the cheapest place two pixels or more from the best. The eight places around the best are the
  // same match a pixel off, nearly as cheap as it when the motion lies between pixels: counting them would make the
  // margin, and so the reader's confidence, depend on where between the pixels the motion falls. Away from them the
  // margin is small for flat or blurred blocks and for repeated texture, and large for a distinct match.
  for (int y = -reach; y <= reach; ++y) {
    for (int x = -reach; x <= reach; ++x) {
      const Int2 step{x, y};
      if (MaxOf(Abs(step - best)) >= 2) result.nextBestSAD = Min(result.nextBestSAD, stored(step));
    }
  }
  // A range too small to hold such a place falls back on the second smallest cost.
  if (result.nextBestSAD == UINT32_MAX) {
    for (int y = -reach; y <= reach; ++y)
      for (int x = -reach; x <= reach; ++x)
        if (Int2{x, y} != best) result.nextBestSAD = Min(result.nextBestSAD, stored({x, y}));
  }
  result.nextBestSAD = Max(result.nextBestSAD, result.bestSAD);

  // Where the true minimum lies between whole pixels, along each axis: the cost rises as a V around it, as steeply on
  // both sides. Inside the range only; a match on its rim is doubtful anyway.
  const auto halfStep = [&](Int2 axis) {
    if (Abs(Dot(best, axis)) == reach) return 0;
    const auto before = static_cast<float>(costAt(best - axis)), after = static_cast<float>(costAt(best + axis));
    const float rise = Max(before, after) - static_cast<float>(result.bestSAD);
    const float offset = rise > 0 ? 0.5f * (before - after) / rise : 0.0f;  // -1/2 to 1/2 pixel
    return offset > 0.25f ? 1 : offset < -0.25f ? -1 : 0;
  };
  const Int2 half{halfStep({1, 0}), halfStep({0, 1})};
  result.motion = 2 * (candidate.predicted + best) + half;
  g.Buf(1).Store(index, result);
}

void SearchBlock(const Group& g) { Search(g, 4); }
ZYL_PROGRAM(SearchBlock, ShaderId::MotionSearch);

// The search of the fine modes, on smaller blocks, with both pictures bound a word to a texel.
void SearchSmallBlock(const Group& g) { Search(g, 1); }
ZYL_PROGRAM(SearchSmallBlock, ShaderId::MotionSearchVer2);

}  // namespace
}  // namespace zyl::programs
