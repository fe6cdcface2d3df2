/*
 * Builds the matrix between two sets of primaries by way of XYZ, and offers the small matrix and
 * angle helpers for it. The constructor reduces both colour spaces to primaries, looks up the
 * kind, and multiplies the inverse of the output's XYZ matrix by that of the input.
 */
#include "core/blt/color_conversion.h"

#include <cmath>
#include <numbers>

#include "core/surface/formats.h"

namespace zyl {
namespace {

using enum ColorSpaceId;
using enum ColorConversion::Kind;

// These values index both tables below, so the order of all three must stay the same.
enum Primaries { kBt709, kBt601, kBt2020 };

constexpr Matrix3x3 kRgbToXyz[] = {
    {0.412391, 0.357584, 0.180481, 0.212639, 0.715169, 0.072192, 0.019331, 0.119195, 0.950532},
    {0.393589, 0.365250, 0.191631, 0.212413, 0.701044, 0.086543, 0.018742, 0.111931, 0.958156},
    {0.636958, 0.144617, 0.168881, 0.262700, 0.677998, 0.059302, 0.000000, 0.028073, 1.060985},
};

// By input, then by output.
constexpr ColorConversion::Kind kKinds[3][3] = {
    {Bt709Unchanged, Bt709ToBt601, Bt709ToBt2020},
    {Bt601ToBt709, Bt601Unchanged, Bt601ToBt2020},
    {Bt2020ToBt709, Bt2020ToBt601, Bt2020Unchanged},
};

// Of a YUV-to-RGB row.
std::optional<Primaries> PrimariesOf(ColorSpaceId id) {
  if (IsAnyOf(id, Bt601Full, Bt601Studio)) return kBt601;
  if (IsAnyOf(id, Bt709Full, Bt709Studio, Bt709Full10Bit, Bt709Studio10Bit)) return kBt709;
  if (IsAnyOf(id, Bt2020Full, Bt2020Studio)) return kBt2020;
  return std::nullopt;
}

// For a ratio from 0 to 1.
float LookUpAtan(float ratio) {
  constexpr int kSteps = 512;
  static const auto kTable = [] {
    std::array<float, kSteps + 1> table{};
    for (int i = 0; i <= kSteps; ++i) table[i] = static_cast<float>(std::atan(double{1} * i / kSteps));
    return table;
  }();
  // Rounding to the nearest of 512 steps shifts the ratio by at most 1/1024, and the angle by no
  // more than that. A ratio of 1 takes the last entry.
  return ratio < 1 ? kTable[std::lround(ratio * kSteps)] : kTable.back();
}

}  // namespace

Matrix3x3 MultiplyMatrix3x3(const Matrix3x3& left, const Matrix3x3& right) {
  Matrix3x3 product{};
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) {
      // With column vectors, `right` is applied first and `left` second.
      for (size_t i = 0; i < 3; ++i) product[3 * row + column] += left[3 * row + i] * right[3 * i + column];
    }
  }
  return product;
}

std::optional<Matrix3x3> InvertMatrix3x3(const Matrix3x3& matrix) {
  constexpr float kSingular = 1e-7f;
  const auto [a, b, c, d, e, f, g, h, i] = matrix;
  Matrix3x3 adjugate = {e * i - f * h, c * h - b * i, b * f - c * e,  //
                        f * g - d * i, a * i - c * g, c * d - a * f,  //
                        d * h - e * g, b * g - a * h, a * e - b * d};
  // The first row of the matrix times the first column of the adjugate.
  const float determinant = a * adjugate[0] + b * adjugate[3] + c * adjugate[6];
  if (std::abs(determinant) < kSingular) return std::nullopt;
  for (float& element : adjugate) element /= determinant;
  return adjugate;
}

float AtanApprox(float y, float x) {
  constexpr float kPi = std::numbers::pi_v<float>;
  // Handled apart, so that the origin never leads to 0 / 0 below.
  if (y == 0) return x > 0 ? 0 : kPi;

  const float across = std::abs(x);
  const float up = std::abs(y);
  // The smaller length is always divided by the larger, which keeps the ratio within the table.
  // For (-1, -1) this gives pi/4, which the next line turns into 3pi/4 and then -3pi/4.
  const float inQuadrant = up <= across ? LookUpAtan(up / across) : kPi / 2 - LookUpAtan(across / up);
  return std::copysign(x < 0 ? kPi - inQuadrant : inQuadrant, y);
}

ColorConversion::ColorConversion(ColorSpaceId input, ColorSpaceId output) {
  const std::optional<Primaries> from = PrimariesOf(input);
  if (!from) return;
  // The output is an RGB-to-YUV row, so it is first swapped for its opposite. An output without
  // known primaries counts as having those of the input.
  const Primaries to = PrimariesOf(MapColorSpaceId(output)).value_or(*from);
  kind = kKinds[*from][to];
  if (to != *from) matrix = MultiplyMatrix3x3(*InvertMatrix3x3(kRgbToXyz[to]), kRgbToXyz[*from]);
}

}  // namespace zyl
