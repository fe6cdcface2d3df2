// The fixed tables of the AV1 standard: its default distributions, and the noise that film grain is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zyl {

// Rows of cumulative probabilities out of 32768, without the last symbol's, which is always that. A row of a smaller
// alphabet reaches it early.
struct Av1CdfTable {
  uint32_t symbols;
  std::span<const uint16_t> values;
};

std::span<const Av1CdfTable> GetAv1ModeCdfs();
std::span<const Av1CdfTable> GetAv1CoefficientCdfs();

// Writes one set for each quantiser context: the mode tables, then that context's coefficient tables, row after row.
// The engine wants an entry for every symbol, each as 32768 minus its cumulative probability.
void InitDefaultProbabilities(std::span<std::byte> context);

extern const int16_t kAv1GaussianSequence[2048];

}  // namespace zyl
