// The global motion model of the hierarchical estimator: a 2-D histogram of a level's vectors, its peak found by a
// 3 x 3 window vote (the translation that most blocks share, refined to the window's centroid), and the model that
// starts the coarsest level of the next frame.
#include "shaders/kernels/motion.h"
#include "shaders/motion_vectors.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

using motion::GlobalMotionModel, motion::PackedVector;

// One item to a vector; vectors beyond the range are not counted. The weight sum is the number of vectors, written
// whole, so that the buffer's earlier contents do not matter.
void Build2DHistogram(const Thread& t, const Build2DHistogramArguments<OnGpu>& a) {
  const Int2 block = t.Position();
  if (block == Int2{} && t.id.z == 0) a.pSumWeightsGlobalBuf.Store(0, a.vectorsFieldWidth * a.vectorsFieldHeight);
  if (ToUint(block.x) >= a.vectorsFieldWidth || ToUint(block.y) >= a.vectorsFieldHeight) return;
  const Int2 v = a.pInMotionVectors.Load<PackedVector>(int64_t{block.y} * a.vectorsFieldPitch + block.x).Get();
  const Int2 range = ToInt(Uint2{a.maxHorzVector, a.maxVertVector});
  if (Abs(v.x) > range.x || Abs(v.y) > range.y) return;
  const Int2 bin = v + range;
  a.pHistogram.AtomicAdd(int64_t{bin.y} * a.histogramPitch + bin.x, 1);
}
ZYL_KERNEL(Build2DHistogram, KernelId::Build2DHistogram);

// Votes above this many are counted as this many; no level of a 4K field has more vectors.
constexpr uint32_t kMostVotes = (1u << 15) - 1;
constexpr uint32_t kBinBits = 17;
// A model that fewer than this share of the blocks follow predicts nothing.
constexpr float kLeastSupport = 0.2f;

// Each item scores the 3 x 3 window around its bin, each group offers its best to the running maximum (votes above the
// bin's number), and the last group to finish reads it, fits the centroid of the window and clears the two words for
// the next launch.
void SearchGlobalModel(const Group& g, const SearchGlobalModelArguments<OnGpu>& a) {
  const Int2 size = ToInt(Uint2{a.histogramWidth, a.histogramHeight});
  const auto count = [&](Int2 bin) {
    return Inside(bin, size) ? a.pHistogram.Load(int64_t{bin.y} * a.histogramPitch + bin.x) : 0u;
  };
  const auto window = [&](Int2 bin) {
    uint32_t votes = 0;
    for (int y = -1; y <= 1; ++y)
      for (int x = -1; x <= 1; ++x) votes += count(bin + Int2{x, y});
    return votes;
  };

  uint32_t best = 0;
  g.ForEachThread([&](const Thread& t) {
    const Int2 bin = t.Position();
    if (!Inside(bin, size)) return;
    const uint32_t votes = Min(window(bin), kMostVotes);
    if (votes != 0) best = Max(best, votes << kBinBits | ToUint(bin.y * size.x + bin.x));
  });
  if (best != 0) a.pZeroBuffer.AtomicMax(0, best);
  const auto groups = ToUint(g.Groups().x * g.Groups().y * g.Groups().z);
  if (a.pCompleteBuffer.AtomicAdd(0, 1) != groups - 1) return;

  const uint32_t winner = a.pZeroBuffer.Load(0);
  a.pZeroBuffer.Store(0, 0u);
  a.pCompleteBuffer.Store(0, 0u);
  GlobalMotionModel model;
  if (winner != 0) {
    const auto index = static_cast<int>(winner & ((1u << kBinBits) - 1));
    const Int2 peak{index % size.x, index / size.x};
    Float2 sum;
    float votes = 0;
    for (int y = -1; y <= 1; ++y) {
      for (int x = -1; x <= 1; ++x) {
        const auto n = static_cast<float>(count(peak + Int2{x, y}));
        sum += n * ToFloat(Int2{x, y});
        votes += n;
      }
    }
    const Float2 centre = ToFloat(peak - ToInt(Uint2{a.maxHorzVector, a.maxVertVector})) + sum / Max(votes, 1.0f);
    const float support = votes / static_cast<float>(Max(a.pSumWeight.Load(0), 1u));
    model = {.tx = centre.x, .ty = centre.y, .support = support, .valid = support >= kLeastSupport ? 1.0f : 0.0f};
  }
  a.pTrCoeffs.Store(0, model);
}
ZYL_KERNEL(SearchGlobalModel, KernelId::SearchGlobalMotionModelSimple);

// The coefficients still hold the model that the finest searched level fitted for the previous frame; `level` levels
// are searched, so the coarsest lies 2^(level - 1) times coarser. A cut forgets the model.
void GlobalModelLastLevel(const Thread& t, const GlobalModelLastLevelArguments<OnGpu>& a) {
  if (t.id != Int3{}) return;
  GlobalMotionModel model = a.globalCoeffs.Load<GlobalMotionModel>(0);
  const bool cut = a.pSceneChangeBuffer.Load<motion::SceneChangeRecord>(0).isCut != 0;
  if (cut || model.valid == 0) {
    model = {};
  } else {
    const float coarser = static_cast<float>(1u << Min(Max(a.level, 1u) - 1, 15u));
    model.tx /= coarser;
    model.ty /= coarser;
  }
  a.globalCoeffs.Store(0, model);
}
ZYL_KERNEL(GlobalModelLastLevel, KernelId::GlobalModelCoeffsLastLevel);

}  // namespace
}  // namespace zyl::programs
