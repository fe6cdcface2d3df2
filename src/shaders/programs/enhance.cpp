// Dynamic contrast, colour enhancement and detail enhancement by pixel programs. An element is four 8-bit samples.
#include "shaders/programs/program.h"

namespace zyl::programs {
namespace {

Int2 Source(const Pixel& p) { return p.Tex(0).TexelAt(p.Coord()); }
Int4 Levels(Float4 samples) { return ToInt(Round(samples * 255.0f)); }

// Statistics. An element of the target stands for the element in the same column of four rows of the source.

template <class Visit>
void ForEachRowOfBlock(const Pixel& p, int texture, Visit visit) {
  const int end = Min(4 * p.position.y + 4, p.Tex(texture).Size().y);
  for (int y = 4 * p.position.y; y < end; ++y) visit(p.Tex(texture).Load({p.position.x, y}));
}

void BlockExtremes(const Pixel& p) {
  float lowest = 1, highest = 0;
  const int maxima = p.Id() == ShaderId::ContrastBlackWhite1 ? 0 : 1;
  ForEachRowOfBlock(p, 0, [&](Float4 row) { lowest = Min(lowest, MinOf(row)); });
  ForEachRowOfBlock(p, maxima, [&](Float4 row) { highest = Max(highest, MaxOf(row)); });
  p.Write(0, Splat(lowest));
  p.Write(1, Splat(highest));
}
ZYL_PROGRAM(BlockExtremes, ShaderId::ContrastBlackWhite1, ShaderId::ContrastBlackWhite16);

void BlockMoments(const Pixel& p) {
  float sum = 0, squares = 0;
  ForEachRowOfBlock(p, 0, [&](Float4 row) {
    sum += Sum(row);
    squares += Dot(row, row);
  });
  p.Write(0, Splat(sum));
  p.Write(1, Splat(squares));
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

void LumaLut(const Pixel& p) {
  p.Write(Map([&](int level) { return p.Tex(1).Load({level, 0}).x; }, Levels(p.Tex(0).Load(Source(p)))));
}
ZYL_PROGRAM(LumaLut, ShaderId::ContrastLumaLut);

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

}  // namespace
}  // namespace zyl::programs
