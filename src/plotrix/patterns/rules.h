// The vocabulary in which the pattern tables are generated at compile time, and the rules that several of them share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "plotrix/arithmetic.h"
#include "plotrix/patterns/patterns.h"

namespace zyl::plotrix::patterns {

// A set of coordinate bits: the four masks of a BitSetting in one word.
using Bits = uint64_t;

inline constexpr uint32_t kBitsPerAxis = 16;
constexpr Bits X(uint32_t bit) { return Bits{1} << bit; }
constexpr Bits Y(uint32_t bit) { return X(bit) << kBitsPerAxis; }
constexpr Bits Z(uint32_t bit) { return Y(bit) << kBitsPerAxis; }
constexpr Bits S(uint32_t bit) { return Z(bit) << kBitsPerAxis; }
inline constexpr Bits kAllX = Y(0) - X(0);
inline constexpr Bits kAllY = Z(0) - Y(0);

inline constexpr uint32_t kMicroPositions = 8;   // of the 256 bytes that every block is made of
inline constexpr uint32_t kBlockPositions = 16;  // of a 64 KiB block

// The entries of a pattern from position 0 upward, or any other list of bit sets.
class Row {
 public:
  constexpr Row() = default;

  // From text such as "0 X0 X3^Y3^Z0".
  constexpr Row(const char* text) {
    for (Bits entry = 0; *text != '\0'; text += *text != '\0') {
      const char letter = *text++;
      uint32_t bit = 0;
      while (*text >= '0' && *text <= '9') bit = bit * 10 + static_cast<uint32_t>(*text++ - '0');
      if (letter != '0') entry ^= letter == 'X' ? X(bit) : letter == 'Y' ? Y(bit) : letter == 'Z' ? Z(bit) : S(bit);
      if (*text == '^') continue;
      Append(entry);
      entry = 0;
    }
  }

  constexpr uint32_t size() const { return m_size; }
  constexpr Bits operator[](uint32_t position) const { return m_entries[position]; }
  constexpr Bits& operator[](uint32_t position) { return m_entries[position]; }

  constexpr Row& Append(Bits entry) {
    m_entries[m_size++] = entry;
    return *this;
  }
  // Appends the entries of `other` from position `first` on.
  constexpr Row& Append(const Row& other, uint32_t first = 0) {
    for (uint32_t position = first; position < other.m_size; ++position) Append(other[position]);
    return *this;
  }
  constexpr Row& Truncate(uint32_t size) {
    m_size = size;
    return *this;
  }
  // Lengthens the row: each further entry is the next bit after the entry `period` places before it.
  constexpr Row& Continue(uint32_t period, uint32_t size) {
    while (m_size < size) Append(m_entries[m_size - period] << 1);
    return *this;
  }

  constexpr Bits AllBits() const {
    Bits all = 0;
    for (uint32_t position = 0; position < m_size; ++position) all |= m_entries[position];
    return all;
  }

 private:
  Bits m_entries[28] = {};
  uint32_t m_size = 0;
};

// The pipe entries stand from `position` on, and the other entries keep their order around them.
constexpr Row PlacePipes(const Row& others, const Row& pipeEntries, uint32_t position) {
  Row row = others;
  return row.Truncate(position).Append(pipeEntries).Append(others, position);
}

// The x and y bit of each pipe bit, by log2 of the pipe count.
inline constexpr Row kPipePairs[PipeSetup::kPipeCounts] = {
    "",
    "X3^Y3",
    "X3^Y3 X4^Y4",
    "X3^Y3 X4^Y4 X5^Y5",
    "X3^Y3 X4^Y4 X6^Y5 X5^Y6",
    "X3^Y3 X4^Y4 X7^Y5 X5^Y7 X6^Y6",
    "X3^Y3 X4^Y4 X8^Y5 X5^Y8 X7^Y6 X6^Y7",
};

// Fragments and slices together rotate through at most 64 pipes.
constexpr uint32_t LowSliceBitCount(uint32_t log2Fragments) { return 6 - log2Fragments; }

template <size_t kRows, size_t kPositions, typename Rule>
constexpr PatternTable<kRows, kPositions> Tabulate(Rule rule) {
  PatternTable<kRows, kPositions> table{};
  for (uint32_t index = 0; index < kRows; ++index) {
    const Row row = rule(index);
    BitSetting* entries = table[index].data();
    for (uint32_t position = 0; position < kPositions && position < row.size(); ++position) {
      const Bits bits = row[position];
      entries[position] = {uint16_t(bits), uint16_t(bits / Y(0)), uint16_t(bits / Z(0)), uint16_t(bits / S(0))};
    }
  }
  return table;
}

}  // namespace zyl::plotrix::patterns
