// Dynamic contrast, colour enhancement and detail enhancement by pixel programs. An element is four 8-bit samples.
#include <array>
#include <bit>

#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

Int2 Source(const Pixel& p) { return p.Tex(0).TexelAt(p.Coord()); }
Int4 Levels(Float4 samples) { return ToInt(Round(samples * 255.0f)); }

// Statistics. An element of the target stands for the element in the same column of four rows of the source, or of
// sixteen where the set-up hands the row step in pixel register 0.

int BlockRows(const Pixel& p) { return p.bindings().constants[0] && p.Const(0).x > 0 ? 16 : 4; }

template <class Visit>
void ForEachRowOfBlock(const Pixel& p, int texture, Visit visit, int rows = 4) {
  const int end = Min(rows * p.position.y + rows, p.Tex(texture).Size().y);
  for (int y = rows * p.position.y; y < end; ++y) visit(p.Tex(texture).Load({p.position.x, y}));
}

void BlockExtremes(const Pixel& p) {
  float lowest = 1, highest = 0;
  const bool first = p.Id() == ShaderId::ContrastBlackWhite1;
  const int rows = first ? BlockRows(p) : 4;
  ForEachRowOfBlock(
      p, 0, [&](Float4 row) { lowest = Min(lowest, MinOf(row)); }, rows);
  ForEachRowOfBlock(
      p, first ? 0 : 1, [&](Float4 row) { highest = Max(highest, MaxOf(row)); }, rows);
  p.Write(0, Splat(lowest));
  p.Write(1, Splat(highest));
}
ZYL_PROGRAM(BlockExtremes, ShaderId::ContrastBlackWhite1, ShaderId::ContrastBlackWhite16);

// Targets 2 to 5, where they are bound, count the samples darker than the first two marks of register 1 and brighter
// than the last two: the shares of shadows and highlights.
void BlockMoments(const Pixel& p) {
  float sum = 0, squares = 0;
  Float4 shares{};
  const bool countsShares = p.bindings().targets[2] != nullptr;
  const Float4 marks = countsShares ? p.Const(1) : Float4{};
  const auto count = [](Float4 row, auto beyond) {
    float n = 0;
    for (int i = 0; i < 4; ++i) n += beyond(row[i]) ? 1.0f : 0.0f;
    return n;
  };
  ForEachRowOfBlock(
      p, 0,
      [&](Float4 row) {
        sum += Sum(row);
        squares += Dot(row, row);
        if (!countsShares) return;
        shares.x += count(row, [&](float level) { return level < marks.x; });
        shares.y += count(row, [&](float level) { return level < marks.y; });
        shares.z += count(row, [&](float level) { return level > marks.z; });
        shares.w += count(row, [&](float level) { return level > marks.w; });
      },
      BlockRows(p));
  p.Write(0, Splat(sum));
  p.Write(1, Splat(squares));
  if (!countsShares) return;
  for (int k = 0; k < 4; ++k) p.Write(2 + k, Splat(shares[k]));
}
ZYL_PROGRAM(BlockMoments, ShaderId::ContrastMeanVariance1);

void BlockSums(const Pixel& p) {
  for (int k = 0; k < kMaxTargets && p.HasTex(k); ++k) {
    float sum = 0;
    ForEachRowOfBlock(p, k, [&](Float4 row) { sum += Sum(row); });
    p.Write(k, Splat(sum));
  }
}
ZYL_PROGRAM(BlockSums, ShaderId::ContrastMeanVariance16);

// The contrast curve.

// With a noise texture, the noise weighted by register 0's third value (1 to dither, 0 not to) is added before the
// target rounds: it breaks the bands that a steep table leaves.
void LumaLut(const Pixel& p) {
  Float4 mapped = Map([&](int level) { return p.Tex(1).Load({level, 0}).x; }, Levels(p.Tex(0).Load(Source(p))));
  if (p.HasTex(2)) {
    const Int2 side = p.Tex(2).Size();
    mapped = mapped + p.Tex(2).Load({p.position.x % side.x, p.position.y % side.y}) * p.Const(0).z;
  }
  p.Write(mapped);
}
ZYL_PROGRAM(LumaLut, ShaderId::ContrastLumaLut);

