// Scene-change detection by histogram difference: luma histograms of a 3 x 3 grid of regions, and how far each moved
// from the previous frame's.
#include <array>

#include "shaders/kernels/motion.h"
#include "shaders/motion_vectors.h"
#include "shaders/programs/kernel.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

using motion::kSceneBins, motion::kSceneRegions;

constexpr int kRegionCount = kSceneRegions * kSceneRegions;

// One region to each layer of groups. Each texel holds four samples; of 16-bit samples the bin is the top byte. A
// group counts into its own bins and adds them to the histogram once, so the histogram must be clear before.
void CountRegion(const Group& g, const Texture& frame, const Buffer& histograms, int regions, Int2 regionSize,
                 bool wide) {
  if (regions <= 0 || g.id.z >= regions * regions) return;
  const Int2 origin = Int2{g.id.z % regions, g.id.z / regions} * regionSize;
  const int rowStep = g.Groups().y * g.GroupSize().y;

  std::array<uint32_t, kSceneBins> bins{};
  g.ForEachThread([&](const Thread& t) {
    if (t.id.x >= regionSize.x) return;
    for (int row = t.id.y; row < regionSize.y; row += rowStep) {
      const Uint4 texel = frame.LoadUint(origin + Int2{t.id.x, row});
      for (int k = 0; k < 4; ++k) ++bins[wide ? (texel[k] >> 8) & 0xFF : texel[k] & 0xFF];
    }
  });
  for (int bin = 0; bin < kSceneBins; ++bin) {
    if (bins[bin] != 0) histograms.AtomicAdd(int64_t{g.id.z} * kSceneBins + bin, bins[bin]);
  }
}

void BuildSceneHistogram(const Group& g) {
  const auto c = g.Constants<motion::SceneHistogramConstants>(1);
  CountRegion(g, g.Tex(0), g.Buf(0), static_cast<int>(c.regions.x), ToInt(Uint2{c.regionWidth.x, c.regionHeight.x}),
              g.Id() == ShaderId::SceneHistogram16);
}
ZYL_PROGRAM(BuildSceneHistogram, ShaderId::SceneHistogram, ShaderId::SceneHistogram16);

// The kernel of the second frame-rate converter: regions of divX texels by divY rows.
void ScdHistogram(const Group& g, const ScdHistogramArguments<OnGpu>& a) {
  CountRegion(g, a.frame, a.pOutHist, static_cast<int>(a.wSize), ToInt(Uint2{a.divX, a.divY}), false);
}
ZYL_KERNEL(ScdHistogram, KernelId::ScdHistogram);

// Each region's histogram difference, the sum over all bins of |current - previous| of the two normalised histograms,
// halved: 0 for the same distribution, 1 for disjoint ones. An empty previous histogram differs wholly.
//
// One group to a region, in the launch's first row. Each adds its difference to this frame's running word, with a
// count of the groups in the top bits; the last to add writes the record and clears the other frame's word, which the
// next frame adds into. The running words start clear.
constexpr uint32_t kCountShift = 27;
constexpr float kFixedOne = 1 << 20;

struct SceneBuffers {
  const Buffer& current;
  const Buffer& previous;
  const Buffer& running;
  const Buffer& otherRunning;
  const Buffer& output;
};

void MeasureRegion(const Group& g, const SceneBuffers& buffers, bool clears) {
  if (g.id.y != 0 || g.id.x >= kRegionCount) return;
  const auto& [current, previous, running, otherRunning, output] = buffers;
  const int64_t first = int64_t{g.id.x} * kSceneBins;

  uint32_t currentTotal = 0, previousTotal = 0;
  g.ForEachThread([&](const Thread& t) {
    currentTotal += current.Load(first + t.local.x);
    previousTotal += previous.Load(first + t.local.x);
  });
  float difference = 0;
  g.ForEachThread([&](const Thread& t) {
    const auto share = [&](const Buffer& histogram, uint32_t total) {
      return total == 0 ? 0.0f : static_cast<float>(histogram.Load(first + t.local.x)) / static_cast<float>(total);
    };
    difference += Abs(share(current, currentTotal) - share(previous, previousTotal));
  });
  const float distance = currentTotal == 0 && previousTotal == 0   ? 0.0f
                         : previousTotal == 0 || currentTotal == 0 ? 1.0f
                                                                   : Min(difference / 2, 1.0f);

  // The previous histogram becomes this one; the detector of the frame-rate converters also clears this one for the
  // next frame, where the tone mapper leaves it to be read.
  g.ForEachThread([&](const Thread& t) {
    previous.Store(first + t.local.x, current.Load(first + t.local.x));
    if (clears) current.Store(first + t.local.x, 0u);
  });

  const uint32_t mine = (1u << kCountShift) + static_cast<uint32_t>(Round(distance * kFixedOne));
  const uint32_t before = running.AtomicAdd(0, mine);
  if ((before >> kCountShift) != kRegionCount - 1) return;

  const uint32_t sum = (before + mine) & ((1u << kCountShift) - 1);
  const float value = 100.0f * static_cast<float>(sum) / kFixedOne / kRegionCount;
  const motion::SceneChangeRecord record{
      .value = value, .isCut = value >= motion::kSceneCutValue, .previousValue = otherRunning.Load<float>(1)};
  output.Store(0, record);
  running.Store(1, value);
  otherRunning.Store(0, 0u);
}
void MeasureSceneChange(const Group& g) {
  MeasureRegion(g, {g.Buf(0), g.Buf(1), g.Buf(2), g.Buf(3), g.Buf(4)}, g.Id() == ShaderId::SceneDivergence);
}
ZYL_PROGRAM(MeasureSceneChange, ShaderId::SceneDivergence, ShaderId::SceneDivergencePq);

// The second frame-rate converter's kernel, whose value history is the record that its search and fallback read.
void ScdDivergence(const Group& g, const ScdDivergenceArguments<OnGpu>& a) {
  MeasureRegion(g,
                {a.pInOutCurrentHists, a.pInOutPreviousHistograms, a.pOutSceneChangeValues, a.pOutSceneChangeValuesPrev,
                 a.pValueHistoryAndCounter},
                true);
}
ZYL_KERNEL(ScdDivergence, KernelId::ScdDivergence);

}  // namespace
}  // namespace zyl::programs
