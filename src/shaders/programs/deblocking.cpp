// Deblocking of block-transform video. A block edge is filtered where the step across it is small enough to be an
// artefact and both sides are flat, so that image edges are left; the filter moves the two pixels next to the edge
// towards each other by a clipped share of the step, as the loop filters of the block-coding standards do. The
// blockiness detector measures, per edge position and row, how much larger the steps on the 8-pixel grid are than
// those beside them.
#include <bit>

#include "shaders/deblocking_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

constexpr int kBlock = 8;
constexpr int kPixelsPerWord = 4;

// A plane of 8-bit pixels bound as words.
struct WordPlane {
  const Buffer& buffer;
  int pitch;  // words

  int At(int x, int y) const {
    const uint32_t word = buffer.Load<uint32_t>(int64_t{y} * pitch + x / kPixelsPerWord);
    return static_cast<int>((word >> (8 * (x % kPixelsPerWord))) & 0xFF);
  }
  void Set(int x, int y, int value) const {
    const int64_t index = int64_t{y} * pitch + x / kPixelsPerWord;
    const int shift = 8 * (x % kPixelsPerWord);
    const uint32_t word = buffer.Load<uint32_t>(index);
    const auto pixel = static_cast<uint32_t>(Clamp(value, 0, 255));
    buffer.Store(index, (word & ~(0xFFu << shift)) | (pixel << shift));
  }
};

// The first edge of the grid inside a rectangle that starts at `start`; the picture's own border is none.
int FirstEdge(int start) { return Max((start + kBlock - 1) / kBlock * kBlock, kBlock); }

// Eight pixels across an edge, p3 .. p0 before it and q0 .. q3 after, read and written through `at`.
template <class At>
bool LooksLikeBlockEdge(At at, float stepLimit, float flatLimit) {
  const int p1 = at(-2), p0 = at(-1), q0 = at(0), q1 = at(1);
  return Abs(q0 - p0) < stepLimit && Abs(p1 - p0) < flatLimit && Abs(q1 - q0) < flatLimit && q0 != p0;
}

template <class At, class Set>
void SmoothAcross(At at, Set set, int clip) {
  const int p2 = at(-3), p1 = at(-2), p0 = at(-1), q0 = at(0), q1 = at(1), q2 = at(2);
  const int delta = Clamp((4 * (q0 - p0) + (p1 - q1) + 4) / 8, -clip, clip);
  set(-1, p0 + delta);
  set(0, q0 - delta);
  // The second pixels move half as far, where their side is smooth.
  if (Abs(p2 - p0) < clip + 1) set(-2, p1 + delta / 2);
  if (Abs(q2 - q0) < clip + 1) set(1, q1 - delta / 2);
}

struct DetectArea {
  Int2 origin;
  Int2 end;
  int pitch;
  uint32_t strength;
};

// Pass 1: for each block, which of the eight lines across its left edge and across its top edge look like a block
// edge. The flags hold a bit per line; the weights the share of such lines.
void DetectPass93(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<DeblockDetectConstants>(kDeblockDetectOffset);
  const WordPlane luma{g.Buf(0), static_cast<int>(c.pitch)};
  const Buffer &flagsV = g.Buf(1), &flagsH = g.Buf(2), &weightsV = g.Buf(3), &weightsH = g.Buf(4);
  const Int2 origin = ToInt(Uint2{c.left, c.top}), end = origin + ToInt(Uint2{c.width, c.height});
  const int blocksAcross = (end.x - origin.x) / kBlock, blocksDown = (end.y - origin.y) / kBlock;
  const int mapRow = static_cast<int>(DeblockAlignedWidth(c.left, c.width)) / kBlock;
  const float stepLimit = DeblockStepLimit(c.strength), flatLimit = DeblockFlatLimit(c.strength);
  const Int2 first = {FirstEdge(origin.x), FirstEdge(origin.y)};

  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (!Inside(block, {blocksAcross, blocksDown})) return;
    const Int2 edge = first + block * kBlock;
    uint32_t vertical = 0, horizontal = 0;
    for (int line = 0; line < kBlock; ++line) {
      const int y = edge.y - kBlock + line, x = edge.x - kBlock + line;
      if (edge.x + 2 < end.x && y >= origin.y && y < end.y &&
          LooksLikeBlockEdge([&](int d) { return luma.At(edge.x + d, y); }, stepLimit, flatLimit))
        vertical |= 1u << line;
      if (edge.y + 2 < end.y && x >= origin.x && x < end.x &&
          LooksLikeBlockEdge([&](int d) { return luma.At(x, edge.y + d); }, stepLimit, flatLimit))
        horizontal |= 1u << line;
    }
    const int64_t index = int64_t{block.y} * mapRow + block.x;
    flagsV.Store(index, vertical);
    flagsH.Store(index, horizontal);
    weightsV.Store(index, static_cast<uint32_t>(std::popcount(vertical)) * kDeblockFullWeight / kBlock);
    weightsH.Store(index, static_cast<uint32_t>(std::popcount(horizontal)) * kDeblockFullWeight / kBlock);
  });
}
ZYL_PROGRAM(DetectPass93, ShaderId::DeblockDetect);

