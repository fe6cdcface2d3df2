// The small vectors of shader source, with component-wise arithmetic. Launchers fill them and programs compute with
// them.
#pragma once

#include <cstdint>
#include <type_traits>

namespace zyl {

// Left undefined, so that only the sizes 2, 3 and 4 specialised below can be used.
template <class T, int N>
struct Vector;

// An aggregate whose components start at zero: Float2{3} is {3, 0}.
template <class T>
struct Vector<T, 2> {
  T x{}, y{};
  // The index isn't checked: whatever is not 0 selects y. This form returns a reference, so a
  // component can be assigned through it.
  constexpr T& operator[](int i) { return i == 0 ? x : y; }
  constexpr T operator[](int i) const { return i == 0 ? x : y; }
  // Returns a new vector, so changing the result leaves this one as it was.
  constexpr Vector yx() const { return {y, x}; }
  // One answer for the whole vector, not one per component. Floats compare as usual: a NaN makes a
  // vector unequal even to itself.
  constexpr bool operator==(const Vector&) const = default;
};

template <class T>
struct Vector<T, 3> {
  T x{}, y{}, z{};
  // Indices other than 0 and 1 select z.
  constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : z; }
  constexpr T operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  constexpr Vector<T, 2> xy() const { return {x, y}; }
  constexpr Vector<T, 2> yz() const { return {y, z}; }
  constexpr Vector zyx() const { return {z, y, x}; }
  constexpr bool operator==(const Vector&) const = default;
};

template <class T>
struct Vector<T, 4> {
  // The components lie in this order without gaps, so a vector of 32-bit values fills 16 bytes.
  // The constant buffers depend on that, as their offset checks show.
  T x{}, y{}, z{}, w{};
  // Indices other than 0, 1 and 2 select w.
  constexpr T& operator[](int i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  constexpr T operator[](int i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
  constexpr Vector<T, 2> xy() const { return {x, y}; }
  constexpr Vector<T, 2> zw() const { return {z, w}; }
  constexpr Vector<T, 3> xyz() const { return {x, y, z}; }
  // Swaps the first and third components and keeps w; a second call restores the original order.
  constexpr Vector zyxw() const { return {z, y, x, w}; }
  constexpr bool operator==(const Vector&) const = default;
};

using Float2 = Vector<float, 2>;
using Float3 = Vector<float, 3>;
using Float4 = Vector<float, 4>;
using Int2 = Vector<int32_t, 2>;
using Int3 = Vector<int32_t, 3>;
using Int4 = Vector<int32_t, 4>;
using Uint2 = Vector<uint32_t, 2>;
using Uint3 = Vector<uint32_t, 3>;
using Uint4 = Vector<uint32_t, 4>;

// The vector of f applied to each component of the given vectors.
template <class F, class T, int N, class... More>
constexpr auto Map(F f, Vector<T, N> a, More... more) {
  using Result = Vector<decltype(f(a.x, more.x...)), N>;
  // The branch must be chosen at compile time, since a.z doesn't exist in a vector of two and a.w
  // doesn't in one of three.
  if constexpr (N == 2) {
    // The element type is whatever f returns, so it may differ from T. The vectors in `more` need
    // at least N components.
    return Result{f(a.x, more.x...), f(a.y, more.y...)};
  } else if constexpr (N == 3) {
    return Result{f(a.x, more.x...), f(a.y, more.y...), f(a.z, more.z...)};
  } else {
    return Result{f(a.x, more.x...), f(a.y, more.y...), f(a.z, more.z...), f(a.w, more.w...)};
  }
}

// A scalar on either side stands for a vector with that value in every component.
#define ZYL_VECTOR_OPERATOR(op)                                                   \
  template <class T, int N>                                                       \
  constexpr Vector<T, N> operator op(Vector<T, N> a, Vector<T, N> b) {            \
    return Map([](T p, T q) { return T(p op q); }, a, b);                         \
  }                                                                               \
  template <class T, int N>                                                       \
  constexpr Vector<T, N> operator op(Vector<T, N> a, std::type_identity_t<T> b) { \
    return Map([b](T p) { return T(p op b); }, a);                                \
  }                                                                               \
  template <class T, int N>                                                       \
  constexpr Vector<T, N> operator op(std::type_identity_t<T> a, Vector<T, N> b) { \
    return Map([a](T q) { return T(a op q); }, b);                                \
  }                                                                               \
  template <class T, int N, class Other>                                          \
  constexpr Vector<T, N>& operator op##=(Vector<T, N>& a, Other b) {              \
    return a = a op b;                                                            \
  }
// The scalar's type isn't deduced but converted to T first: Int2{4, 6} * 2.5 multiplies by 2 and
// gives {8, 12}. The results are cast back to T, as arithmetic on types narrower than int would
// otherwise yield int. Integer division truncates towards zero, so {7, -7} / 2 is {3, -3}. The
// remainder, bit and shift operators need integer components.
ZYL_VECTOR_OPERATOR(+)
ZYL_VECTOR_OPERATOR(-)
ZYL_VECTOR_OPERATOR(*)
ZYL_VECTOR_OPERATOR(/)
ZYL_VECTOR_OPERATOR(%)
ZYL_VECTOR_OPERATOR(&)
ZYL_VECTOR_OPERATOR(|)
ZYL_VECTOR_OPERATOR(<<)
ZYL_VECTOR_OPERATOR(>>)
#undef ZYL_VECTOR_OPERATOR

template <class T, int N>
constexpr Vector<T, N> operator-(Vector<T, N> a) {
  // Subtracts from zero: unsigned components wrap, so 1 becomes 0xFFFFFFFF, and a float 0 stays +0
  // instead of becoming -0.
  return T{} - a;
}

// The argument's type decides the result's: Splat(1) is an Int4, Splat(1.0f) a Float4.
template <class T>
constexpr Vector<T, 4> Splat(T value) {
  return {value, value, value, value};
}

template <class T>
constexpr Vector<T, 4> Join(Vector<T, 2> xy, Vector<T, 2> zw) {
  return {xy.x, xy.y, zw.x, zw.y};
}

// T comes from the vector alone and w is converted to it, so Join(Float3{1, 2, 3}, 1) compiles and
// gives a Float4.
template <class T>
constexpr Vector<T, 4> Join(Vector<T, 3> xyz, std::type_identity_t<T> w) {
  return {xyz.x, xyz.y, xyz.z, w};
}

// Here the scalar goes in front and is converted likewise.
template <class T>
constexpr Vector<T, 3> Join(std::type_identity_t<T> x, Vector<T, 2> yz) {
  return {x, yz.x, yz.y};
}

}  // namespace zyl