// A 32-bin luma histogram in three reductions. The first counts each block of 16 x 8 samples of the rectangle: bin b is
// the four-bit field that the driver's increment table gives it (bits b % 4 * 8 + b / 16 * 4 of word b % 16 / 4), with
// the low four bits of the count in the first target and the rest in the second. The others add the counts up over
// 4 x 8 and then 4 x 4 elements, bins 4k to 4k + 3 in target k. Counts are exact: the sources are read as integers.
// Register 0 holds the extent of two texels of the first source in coordinates from 0 to 1, by which each pass finds
// the texels under its coordinates.

constexpr int kHistogramBins = 32;

// The texel at coordinates from 0 to 1.
Int2 TexelOf(const Pixel& p, Float2 uv) { return ToInt(Floor(uv * 2.0f / p.Const(0).xy() + 1.0f / 512)); }

uint32_t BinCount(Uint4 low, Uint4 high, int bin) {
  const int word = bin % 16 / 4, shift = bin % 4 * 8 + bin / 16 * 4;
  return ((low[word] >> shift) & 0xF) + 16 * ((high[word] >> shift) & 0xF);
}

// Of a plane of four-word elements bound as words.
Uint4 ElementAt(const Texture& words, Int2 element) {
  Uint4 value;
  for (int k = 0; k < 4; ++k) value[k] = words.LoadUint({4 * element.x + k, element.y}).x;
  return value;
}

// Each element counts the samples from its own coordinates up to those of the next element across and down: the blocks
// of the rectangle, the last ones cut short.
void CountBins(const Pixel& p) {
  const Int2 start = TexelOf(p, p.Coord());
  const Int2 end{TexelOf(p, p.Coord() + p.StepX()).x, TexelOf(p, p.Coord() + p.StepY()).y};
  std::array<uint32_t, kHistogramBins> counts{};
  for (int y = start.y; y < end.y; ++y)
    for (int x = start.x; x < end.x; ++x) ++counts[p.Tex(0).LoadUint({x, y}).x >> 3];
  Uint4 low{}, high{};
  for (int bin = 0; bin < kHistogramBins; ++bin) {
    const Uint4 increment = std::bit_cast<Uint4>(p.Const(1 + bin));
    low = low + increment * (counts[bin] & 0xF);
    high = high + increment * (counts[bin] >> 4);
  }
  p.WriteBits(0, low);
  p.WriteBits(1, high);
}
ZYL_PROGRAM(CountBins, ShaderId::ContrastHistogramBin);

// A source element is four words. What lies beyond the counts that the pass before wrote holds none.
template <class Add>
void AddUpBins(const Pixel& p, Int2 block, Add add) {
  const Int2 words = TexelOf(p, Float2{1, 1});
  const Int2 first = TexelOf(p, p.Coord());
  const Int2 start{first.x / 4, first.y}, end = Min(start + block, Int2{words.x / 4, words.y});
  std::array<Uint4, kHistogramBins / 4> sums{};
  for (int y = start.y; y < end.y; ++y)
    for (int x = start.x; x < end.x; ++x) add({x, y}, sums);
  for (int target = 0; target < kHistogramBins / 4 && p.bindings().targets[target]; ++target)
    p.WriteBits(target, sums[target]);
}

void SpreadBins(const Pixel& p) {
  AddUpBins(p, {4, 8}, [&](Int2 element, std::array<Uint4, kHistogramBins / 4>& sums) {
    const Uint4 low = ElementAt(p.Tex(0), element), high = ElementAt(p.Tex(1), element);
    for (int bin = 0; bin < kHistogramBins; ++bin) sums[bin / 4][bin % 4] += BinCount(low, high, bin);
  });
}
ZYL_PROGRAM(SpreadBins, ShaderId::ContrastHistogramSpread);

void ReduceBins(const Pixel& p) {
  AddUpBins(p, {4, 4}, [&](Int2 element, std::array<Uint4, kHistogramBins / 4>& sums) {
    for (int k = 0; k < kHistogramBins / 4; ++k) sums[k] = sums[k] + ElementAt(p.Tex(k), element);
  });
}
ZYL_PROGRAM(ReduceBins, ShaderId::ContrastHistogramReduce);

// The studio-range table applied to R, G and B: each is taken to studio levels, through the table (read between its
// entries) and back, so that the curve acts as a power on the display's channels and keeps hues. Registers 0 to 2
// hold the YUV-to-RGB matrix; the luma program gets each sample's chroma, the chroma program the mean of its four luma
// samples. With a frame number other than 0 the new luma is dithered by half a level.

