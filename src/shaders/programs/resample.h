// Separable filtering by a table of weights, for pixel programs and kernels. Positions count texels, and the centre of
// texel (i, j) is (i + 0.5, j + 0.5).
#pragma once

#include <functional>

#include "shaders/programs/vocabulary/stages.h"
#include "shaders/programs/yuv.h"

namespace zyl::programs {

// Where the centre of the pixel being drawn lies in a texture.
inline Float2 CentreIn(const Pixel& p, const Texture& texture, int pair = 0) {
  return p.Centre(pair) * ToFloat(texture.Size());
}

// The same when the launcher has moved the source rectangle on by half a texel.
inline Float2 MovedCentreIn(const Pixel& p, const Texture& texture, int pair = 0) {
  return CentreIn(p, texture, pair) - 0.5f;
}

// A picture shows only its source rectangle, from `low` to `high` in coordinates normalised to the surface, as a
// video processor reads no more of a surface that may be larger: `at` is kept half a texel of a texture of `size`
// inside it, so that the filter takes no texel from outside. A rectangle narrower than a texel is sampled at its
// middle.
inline Float2 InsideSource(Float2 at, Float2 low, Float2 high, Int2 size) {
  const Float2 half = 0.5f / ToFloat(size), middle = (low + high) / 2;
  return Clamp(at, Min(low + half, middle), Max(high - half, middle));
}

// From the centre of a target element that packs `count` samples to the centre of the k-th of them, in texels.
inline Float2 PackedOffset(const Pixel& p, const Texture& texture, int k, int count, int pair = 0) {
  return p.StepX(pair) * ToFloat(texture.Size()) * ((ToFloat(k) + 0.5f) / ToFloat(count) - 0.5f);
}

// The last texel whose centre is not beyond a position, and how far beyond it the position lies.
struct Phased {
  Int2 texel;
  Int2 phase;
};

// Rounds to the nearest of `phases` places between two texels.
inline Phased ToPhases(Float2 position, int phases) {
  const Float2 steps = Round((position - 0.5f) * ToFloat(phases));
  const Float2 texel = Floor(steps / ToFloat(phases));
  return {ToInt(texel), ToInt(steps - texel * ToFloat(phases))};
}

// The weighted sum of `load` over a square of texels from `first` on.
template <int Taps, class Weights, class Load>
auto Convolve(Int2 first, const Weights& across, const Weights& down, Load load) {
  decltype(load(first)) sum{};
  for (int j = 0; j < Taps; ++j) {
    if (down[j] == 0) continue;
    decltype(sum) row{};
    for (int i = 0; i < Taps; ++i) row += load(first + Int2{i, j}) * across[i];
    sum += row * down[j];
  }
  return sum;
}

// `table` has a texel of four weights for each phase: the horizontal ones in its first row, the vertical in its last.
// `channel` picks the part of a texel that is to be filtered. A tap outside the texels from `first` to `last` takes the
// nearest of them.
template <class Channel = std::identity>
auto SampleFourTap(const Texture& source, const Texture& table, Float2 position, Channel channel = {},
                   Int2 first = {INT32_MIN, INT32_MIN}, Int2 last = {INT32_MAX, INT32_MAX}) {
  const Int2 size = table.Size();
  const auto [texel, phase] = ToPhases(position, size.x);
  return Convolve<4>(texel - 1, table.Load({phase.x, 0}), table.Load({phase.y, size.y - 1}),
                     [&](Int2 at) { return channel(source.Load(Clamp(at, first, last))); });
}

// Where a picture shrinks, one sample per output pixel would skip texels and alias, so samples are averaged over the
// `footprint` that the output pixel covers around `at` (supersampling): along each axis as many as `spans` rounds up
// to, which the caller chooses so that neighbouring samples leave no texel out. Where `spans` is at most one this is
// the one sample at `at`.
template <class Sample>
auto AverageOverFootprint(Float2 at, Float2 footprint, Float2 spans, Sample sample) {
  constexpr float kMostTaps = 8;
  const Int2 taps = ToInt(Clamp(Ceil(spans - 0.01f), 1.0f, kMostTaps));
  decltype(sample(at)) sum{};
  for (int j = 0; j < taps.y; ++j) {
    for (int i = 0; i < taps.x; ++i) {
      const Float2 offset = (Float2{ToFloat(i), ToFloat(j)} + 0.5f) / ToFloat(taps) - 0.5f;
      sum += sample(at + offset * footprint);
    }
  }
  return sum / ToFloat(taps.x * taps.y);
}

// The YUV of a two-plane picture at the centre of a pixel: four taps of the luma, bilinear chroma. Neither filter takes
// a texel from outside the source rectangle, from `low` to `high` in coordinates normalised to the surface.
class FourTapYuv {
 public:
  FourTapYuv(const Texture& luma, const Texture& table, const Texture& chroma, Float2 low = {0, 0},
             Float2 high = {1, 1})
      : m_luma(luma), m_table(table), m_chroma(chroma), m_inChroma(luma, chroma), m_low(low), m_high(high) {}

  Float3 operator()(const Pixel& p) const {
    const Float2 at = CentreIn(p, m_luma);
    const Float2 size = ToFloat(m_luma.Size());
    const Int2 first = ToInt(Floor(m_low * size)), last = ToInt(Ceil(m_high * size)) - 1;
    const float y = SampleFourTap(
        m_luma, m_table, at, [](Float4 texel) { return texel.x; }, first, last);
    const Float2 inChroma = m_inChroma(at), chromaSize = ToFloat(m_chroma.Size());
    return Join(
        y, m_chroma.SampleAt(InsideSource(inChroma / chromaSize, m_low, m_high, m_chroma.Size()) * chromaSize).xy());
  }

 private:
  Texture m_luma;
  Texture m_table;
  Texture m_chroma;
  ChromaGrid m_inChroma;
  Float2 m_low, m_high;
};

}  // namespace zyl::programs
