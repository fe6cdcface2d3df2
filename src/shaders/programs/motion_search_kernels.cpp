// Hierarchical block matching: a predictive search of 16 x 16 blocks on each level of an image pyramid, a 3 x 3
// vector median, and the carrying of a level's vectors to the next finer one with a choice among the neighbouring
// vectors and a half-pixel refinement. Costs are sums of absolute differences.
#include <array>
#include <vector>

#include "shaders/kernels/motion.h"
#include "shaders/motion_vectors.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

using motion::PackedVector, motion::VectorInfo;

// The luma of an image that shows four pixels to an element. Positions outside repeat the edge.
class Luma {
 public:
  explicit Luma(const Texture& image) : m_image(image), m_size{image.Size().x * 4, image.Size().y} {}

  Int2 Size() const { return m_size; }
  // The `count` pixels of a row from `start` on, each element read once.
  void ReadRow(Int2 start, int count, int16_t* pPixels) const {
    const Int2 last = Max(m_size, 1) - 1;
    const int y = Clamp(start.y, 0, last.y);
    int element = -1;
    uint32_t word = 0;
    for (int i = 0; i < count; ++i) {
      const int x = Clamp(start.x + i, 0, last.x);
      if (x / 4 != element) {
        element = x / 4;
        word = m_image.LoadUint({element, y}).x;
      }
      pPixels[i] = static_cast<int16_t>((word >> (8 * (x % 4))) & 0xFF);
    }
  }

 private:
  Texture m_image;
  Int2 m_size;
};

// The pixels of a rectangle of one image, read once.
class Patch {
 public:
  Patch(const Luma& luma, Int2 origin, Int2 size)
      : m_origin(origin), m_size(size), m_pixels(static_cast<size_t>(size.x) * static_cast<size_t>(size.y)) {
    for (int y = 0; y < size.y; ++y)
      luma.ReadRow(origin + Int2{0, y}, size.x, &m_pixels[static_cast<size_t>(y) * static_cast<size_t>(size.x)]);
  }

  Int2 Origin() const { return m_origin; }
  Int2 Size() const { return m_size; }
  int At(Int2 p) const {
    const int index = p.y * m_size.x + p.x;
    return m_pixels[static_cast<size_t>(index)];
  }
  bool Holds(Int2 origin, Int2 size) const {
    return origin.x >= m_origin.x && origin.y >= m_origin.y && origin.x + size.x <= m_origin.x + m_size.x &&
           origin.y + size.y <= m_origin.y + m_size.y;
  }

  // Against the same-sized part of `window` that starts at `origin` in the image; it must lie in the window.
  uint32_t Difference(const Patch& window, Int2 origin) const {
    const Int2 shift = origin - window.m_origin;
    uint32_t sum = 0;
    for (int y = 0; y < m_size.y; ++y) {
      const int mine = y * m_size.x, theirs = (y + shift.y) * window.m_size.x + shift.x;
      const int16_t* pMine = &m_pixels[static_cast<size_t>(mine)];
      const int16_t* pTheirs = &window.m_pixels[static_cast<size_t>(theirs)];
      for (int x = 0; x < m_size.x; ++x) sum += static_cast<uint32_t>(Abs(pMine[x] - pTheirs[x]));
    }
    return sum;
  }

 private:
  Int2 m_origin;
  Int2 m_size;
  std::vector<int16_t> m_pixels;
};

Int2 FloorDiv2(Int2 v) { return {v.x >= 0 ? v.x / 2 : (v.x - 1) / 2, v.y >= 0 ? v.y / 2 : (v.y - 1) / 2}; }

// A block of the first image, matched in the second at whole-pixel displacements.
class BlockMatcher {
 public:
  BlockMatcher(const Luma& first, const Luma& second, Int2 origin, int side)
      : m_second(second), m_block(first, origin, {side, side}), m_side(side) {}

