// False-contour removal in the manner of a debanding filter. Coarse quantisation turns a smooth gradient into flat
// bands a few levels apart. The detect pass marks the 4 x 4 cells whose neighbourhood varies by no more than such a
// step; the low-pass pass fades that map out towards detail; the removal pass replaces each marked pixel by a
// range-limited average of the cells around it (which rebuilds the gradient but not an edge), and adds the ordered
// dither of the table so that rounding makes no new steps. The histogram pass counts the luma levels, from which the
// analysis tells banding by its comb of narrow peaks.
#include "shaders/false_contour_constants.h"
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {
namespace banding {

constexpr int kCell = static_cast<int>(kFalseContourCell);
constexpr float kFlat = static_cast<float>(kFalseContourFlat);
constexpr int kDitherTile = 16;

// A step of a banded gradient at full strength, in levels; a change larger than the step and a half is detail.
float BandStep(uint32_t strength) { return 3 + 6 * static_cast<float>(Min(strength, 100u)) / 100; }

// The bytes of a plane bound as a texture of 32-bit words (four bytes) or of 128-bit texels (sixteen), clamped to
// the plane's width and height.
struct PlaneBytes {
  Texture texture;
  int bytesPerTexel;
  Int2 size;

  int At(int x, int y) const {
    x = Clamp(x, 0, size.x - 1);
    y = Clamp(y, 0, size.y - 1);
    const Uint4 texel = texture.LoadUint({x / bytesPerTexel, y});
    const uint32_t word = bytesPerTexel == 4 ? texel.x : texel[(x % bytesPerTexel) / 4];
    return static_cast<int>((word >> (8 * (x % 4))) & 0xFF);
  }
};

// How flat a region is: 1 where it varies by no more than a band step, falling to 0 at two steps.
float Flatness(float range, uint32_t strength) {
  const float step = BandStep(strength);
  return Saturate((2 * step - range) / step);
}

// A tile of cells that one group computes, with the threads of the group dealing them out between them.
template <class F>
void ForEachCell(const Group& g, Int2 first, Int2 count, F&& body) {
  const Int2 threads = g.GroupSize().xy();
  g.ForEachThread([&](const Thread& t) {
    for (int y = t.local.y; y < count.y; y += threads.y)
      for (int x = t.local.x; x < count.x; x += threads.x) body(first + Int2{x, y});
  });
}

Rows<uint32_t> MapRows(const Buffer& buffer, uint32_t pitchBytes, Int2 cells) {
  return {buffer, static_cast<int>(pitchBytes / 4), cells};
}

// Luma pixels or chroma samples of one component: `step` bytes apart, starting at byte `first`, clamped to the
// columns from `left` to `right` (bytes) and the rows from `top` to `bottom`.
struct Samples {
  const PlaneBytes& plane;
  int step;
  int first;
  Int2 low = {0, 0};
  Int2 high = plane.size;

  float At(int i, int y) const {
    const int least = (low.x - first + step - 1) / step, most = (high.x - 1 - first) / step;
    return static_cast<float>(plane.At(first + step * Clamp(i, least, most), Clamp(y, low.y, high.y - 1)));
  }
};

// The map for one plane: the range of each cell's samples with a rim of one, largest over the components.
void DetectCells(const Group& g, const PlaneBytes& plane, int components, Int2 tile, const Rows<uint32_t>& map,
                 uint32_t strength) {
  const int cellSamples = kCell / components;
  const Int2 cells = map.size;
  const Int2 first = {static_cast<int>(g.id.x) * tile.x, static_cast<int>(g.id.y) * tile.y};
  ForEachCell(g, first, tile, [&](Int2 cell) {
    if (!Inside(cell, cells)) return;
    float range = 0;
    for (int component = 0; component < components; ++component) {
      const Samples samples{plane, components, component};
      float low = 255, high = 0;
      for (int y = cell.y * kCell - 1; y <= cell.y * kCell + kCell; ++y) {
        for (int i = cell.x * cellSamples - 1; i <= cell.x * cellSamples + cellSamples; ++i) {
          const float value = samples.At(i, y);
          low = Min(low, value);
          high = Max(high, value);
        }
      }
      range = Max(range, high - low);
    }
    map.Store(cell, ToUint(Round(Flatness(range, strength) * kFlat)));
  });
}

// The flat map averaged over 5 x 5 cells, so that the smoothing fades out before detail instead of stopping at it.
void LowPassCells(const Group& g, Int2 tile, const Rows<uint32_t>& in, const Rows<uint32_t>& out) {
  const Int2 first = {static_cast<int>(g.id.x) * tile.x, static_cast<int>(g.id.y) * tile.y};
  ForEachCell(g, first, tile, [&](Int2 cell) {
    if (!Inside(cell, in.size)) return;
    uint32_t sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) sum += in.Load(cell + Int2{dx, dy});
    out.Store(cell, (sum + 12) / 25);
  });
}

// The removal of one group's tile of cells. The tile's cells and a margin are averaged first (the group's shared
// memory); then a range-limited tent over those means gives each cell its smooth value, which is interpolated
// between cell centres for each sample.
struct Removal {
  static constexpr int kRadius = 4;  // cells: 16 samples each way, as the debanding filters reach
  static constexpr int kTile = 16;   // the largest tile side, in cells
  static constexpr int kSpan = kTile + 2 * (kRadius + 1);

  const Samples& samples;
  Int2 firstCell;  // of the tile, in cells of this component
  Int2 tileCells;
  struct {
    Int2 first, last;
  } wholeCells;  // the cells that lie inside the interior
  float band;    // the largest difference that still counts as the same band

  float means[kSpan][kSpan]{};
  float smooth[kTile + 2][kTile + 2]{};

  void Prepare(const Group& g) {
    const Int2 span = tileCells + 2 * (kRadius + 1);
    ForEachCell(g, {0, 0}, span, [&](Int2 at) {
      const Int2 cell = firstCell - (kRadius + 1) + at;
      float sum = 0;
      for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) sum += samples.At(cell.x * kCell + x, cell.y * kCell + y);
      means[at.y][at.x] = sum / (kCell * kCell);
    });
    // The window stays centred: at the edge of the interior it shrinks, so that a gradient there is not bent.
    ForEachCell(g, {0, 0}, tileCells + 2, [&](Int2 at) {
      const Int2 centre = at + kRadius;
      const Int2 cell = firstCell - 1 + at;
      const Int2 reach = Clamp(Min(cell - wholeCells.first, wholeCells.last - cell), 0, kRadius);
      const float own = means[centre.y][centre.x];
      float sum = 0, weights = 0;
      for (int dy = -reach.y; dy <= reach.y; ++dy) {
        for (int dx = -reach.x; dx <= reach.x; ++dx) {
          const float value = means[centre.y + dy][centre.x + dx];
          if (Abs(value - own) > band) continue;
          const auto weight = static_cast<float>((kRadius + 1 - Abs(dx)) * (kRadius + 1 - Abs(dy)));
          sum += weight * value;
          weights += weight;
        }
      }
      smooth[at.y][at.x] = sum / weights;
    });
  }

  // At sample (i, y) of the component, which lies in the tile.
  float SmoothAt(int i, int y) const {
    const float fx = (static_cast<float>(i) + 0.5f) / kCell - 0.5f, fy = (static_cast<float>(y) + 0.5f) / kCell - 0.5f;
    const int x0 = static_cast<int>(Floor(fx)), y0 = static_cast<int>(Floor(fy));
    const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    const auto at = [&](int x, int y) { return smooth[y - firstCell.y + 1][x - firstCell.x + 1]; };
    return Lerp(Lerp(at(x0, y0), at(x0 + 1, y0), ax), Lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), ax), ay);
  }
};

