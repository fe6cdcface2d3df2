// The pixel arithmetic of composition, which the pixel programs and the kernels share.
#pragma once

#include <optional>

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs::composition {

// x to the power of `exponent`, but no steeper than `toeSlope` near black.
struct GammaCurve {
  Float3 operator()(Float3 rgb) const {
    if (exponent == 1) return rgb;
    const Float3 curve = Pow(rgb, exponent), toe = rgb * toeSlope;
    return exponent < 1 ? Min(curve, toe) : Max(curve, toe);
  }

  float exponent = 1;
  float toeSlope = 0;
};

// Video whose luma lies within the bounds, both included, is transparent.
struct LumaKey {
  bool Removes(float luma) const {
    constexpr float kHalfStep = 0.5f / 255;
    return enabled && luma > low - kHalfStep && luma < high + kHalfStep;
  }

  bool enabled = false;
  float low = 0;
  float high = 0;
};

// A layer shows only its source rectangle, from `low` to `high` in coordinates normalised to the surface, as a video
// processor reads no more of a surface that may be larger: `at` is kept half a texel of a texture of `size` inside
// it, so that the filter takes no texel from outside. A rectangle narrower than a texel is sampled at its middle.
inline Float2 InsideSource(Float2 at, Float2 low, Float2 high, Int2 size) {
  const Float2 half = 0.5f / ToFloat(size), middle = (low + high) / 2;
  return Clamp(at, Min(low + half, middle), Max(high - half, middle));
}

// One pixel of the output, painted layer by layer with the "over" operator on straight alpha.
class Canvas {
 public:
  void Fill(Float3 rgb) { m_rgb = rgb; }

  // A pixel's own alpha lets through only what lies below: in the lowest layer it does not count.
  void Paint(Float3 rgb, float pixelAlpha, float opacity) {
    m_rgb = m_rgb ? Lerp(*m_rgb, rgb, pixelAlpha * opacity) : rgb * opacity;
  }

  bool IsBlank() const { return !m_rgb; }
  Float3 Rgb() const { return *m_rgb; }

 private:
  std::optional<Float3> m_rgb;
};

}  // namespace zyl::programs::composition