  // A displacement is charged for its distance from the prediction, so that flat areas follow it.
  uint32_t Cost(Int2 v) {
    const Int2 at = m_block.Origin() + v;
    if (!m_window.Holds(at, {m_side, m_side}))
      m_window = Patch(m_second, at - kReach, Int2{m_side, m_side} + 2 * kReach);
    return m_block.Difference(m_window, at) + kPenalty * static_cast<uint32_t>(Sum(Abs(v - m_prediction)));
  }
  uint32_t Difference(Int2 v) { return Cost(v) - kPenalty * static_cast<uint32_t>(Sum(Abs(v - m_prediction))); }

  void Predict(Int2 v) { m_prediction = v; }

  // Every displacement within `reach` of `centre`, from one window that holds them all.
  void SearchAround(Int2 centre, int reach) {
    m_window = Patch(m_second, m_block.Origin() + centre - reach, Int2{m_side, m_side} + 2 * reach);
    for (int y = -reach; y <= reach; ++y)
      for (int x = -reach; x <= reach; ++x) Try(centre + Int2{x, y});
  }
  // Steps to the best of the eight neighbours until none is better.
  void Descend() {
    for (int step = 0; step < kMostSteps; ++step) {
      const Int2 from = m_best;
      for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) Try(from + Int2{x, y});
      if (m_best == from) return;
    }
  }
  void Try(Int2 v) {
    const uint32_t cost = Cost(v);
    // Among equals, the shorter.
    if (cost < m_bestCost || (cost == m_bestCost && Sum(Abs(v)) < Sum(Abs(m_best)))) {
      m_secondCost = m_bestCost;
      m_bestCost = cost;
      m_best = v;
    } else if (cost < m_secondCost && v != m_best) {
      m_secondCost = cost;
    }
  }

  Int2 Best() const { return m_best; }
  int Pixels() const { return m_side * m_side; }

 private:
  static constexpr Int2 kReach{4, 4};
  static constexpr uint32_t kPenalty = 4;  // per pixel of displacement, against a sum over the block
  static constexpr int kMostSteps = 16;

  const Luma& m_second;
  Patch m_block;
  Patch m_window{m_second, {}, {0, 0}};
  int m_side;
  Int2 m_prediction;
  Int2 m_best;
  uint32_t m_bestCost = UINT32_MAX;
  uint32_t m_secondCost = UINT32_MAX;
};

// Four times the sum of absolute differences of a block against the second image displaced by a vector in half
// pixels; between pixels the second image is the mean of the two or four around.
uint32_t HalfPixelDifference(const Patch& block, const Patch& window, Int2 halfVector) {
  const Int2 base = 2 * (block.Origin() - window.Origin()) + halfVector;  // in half pixels of the window
  uint32_t cost = 0;
  for (int y = 0; y < block.Size().y; ++y) {
    for (int x = 0; x < block.Size().x; ++x) {
      const Int2 twice = base + 2 * Int2{x, y};
      const Int2 low = twice / 2, high = (twice + 1) / 2;
      const int sum = window.At(low) + window.At({high.x, low.y}) + window.At({low.x, high.y}) + window.At(high);
      cost += static_cast<uint32_t>(Abs(4 * block.At({x, y}) - sum));
    }
  }
  return cost;
}

struct HalfPixelMatch {
  Int2 vector;    // in half pixels
  uint32_t cost;  // four times the sum of absolute differences
};

// The best of a vector in half pixels and its eight half-pixel neighbours; among equals the vector itself.
HalfPixelMatch RefineToHalfPixels(const Patch& block, const Luma& second, Int2 centre) {
  const Int2 low = block.Origin() + FloorDiv2(centre) - 1;
  const Patch window(second, low, block.Size() + 3);
  HalfPixelMatch best{centre, HalfPixelDifference(block, window, centre)};
  for (int hy = -1; hy <= 1; ++hy) {
    for (int hx = -1; hx <= 1; ++hx) {
      const Int2 v = centre + Int2{hx, hy};
      const uint32_t cost = HalfPixelDifference(block, window, v);
      if (cost < best.cost) best = {v, cost};
    }
  }
  return best;
}

struct Field {
  Buffer vectors;
  uint32_t width, height, pitch;

