// Where the chroma of a pixel lies, and the way from YUV to RGB, for pixel programs and kernels.
#pragma once

#include "shaders/programs/vocabulary/resources.h"

namespace zyl::programs {

// How far a subsampled chroma sample lies to the left of the middle of its two luma samples, in luma texels.
inline constexpr float kCentreSited = 0;
inline constexpr float kLeftSited = 0.5f;

// Takes positions in the luma plane to the chroma plane. The planes' sizes tell only whether an axis is subsampled: an
// odd size makes their ratio other than two.
class ChromaGrid {
 public:
  ChromaGrid(const Texture& luma, const Texture& chroma, float siting = kLeftSited)
      : m_scale{luma.Size().x > chroma.Size().x ? 0.5f : 1, luma.Size().y > chroma.Size().y ? 0.5f : 1},
        m_shift{m_scale.x < 1 ? siting : 0, 0} {}

  Float2 operator()(Float2 lumaPosition) const { return (lumaPosition + m_shift) * m_scale; }

 private:
  Float2 m_scale;
  Float2 m_shift;
};

inline Float3 ApplyGamma(Float3 rgb, float exponent) { return exponent == 1 ? rgb : Pow(Saturate(rgb), exponent); }

struct YuvToRgbConversion {
  Matrix3x4 matrix;
  float gamma = 1;

  // Gives R, G, B and an opaque alpha.
  Float4 operator()(Float3 yuv) const { return Join(ApplyGamma(matrix * yuv, gamma), 1.0f); }
};

}  // namespace zyl::programs