// The map's flatness at a byte of the plane, between cell centres.
float FlatnessAt(const Rows<uint32_t>& map, int x, int y) {
  const float fx = (static_cast<float>(x) + 0.5f) / kCell - 0.5f, fy = (static_cast<float>(y) + 0.5f) / kCell - 0.5f;
  const int x0 = static_cast<int>(Floor(fx)), y0 = static_cast<int>(Floor(fy));
  const float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
  const auto at = [&](int cx, int cy) { return static_cast<float>(map.Load({cx, cy})); };
  return Lerp(Lerp(at(x0, y0), at(x0 + 1, y0), ax), Lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), ax), ay) / kFlat;
}

struct RemoveArea {
  const PlaneBytes& plane;
  const Rows<uint32_t>& map;
  const Buffer& dither;
  const Buffer& output;
  const FalseContourRemoveConstants& c;
  uint32_t strength;
  int components;
  Int2 tileBytes;  // of one group
};

// The first switch shows the map instead of the picture; the second leaves out the dither.
void RemoveTile(const Group& g, const RemoveArea& area) {
  const FalseContourRemoveConstants& c = area.c;
  const int bytesPerWord = 4;
  const Int2 from = {Max(static_cast<int>(c.leftWord) * bytesPerWord, static_cast<int>(g.id.x) * area.tileBytes.x),
                     Max(static_cast<int>(c.top), static_cast<int>(g.id.y) * area.tileBytes.y)};
  const Int2 to = {Min(static_cast<int>(c.rightWord) * bytesPerWord, (static_cast<int>(g.id.x) + 1) * area.tileBytes.x),
                   Min(static_cast<int>(c.bottom), (static_cast<int>(g.id.y) + 1) * area.tileBytes.y)};
  if (from.x >= to.x || from.y >= to.y || area.strength == 0) {
    // The interior is copied all the same.
    g.ForEachThread([&](const Thread& t) {
      if (t.local.x != 0 || t.local.y != 0) return;
      for (int y = from.y; y < to.y; ++y)
        for (int x = from.x; x < to.x; ++x)
          area.output.StoreAt(int64_t{y} * c.outputPitch + x + c.offset, static_cast<uint8_t>(area.plane.At(x, y)));
    });
    return;
  }
  const Int2 from0 = {static_cast<int>(c.leftWord) * bytesPerWord, static_cast<int>(c.top)};
  const Int2 to0 = {static_cast<int>(c.rightWord) * bytesPerWord, static_cast<int>(c.bottom)};
  const bool showMap = (c.switches & 0xFF) != 0, dithered = (c.switches & 0xFF00) == 0;
  const float weight = static_cast<float>(Min(area.strength, 100u)) / 100;
  const float band = BandStep(area.strength) * 1.5f;

  for (int component = 0; component < area.components; ++component) {
    // Only the interior is read, whatever lies around it.
    const Samples samples{area.plane, area.components, component, from0, to0};
    const Int2 firstCell = {from.x / area.components / kCell, from.y / kCell};
    const Int2 lastCell = {(to.x - 1) / area.components / kCell, (to.y - 1) / kCell};
    const Int2 lowSample = {(from0.x + area.components - 1) / area.components, from0.y};
    const Int2 highSample = {to0.x / area.components, to0.y};
    const Int2 wholeFirst = (lowSample + kCell - 1) / kCell, wholeLast = highSample / kCell - 1;
    Removal removal{samples, firstCell, lastCell - firstCell + 1, {wholeFirst, Max(wholeLast, wholeFirst)}, band};
    removal.Prepare(g);
    ForEachCell(g, {0, 0}, (to - from + Int2{area.components * 4 - 1, 3}) / Int2{area.components * 4, 4}, [&](Int2 at) {
      for (int dy = 0; dy < kCell; ++dy) {
        for (int di = 0; di < kCell; ++di) {
          const int y = from.y + at.y * kCell + dy;
          const int x = from.x + (at.x * kCell + di) * area.components + component;
          if (x >= to.x || y >= to.y) continue;
          const int i = (x - component) / area.components;
          const float own = samples.At(i, y);
          // The map counts bytes of the plane, whichever component they hold.
          const float flat = FlatnessAt(area.map, x, y) * weight;
          const float smooth = removal.SmoothAt(i, y);
          float value = own;
          if (showMap) {
            value = flat * 255;
          } else if (flat > 0 && Abs(smooth - own) <= band) {
            const float noise =
                dithered ? area.dither.Load<float>((y % kDitherTile) * kDitherTile + i % kDitherTile) : 0;
            value = own + flat * (smooth - own + noise);
          }
          area.output.StoreAt(int64_t{y} * c.outputPitch + x + c.offset,
                              static_cast<uint8_t>(Clamp(Round(value), 0.0f, 255.0f)));
        }
      }
    });
  }
}

}  // namespace banding