  bool Holds(Int2 block) const {
    return block.x >= 0 && block.y >= 0 && ToUint(block.x) < width && ToUint(block.y) < height;
  }
  int64_t Index(Int2 block) const { return int64_t{block.y} * pitch + block.x; }
  Int2 At(Int2 block) const {
    const Int2 inside = Clamp(block, 0, ToInt(Uint2{width, height}) - 1);
    return vectors.Load<PackedVector>(Index(inside)).Get();
  }
};

// The search's answer for a block: its cost in sixteenths of a level per pixel, and whether to trust it.
VectorInfo InfoOf(uint32_t difference, int pixels, bool cut) {
  constexpr uint32_t kDoubtfulCost = 24 * motion::kCostScale;
  const uint32_t cost = Min(difference * motion::kCostScale / ToUint(pixels), 0xFFFFu);
  const uint16_t flags =
      VectorInfo::kSearched | (cost > kDoubtfulCost ? VectorInfo::kUnreliable : 0) | (cut ? VectorInfo::kCut : 0);
  return {static_cast<uint16_t>(cost), flags};
}

constexpr int kBlock = 16;
constexpr int kCoarseReach = 8;  // where nothing predicts the motion
constexpr Int2 kSearchGroup{4, 16};

Int2 BlockOf(const Group& g) { return g.origin.xy() / kSearchGroup; }

