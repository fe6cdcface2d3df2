// The measurements of pull-down detection: where two fields comb when woven, and where a field differs from the earlier
// one of its parity.
#include "shaders/kernels/cadence.h"

#include "shaders/programs/deinterlace.h"
#include "shaders/programs/kernel.h"

namespace zyl::programs {
namespace {

constexpr float kOneLevel = 1.0f / 255;

uint32_t CountAbove(Int4 values, int threshold) { return ToUint(Sum(Clamp(values - threshold, 0, 1))); }

// A wave is a zigzag over four rows of the woven frame. A thin line in a picture has one turn only, and is none.
void CalcDiffAndWave(const Group& g, const CalcDiffAndWaveArguments<OnGpu>& a) {
  constexpr int kLeastDifference = 20, kLeastWave = 10;
  const Int2 size = ToInt(Uint2{(a.width + 3) / 4, a.fieldHeight});

  CadenceSums sums{};
  g.ForEachThread([&](const Thread& t) {
    if (!Inside(t.Position(), size)) return;
    const int row = 2 * t.id.y + (a.bottomField ? 1 : 0);
    const auto load = [&](const Texture& frame, int dy) { return UnpackBytes(frame.LoadUint({t.id.x, row + dy}).x); };

    const Int4 third = load(a.third, 0);
    const Int4 difference = AbsDiff(load(a.first, 0), third);
    sums.differencePeak = Max(sums.differencePeak, ToUint(MaxOf(difference)));
    sums.differenceCount += CountAbove(difference, kLeastDifference);

    if (row < 1 || row + 2 >= 2 * size.y) return;
    const Int4 below = load(a.second, 1);
    const Int4 wave = Min(Combing(load(a.second, -1), third, below), Combing(third, below, load(a.third, 2)));
    sums.waveSum += CountAbove(wave, kLeastWave);
  });

  a.sums.AtomicMax(offsetof(CadenceSums, differencePeak) / sizeof(uint32_t), sums.differencePeak);
  a.sums.AtomicAdd(offsetof(CadenceSums, differenceCount) / sizeof(uint32_t), sums.differenceCount);
  a.sums.AtomicAdd(offsetof(CadenceSums, waveSum) / sizeof(uint32_t), sums.waveSum);
}
ZYL_KERNEL(CalcDiffAndWave, KernelId::CalcDiffAndWave);

// Each sample added to its left and right neighbour; `at` gives the elements.
template <class At>
Float4 SumOfThreeAcross(At at, Int2 position) {
  const Float4 own = at(position);
  return Float4{at(position - Int2{1, 0}).w, own.x, own.y, own.z} + own +
         Float4{own.y, own.z, own.w, at(position + Int2{1, 0}).x};
}

// The textures are three fields in 8-bit levels, and the neighbourhood begins at the pixel's line. The wave map holds
// one level where its middle combs, so that a sum counts; the difference map holds the mean change, unless it is small.
void WaveAndDiffMaps(const Pixel& p) {
  const Texture first = p.Tex(0), second = p.Tex(1), third = p.Tex(2);
  const Int2 line = {0, 1};
  const Int2 middle = second.TexelAt(p.Coord()) + line;
  // With a step, the second field is the top one.
  const Int2 toAbove = second.TexelAt(p.Const(1).xy()).y * line - line;

  const auto combing = [&](Int2 at) {
    return Combing(second.Load(at + toAbove), third.Load(at), second.Load(at + toAbove + line));
  };
  p.Write(0, Step(p.Const(0), SumOfThreeAcross(combing, middle)) * kOneLevel);

  const auto difference = [&](Int2 at) { return AbsDiff(first.Load(at), third.Load(at)); };
  const auto column = [&](Int2 at) { return difference(at - line) + difference(at) + difference(at + line); };
  const Float4 mean = SumOfThreeAcross(column, middle) / 9.0f * kOneLevel;
  p.Write(1, mean * Step(p.Const(2), mean));
}
ZYL_PROGRAM(WaveAndDiffMaps, ShaderId::CadenceWaveAndDiff);

// The pixel's block is one element wide and four rows high. Rows below the map count as 0.
std::array<Float4, 4> LoadBlock(const Pixel& p) {
  const Texture map = p.Tex(0).With(kNearestBorder);
  std::array<Float4, 4> rows;
  for (int i = 0; i < 4; ++i) rows[i] = map.Load({p.position.x, 4 * p.position.y + i});
  return rows;
}

void BlockSum(const Pixel& p) {
  const auto [a, b, c, d] = LoadBlock(p);
  p.Write(Sum(a + b + c + d));
}
ZYL_PROGRAM(BlockSum, ShaderId::CadenceSum4x4);

void BlockMaximum(const Pixel& p) {
  const auto [a, b, c, d] = LoadBlock(p);
  p.Write(MaxOf(Max(Max(a, b), Max(c, d))));
}
ZYL_PROGRAM(BlockMaximum, ShaderId::CadenceMax4x4);

void BlockCount(const Pixel& p) {
  float count = 0;
  for (Float4 row : LoadBlock(p)) count += Sum(Step(p.Const(0) + kOneLevel / 2, row));
  p.Write(count * kOneLevel);
}
ZYL_PROGRAM(BlockCount, ShaderId::CadenceCount4x4);

}  // namespace
}  // namespace zyl::programs
