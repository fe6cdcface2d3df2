// Integer rounding and bit fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace zyl {

template <std::integral T>
constexpr T DivideRoundUp(T value, std::type_identity_t<T> divisor) {
  return (value + divisor - 1) / divisor;
}

template <std::integral T>
constexpr T AlignUp(T value, std::type_identity_t<T> alignment) {
  return DivideRoundUp(value, alignment) * alignment;
}

template <std::integral T>
constexpr T AlignDown(T value, std::type_identity_t<T> alignment) {
  return value / alignment * alignment;
}

// The `count` bits of `value` from bit `first` on.
constexpr uint32_t Bits(uint64_t value, unsigned first, unsigned count) {
  return static_cast<uint32_t>(value >> first & ((uint64_t{1} << count) - 1));
}

// `value`, cut to `count` bits and moved to bit `first`.
constexpr uint32_t Field(uint64_t value, unsigned first, unsigned count) { return Bits(value, 0, count) << first; }

constexpr uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
constexpr uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

// The number behind an enumerator, for tables and boundary records.
template <typename Enum>
constexpr auto ToUnderlying(Enum value) {
  return static_cast<std::underlying_type_t<Enum>>(value);
}

}  // namespace zyl
