// Separable polyphase resampling, a work group's tile at a time: across into shared rows, then down.
#pragma once

#include <optional>
#include <vector>

#include "shaders/programs/vocabulary/stages.h"
#include "shaders/scaler_constants.h"

namespace zyl::programs {

// Takes destination pixels to source texels, and knows which texels may be read.
struct Stretch {
  static Stretch Between(const PixelArea& source, const PixelArea& dest, Float2 ratio, uint32_t flip);

  // The same for a source, or a destination, that is the 4:2:0 chroma of the one before.
  Stretch FromChroma(Float2 chromaOffset) const;
  Stretch IntoChroma(Float2 chromaOffset) const;

  Float2 At(Int2 pixel) const { return offset + scale * (ToFloat(pixel) + 0.5f); }

  Float2 offset;
  Float2 scale;
  Int2 first;
  Int2 last;
};

// The weights of one direction, phase by phase.
struct FilterBank {
  static FilterBank Load(const Buffer& table, int taps, int phases);

  int taps = 0;
  int phases = 0;
  std::vector<float> weights;
  // Against ringing: how far a result may leave the range of its four nearest samples, as a share of that range.
  std::optional<float> overshoot{};
};

struct SeparableFilter {
  FilterBank horizontal;
  FilterBank vertical;
};

// Destination pixels from `begin` up to `end`.
struct Tile {
  // The group's share of `dest`. It may be empty.
  static Tile Of(const Group& group, Int2 tileSize, const PixelArea& dest);

  // The chroma samples that begin in this tile. At an odd edge of `dest`, those that reach into it too.
  Tile Chroma(const PixelArea& dest) const;

  bool IsEmpty() const { return begin.x >= end.x || begin.y >= end.y; }

  // Calls visit(pixel, index), row by row.
  template <class Visit>
  void ForEachPixel(Visit visit) const {
    size_t index = 0;
    for (int y = begin.y; y < end.y; ++y)
      for (int x = begin.x; x < end.x; ++x) visit(Int2{x, y}, index++);
  }

  Int2 begin;
  Int2 end;
};

struct Resampler {
  // The tile's pixels row by row: `float` for the first channel, `Float2` for the first two, `Float4` for all.
  template <class Value>
  std::vector<Value> Run(const Tile& tile) const;

  template <class Value>
  void RunInto(const Image& dest, const Tile& tile) const;

  Texture source;
  Stretch stretch;
  std::optional<SeparableFilter> filter{};  // without one the texture's sampler filters
};

}  // namespace zyl::programs
