// The noise estimator's three passes. Noise is measured where the picture is flattest, by Immerkaer's fast noise
// variance estimation (the difference of two Laplacians, which ignores planes and straight edges) and, where the
// picture stands still, by the difference from the frame before, which holds no structure at all.
#include <algorithm>
#include <array>

#include "shaders/noise_estimation_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

// For Gaussian noise of deviation s, the mean of |mask * picture| is 6 s sqrt(2 / pi), since the mask's squared
// weights sum to 36; the mean of the difference of two frames is s sqrt(2) sqrt(2 / pi).
constexpr float kSpatialScale = 0.20888f;   // sqrt(pi / 2) / 6
constexpr float kTemporalScale = 0.88623f;  // sqrt(pi) / 2

constexpr std::array<std::array<int, 3>, 3> kImmerkaerMask = {{{1, -2, 1}, {-2, 4, -2}, {1, -2, 1}}};

int LumaAt(const Texture& texture, Int2 position) { return static_cast<int>(texture.LoadUint(position).x); }

// Each pixel's residue, as a deviation in eighths of a level. The frame's outer pixels have none.
void Gauss(const Group& g) {
  const NoiseEstimationSizes sizes = g.Constants<NoiseEstimationSizes>(1);
  const Texture newest = g.Tex(0);
  const Int2 size = ToInt(Uint2{sizes.source.width, sizes.source.height});
  g.ForEachThread([&](const Thread& t) {
    if (t.local.x >= static_cast<int>(kNoiseGroupColumns)) return;
    const int x = t.group.x * static_cast<int>(kNoiseGroupColumns) + t.local.x;
    for (int row = 0; row < static_cast<int>(kNoiseGroupRows); ++row) {
      const Int2 at = {x, t.group.y * static_cast<int>(kNoiseGroupRows) + row};
      if (!Inside(at, size)) return;
      int response = 0;
      if (at.x > 0 && at.y > 0 && at.x + 1 < size.x && at.y + 1 < size.y) {
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            response += kImmerkaerMask[dy + 1][dx + 1] * LumaAt(newest, at + Int2{dx, dy});
      }
      const float residue = static_cast<float>(Abs(response)) * kSpatialScale * kNoiseResidueUnits;
      g.Buf(0).Store(int64_t{at.y} * size.x + at.x, static_cast<uint8_t>(Min(Round(residue), 254.0f)));
    }
  });
}
ZYL_PROGRAM(Gauss, ShaderId::NoiseGauss);

struct Tile {
  float spatial = 0;
  float temporal = 0;
  int pixels = 0;
};

// One group for each row. Rows that begin a row of tiles measure their tiles and keep the eight smallest deviations;
// the others mark theirs empty.
void MinDiffs(const Group& g) {
  constexpr int kMaxTiles = 256;
  const NoiseEstimationSizes sizes = g.Constants<NoiseEstimationSizes>(1);
  const Texture newest = g.Tex(0), previous = g.Tex(1);
  const Int2 size = ToInt(Uint2{sizes.source.width, sizes.source.height});
  const int y0 = g.id.y;
  const Buffer& residues = g.Buf(0);
  const Buffer& selected = g.Buf(1);

  std::array<float, kMaxTiles> deviations{};  // shared by the group
  const int tiles = y0 % kNoiseTileHeight == 0 ? Min((size.x + kNoiseTileWidth - 1) / kNoiseTileWidth, kMaxTiles) : 0;
  g.ForEachThread([&](const Thread& t) {
    const int tile = t.local.x;
    if (tile >= tiles) return;
    Tile sum;
    const int left = Max(tile * kNoiseTileWidth, 1), right = Min((tile + 1) * kNoiseTileWidth, size.x - 1);
    const int top = Max(y0, 1), bottom = Min(y0 + kNoiseTileHeight, size.y - 1);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        sum.spatial += static_cast<float>(residues.Load<uint8_t>(int64_t{y} * size.x + x));
        sum.temporal += static_cast<float>(Abs(LumaAt(newest, {x, y}) - LumaAt(previous, {x, y})));
        ++sum.pixels;
      }
    }
    // A tile cut by the frame's edge counts when it keeps half its pixels.
    if (2 * sum.pixels < kNoiseTileWidth * kNoiseTileHeight) {
      deviations[tile] = -1;
      return;
    }
    const float spatial = sum.spatial / kNoiseResidueUnits / static_cast<float>(sum.pixels);
    const float temporal = sum.temporal * kTemporalScale / static_cast<float>(sum.pixels);
    // Frames that are the same, as on the first, tell nothing of the noise.
    deviations[tile] = sum.temporal > 0 ? Min(spatial, temporal) : spatial;
  });

  std::array<float, kMaxTiles> kept{};
  int count = 0;
  for (int tile = 0; tile < tiles; ++tile)
    if (deviations[tile] >= 0) kept[count++] = deviations[tile];
  const int smallest = Min(count, kNoiseSelectedPerRow);
  std::partial_sort(kept.begin(), kept.begin() + smallest, kept.begin() + count);
  for (int i = 0; i < kNoiseSelectedPerRow; ++i) {
    const uint8_t value =
        i < smallest ? static_cast<uint8_t>(Min(Round(kept[i] * kNoiseDeviationUnits), 254.0f)) : kNoiseNoTile;
    selected.Store(int64_t{y0} * kNoiseSelectedPerRow + i, value);
  }
}
ZYL_PROGRAM(MinDiffs, ShaderId::NoiseMinDiffs);

// The median of the kept deviations, as the figure that the denoisers' strength is read from; 0 where no tile was
// measured.
void Deviation(const Group& g) {
  const auto height = static_cast<int64_t>(g.ConstBuf(1).LoadAt<uint32_t>(kNoiseDeviationHeightOffset));
  const Buffer& selected = g.Buf(0);
  std::array<uint32_t, 256> histogram{};  // shared by the group
  const int threads = g.GroupSize().x;
  g.ForEachThread([&](const Thread& t) {
    for (int64_t i = t.local.x; i < height * kNoiseSelectedPerRow; i += threads) {
      const uint8_t value = selected.Load<uint8_t>(i);
      if (value != kNoiseNoTile) ++histogram[value];
    }
  });

  uint32_t total = 0;
  for (uint32_t count : histogram) total += count;
  float median = 0;
  for (uint32_t bin = 0, below = 0; total > 0 && bin < histogram.size(); ++bin) {
    below += histogram[bin];
    if (2 * below >= total) {
      median = NoiseFigureOf(static_cast<float>(bin) / kNoiseDeviationUnits);
      break;
    }
  }
  g.Buf(1).Store(0, median);
}
ZYL_PROGRAM(Deviation, ShaderId::NoiseDeviation);

}  // namespace
}  // namespace zyl::programs
