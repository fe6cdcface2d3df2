// The small matrix arithmetic of the HDR filters: 3 x 3 matrices, row by row, and the matrices of a display's
// primaries.
#pragma once

#include <cstdint>

#include "core/blt/color_conversion.h"

namespace zyl::HdrColorMath {

// a := b x a.
void Multiply3x3(Matrix3x3& a, const Matrix3x3& b);
// 0 on success; 1, with `out` untouched, when the determinant is below 1e-7 in magnitude.
uint32_t Invert3x3(Matrix3x3& out, const Matrix3x3& in);

// A chromaticity with its luminance.
struct Chromaticity {
  float x = 0;
  float y = 0;
  float luminance = 0;
};

struct PrimaryMatrices {
  Matrix3x3 xyzToRgbTransposed;  // its rows are the columns of XYZ-to-RGB
  Matrix3x3 rgbToBt709;          // linear RGB of these primaries to linear BT.709
};

PrimaryMatrices BuildPrimaryMatrices(Chromaticity white, Chromaticity red, Chromaticity green, Chromaticity blue);

}  // namespace zyl::HdrColorMath
