#include "plotrix/equation.h"

#include <algorithm>

#include "plotrix/arithmetic.h"

namespace zyl::plotrix {

uint64_t BitOrder::IndexOf(const Coord& at) const {
  uint64_t index = 0;
  for (uint32_t position = 0; position < m_size; ++position)
    index |= uint64_t{m_terms[position].ValueAt(at)} << position;
  return index;
}

Coord BitOrder::CoordOf(uint64_t index) const {
  uint32_t axes[3] = {};
  for (uint32_t position = 0; position < m_size; ++position) {
    if (const Term term = m_terms[position])
      axes[uint32_t(term.GetAxis())] |= Field(index, position, 1) << term.GetBit();
  }
  return {axes[0], axes[1], axes[2]};
}

uint32_t PlotrixEquation::Evaluate(uint32_t xBytes, uint32_t y, uint32_t z) const {
  uint32_t offset = 0;
  for (const auto& layer : terms) {
    for (uint32_t position = 0; position < bitCount; ++position)
      offset ^= layer[position].ValueAt({xBytes, y, z}) << position;
  }
  return offset;
}

EquationBuilder::EquationBuilder(uint32_t log2ElementBytes) : m_log2ElementBytes(log2ElementBytes) {
  for (uint32_t bit = 0; bit < log2ElementBytes; ++bit) m_equation.terms[0][bit] = {Axis::X, bit};
  m_equation.bitCount = log2ElementBytes;
}

void EquationBuilder::Append(Term term) {
  const uint32_t position = BitCount();
  InsertBit(position);
  XorInto(position, term);
}

void EquationBuilder::Append(const BitOrder& order) {
  for (Term term : order) Append(term);
}

void EquationBuilder::InsertBit(uint32_t position) {
  m_fits = m_fits && position <= BitCount() && BitCount() < PlotrixEquation::kMaxBits;
  if (!m_fits) return;
  for (auto& layer : m_equation.terms) {
    std::copy_backward(layer.begin() + position, layer.end() - 1, layer.end());
    layer[position] = {};
  }
  ++m_equation.bitCount;
}

void EquationBuilder::XorInto(uint32_t position, Term term) {
  if (!m_fits || !term) return;
  if (term.GetAxis() == Axis::X) term = {Axis::X, term.GetBit() + m_log2ElementBytes};
  for (auto& layer : m_equation.terms) {
    if (position < BitCount() && !layer[position]) {
      layer[position] = term;
      return;
    }
  }
  m_fits = false;
}

std::optional<PlotrixEquation> EquationBuilder::Finish() const {
  if (!m_fits) return std::nullopt;
  return m_equation;
}

}  // namespace zyl::plotrix
