// The pixel arithmetic of composition, which the pixel programs and the kernels share.
#pragma once

#include <optional>

#include "shaders/programs/resample.h"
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
