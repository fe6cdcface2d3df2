/*
 * Resampler::Run turns a tile of destination pixels into values, either by clamped sampler reads
 * or by two Footprint passes. A Footprint works out once, for one axis, which texels each column
 * or row of the tile needs and which weights apply, so the second pass can reuse the rows of the
 * first. Stretch supplies the positions and the readable texel range, and RunInto stores what Run
 * returns. Footprints point into the filter's weights, so the filter must outlive them.
 */
#include "shaders/programs/polyphase.h"

#include "shaders/programs/resample.h"

namespace zyl::programs {
namespace {

template <class Value>
Value ChannelsOf(Float4 texel) {
  if constexpr (std::is_same_v<Value, float>) {
    return texel.x;
  } else if constexpr (std::is_same_v<Value, Float2>) {
    return texel.xy();
  } else {
    return texel;
  }
}

Float4 TexelOf(float value) { return Splat(value); }
Float4 TexelOf(Float2 value) { return Join(value, Float2{}); }

// The taps of all of a tile's pixels in one direction.
class Footprint {
 public:
  Footprint(const FilterBank& bank, const Stretch& stretch, const Tile& tile, int axis) : m_bank(bank) {
    m_pixels.reserve(tile.end[axis] - tile.begin[axis]);
    for (int i = tile.begin[axis]; i < tile.end[axis]; ++i) {
      // With 32 phases, position 10.75 gives texel 10 and phase 8; four taps then start at texel
      // 9.
      const auto [texel, phase] = ToPhases(stretch.At({i, i}), bank.phases);
      m_pixels.push_back({texel[axis] + 1 - bank.taps / 2, &bank.weights[phase[axis] * bank.taps]});
    }
    // Positions run steadily along the axis but backwards when flipped, so either end may hold the
    // lowest texel. First texels 40 and 9 with four taps span 9 to 43, 35 texels. An empty tile
    // would have no ends to read.
    m_firstTexel = Min(m_pixels.front().firstTexel, m_pixels.back().firstTexel);
    m_texels = Max(m_pixels.front().firstTexel, m_pixels.back().firstTexel) + bank.taps - m_firstTexel;
  }

  int FirstTexel() const { return m_firstTexel; }
  int Texels() const { return m_texels; }

  // `pTexels` points at the first texel's value; the others follow `stride` apart.
  template <class Value>
  Value Filter(int pixel, const Value* pTexels, int stride) const {
    const auto& [firstTexel, pWeights] = m_pixels[pixel];
    const auto tap = [&, start = firstTexel - m_firstTexel](int k) { return pTexels[(start + k) * stride]; };
    Value sum{};
    for (int k = 0; k < m_bank.taps; ++k) sum += tap(k) * pWeights[k];
    if (!m_bank.overshoot) return sum;

    // The taps from middle - 2 to middle + 1 surround the position, so a bank with overshoot needs
    // at least four taps. A range of 0.2 to 0.6 with overshoot 0.1 limits the sum to 0.16 to 0.64.
    const int middle = m_bank.taps / 2;
    const Value low = Min(Min(tap(middle - 2), tap(middle - 1)), Min(tap(middle), tap(middle + 1)));
    const Value high = Max(Max(tap(middle - 2), tap(middle - 1)), Max(tap(middle), tap(middle + 1)));
    const Value margin = (high - low) * *m_bank.overshoot;
    return Clamp(sum, low - margin, high + margin);
  }

 private:
  struct Taps {
    int firstTexel;
    const float* pWeights;
  };