// The table at a fractional level, read linearly between its entries.
float Between(const Texture& table, float level) {
  const int below = Min(static_cast<int>(level), 254);
  const float weight = level - static_cast<float>(below);
  return table.Load({below, 0}).x * (1 - weight) + table.Load({below + 1, 0}).x * weight;
}

Float3 ThroughTable(const Pixel& p, const Texture& table, Float3 yuv) {
  const Matrix3x4 toRgb{{p.Const(0), p.Const(1), p.Const(2)}};
  Float3 rgb = toRgb * yuv;
  for (int c = 0; c < 3; ++c) {
    // Blacker than black and whiter than white lie beyond the table, which leaves its ends alone.
    const float studio = (16.0f + rgb[c] * 219.0f) / 255.0f;
    const float mapped = studio < 0 || studio > 1 ? studio : Between(table, studio * 255.0f);
    rgb[c] = (mapped * 255.0f - 16.0f) / 219.0f;
  }
  return toRgb.Inverse() * rgb;
}

float Dither(Int2 position, float frame) {
  uint32_t h = static_cast<uint32_t>(position.x) * 0x8DA6B343u ^ static_cast<uint32_t>(position.y) * 0xD8163841u ^
               static_cast<uint32_t>(frame) * 0xCB1AB31Fu;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  return (static_cast<float>(h >> 8) / 16777216.0f - 0.5f) / 255.0f;
}

void StudioLumaLut(const Pixel& p) {
  const Int2 at = p.Tex(0).TexelAt(p.Coord());
  const Float4 luma = p.Tex(0).Load(at), chroma = p.Tex(1).Load({at.x, at.y / 2});
  const float frame = p.Const(4).z;
  Float4 out;
  for (int k = 0; k < 4; ++k) {
    const Float2 uv = k < 2 ? chroma.xy() : chroma.zw();
    out[k] = ThroughTable(p, p.Tex(2), {luma[k], uv.x, uv.y}).x +
             (frame != 0 ? Dither(p.position * Int2{4, 1} + Int2{k, 0}, frame) : 0);
  }
  p.Write(out);
}
ZYL_PROGRAM(StudioLumaLut, ShaderId::ContrastStudioLumaLut);

void StudioChromaLut(const Pixel& p) {
  const Int2 at = p.Tex(1).TexelAt(p.Coord());
  const Float4 chroma = p.Tex(1).Load(at);
  const Float4 top = p.Tex(0).Load({at.x, 2 * at.y}), bottom = p.Tex(0).Load({at.x, 2 * at.y + 1});
  Float4 out;
  for (int pair = 0; pair < 2; ++pair) {
    const float y = (top[2 * pair] + top[2 * pair + 1] + bottom[2 * pair] + bottom[2 * pair + 1]) / 4;
    const Float3 mapped = ThroughTable(p, p.Tex(2), {y, chroma[2 * pair], chroma[2 * pair + 1]});
    out[2 * pair] = mapped.y;
    out[2 * pair + 1] = mapped.z;
  }
  p.Write(out);
}
ZYL_PROGRAM(StudioChromaLut, ShaderId::ContrastStudioChromaLut);

void ChromaGain(const Pixel& p) { p.Write((p.Tex(0).Load(Source(p)) - p.Const(1)) * p.Const(0) + p.Const(1)); }
ZYL_PROGRAM(ChromaGain, ShaderId::ContrastChromaGain);

// Colour. The table's row is U and its column V.

Float4 MappedChroma(const Pixel& p) {
  const Int4 in = Levels(p.Tex(0).Load(Source(p)));
  const Float4 first = p.Tex(1).Load({in.y, in.x}), second = p.Tex(1).Load({in.w, in.z});
  return {first.x, first.y, second.x, second.y};
}

// Blue stretch: bright pixels that are nearly grey move towards blue, which reads as a cleaner white.
Float4 Bluer(const Pixel& p, Float4 chroma, const Texture& luma) {
  struct Tuning {
    float lumaStart, lumaFull, radius, gainU, gainV;
  };
  constexpr float kLongestShift = 12.0f / 255, kGrey = 128.0f / 255;
  const auto tuning = p.Const<Tuning>(0);
  const auto stretch = [&](Float2 uv, float y) {
    const float weight =
        SmoothStep(tuning.lumaStart, tuning.lumaFull, y) * Saturate(1 - Length(uv - kGrey) / tuning.radius);
    return uv + Float2{tuning.gainU, -0.5f * tuning.gainV} * (weight * kLongestShift);
  };
  const Float4 y = luma.Load(Source(p) * Int2{1, 2});
  const Float2 first = stretch(chroma.xy(), y.x), second = stretch(chroma.zw(), y.z);
  return {first.x, first.y, second.x, second.y};
}