// Pass 2: a block edge goes on along its line, so each weight rises towards the mean of its two neighbours along it.
void DetectPass94(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<DeblockRefineConstants>(kDeblockRefineOffset);
  const int across = static_cast<int>(c.blocksAcross), down = static_cast<int>(c.blocksDown);
  const Buffer &weightsV = g.Buf(0), &weightsH = g.Buf(1), &refinedV = g.Buf(2), &refinedH = g.Buf(3);
  const auto weight = [&](const Buffer& map, int x, int y) {
    return Inside({x, y}, {across, down}) ? map.Load<uint32_t>(int64_t{y} * across + x) : 0u;
  };
  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (!Inside(block, {across, down})) return;
    const int64_t index = int64_t{block.y} * across + block.x;
    const uint32_t ownV = weight(weightsV, block.x, block.y), ownH = weight(weightsH, block.x, block.y);
    const uint32_t alongV = (weight(weightsV, block.x, block.y - 1) + weight(weightsV, block.x, block.y + 1)) / 2;
    const uint32_t alongH = (weight(weightsH, block.x - 1, block.y) + weight(weightsH, block.x + 1, block.y)) / 2;
    refinedV.Store(index, ownV == 0 ? 0 : Max(ownV, (ownV + alongV) / 2));
    refinedH.Store(index, ownH == 0 ? 0 : Max(ownH, (ownH + alongH) / 2));
  });
}
ZYL_PROGRAM(DetectPass94, ShaderId::DeblockRefineWeights);

// The copy: a thread moves one word of luma and, on even rows, one of chroma.
void RemovePass95(const Thread& t) {
  const auto c = t.ConstBuf(1).LoadAt<DeblockCopyConstants>(kDeblockCopyOffset);
  const Buffer &lumaIn = t.Buf(0), &lumaOut = t.Buf(1), &chromaIn = t.Buf(2), &chromaOut = t.Buf(3);
  const int words = static_cast<int>((c.width + kPixelsPerWord - 1) / kPixelsPerWord);
  const Int2 at = t.Position();
  if (at.x >= words || at.y >= static_cast<int>(c.height)) return;
  const int x = static_cast<int>(c.left) / kPixelsPerWord + at.x, y = static_cast<int>(c.top) + at.y;
  lumaOut.Store(int64_t{y} * c.outputPitch + x, lumaIn.Load<uint32_t>(int64_t{y} * c.inputPitch + x));
  if (y % 2 == 0)
    chromaOut.Store(int64_t{y / 2} * c.outputChromaPitch + x,
                    chromaIn.Load<uint32_t>(int64_t{y / 2} * c.inputChromaPitch + x));
}
ZYL_PROGRAM(RemovePass95, ShaderId::DeblockCopy);

