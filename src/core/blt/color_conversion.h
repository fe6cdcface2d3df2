// The conversion between the colour primaries of two colour spaces, and the small mathematics of colour filters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/blt/csc_matrix.h"

namespace zyl {

using Matrix3x3 = std::array<float, 9>;  // row by row

inline constexpr Matrix3x3 kIdentity3x3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

Matrix3x3 MultiplyMatrix3x3(const Matrix3x3& left, const Matrix3x3& right);
// Nothing for a singular matrix.
std::optional<Matrix3x3> InvertMatrix3x3(const Matrix3x3& matrix);

// The angle of (x, y) from a table, within a thousandth of a radian. The origin gives pi.
float AtanApprox(float y, float x);

// Linear RGB of one set of primaries to linear RGB of another.
struct ColorConversion {
  enum class Kind : uint32_t {
    Bt709ToBt2020 = 0,
    Bt709ToBt601 = 1,
    Bt709Unchanged = 2,
    Bt601ToBt2020 = 3,
    Bt601ToBt709 = 4,
    Bt601Unchanged = 5,
    Bt2020ToBt601 = 6,
    Bt2020ToBt709 = 7,
    Bt2020Unchanged = 8,
  };

  // `input` is a YUV-to-RGB row and `output` an RGB-to-YUV row; any other pair gives the identity.
  ColorConversion(ColorSpaceId input, ColorSpaceId output);

  Matrix3x3 matrix = kIdentity3x3;
  Kind kind{};
};

}  // namespace zyl
