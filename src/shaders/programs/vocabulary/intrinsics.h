// The built-in functions of shader source. Each takes scalars, or vectors component by component.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "shaders/vectors.h"

namespace zyl::programs {

template <class T>
concept Scalar = std::is_arithmetic_v<T>;

// Lets the first argument decide the type, so that Min(x, 1) compiles for a float x.
template <class T>
using Like = std::type_identity_t<T>;

// clang-format off
template <Scalar T> constexpr T Min(T a, Like<T> b) { return a < b ? a : b; }
template <Scalar T> constexpr T Max(T a, Like<T> b) { return a > b ? a : b; }
template <Scalar T> constexpr T Abs(T a) { return a < T{} ? -a : a; }
template <Scalar T> constexpr T Sign(T a) { return T((a > T{}) - (a < T{})); }
template <Scalar T> constexpr T AbsDiff(T a, Like<T> b) { return a > b ? a - b : b - a; }
inline float Floor(float a) { return std::floor(a); }
inline float Ceil(float a) { return std::ceil(a); }
inline float Round(float a) { return std::floor(a + 0.5f); }
inline float Sqrt(float a) { return std::sqrt(a); }
inline float Exp(float a) { return std::exp(a); }
inline float Log(float a) { return std::log(a); }
// A negative base counts as 0, as transfer curves want it.
inline float Pow(float base, float exponent) { return std::pow(Max(base, 0), exponent); }
// 0 below the edge, 1 from it on.
constexpr float Step(float edge, float a) { return a >= edge ? 1.0f : 0.0f; }

// Conversions truncate and saturate, and NaN gives 0. Only NaN is unequal to itself, and std::isnan is not constexpr.
template <Scalar T> constexpr float ToFloat(T a) { return static_cast<float>(a); }
template <Scalar T> constexpr int32_t ToInt(T a) {
  if constexpr (std::is_floating_point_v<T>) return a == a ? static_cast<int32_t>(Min(Max(double{a}, INT32_MIN), INT32_MAX)) : 0;  // NOLINT(misc-redundant-expression)
  else return static_cast<int32_t>(a);
}
template <Scalar T> constexpr uint32_t ToUint(T a) {
  if constexpr (std::is_floating_point_v<T>) return static_cast<uint32_t>(Min(Max(double{a}, 0), UINT32_MAX));
  else return static_cast<uint32_t>(a);
}

// The same bits as another type.
constexpr float AsFloat(uint32_t a) { return std::bit_cast<float>(a); }
constexpr uint32_t AsUint(float a) { return std::bit_cast<uint32_t>(a); }

#define ZYL_UNARY(F) \
  template <class T, int N> constexpr auto F(Vector<T, N> a) { return Map([](T p) { return F(p); }, a); }
#define ZYL_BINARY(F) \
  template <class T, int N> constexpr auto F(Vector<T, N> a, Vector<T, N> b) { return Map([](T p, T q) { return F(p, q); }, a, b); } \
  template <class T, int N> constexpr auto F(Vector<T, N> a, Like<T> b) { return Map([b](T p) { return F(p, b); }, a); } \
  template <class T, int N> constexpr auto F(Like<T> a, Vector<T, N> b) { return Map([a](T q) { return F(a, q); }, b); }
ZYL_UNARY(Abs) ZYL_UNARY(Sign) ZYL_UNARY(Floor) ZYL_UNARY(Ceil) ZYL_UNARY(Round) ZYL_UNARY(Sqrt) ZYL_UNARY(Exp) ZYL_UNARY(Log)
ZYL_UNARY(ToFloat) ZYL_UNARY(ToInt) ZYL_UNARY(ToUint) ZYL_UNARY(AsFloat) ZYL_UNARY(AsUint)
ZYL_BINARY(Min) ZYL_BINARY(Max) ZYL_BINARY(AbsDiff) ZYL_BINARY(Pow) ZYL_BINARY(Step)
#undef ZYL_UNARY
#undef ZYL_BINARY

template <class V, class Low, class High> constexpr V Clamp(V a, Low low, High high) { return Min(Max(a, low), high); }
template <class V> constexpr V Saturate(V a) { return Clamp(a, 0.0f, 1.0f); }
template <class V> V Frac(V a) { return a - Floor(a); }
template <class V, class Weight> constexpr V Lerp(V a, V b, Weight t) { return a + (b - a) * t; }
template <class V> constexpr V Median(V a, V b, V c) { return Max(Min(a, b), Min(Max(a, b), c)); }
// clang-format on

template <class V, class Edge>
constexpr V SmoothStep(Edge low, Edge high, V a) {
  const V t = Saturate((a - low) / (high - low));
  return t * t * (3.0f - 2.0f * t);
}

template <class F, class T, int N>
constexpr T Reduce(F f, Vector<T, N> a) {
  T result = f(a.x, a.y);
  if constexpr (N > 2) result = f(result, a.z);
  if constexpr (N > 3) result = f(result, a.w);
  return result;
}

// clang-format off
template <class T, int N> constexpr T Sum(Vector<T, N> a) { return Reduce([](T p, T q) { return p + q; }, a); }
template <class T, int N> constexpr T MinOf(Vector<T, N> a) { return Reduce([](T p, T q) { return Min(p, q); }, a); }
template <class T, int N> constexpr T MaxOf(Vector<T, N> a) { return Reduce([](T p, T q) { return Max(p, q); }, a); }
template <class T, int N> constexpr T Dot(Vector<T, N> a, Vector<T, N> b) { return Sum(a * b); }
template <int N> float Length(Vector<float, N> a) { return Sqrt(Dot(a, a)); }
// clang-format on

// Whether a position lies in the rectangle from (0, 0) up to, not including, `size`.
constexpr bool Inside(Int2 position, Int2 size) {
  return position.x >= 0 && position.y >= 0 && position.x < size.x && position.y < size.y;
}

// Four 8-bit samples in a word, the first in the low byte. Packing saturates.
constexpr Int4 UnpackBytes(uint32_t word) { return ToInt((Splat(word) >> Uint4{0, 8, 16, 24}) & 0xFFu); }
constexpr uint32_t PackBytes(Int4 bytes) { return Sum(ToUint(Clamp(bytes, 0, 0xFF)) << Uint4{0, 8, 16, 24}); }
constexpr Float4 UnpackUnorm(uint32_t word) { return ToFloat(UnpackBytes(word)) / 255.0f; }
constexpr uint32_t PackUnorm(Float4 value) { return PackBytes(ToInt(Saturate(value) * 255.0f + 0.5f)); }

// Three rows that map a colour (x, y, z, 1) to another, as colour-space matrices lie in constants.
struct Matrix3x4 {
  Float4 rows[3];
  constexpr Float3 operator*(Float3 colour) const {
    const Float4 v = Join(colour, 1.0f);
    return {Dot(rows[0], v), Dot(rows[1], v), Dot(rows[2], v)};
  }

  // The map back, for a matrix that has one.
  constexpr Matrix3x4 Inverse() const {
    const auto m = [&](int r, int c) { return rows[r][c]; };
    const float cofactors[3][3] = {{m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1), m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2),
                                    m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1)},
                                   {m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2), m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0),
                                    m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2)},
                                   {m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0), m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1),
                                    m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0)}};
    const float determinant = m(0, 0) * cofactors[0][0] + m(0, 1) * cofactors[1][0] + m(0, 2) * cofactors[2][0];
    Matrix3x4 inverse{};
    for (int r = 0; r < 3; ++r) {
      float offset = 0;
      for (int c = 0; c < 3; ++c) {
        inverse.rows[r][c] = cofactors[r][c] / determinant;
        offset -= inverse.rows[r][c] * m(c, 3);
      }
      inverse.rows[r][3] = offset;
    }
    return inverse;
  }
};

}  // namespace zyl::programs
