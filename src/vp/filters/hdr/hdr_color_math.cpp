/*
 * Multiplies and inverts 3 x 3 matrices and derives two more from a display's white and primaries.
 * For these, the colours become XYZ vectors and the primaries are scaled to add up to the white.
 * The scaled matrix is then inverted for one result and multiplied into BT.709 for the other.
 */
#include "vp/filters/hdr/hdr_color_math.h"

#include <algorithm>

namespace zyl::HdrColorMath {
namespace {

// XYZ to linear BT.709 RGB with the D65 white.
constexpr Matrix3x3 kXyzToBt709 = {3.2409663f, -1.5373789f, -0.4986117f, -0.9692420f, 1.8759652f,
                                   0.0415558f, 0.0556296f,  -0.2039769f, 1.0569717f};

struct Xyz {
  float x = 0, y = 0, z = 0;
};

Xyz ToXyz(const Chromaticity& c) {
  // A y of 0 would divide by zero below, so it gives black.
  if (c.y == 0) return {};
  return {std::max(0.0f, c.x * c.luminance / c.y), std::max(0.0f, c.luminance),
          std::max(0.0f, (1 - c.x - c.y) * c.luminance / c.y)};
}

Matrix3x3 Transposed(const Matrix3x3& m) { return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]}; }

}  // namespace

void Multiply3x3(Matrix3x3& a, const Matrix3x3& b) { a = MultiplyMatrix3x3(b, a); }

uint32_t Invert3x3(Matrix3x3& out, const Matrix3x3& in) {
  const std::optional<Matrix3x3> inverse = InvertMatrix3x3(in);
  if (!inverse) return 1;
  out = *inverse;
  return 0;
}

PrimaryMatrices BuildPrimaryMatrices(Chromaticity white, Chromaticity red, Chromaticity green, Chromaticity blue) {
  if (white.luminance > 1.0f) {
    // Copied first, as the loop divides the white's own luminance too: a white of 1000 and a red
    // of 200 become 1 and 0.2.
    const float scale = white.luminance;
    for (Chromaticity* c : {&white, &red, &green, &blue}) c->luminance /= scale;
  }
  const Xyz r = ToXyz(red), g = ToXyz(green), b = ToXyz(blue), w = ToXyz(white);
  Matrix3x3 primaries = {r.x, g.x, b.x, r.y, g.y, b.y, r.z, g.z, b.z};

  // Each primary's share of the white, so that R = G = B = 1 is the white.
  Matrix3x3 toXyz = primaries;
  Matrix3x3 first = primaries;
  // When the primaries are dependent, two equal ones for instance, there is no inverse and both
  // results use the unscaled matrix.
  if (std::optional<Matrix3x3> inverse = InvertMatrix3x3(primaries)) {
    const Matrix3x3& p = *inverse;
    const float scale[3] = {p[0] * w.x + p[1] * w.y + p[2] * w.z, p[3] * w.x + p[4] * w.y + p[5] * w.z,
                            p[6] * w.x + p[7] * w.y + p[8] * w.z};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) toXyz[3 * row + column] *= scale[column];
    first = InvertMatrix3x3(toXyz).value_or(toXyz);
  }
  return {Transposed(first), MultiplyMatrix3x3(kXyzToBt709, toXyz)};
}

}  // namespace zyl::HdrColorMath
