// The warp of image stabilisation, for the pixel programs and the kernels alike. Each output pixel is mapped through a
// frame's affine transform, whose positions are measured from the picture's centre in picture widths, and the frame is
// read there by bicubic convolution.
#pragma once

#include "shaders/programs/program.h"

namespace zyl::programs::warp {

// x' = a u + b v + tx, y' = c u + d v + ty, with the matrix held as {a, b, c, d}.
struct Affine {
  Float4 matrix;
  Float2 translation;

  // From a pixel of the target to a position in the frame, in pixels, both of a plane of `size`.
  Float2 Map(Float2 pixel, Float2 size) const {
    const float unit = size.x;
    const Float2 centred = (pixel - size * 0.5f) / unit;
    const Float2 mapped = {matrix.x * centred.x + matrix.y * centred.y + translation.x,
                           matrix.z * centred.x + matrix.w * centred.y + translation.y};
    return mapped * unit + size * 0.5f;
  }
};

// The cubic convolution kernel with a = -0.6, at the four taps around a phase.
inline Float4 CubicTaps(float t) {
  constexpr float a = -0.6f;
  const auto near = [](float x) { return ((a + 2) * x - (a + 3)) * x * x + 1; };
  const auto far = [](float x) { return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a; };
  const Float4 taps = {far(1 + t), near(t), near(1 - t), far(2 - t)};
  return taps / Sum(taps);
}

// Taps of a 128-phase table, one texel of four weights for each phase.
inline Float4 TableTaps(const Texture& table, float t) {
  constexpr int kPhases = 128;
  return table.Load({Min(static_cast<int>(t * kPhases), kPhases - 1), 0});
}

// Bicubic at a position in pixels, where pixel (i, j) has its centre at (i + 0.5, j + 0.5); `load` reads one pixel.
template <class Load, class Taps>
Float4 SampleBicubic(Load load, Float2 position, Taps taps) {
  const Float2 at = position - 0.5f;
  const Int2 base = ToInt(Floor(at));
  const Float2 phase = at - Floor(at);
  const Float4 wx = taps(phase.x), wy = taps(phase.y);
  Float4 sum{};
  for (int j = 0; j < 4; ++j) {
    Float4 row{};
    for (int i = 0; i < 4; ++i) row = row + load(base + Int2{i - 1, j - 1}) * wx[i];
    sum = sum + row * wy[j];
  }
  return Clamp(sum, 0.0f, 1.0f);
}

}  // namespace zyl::programs::warp
