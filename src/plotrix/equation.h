// Address equations: each bit of a byte offset inside a block, written as the XOR of up to three coordinate bits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "plotrix/geometry.h"

namespace zyl::plotrix {

inline constexpr uint32_t kNoEquation = 0xFFFFFFFF;

// Equations and patterns exist for elements of 1, 2, 4, 8 and 16 bytes.
inline constexpr uint32_t kElementSizeCount = 5;

enum class Axis : uint8_t { X, Y, Z };

// One coordinate bit, or none: bit 0 is set, bits 1-2 hold the axis and bits 3-7 the bit number.
class Term {
 public:
  constexpr Term() = default;
  constexpr Term(Axis axis, uint32_t bit) : m_code(static_cast<uint8_t>(bit << 3 | uint32_t(axis) << 1 | 1)) {}

  constexpr explicit operator bool() const { return m_code != 0; }
  constexpr Axis GetAxis() const { return static_cast<Axis>(m_code >> 1 & 3); }
  constexpr uint32_t GetBit() const { return m_code >> 3; }

  constexpr uint32_t ValueAt(const Coord& at) const {
    if (!*this) return 0;
    return (GetAxis() == Axis::X ? at.x : GetAxis() == Axis::Y ? at.y : at.slice) >> GetBit() & 1;
  }

  friend bool operator==(Term, Term) = default;

 private:
  uint8_t m_code = 0;
};

// An arrangement of elements: the coordinate bit that each bit of an element's index is a copy of, lowest first.
class BitOrder {
 public:
  constexpr BitOrder() = default;

  // From a list such as "x0 x1 y0".
  template <size_t kLength>
  consteval BitOrder(const char (&text)[kLength]) {
    for (size_t at = 0; at + 1 < kLength; at += 3)
      Append({static_cast<Axis>(text[at] - 'x'), uint32_t(text[at + 1] - '0')});
  }

  constexpr void Append(Term term) {
    m_terms[m_size++] = term;
    if (term) ++m_counts[static_cast<uint32_t>(term.GetAxis())];
  }
  // Appends the lowest bit of the axis that is not yet in use.
  constexpr void AppendNext(Axis axis) { Append({axis, CountOf(axis)}); }
  constexpr uint32_t CountOf(Axis axis) const { return m_counts[static_cast<uint32_t>(axis)]; }

  constexpr BitOrder First(uint32_t count) const {
    BitOrder first;
    while (first.size() < count) first.Append(m_terms[first.size()]);
    return first;
  }

  constexpr uint32_t size() const { return m_size; }
  constexpr const Term* begin() const { return m_terms.data(); }
  constexpr const Term* end() const { return m_terms.data() + m_size; }
  constexpr Term operator[](uint32_t position) const { return m_terms[position]; }

  uint64_t IndexOf(const Coord& at) const;
  Coord CoordOf(uint64_t index) const;

 private:
  std::array<Term, 48> m_terms{};
  std::array<uint8_t, 3> m_counts{};
  uint8_t m_size = 0;
};

// Here x counts bytes: bit k of an element's x is bit k + log2(element bytes).
struct PlotrixEquation {
  static constexpr uint32_t kMaxBits = 20;
  static constexpr uint32_t kTermsPerBit = 3;

  std::array<std::array<Term, kMaxBits>, kTermsPerBit> terms{};
  uint32_t bitCount = 0;
  uint32_t reserved = 0;

  uint32_t Evaluate(uint32_t xBytes, uint32_t y, uint32_t z) const;
};
static_assert(sizeof(PlotrixEquation) == 68);

// Puts an equation together from terms whose x counts elements. It starts with the bytes inside an element.
class EquationBuilder {
 public:
  explicit EquationBuilder(uint32_t log2ElementBytes);

  void Append(Term term);
  void Append(const BitOrder& order);
  // Inserts an address bit without terms; the bits from there on move up.
  void InsertBit(uint32_t position);
  void XorInto(uint32_t position, Term term);

  uint32_t BitCount() const { return m_equation.bitCount; }
  // Nothing when a step did not fit the record.
  std::optional<PlotrixEquation> Finish() const;

 private:
  PlotrixEquation m_equation;
  uint32_t m_log2ElementBytes;
  bool m_fits = true;
};

// An implementation's equations, in the order in which they were built.
template <uint32_t kCapacity>
class EquationList {
 public:
  // The equation's index; kNoEquation when there is none or the list is full.
  uint32_t Add(const std::optional<PlotrixEquation>& equation) {
    if (!equation || m_count == kCapacity) return kNoEquation;
    m_equations[m_count] = *equation;
    return m_count++;
  }

  std::span<const PlotrixEquation> All() const { return {m_equations.data(), m_count}; }

 private:
  std::array<PlotrixEquation, kCapacity> m_equations{};
  uint32_t m_count = 0;
};

}  // namespace zyl::plotrix