using namespace banding;

// The analysis of this frame's histogram: the strength drops after four banded analyses in a row. Buffer 2 keeps the
// run. The histogram is cleared for its next frame.
void AnalyzeHistogram89(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourAnalyzeConstants>(0);
  const Buffer &histogram = g.Buf(0), &slider = g.Buf(1), &history = g.Buf(2);
  uint32_t counts[256] = {};
  g.ForEachThread([&](const Thread& t) {
    counts[t.local.x] = histogram.Load<uint32_t>(t.local.x);
    histogram.Store(t.local.x, 0u);
  });
  const BandingVerdict verdict = JudgeBanding(counts);
  const uint32_t run = verdict.banded ? Min(history.Load<uint32_t>(0) + 1, kBandingRuns) : 0;
  history.Store(0, run);
  const bool lowered = run == kBandingRuns && verdict.share < 1;
  slider.Store(0, lowered ? static_cast<uint32_t>(static_cast<float>(c.slider) * verdict.share) : c.slider);
}
ZYL_PROGRAM(AnalyzeHistogram89, ShaderId::FalseContourAnalyze);

// Luma: 16 pixels a texel, each group 56 x 14 cells.
void DetectLuma87(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourDetectConstants>(0);
  const Int2 size = ToInt(Uint2{c.width, c.height});
  const PlaneBytes plane{g.Tex(0), 16, size};
  const Int2 cells = (size + kCell - 1) / kCell;
  DetectCells(g, plane, 1, {56, 14}, MapRows(g.Buf(0), c.mapPitch, cells), g.Buf(1).Load<uint32_t>(0));
}
ZYL_PROGRAM(DetectLuma87, ShaderId::FalseContourDetectLuma);

