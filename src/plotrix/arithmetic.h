// Rounding and bit moves that the layouts and address formulas are written in.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <numeric>
#include <type_traits>

namespace zyl::plotrix {

inline constexpr uint32_t k4KiB = 4096;
inline constexpr uint32_t k64KiB = 65536;

constexpr uint32_t AtLeastOne(uint32_t value) { return std::max(value, 1u); }

// Rounded down; 0 for 0.
constexpr uint32_t Log2(uint64_t value) { return value == 0 ? 0 : static_cast<uint32_t>(std::bit_width(value)) - 1; }

constexpr uint32_t NextPowerOfTwo(uint32_t value) { return std::bit_ceil(std::min(value, 1u << 31)); }

constexpr bool IsPowerOfTwoBetween(uint32_t value, uint32_t smallest, uint32_t largest) {
  return std::has_single_bit(value) && value >= smallest && value <= largest;
}

template <std::unsigned_integral T>
constexpr T DivideUp(T value, std::type_identity_t<T> divisor) {
  return value / divisor + (value % divisor != 0);
}

// The unit need not be a power of two.
template <std::unsigned_integral T>
constexpr T RoundUp(T value, std::type_identity_t<T> unit) {
  return DivideUp(value, unit) * unit;
}

// The least multiple of `step` from `value` on that, times `factor`, is a multiple of `unit`.
constexpr uint32_t GrowUntilMultiple(uint32_t value, uint32_t step, uint64_t factor, uint64_t unit) {
  return static_cast<uint32_t>(RoundUp<uint64_t>(value, std::lcm(uint64_t{step}, unit / std::gcd(factor, unit))));
}

constexpr uint64_t Product(auto... factors) { return (uint64_t{1} * ... * factors); }

template <std::unsigned_integral T>
constexpr T BitsToBytes(T bits) {
  return DivideUp(bits, 8);
}

constexpr uint64_t LowMask(uint32_t count) { return (uint64_t{1} << count) - 1; }

constexpr uint32_t Field(uint64_t value, uint32_t first, uint32_t count) {
  return static_cast<uint32_t>((value >> first) & LowMask(count));
}

constexpr uint32_t Parity(uint64_t value) { return static_cast<uint32_t>(std::popcount(value)) & 1; }

// Opens a gap of `count` bits at `position` and fills it with `field`.
constexpr uint64_t InsertField(uint64_t value, uint32_t position, uint32_t count, uint32_t field) {
  return (value & LowMask(position)) | uint64_t{field} << position | (value >> position) << (position + count);
}

// Takes `count` bits out at `position` and closes the gap.
constexpr uint64_t RemoveField(uint64_t value, uint32_t position, uint32_t count) {
  return (value & LowMask(position)) | (value >> (position + count)) << position;
}

// The low `count` bits in the opposite order.
constexpr uint32_t ReverseBits(uint32_t value, uint32_t count) {
  uint32_t reversed = 0;
  for (uint32_t bit = 0; bit < count; ++bit) reversed = reversed << 1 | Field(value, bit, 1);
  return reversed;
}

// Packs bits `first`, `first + stride`, ... into a number of `count` bits.
constexpr uint32_t GatherBits(uint64_t value, uint32_t first, uint32_t stride, uint32_t count) {
  uint32_t packed = 0;
  for (uint32_t bit = 0; bit < count; ++bit) packed |= Field(value, first + bit * stride, 1) << bit;
  return packed;
}

}  // namespace zyl::plotrix
