// The pattern tables of families 143 to 151. A pattern tells, for each bit of an offset inside a block, which
// coordinate bits are XORed into it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plotrix/equation.h"
#include "plotrix/swizzle_modes.h"

namespace zyl::plotrix {

// Masks over an element's x, y, slice and sample.
struct BitSetting {
  uint16_t x = 0;
  uint16_t y = 0;
  uint16_t z = 0;
  uint16_t s = 0;

  friend bool operator==(const BitSetting&, const BitSetting&) = default;
};

// One row of a table. Empty: there is no pattern for the request.
using Pattern = std::span<const BitSetting>;

uint32_t Evaluate(Pattern pattern, const Coord& at);

struct PipeSetup {
  static constexpr uint32_t kSmallestInterleave = 8;  // log2: the tables go from 256 bytes to 1 KiB...
  static constexpr uint32_t kInterleaveCount = 3;
  static constexpr uint32_t kPipeCounts = 7;  // ...and from 1 pipe to 64

  uint32_t log2Interleave = kSmallestInterleave;
  uint32_t log2Pipes = 0;

  constexpr uint32_t InterleaveIndex() const { return log2Interleave - kSmallestInterleave; }
  constexpr bool HasPatterns() const { return InterleaveIndex() < kInterleaveCount && log2Pipes < kPipeCounts; }
};

// Gives an element's byte offset in its block.
Pattern FindSwizzlePattern(SwizzleMode mode, bool volume, uint32_t fragments, uint32_t log2Bytes, PipeSetup pipes);

// Metadata patterns give offsets in half bytes.
Pattern FindDepthMetaPattern(uint32_t log2Samples, PipeSetup pipes);
Pattern FindColourMetaPattern(uint32_t log2MaskBytes, PipeSetup pipes);
Pattern FindCompressionMetaPattern(uint32_t log2Bytes, bool pipeAligned, PipeSetup pipes);

template <size_t kRows, size_t kPositions>
using PatternTable = std::array<std::array<BitSetting, kPositions>, kRows>;

extern const PatternTable<96, 18> kMetaPatternWord;    // depth: 32 bits per 8 x 8 pixels
extern const PatternTable<96, 17> kMetaPatternNibble;  // colour: 4 bits per 8 x 8 pixels
extern const PatternTable<150, 17> kMetaPatternByte;   // compression: a byte per 256 bytes

}  // namespace zyl::plotrix