  const FilterBank& m_bank;
  std::vector<Taps> m_pixels;
  int m_firstTexel = 0;
  int m_texels = 0;
};

}  // namespace

Stretch Stretch::Between(const PixelArea& source, const PixelArea& dest, Float2 ratio, uint32_t flip) {
  const Int2 flipped{(flip & kFlipHorizontal) != 0, (flip & kFlipVertical) != 0};
  const Float2 scale = ratio * ToFloat(1 - 2 * flipped);
  // A flipped axis starts from the far edge: at ratio 2, with both origins 0 and 100 pixels, pixel
  // 0 maps to 199 and pixel 99 to 1.
  return {ToFloat(source.origin) - scale * ToFloat(dest.origin + dest.size * flipped), scale, source.origin,
          source.origin + Max(source.size, 1) - 1};
}

Stretch Stretch::FromChroma(Float2 chromaOffset) const {
  return {(offset + chromaOffset - kCentredChroma) / 2.0f, scale / 2.0f, first / 2, last / 2};
}

// Chroma pixel c lands on luma position 2c + 1, the middle of its pair, shifted by the siting. The
// source is unchanged, and so are its limits.
Stretch Stretch::IntoChroma(Float2 chromaOffset) const {
  return {offset - scale * (chromaOffset - kCentredChroma), scale * 2.0f, first, last};
}

FilterBank FilterBank::Load(const Buffer& table, int taps, int phases) {
  FilterBank bank{taps, phases, std::vector<float>(taps * phases)};
  for (int i = 0; i < taps * phases; ++i) bank.weights[i] = table.Load<float>(i);
  return bank;
}

Tile Tile::Of(const Group& group, Int2 tileSize, const PixelArea& dest) {
  const Int2 begin = group.id.xy() * tileSize;
  // With 64-pixel tiles over 100 pixels, group 1 gets 64 to 100, and group 2 gets 128 to 100,
  // which counts as empty.
  return {dest.origin + begin, dest.origin + Min(begin + tileSize, dest.size)};
}

Tile Tile::Chroma(const PixelArea& dest) const {
  // Zero at the edge of `dest`, one inside: a begin of 5 rounds down to 2 at the edge but up to 3
  // inside, where the tile ending at 5 also stops.
  const Int2 isInner = Min(begin - dest.origin, 1);
  return IsEmpty() ? Tile{} : Tile{(begin + isInner) / 2, (end + 1) / 2};
}

template <class Value>
std::vector<Value> Resampler::Run(const Tile& tile) const {
  if (tile.IsEmpty()) return {};
  const Int2 size = tile.end - tile.begin;
  std::vector<Value> result(size.x * size.y);
  if (!filter) {
    // Half a texel inside the limits, bilinear sampling takes nothing from beyond them.
    const Float2 low = ToFloat(stretch.first) + 0.5f;
    const Float2 high = ToFloat(stretch.last) + 0.5f;
    tile.ForEachPixel([&](Int2 pixel, size_t index) {
      result[index] = ChannelsOf<Value>(source.SampleAt(Clamp(stretch.At(pixel), low, high)));
    });
    return result;
  }

  const Footprint across(filter->horizontal, stretch, tile, 0);
  const Footprint down(filter->vertical, stretch, tile, 1);
  const Int2 firstTexel{across.FirstTexel(), down.FirstTexel()};
  std::vector<Value> line(across.Texels());
  std::vector<Value> rows(size.x * down.Texels());
  for (int y = 0; y < down.Texels(); ++y) {
    for (int x = 0; x < across.Texels(); ++x)
      line[x] = ChannelsOf<Value>(source.Load(Clamp(firstTexel + Int2{x, y}, stretch.first, stretch.last)));
    for (int x = 0; x < size.x; ++x) rows[y * size.x + x] = across.Filter(x, line.data(), 1);
  }
  // Stepping by a row's width makes each filter call read down one column of `rows`.
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x) result[y * size.x + x] = down.Filter(y, &rows[x], size.x);
  return result;
}

template <class Value>
void Resampler::RunInto(const Image& dest, const Tile& tile) const {
  const std::vector<Value> values = Run<Value>(tile);
  tile.ForEachPixel([&](Int2 pixel, size_t index) { dest.Store(pixel, TexelOf(values[index])); });
}

template std::vector<float> Resampler::Run(const Tile&) const;
template std::vector<Float2> Resampler::Run(const Tile&) const;
template std::vector<Float4> Resampler::Run(const Tile&) const;
template void Resampler::RunInto<float>(const Image&, const Tile&) const;
template void Resampler::RunInto<Float2>(const Image&, const Tile&) const;

}  // namespace zyl::programs
