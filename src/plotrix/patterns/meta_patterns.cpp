// The metadata tables. Their pipe entries are those of the surface, so that metadata lies in the pipe of its pixels.
#include "plotrix/patterns/rules.h"

namespace zyl::plotrix {
namespace {

using namespace patterns;

constexpr uint32_t kLeastPositions = 13;  // of a metadata block of 4 KiB

// Word and nibble tables: four keys to a group. Each interleave has a spare group, then one for each pipe count.
constexpr uint32_t kKeys = 4;
constexpr uint32_t kTileGroups = 1 + PipeSetup::kPipeCounts;

// Byte table: a group of element sizes for 1, 2, and 4 or more pipes, then a pipe-aligned one for each pipe count.
constexpr uint32_t kUnalignedGroups = 3;
constexpr uint32_t kByteGroups = kUnalignedGroups + PipeSetup::kPipeCounts;

constexpr uint32_t MetaConfigIndex(PipeSetup pipes) {
  return pipes.InterleaveIndex() * kTileGroups + 1 + pipes.log2Pipes;
}

constexpr PipeSetup PipesOfTileRow(uint32_t row) {
  const uint32_t group = row / kKeys;
  return {PipeSetup::kSmallestInterleave + group / kTileGroups, std::max(group % kTileGroups, 1u) - 1};
}

// `first` zero entries, then `bits` with the pipe entries among them, up to at least `leastSize` positions.
constexpr Row Fill(uint32_t first, uint32_t leastSize, const Row& bits, const Row& pipeEntries,
                   uint32_t log2Interleave) {
  const uint32_t pipePosition = log2Interleave + 1;
  const uint32_t size = std::max(leastSize, pipePosition + pipeEntries.size());
  Row others;
  others.Truncate(first).Append(bits).Truncate(size - pipeEntries.size());
  return PlacePipes(others, pipeEntries, pipePosition);
}

// The first `sliceBits` pipe bits take slice bits, the highest first.
constexpr Row PipeEntries(uint32_t log2Pipes, uint32_t sliceBits) {
  Row entries = kPipePairs[log2Pipes];
  for (uint32_t pipe = 0; pipe < sliceBits; ++pipe) entries[pipe] ^= Z(sliceBits - 1 - pipe);
  return entries;
}

// The pipe entries stand in for Y3, and one by one for the first of these.
constexpr Row kBitsAfterPipes = "X4 X5 Y5 X6 Y6 X7 Y7 X8 Y8 X9 Y9 X10 Y10 X11 Y11";

constexpr Row TileBits(uint32_t log2Pipes) {
  if (log2Pipes == 0) return Row("X3 Y3").Continue(2, kLeastPositions);
  return Row("X3 Y4").Append(kBitsAfterPipes, log2Pipes - 1);
}

constexpr Row WordRow(uint32_t row) {
  const PipeSetup pipes = PipesOfTileRow(row);
  const Row pipeEntries = PipeEntries(pipes.log2Pipes, std::min(pipes.log2Pipes, LowSliceBitCount(row % kKeys)));
  constexpr uint32_t kPositionsPerPipe = 12;  // 2 KiB
  const uint32_t size = std::max(kLeastPositions, kPositionsPerPipe + pipes.log2Pipes);
  return Fill(3, size, TileBits(pipes.log2Pipes), pipeEntries, pipes.log2Interleave);
}

constexpr Row NibbleRow(uint32_t row) {
  const PipeSetup pipes = PipesOfTileRow(row);
  // With eight-byte masks and 64 pipes, one pair lies outside the surface's block.
  const bool irregular = pipes.log2Pipes == 6 && row % kKeys == 3;
  const Row pipeEntries =
      irregular ? "X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y6 X6^Y7^Z0" : PipeEntries(pipes.log2Pipes, pipes.log2Pipes);
  return Fill(0, kLeastPositions, TileBits(pipes.log2Pipes), pipeEntries, pipes.log2Interleave);
}

// The bits above a group of 256 bytes. With pipes, the groups of small elements are no longer rectangles.
constexpr Row UnalignedByteBits(uint32_t log2Bytes, uint32_t log2Pipes) {
  const Row byRisingIndex = Row("X2 Y2").Continue(2, 20);
  Row bits;
  bits.Append(byRisingIndex, kElementSizeCount - 1 - log2Bytes);
  if (log2Pipes == 0 || log2Bytes > 1) return bits;
  if (log2Bytes == 0) bits[1] = log2Pipes == 1 ? X(4) : X(4) ^ Y(4);
  bits[0] = X(3) ^ Y(3);
  return bits;
}

// Where the surface's pipe entries hold a spare bit.
struct IrregularByteRow {
  uint32_t log2Pipes;
  uint32_t log2Bytes;
  const char* pipeEntries;
  const char* bits;
};

constexpr IrregularByteRow kIrregularByteRows[] = {
    {5, 4, "X3^Y3^Z3 X4^Y4^Z2 X7^Y5^Z1 X5^Y7^Z0 X6^Y2^Y6", "X2 X3 Y4 Y6 X7 Y7 Y2 X8 Y8 X9"},
    {6, 3, "X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y2^Y6 X6^Y7^Z0", "X3 Y4 X7 Y7 X8 Y8 Y2 X9 Y9 X10"},
    {6, 4, "X3^Y3^Z3 X4^Y4^Z2 X8^Y5^Z1 X5^Y8^Z0 X7^Y2^Y6 X2^X6^Y7", "X3 Y4 X7 Y7 X8 Y8 X2 Y2 X9 Y9"},
};

constexpr const char* kBitsBeforePipes[kElementSizeCount] = {"", "Y4", "X3 Y4", "Y2 X3 Y4", "X2 Y2 X3 Y4"};

constexpr Row ByteRow(uint32_t row) {
  const uint32_t log2Bytes = row % kElementSizeCount;
  const uint32_t group = row / kElementSizeCount % kByteGroups;
  const auto fill = [row](const Row& bits, const Row& pipeEntries) {
    return Fill(1, kLeastPositions, bits, pipeEntries,
                PipeSetup::kSmallestInterleave + row / kElementSizeCount / kByteGroups);
  };
  if (group <= kUnalignedGroups) return fill(UnalignedByteBits(log2Bytes, group % kUnalignedGroups), {});

  const uint32_t log2Pipes = group - kUnalignedGroups;
  for (const IrregularByteRow& irregular : kIrregularByteRows) {
    if (irregular.log2Pipes == log2Pipes && irregular.log2Bytes == log2Bytes)
      return fill(irregular.bits, irregular.pipeEntries);
  }
  return fill(Row(kBitsBeforePipes[log2Bytes]).Append(kBitsAfterPipes, log2Pipes - 1),
              PipeEntries(log2Pipes, log2Pipes));
}

template <typename Table>
Pattern FindTileRow(const Table& table, uint32_t key, PipeSetup pipes) {
  if (key >= kKeys || !pipes.HasPatterns()) return {};
  return table[key + kKeys * MetaConfigIndex(pipes)];
}

}  // namespace

constexpr PatternTable<96, 18> kMetaPatternWord = Tabulate<96, 18>(WordRow);
constexpr PatternTable<96, 17> kMetaPatternNibble = Tabulate<96, 17>(NibbleRow);
constexpr PatternTable<150, 17> kMetaPatternByte = Tabulate<150, 17>(ByteRow);

Pattern FindDepthMetaPattern(uint32_t log2Samples, PipeSetup pipes) {
  return FindTileRow(kMetaPatternWord, log2Samples, pipes);
}

Pattern FindColourMetaPattern(uint32_t log2MaskBytes, PipeSetup pipes) {
  return FindTileRow(kMetaPatternNibble, log2MaskBytes, pipes);
}

Pattern FindCompressionMetaPattern(uint32_t log2Bytes, bool pipeAligned, PipeSetup pipes) {
  if (log2Bytes >= kElementSizeCount || !pipes.HasPatterns()) return {};
  const uint32_t group =
      pipeAligned ? kUnalignedGroups + pipes.log2Pipes : std::min(pipes.log2Pipes, kUnalignedGroups - 1);
  return kMetaPatternByte[(pipes.InterleaveIndex() * kByteGroups + group) * kElementSizeCount + log2Bytes];
}

}  // namespace zyl::plotrix