void ChromaLut(const Pixel& p) { p.Write(MappedChroma(p)); }
ZYL_PROGRAM(ChromaLut, ShaderId::ChromaLut);

void BlueStretch(const Pixel& p) { p.Write(Bluer(p, p.Tex(0).Load(Source(p)), p.Tex(1))); }
ZYL_PROGRAM(BlueStretch, ShaderId::BlueStretch);

void BlueStretchAndChromaLut(const Pixel& p) { p.Write(Bluer(p, MappedChroma(p), p.Tex(2))); }
ZYL_PROGRAM(BlueStretchAndChromaLut, ShaderId::BlueStretchAndChromaLut);

// Detail: an unsharp mask over 3 x 3 samples. It fades out where the local contrast is below the noise threshold, and
// its overshoot is limited. The views exchange the first and the third sample.
void DetailEnhance(const Pixel& p) {
  const auto exchange = [](Float4 v) { return Float4{v.z, v.y, v.x, v.w}; };
  const Float4 threshold = p.Const(0), gain = p.Const(1), limit = p.Const(2);
  const Int2 at = Source(p);
  const auto load = [&](int dx, int dy) { return exchange(p.Tex(0).Load(at + Int2{dx, dy})); };

  const Float4 centre = load(0, 0);
  Float4 blurred{}, lowest = centre, highest = centre;
  for (int dy = -1; dy <= 1; ++dy) {
    const Float4 row = load(0, dy);
    const float before = at.x > 0 ? load(-1, dy).w : row.x;
    const float after = at.x + 1 < p.Tex(0).Size().x ? load(1, dy).x : row.w;
    const Float4 left = {before, row.x, row.y, row.z}, right = {row.y, row.z, row.w, after};
    blurred = blurred + (left + 2.0f * row + right) * (dy == 0 ? 0.125f : 0.0625f);
    lowest = Min(Min(lowest, row), Min(left, right));
    highest = Max(Max(highest, row), Max(left, right));
  }
  const Float4 edge = SmoothStep(0.5f * threshold, threshold, highest - lowest);
  p.Write(exchange(centre + Clamp(2.0f * gain * edge * (centre - blurred), 0.0f - limit, limit)));
}
ZYL_PROGRAM(DetailEnhance, ShaderId::DetailEnhance);

// Detail in three taps each way: an unsharp mask over the cross of the sample and its four neighbours, whose rows and
// words the vertex program places. Detail within the noise threshold is cored away, and the boost is limited. The
// views exchange the first and the third sample; neighbours past the plane's edge repeat the edge.
void DetailEnhanceTaps(const Pixel& p) {
  const auto exchange = [](Float4 v) { return Float4{v.z, v.y, v.x, v.w}; };
  const Float4 threshold = p.Const(0), gain = p.Const(1), limit = p.Const(2);
  const Texture plane = p.Tex(0);
  const Int2 at = plane.TexelAt(p.Coord(0));
  const auto tap = [&](int k) { return exchange(plane.Load(plane.TexelAt(p.Coord(k)))); };

  const Float4 centre = tap(0), above = tap(1), below = tap(2);
  const float before = at.x > 0 ? tap(3).w : centre.x;
  const float after = at.x + 1 < plane.Size().x ? tap(4).x : centre.w;
  const Float4 left = {before, centre.x, centre.y, centre.z}, right = {centre.y, centre.z, centre.w, after};
  const Float4 blurred = (4.0f * centre + above + below + left + right) * 0.125f;

  const Float4 detail = centre - blurred;
  const Float4 cored = Max(Abs(detail) - threshold, 0.0f) * Sign(detail);
  p.Write(exchange(centre + Clamp(4.0f * gain * cored, 0.0f - limit, limit)));
}
ZYL_PROGRAM(DetailEnhanceTaps, ShaderId::DetailEnhanceTaps);

}  // namespace
}  // namespace zyl::programs