template <bool kVertical>
void Remove(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<DeblockRemovalConstants>(kDeblockRemovalOffset);
  const WordPlane luma{g.Buf(0), static_cast<int>(c.pitch)};
  const WordPlane chroma{g.Buf(1), static_cast<int>(c.chromaPitch)};
  const Buffer &flags = g.Buf(2), &weights = g.Buf(3);
  const Int2 origin = ToInt(Uint2{c.left, c.top});
  const int blocksAcross = static_cast<int>(c.width) / kBlock, blocksDown = static_cast<int>(c.height) / kBlock;
  const int mapRow = static_cast<int>(DeblockAlignedWidth(c.left, c.width)) / kBlock;
  const Int2 first = {FirstEdge(origin.x), FirstEdge(origin.y)};

  g.ForEachThread([&](const Thread& t) {
    const Int2 block = t.Position();
    if (!Inside(block, {blocksAcross, blocksDown})) return;
    const int64_t index = int64_t{block.y} * mapRow + block.x;
    const uint32_t lines = flags.Load<uint32_t>(index), weight = weights.Load<uint32_t>(index);
    if (lines == 0 || weight == 0) return;
    // The clip grows with the weight: up to a quarter of the largest step that counts as an artefact.
    const Int2 edge = first + block * kBlock;
    for (int line = 0; line < kBlock; ++line) {
      if (!(lines & (1u << line))) continue;
      const int across = (kVertical ? edge.y : edge.x) - kBlock + line;
      const auto at = [&](int d) { return kVertical ? luma.At(edge.x + d, across) : luma.At(across, edge.y + d); };
      const auto set = [&](int d, int value) {
        kVertical ? luma.Set(edge.x + d, across, value) : luma.Set(across, edge.y + d, value);
      };
      const int step = Abs(at(0) - at(-1));
      SmoothAcross(at, set, Max(1, static_cast<int>(weight) * step / static_cast<int>(2 * kDeblockFullWeight) + 1));
    }
    // Chroma blocks are 8 x 8 chroma samples: their edges lie on every other luma block edge.
    if (c.removalSwitch != 0 || (kVertical ? edge.x : edge.y) % (2 * kBlock) != 0) return;
    for (int component = 0; component < 2; ++component) {
      for (int line = 0; line < kBlock / 2; ++line) {
        const int across = (kVertical ? edge.y : edge.x) / 2 - kBlock / 2 + line;
        const Int2 chromaEdge = edge / 2;
        const auto at = [&](int d) {
          return kVertical ? chroma.At(2 * (chromaEdge.x + d) + component, across)
                           : chroma.At(2 * across + component, chromaEdge.y + d);
        };
        const auto set = [&](int d, int value) {
          kVertical ? chroma.Set(2 * (chromaEdge.x + d) + component, across, value)
                    : chroma.Set(2 * across + component, chromaEdge.y + d, value);
        };
        if (LooksLikeBlockEdge(at, 12, 4)) SmoothAcross(at, set, 2);
      }
    }
  });
}

void RemovePass96(const Group& g) { Remove<true>(g); }
ZYL_PROGRAM(RemovePass96, ShaderId::DeblockVertical);
void RemovePass97(const Group& g) { Remove<false>(g); }
ZYL_PROGRAM(RemovePass97, ShaderId::DeblockHorizontal);

// One thread for each row of one edge column; each group adds what its rows show, if anything, so that noise, which
// is as likely on the grid as beside it, cancels out.
void HABlockDetector(const Group& g) {
  constexpr int kLargestStep = 8;  // a larger step is an image edge
  const auto c = g.Constants<BlockinessConstants>(1);
  const Texture luma = g.Tex(0);
  const int width = static_cast<int>(c.words) * kPixelsPerWord, height = static_cast<int>(c.height);
  const auto at = [&](int x, int y) {
    return static_cast<int>(luma.LoadUint({x / kPixelsPerWord, y})[x % kPixelsPerWord]);
  };
  const int x = (g.id.x + 1) * kBlock;
  int sum = 0;  // shared by the group
  g.ForEachThread([&](const Thread& t) {
    const int y = t.id.y;
    if (x + 1 >= width || y >= height) return;
    const int onGrid = Min(Abs(at(x, y) - at(x - 1, y)), kLargestStep);
    const int beside =
        (Min(Abs(at(x - 1, y) - at(x - 2, y)), kLargestStep) + Min(Abs(at(x + 1, y) - at(x, y)), kLargestStep));
    sum += 2 * onGrid - beside;
  });
  if (sum > 0) g.Buf(0).AtomicAdd(0, static_cast<uint32_t>(sum / 2));
}
ZYL_PROGRAM(HABlockDetector, ShaderId::BlockinessDetect);

}  // namespace
}  // namespace zyl::programs
