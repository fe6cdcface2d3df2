// The metadata equation of families 141 and 142: each bit of an address, in half bytes, as an XOR of bits of the
// pixel's coordinates and of the index of its metadata block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "plotrix/swizzled/queries.h"

namespace zyl::plotrix {

struct MetaEquationSetup {
  MetaKind kind{};
  MetaFlags flags;
  // The surface.
  SwizzleMode mode = SwizzleModeLinear;
  BitOrder elementOrder;
  bool volumeBlocks = false;
  bool samplesTogether = false;  // else they lie at the top of the block
  uint32_t log2Bytes = 0;
  uint32_t log2Fragments = 0;
  uint32_t log2BlockBytes = 0;
  // The metadata.
  Extent footprint;
  Extent block;
  // The chip.
  uint32_t log2PipeChunk = 0;
  uint32_t pipeBits = 0;
  uint32_t log2Clusters = 0;
  uint32_t log2UnitsPerCluster = 0;
  uint32_t log2FragmentLimit = 0;
};

class MetaEquation {
 public:
  // Coordinate bits are ordered: the sample's first, then by bit number and axis.
  struct Terms {
    uint64_t coord = 0;
    uint64_t blockIndex = 0;
  };

  MetaEquation() = default;
  explicit MetaEquation(const MetaEquationSetup& setup);

  uint64_t Evaluate(const Coord& at, uint64_t blockIndex) const;
  // The inverse takes two steps, since the block's position is part of its pixels' pipes.
  uint64_t BlockIndexOf(uint64_t address) const;
  std::optional<Coord> Invert(uint64_t address, const Coord& blockOrigin) const;

  Terms& operator[](uint32_t position) { return m_bits[position]; }
  const Terms& operator[](uint32_t position) const { return m_bits[position]; }
  uint32_t size() const { return m_size; }
  void Append(Terms terms) { Insert(m_size, terms); }
  void Insert(uint32_t position, Terms terms);
  void Erase(uint32_t position, uint32_t count);

 private:
  uint64_t Evaluate(uint64_t coordBits, uint64_t blockIndex) const;

  std::array<Terms, 64> m_bits{};
  uint32_t m_size = 0;
  uint64_t m_bitsInBlock = 0;
};

}  // namespace zyl::plotrix