void LowPass90(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourLowPassConstants>(0);
  const Int2 cells = ToInt(Uint2{c.cellsAcross, c.cellsDown});
  LowPassCells(g, {56, 13}, MapRows(g.Buf(0), c.mapPitch, cells), MapRows(g.Buf(1), c.mapPitch, cells));
}
ZYL_PROGRAM(LowPass90, ShaderId::FalseContourLowPass);

// Each group 64 x 16 pixels.
void RemoveLuma88(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourRemoveConstants>(0);
  const Int2 size = ToInt(Uint2{c.width, c.height});
  const PlaneBytes plane{g.Tex(0), 16, size};
  const Rows<uint32_t> map = MapRows(g.Buf(0), c.mapPitch, (size + kCell - 1) / kCell);
  RemoveTile(g, {plane, map, g.Buf(1), g.Buf(3), c, g.Buf(2).Load<uint32_t>(0), 1, {64, 16}});
}
ZYL_PROGRAM(RemoveLuma88, ShaderId::FalseContourRemoveLuma);

// Chroma: U and V interleaved, two pairs a word, each group 64 x 16 cells.
void DetectChroma91(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourDetectConstants>(0);
  const Int2 size = ToInt(Uint2{c.width, c.height});
  const PlaneBytes plane{g.Tex(0), 4, size};
  const Int2 cells = (size + kCell - 1) / kCell;
  DetectCells(g, plane, 2, {64, 16}, MapRows(g.Buf(0), c.mapPitch, cells), 100);
}
ZYL_PROGRAM(DetectChroma91, ShaderId::FalseContourDetectChroma);

// Each group 128 bytes x 16 rows.
void RemoveChroma92(const Group& g) {
  const auto c = g.ConstBuf(1).LoadAt<FalseContourRemoveConstants>(0);
  const Int2 size = ToInt(Uint2{c.width, c.height});
  const PlaneBytes plane{g.Tex(0), 4, size};
  const Rows<uint32_t> map = MapRows(g.Buf(0), c.mapPitch, (size + kCell - 1) / kCell);
  RemoveTile(g, {plane, map, g.Buf(1), g.Buf(2), c, c.strength, 2, {128, 16}});
}
ZYL_PROGRAM(RemoveChroma92, ShaderId::FalseContourRemoveChroma);

}  // namespace
}  // namespace zyl::programs