// A full search around what the field holds.
void FullSearch16x16(const Group& g, const FullSearchArguments<OnGpu>& a) {
  const Field field{a.inOutMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = BlockOf(g);
  if (!field.Holds(block)) return;
  const Luma first(a.firstImageY), second(a.secondImageY);
  BlockMatcher matcher(first, second, block * kBlock, kBlock);
  const Int2 prediction = field.At(block);
  matcher.Predict(prediction);
  matcher.SearchAround(prediction, kCoarseReach);
  field.vectors.Store(field.Index(block), PackedVector::Of(matcher.Best()));
  a.inOutMotionVectorsAddInfo.Store(field.Index(block),
                                    InfoOf(matcher.Difference(matcher.Best()), matcher.Pixels(), false));
}
ZYL_KERNEL(FullSearch16x16, KernelId::FullSearch16x16);

// A predictive search: the vectors that the coarser level, the reverse direction and the previous frame suggest are
// tried, and the best is refined by descent. After a scene cut the previous frame suggests nothing. On the coarsest
// level, where the coarser field is the field itself, a full search around zero comes first.
void FullSearchWithHistory(const Group& g, const FullSearchWithHistoryArguments<OnGpu>& a) {
  const Field field{a.inOutMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = BlockOf(g);
  if (!field.Holds(block)) return;
  const Field coarser{a.inMotionVectorsFromTop, a.vectorsFieldFromTopWidth, a.vectorsFieldFromTopHeight,
                      a.vectorsFieldFromTopPitch};
  const Field reverse{a.inOutMotionVectorsRev, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Field history{a.inOutMotionVectorsHist, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Field historyReverse{a.inOutMotionVectorsHistRev, a.vectorsFieldWidth, a.vectorsFieldHeight,
                             a.vectorsFieldPitch};
  const bool cut = a.pSceneChangeBuffer.Load<motion::SceneChangeRecord>(0).isCut != 0;
  const bool coarsest = coarser.width == field.width && coarser.height == field.height;

  const Luma first(a.firstImageY), second(a.secondImageY);
  BlockMatcher matcher(first, second, block * kBlock, kBlock);
  const Int2 prediction = field.At(block);
  matcher.Predict(prediction);
  matcher.Try(prediction);
  matcher.Try({});
  if (coarsest) {
    matcher.SearchAround({}, kCoarseReach);
  } else {
    matcher.Try(2 * coarser.At(block / 2));
  }
  matcher.Try(-reverse.At(block));
  if (!cut) {
    matcher.Try(history.At(block));
    matcher.Try(-historyReverse.At(block));
  }
  matcher.Descend();
  field.vectors.Store(field.Index(block), PackedVector::Of(matcher.Best()));
  a.inOutMotionVectorsAddInfo.Store(field.Index(block),
                                    InfoOf(matcher.Difference(matcher.Best()), matcher.Pixels(), cut));
}
ZYL_KERNEL(FullSearchWithHistory, KernelId::FullSearch16x16AdvWithHistory);

// Each component is the median of the nine around it; the side information follows the block.
void MedianFilter3x3(const Thread& t, const MedianFilterArguments<OnGpu>& a) {
  const Field in{a.inMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Field out{a.outMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = t.Position();
  if (!in.Holds(block)) return;
  std::array<int, 9> xs{}, ys{};
  for (int k = 0; k < 9; ++k) {
    const Int2 v = in.At(block + Int2{k % 3 - 1, k / 3 - 1});
    xs[static_cast<size_t>(k)] = v.x;
    ys[static_cast<size_t>(k)] = v.y;
  }
  std::ranges::nth_element(xs, xs.begin() + 4);
  std::ranges::nth_element(ys, ys.begin() + 4);
  out.vectors.Store(out.Index(block), PackedVector::Of({xs[4], ys[4]}));
  a.outVectorsAddInfo.Store(out.Index(block), a.inVectorsAddInfo.Load<VectorInfo>(in.Index(block)));
}
ZYL_KERNEL(MedianFilter3x3, KernelId::MedianFilter3x3, KernelId::FrcVer2MedianFilter3x3);

constexpr int kFineBlock = 8;

// The 8 x 8 block of the finer field takes its parent's vector, doubled. With `choose`, it takes the best of its
// parent and the three parents beside its corner, then moves by the half pixel that matches best, by bilinear
// interpolation of the second image. The launch has four layers; the first does the work.
void ScaleVectors(const Thread& t, const VectorsScaleArguments<OnGpu>& a, bool choose) {
  const Field in{a.inMotionVectors, a.vectorsFieldWidth16, a.vectorsFieldHeight16, a.vectorsFieldPitch16};
  const Field out{a.outMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = t.Position();
  if (t.id.z != 0 || !out.Holds(block)) return;
  const Int2 parent = block / 2;
  if (!choose) {
    out.vectors.Store(out.Index(block), PackedVector::Of(2 * in.At(parent)));
    a.outVectorsAddInfo.Store(out.Index(block), a.inVectorsAddInfo.Load<VectorInfo>(
                                                    in.Index(Clamp(parent, 0, ToInt(Uint2{in.width, in.height}) - 1))));
    return;
  }

  const Luma first(a.firstImage), second(a.secondImage);
  const Int2 origin = block * kFineBlock;
  BlockMatcher matcher(first, second, origin, kFineBlock);
  const Int2 side{block.x % 2 == 0 ? -1 : 1, block.y % 2 == 0 ? -1 : 1};
  const Int2 own = in.At(parent);
  matcher.Predict(own);
  for (const Int2 neighbour : {parent, parent + Int2{side.x, 0}, parent + Int2{0, side.y}, parent + side})
    matcher.Try(in.At(neighbour));
  const Int2 whole = matcher.Best();

  const HalfPixelMatch half = RefineToHalfPixels(Patch(first, origin, {kFineBlock, kFineBlock}), second, 2 * whole);
  out.vectors.Store(out.Index(block), PackedVector::Of(half.vector));
  a.outVectorsAddInfo.Store(out.Index(block), InfoOf(half.cost / 4, matcher.Pixels(), false));
}

void VectorsScale16to8(const Thread& t, const VectorsScaleArguments<OnGpu>& a) { ScaleVectors(t, a, false); }
void VectorsScale16to8Adv(const Thread& t, const VectorsScaleArguments<OnGpu>& a) { ScaleVectors(t, a, true); }
ZYL_KERNEL(VectorsScale16to8, KernelId::VectorsScale16to8);
ZYL_KERNEL(VectorsScale16to8Adv, KernelId::VectorsScale16to8Adv);

// The global-model estimator's fields: a field that a search wrote counts half pixels of the image it lies over, one
// that the scaling wrote counts whole pixels of it (half pixels of the next coarser image).

// A predictive search on one level: the level's global model, the coarser level's vector carried down, the previous
// frame's vector of the block (unless a cut came between) and zero are tried, the best is refined by descent and, for
// half-pixel output, by the best of its half-pixel neighbours. Without a coarser level a full search around zero and
// around the model comes first.
void GlobalModelSearch(const Group& g, const GlobalModelSearchArguments<OnGpu>& a) {
  const Field field{a.inOutMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = BlockOf(g);
  if (!field.Holds(block)) return;
  const Field history{a.inOutMotionVectorsHist, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const bool cut = a.pSceneChangeBuffer.Load<motion::SceneChangeRecord>(0).isCut != 0;
  const auto model = a.globalCoeffs.Load<motion::GlobalMotionModel>(0);
  const Int2 global = ToInt(Round(Float2{model.tx, model.ty}));

  const Luma first(a.firstImageY), second(a.secondImageY);
  BlockMatcher matcher(first, second, block * kBlock, kBlock);
  const bool modelValid = model.valid != 0;
  if (a.useInitialPredictor != 0) {
    const Int2 prediction = field.At(block);
    matcher.Predict(prediction);
    matcher.Try(prediction);
  } else {
    matcher.Predict(modelValid ? global : Int2{});
    matcher.SearchAround({}, kCoarseReach);
  }
  matcher.Try({});
  if (modelValid) matcher.SearchAround(global, 1);
  if (!cut) matcher.Try(FloorDiv2(history.At(block) + Int2{1, 1}));
  matcher.Descend();

  const Int2 best = matcher.Best();
  uint32_t difference = matcher.Difference(best);
  Int2 vector = 2 * best;
  if (a.isHalfPelOutput != 0) {
    const HalfPixelMatch half = RefineToHalfPixels(Patch(first, block * kBlock, {kBlock, kBlock}), second, vector);
    vector = half.vector;
    difference = half.cost / 4;
  }
  field.vectors.Store(field.Index(block), PackedVector::Of(vector));
  a.inOutMotionVectorsAddInfo.Store(field.Index(block), InfoOf(difference, matcher.Pixels(), cut));
}
ZYL_KERNEL(GlobalModelSearch, KernelId::FrcVer2FullSearch16x16AdvWithHistory);

// From a field of 16 x 16 blocks to the field of 8 x 8 blocks over the same image, in half pixels of it: the incoming
// vectors times the gain are in those units. Each block takes the best of its parent and the three parents beside its
// corner, judged at half pixels, then the best of its half-pixel neighbours. The launch has four layers; the first
// does the work.
void VectorsScaleWithGain(const Thread& t, const VectorsScaleWithGainArguments<OnGpu>& a) {
  const Field in{a.pInMotionVectors, a.vectorsFieldWidth16, a.vectorsFieldHeight16, a.vectorsFieldPitch16};
  const Field out{a.pOutMotionVectors, a.vectorsFieldWidth, a.vectorsFieldHeight, a.vectorsFieldPitch};
  const Int2 block = t.Position();
  if (t.id.z != 0 || !out.Holds(block)) return;
  const Luma first(a.firstImage), second(a.secondImage);
  const Patch pixels(first, block * kFineBlock, {kFineBlock, kFineBlock});
  const Int2 parent = block / 2;
  const Int2 side{block.x % 2 == 0 ? -1 : 1, block.y % 2 == 0 ? -1 : 1};
  const int gain = static_cast<int>(Max(a.inputVectorsGain, 1u));

  Int2 best;
  uint32_t bestCost = UINT32_MAX;
  for (const Int2 neighbour : {parent, parent + Int2{side.x, 0}, parent + Int2{0, side.y}, parent + side}) {
    const Int2 candidate = gain * in.At(neighbour);
    const Patch window(second, block * kFineBlock + FloorDiv2(candidate) - 1, Int2{kFineBlock, kFineBlock} + 3);
    const uint32_t cost = HalfPixelDifference(pixels, window, candidate);
    if (cost < bestCost) {
      bestCost = cost;
      best = candidate;
    }
  }
  const HalfPixelMatch half = RefineToHalfPixels(pixels, second, best);
  out.vectors.Store(out.Index(block), PackedVector::Of(half.vector));
  a.pOutVectorsAddInfo.Store(out.Index(block), InfoOf(half.cost / 4, kFineBlock * kFineBlock, false));
}
ZYL_KERNEL(VectorsScaleWithGain, KernelId::FrcVer2VectorsScale16to8Adv);

}  // namespace
}  // namespace zyl::programs
