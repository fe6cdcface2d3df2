// The rules and the irregular rows from which the swizzle patterns are generated. Rows are listed by element size.
#pragma once

#include "plotrix/patterns/rules.h"

namespace zyl::plotrix::patterns {

// Above these ten positions, flat rows go on with y and x by turns, and volume rows with z, y and x.
inline constexpr Row kFlatS[kElementSizeCount] = {
    "X0 X1 X2 X3 Y0 Y1 Y2 Y3 Y4 X4", "0 X0 X1 X2 Y0 Y1 Y2 X3 Y3 X4", "0 0 X0 X1 Y0 Y1 Y2 X2 Y3 X3",
    "0 0 0 X0 Y0 Y1 X1 X2 Y2 X3",    "0 0 0 0 Y0 Y1 X0 X1 Y2 X2",
};
// In each row the first eight positions hold the same coordinate bits as in the S row of that
// element size, so both cover the same rectangle of 256 bytes. The order differs for elements of
// 1, 8 and 16 bytes; the rows for 2 and 4 bytes are equal.
inline constexpr Row kFlatD[kElementSizeCount] = {
    "X0 X1 X2 Y1 Y0 Y2 X3 Y3 Y4 X4", "0 X0 X1 X2 Y0 Y1 Y2 X3 Y3 X4", "0 0 X0 X1 Y0 Y1 Y2 X2 Y3 X3",
    "0 0 0 X0 Y0 X1 X2 Y1 Y2 X3",    "0 0 0 0 X0 Y0 X1 Y1 Y2 X2",
};
// As many zeros lead a row as the log2 of the element size, since those offset bits lie within an
// element. The last three entries must be one z, one y and one x bit, because Continue derives the
// rest of the row from them.
inline constexpr Row kVolumeS[kElementSizeCount] = {
    "X0 X1 Z0 Y0 Z1 Y1 X2 Z2 Y2 X3", "0 X0 Z0 Y0 Z1 Y1 X1 Z2 Y2 X2", "0 0 X0 Y0 Z0 Y1 X1 Z1 Y2 X2",
    "0 0 0 X0 Z0 Y0 X1 Z1 Y1 X2",    "0 0 0 0 Z0 Y0 X0 Z1 Y1 X1",
};
// These rows differ from the S ones only in the order of the lowest eight positions.
inline constexpr Row kVolumeD[kElementSizeCount] = {
    "X0 X1 Z0 Y0 Y1 Z1 X2 Z2 Y2 X3", "0 X0 Z0 Y0 X1 Z1 Y1 Z2 Y2 X2", "0 0 X0 Y0 X1 Z0 Y1 Z1 Y2 X2",
    "0 0 0 X0 Y0 Z0 X1 Z1 Y1 X2",    "0 0 0 0 X0 Z0 Y0 Z1 Y1 X1",
};

// `rows` points to a static list with one row for each element size and owns nothing. `axes` is
// both the number of coordinates that take turns and the period with which a row is continued.
struct Arrangement {
  const Row* rows;
  uint32_t axes;

  constexpr Row PlainRow(uint32_t log2Bytes, uint32_t size = kBlockPositions) const {
    // One-byte S elements end in Y4 X4 at positions 8 and 9. Each further entry raises the one two
    // places back by a bit, so Y5 X5 follow, up to X7 at position 15. The copy is needed because
    // Continue changes the row in place.
    return Row(rows[log2Bytes]).Continue(axes, size);
  }
};

inline constexpr Arrangement kS = {kFlatS, 2};
inline constexpr Arrangement kD = {kFlatD, 2};
inline constexpr Arrangement kS3d = {kVolumeS, 3};
inline constexpr Arrangement kD3d = {kVolumeD, 3};

// Each pipe bit takes one bit of every other axis from the positions right above the pipe bits, in mirrored order.
// Flat rows have no z among these, and take a slice bit for it.
constexpr Row MirroredRow(Arrangement arrangement, uint32_t blockBits, XorKind xorKind, uint32_t log2Bytes,
                          PipeSetup pipes) {
  const uint32_t first = pipes.log2Interleave;
  // Pipe bits beyond the top of the block are dropped. A 4 KiB block with an interleave of 1 KiB
  // has room for 12 - 10 = 2 of them, even with 64 pipes.
  const uint32_t count = std::min(pipes.log2Pipes, blockBits - first);
  const uint32_t partners = arrangement.axes - 1;
  // The row may have to run past the block, because partners are read from there; Tabulate cuts
  // the surplus off. The longest case is 10 + 6 * 3 = 28 entries, which is exactly the capacity of
  // a Row.
  Row row = arrangement.PlainRow(log2Bytes, std::max(blockBits, first + count * arrangement.axes));
  for (uint32_t fromTop = 0; fromTop < count; ++fromTop) {
    // The highest pipe bit takes the nearest partners and the lowest the farthest. For one-byte S
    // elements, 4 pipes and an interleave of 256 bytes, position 9 becomes X4^Y5^Z0 and position 8
    // becomes Y4^X5^Z1. Partners lie above the pipe bits, so none has been altered when it is
    // read.
    Bits& entry = row[first + count - 1 - fromTop];
    for (uint32_t partner = 0; partner < partners; ++partner) {
      const uint32_t position = first + count + fromTop * partners + partner;
      // With InBlock, partners beyond the block are skipped, so the pattern depends on the
      // position inside the block alone and repeats from block to block. With 64 pipes and an
      // interleave of 1 KiB, a 64 KiB row therefore stays plain.
      if (xorKind == XorKind::Full || position < blockBits) entry ^= row[position];
    }
    if (xorKind == XorKind::Full && partners == 1) entry ^= Z(fromTop);
  }
  return row;
}

// The pipe entries of the RX and ZX modes. A pair with a bit inside the block takes a slice bit, any other a spare bit
// of the block.
constexpr Row PairedPipeEntries(uint32_t log2Pipes, uint32_t log2Fragments, Bits block, const Row& spares) {
  Row entries = kPipePairs[log2Pipes];
  uint32_t inside = 0;
  // This needs a pass of its own, because the slice bits below depend on the final count.
  for (uint32_t pipe = 0; pipe < log2Pipes; ++pipe) inside += (entries[pipe] & block) != 0;
  // The first `low` pairs inside the block share the lowest slice bits; with 8 fragments that is
  // at most 3.
  const uint32_t low = std::min(inside, LowSliceBitCount(log2Fragments));

  for (uint32_t pipe = 0, sliced = 0; pipe < log2Pipes; ++pipe) {
    if ((entries[pipe] & block) == 0) {
      // `pipe - sliced` counts the outside pairs met so far, so the spares are handed out in order
      // and none twice. Without a spare, this entry would be constant throughout the block, and
      // two elements would get the same offset.
      entries[pipe] ^= spares[pipe - sliced];
    } else {
      // Both groups count downward, and together they use each slice bit below `inside` once. With
      // 8 fragments and five pairs inside, `low` is 3 and the pairs take Z2 Z1 Z0 Z4 Z3 in turn.
      entries[pipe] ^= Z(sliced < low ? low - 1 - sliced : inside + low - 1 - sliced);
      ++sliced;
    }
  }
  return entries;
}

// ---- RX: the D row, with the sample bits at the top of the block.

// Where a pair of equal bit numbers does not give up y in even pipes and x in odd ones.
struct ReplacementException {
  // A row applies to one element size and pipe count, for up to `mostFragments` fragments.
  // `replaced` gathers the bits given up by the pairs with equal numbers. For two-byte elements
  // and 8 pipes these are Y3, Y4 and X5, where the usual turn would take Y3, X4 and Y5.
  uint32_t log2Bytes;
  uint32_t log2Pipes;
  uint32_t mostFragments;
  Bits replaced;
};

inline constexpr ReplacementException kRxExceptions[] = {
    {1, 3, 8, Y(3) | Y(4) | X(5)}, {1, 5, 2, Y(3) | Y(4) | X(6)}, {2, 2, 8, X(3) | Y(4)}, {2, 4, 8, X(3) | Y(4)},
    {2, 6, 8, X(3) | Y(4)},        {3, 3, 2, Y(3) | Y(4) | X(5)}, {3, 6, 1, X(3) | Y(4)}, {4, 2, 4, X(3) | Y(4)},
    {4, 4, 4, X(3) | Y(4)},        {4, 5, 4, X(3) | Y(4)},        {4, 6, 4, X(3) | Y(4)},
};

// Each pipe entry stands in for one bit of the block: its only one there, or the lower of two.
constexpr Bits ReplacedBits(const Row& pipeEntries, Bits block, uint32_t log2Bytes, uint32_t log2Fragments) {
  // Zero means that no exception applies. No two rows share an element size and pipe count, so at
  // most one matches.
  Bits exceptional = 0;
  for (const ReplacementException& row : kRxExceptions) {
    if (row.log2Bytes == log2Bytes && row.log2Pipes == pipeEntries.size() && 1u << log2Fragments <= row.mostFragments)
      exceptional = row.replaced;
  }

  Bits replaced = 0;
  for (uint32_t pipe = 0; pipe < pipeEntries.size(); ++pipe) {
    // Slice bits are not part of the block, so they drop out here. What remains is what the pair,
    // or its spare, contributes to the offset.
    const Bits inside = pipeEntries[pipe] & block;
    const Bits x = inside & kAllX;
    const Bits y = inside & kAllY;
    // This also covers a spare sample bit, for which both masks are empty: the sample bit itself
    // is given up.
    if (x == 0 || y == 0) {
      replaced |= inside;
    } else if (x != y / Y(0)) {
      // Dividing by Y(0) brings y down to the place of x, so that bit numbers can be compared.
      // X6^Y5 with both bits in the block gives up Y5. The bit that stays elsewhere in the row
      // lets the other be recovered from the pipe entry, so offsets remain distinct.
      replaced |= x < y / Y(0) ? x : y;
    } else {
      replaced |= exceptional != 0 ? inside & exceptional : pipe % 2 == 0 ? y : x;
    }
  }
  return replaced;
}

// Sample bits go to the top. Below them x and y alternate downward from the highest bit.
constexpr Row StackUpperBits(Bits bits) {
  Bits x = bits & kAllX;
  Bits y = bits & kAllY;
  Row row;
  // The size is set before any entry is known because the loop fills the row from the top down.
  row.Truncate(static_cast<uint32_t>(std::popcount(x | y)));
  // The sample bits left over lie above x and y in a block of 16 positions. An even number of them
  // puts the highest coordinate bit at an odd position, where plain flat rows have x; an odd
  // number puts it where they have y.
  const bool topIsOdd = std::popcount(bits ^ x ^ y) % 2 == 0;
  const Bits highestX = std::bit_floor(x);
  const Bits highestY = std::bit_floor(y) / Y(0);
  bool takeX = highestX == highestY ? topIsOdd : highestX > highestY;
  for (uint32_t position = row.size(); position-- > 0; takeX = !takeX) {
    // When one axis runs out, the other takes the remaining positions whatever the turn. With X5
    // to X7, Y5 to Y7 and no samples, the row becomes Y5 X5 Y6 X6 Y7 X7.
    Bits& axis = y == 0 || (takeX && x != 0) ? x : y;
    row[position] = std::bit_floor(axis);
    axis ^= row[position];
  }
  // Without sample bits the loop does not run, since S(0) is above every x and y bit. Otherwise
  // they are appended from the lowest up.
  for (Bits sample = S(0); sample <= bits; sample <<= 1) {
    if (bits & sample) row.Append(sample);
  }
  return row;
}

constexpr Row RxRow(uint32_t log2Fragments, uint32_t log2Bytes, PipeSetup pipes) {
  // The coordinates give up a position for each sample bit, which keeps the row at 16: with 4
  // fragments, 14 positions are followed by S0 S1.
  Row row = kD.PlainRow(log2Bytes, kBlockPositions - log2Fragments);
  for (uint32_t bit = 0; bit < log2Fragments; ++bit) row.Append(S(bit));
  // One pipe needs no pipe entries, so the row has neither XOR nor slice bits.
  if (pipes.log2Pipes == 0) return row;

  // Pairs outside the block take these in order, the highest sample bit first. With 8 fragments
  // the list is S2 S1 S0 Y2 X2, or S2 S1 S0 X2 for elements of 16 bytes.
  Row spares;
  for (uint32_t bit = log2Fragments; bit-- > 0;) spares.Append(S(bit));
  if (log2Fragments != 3 || log2Bytes != 4) spares.Append(Y(2));
  spares.Append(X(2));

  // This must be read while the row is still whole, because the truncation below discards the
  // upper bits that have to be placed again.
  const Bits block = row.AllBits();
  const Row pipeEntries = PairedPipeEntries(pipes.log2Pipes, log2Fragments, block, spares);
  const Bits replaced = ReplacedBits(pipeEntries, block, log2Bytes, log2Fragments);
  row.Truncate(kMicroPositions);
  // With one-byte elements the first pipe takes Y3 out of the micro tile, and Y4 moves in.
  if (row[kMicroPositions - 1] & replaced) row[kMicroPositions - 1] <<= 1;
  // What is left is neither given up to a pipe nor present in the lowest eight positions. Those
  // must be read after the step above, or Y4 would appear twice. For one-byte elements, 2 pipes
  // and 1 fragment, X4 Y5 X5 Y6 X6 Y7 X7 remain: with eight low positions and one pipe entry, that
  // makes 16.
  row.Append(StackUpperBits(block & ~replaced & ~row.AllBits()));
  return PlacePipes(row, pipeEntries, pipes.log2Interleave);
}

// ---- ZX: samples first, then x and y by turns.

struct ZxRows {
  // `onePipe` is a complete row of 16 positions. With more pipes its first eight positions are
  // kept, and its bits as a whole decide which pairs lie inside the block.
  const char* onePipe;
  const char* spares = "";
  // These are the entries that share the positions above the lowest eight with the pipe entries.
  // Despite the name, those that fit below the interleave come before the pipe entries.
  const char* abovePipes[PipeSetup::kPipeCounts - 1];  // from 2 pipes to 64
};

// The first index is the log2 of the fragments, the second that of the element size. In
// `abovePipes` each list has 8 entries less one for each pipe bit: seven for 2 pipes, two for 64.
// A change must keep this count, or the row no longer has 16 positions.
inline constexpr ZxRows kZxRows[][kElementSizeCount] = {
    {
        // 1 fragment
        {.onePipe = "X0 Y0 X1 Y1 X2 Y2 X3 Y3 Y4 X4 Y5 X5 Y6 X6 Y7 X7",
         .abovePipes = {"X4 Y5 X5 Y6 X6 Y7 X7", "Y5 X5 Y6 X6 Y7 X7", "X5 Y6 X6 Y7 X7", "Y6 X6 Y7 X7", "X6 Y7 X7",
                        "Y7 X7"}},
        {.onePipe = "0 X0 Y0 X1 Y1 X2 Y2 X3 Y3 X4 Y4 X5 Y5 X6 Y6 X7",
         .abovePipes = {"X4 Y4 X5 Y5 X6 Y6 X7", "Y4 X5 Y5 X6 Y6 X7", "X4 Y5 X6 Y6 X7", "Y4 X6 Y6 X7", "X4 Y6 X7",
                        "Y4 X7"}},
        {.onePipe = "0 0 X0 Y0 X1 Y1 X2 Y2 Y3 X3 Y4 X4 Y5 X5 Y6 X6",
         .abovePipes = {"X3 Y4 X4 Y5 X5 Y6 X6", "Y3 X4 Y5 X5 Y6 X6", "X3 Y4 X5 Y6 X6", "Y3 X4 Y6 X6", "X3 Y4 X6",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 X0 Y0 X1 Y1 X2 Y2 X3 Y3 X4 Y4 X5 Y5 X6",
         .spares = "Y2",
         .abovePipes = {"X3 Y2 X4 Y4 X5 Y5 X6", "Y2 X3 Y4 X5 Y5 X6", "X3 Y2 X4 Y5 X6", "Y2 X3 Y4 X6", "Y2 X3 Y4",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 0 X0 Y0 X1 Y1 Y2 X2 Y3 X3 Y4 X4 Y5 X5",
         .spares = "Y2 X2",
         .abovePipes = {"X2 Y2 X3 Y4 X4 Y5 X5", "Y2 X2 Y3 X4 Y5 X5", "X2 Y2 X3 Y4 X5", "Y2 X2 Y3 X4", "X2 Y3 X4",
                        "Y3 X4"}},
    },
    {
        // 2 fragments
        {.onePipe = "S0 X0 Y0 X1 Y1 X2 Y2 X3 Y3 Y4 X4 Y5 X5 Y6 X6 Y7",
         .abovePipes = {"Y4 X4 Y5 X5 Y6 X6 Y7", "Y4 Y5 X5 Y6 X6 Y7", "Y4 X5 Y6 X6 Y7", "Y4 Y6 X6 Y7", "Y4 X6 Y7",
                        "Y4 Y7"}},
        {.onePipe = "0 S0 X0 Y0 X1 Y1 X2 Y2 Y3 X3 Y4 X4 Y5 X5 Y6 X6",
         .abovePipes = {"X3 Y4 X4 Y5 X5 Y6 X6", "Y3 X4 Y5 X5 Y6 X6", "X3 Y4 X5 Y6 X6", "Y3 X4 Y6 X6", "X3 Y4 X6",
                        "Y3 X4"}},
        {.onePipe = "0 0 S0 X0 Y0 X1 Y1 X2 Y3 X3 Y4 X4 Y5 X5 Y6 Y2",
         .spares = "Y2",
         .abovePipes = {"X3 Y4 X4 Y5 X5 Y6 Y2", "Y3 X4 Y5 X5 Y6 Y2", "X3 Y4 X5 Y6 Y2", "Y3 X4 Y6 Y2", "X3 Y4 Y2",
                        "X3 Y4"}},
        {.onePipe = "0 0 0 S0 X0 Y0 X1 Y1 X2 Y3 X3 Y4 X4 Y5 X5 Y2",
         .spares = "Y2 X2",
         .abovePipes = {"X2 X3 Y4 X4 Y5 X5 Y2", "X2 Y3 X4 Y5 X5 Y2", "X2 X3 Y4 X5 Y2", "X2 Y3 X4 Y2", "Y3 X4 X2",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 0 S0 X0 Y0 X1 Y2 X2 Y3 X3 Y4 X4 Y5 Y1",
         .spares = "Y2 X2 Y1",
         .abovePipes = {"X2 Y2 X3 Y4 X4 Y5 Y1", "Y2 X2 Y3 X4 Y5 Y1", "X2 Y2 X3 Y4 Y1", "Y1 X3 Y4 X2", "X3 Y4 Y1",
                        "X3 Y4"}},
    },
    {
        // 4 fragments
        {.onePipe = "S0 S1 X0 Y0 X1 Y1 X2 Y2 Y3 X3 Y4 X4 Y5 X5 Y6 X6",
         .abovePipes = {"X3 Y4 X4 Y5 X5 Y6 X6", "Y3 X4 Y5 X5 Y6 X6", "X3 Y4 X5 Y6 X6", "Y3 X4 Y6 X6", "X3 Y4 X6",
                        "Y3 X4"}},
        {.onePipe = "0 S0 S1 X0 Y0 X1 Y1 X2 X3 Y3 X4 Y4 X5 Y5 X6 Y2",
         .spares = "Y2",
         .abovePipes = {"X3 X4 Y4 X5 Y5 X6 Y2", "X3 Y4 X5 Y5 X6 Y2", "X3 X4 Y5 X6 Y2", "X3 Y4 X6 Y2", "X3 Y4 Y2",
                        "Y3 X4"}},
        {.onePipe = "0 0 S0 S1 X0 Y0 X1 Y1 Y3 X3 Y4 X4 Y5 X5 Y2 X2",
         .spares = "Y2 X2",
         .abovePipes = {"X3 Y4 X4 Y5 X5 X2 Y2", "Y3 X4 Y5 X5 Y2 X2", "X3 Y4 X5 X2 Y2", "Y3 X4 Y2 X2", "Y3 X4 X2",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 S0 S1 X0 Y0 X1 Y2 X3 Y3 X4 Y4 X5 Y1 X2",
         .spares = "Y2 Y1 X2",
         .abovePipes = {"X3 Y2 X4 Y4 X5 X2 Y1", "Y2 X3 Y4 X5 Y1 X2", "Y2 X3 Y4 Y1 X2", "Y3 X4 Y1 X2", "Y3 X4 X2",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 0 S0 S1 X0 Y0 Y2 X2 Y3 X3 Y4 X4 Y1 X1",
         .spares = "Y2 X1 Y1 X2",
         .abovePipes = {"X2 Y2 X3 Y4 X4 X1 Y1", "Y2 X2 Y3 X4 Y1 X1", "X2 Y3 X4 X1 Y1", "Y3 X4 Y1 X2", "Y3 X4 X2",
                        "Y3 X4"}},
    },
    {
        // 8 fragments
        {.onePipe = "S0 S1 S2 X0 Y0 X1 Y1 X2 Y3 X3 Y4 X4 Y5 X5 Y6 Y2",
         .spares = "Y2",
         .abovePipes = {"X3 Y4 X4 Y5 X5 Y6 Y2", "Y3 X4 Y5 X5 Y6 Y2", "X3 Y4 X5 Y6 Y2", "Y3 X4 Y6 Y2", "X3 Y4 Y2",
                        "X3 Y4"}},
        {.onePipe = "0 S0 S1 S2 X0 Y0 X1 Y1 Y3 X3 Y4 X4 Y5 X5 Y2 X2",
         .spares = "Y2 X2",
         .abovePipes = {"X3 Y4 X4 Y5 X5 X2 Y2", "Y3 X4 Y5 X5 Y2 X2", "X3 Y4 X5 X2 Y2", "Y3 X4 Y2 X2", "Y3 X4 X2",
                        "Y3 X4"}},
        {.onePipe = "0 0 S0 S1 S2 X0 Y0 X1 Y3 X3 Y4 X4 Y5 Y1 Y2 X2",
         .spares = "Y2 X2 Y1",
         .abovePipes = {"X3 Y4 X4 Y5 Y1 X2 Y2", "Y3 X4 Y5 Y1 Y2 X2", "X3 Y4 Y1 X2 Y2", "X3 Y4 X2 Y1", "X3 Y4 Y1",
                        "X3 Y4"}},
        {.onePipe = "0 0 0 S0 S1 S2 X0 Y0 X2 Y3 X3 Y4 X4 Y1 X1 Y2",
         .spares = "Y2 X1 Y1 X2",
         .abovePipes = {"Y2 X3 Y4 X4 X1 Y1 X2", "X2 Y3 X4 Y1 X1 Y2", "Y3 X4 X1 Y1 X2", "Y3 X4 Y1 X2", "Y3 X4 X2",
                        "Y3 X4"}},
        {.onePipe = "0 0 0 0 S0 S1 S2 X0 Y2 X2 Y3 X3 Y4 Y0 Y1 X1",
         .spares = "Y0 X1 Y2 X2",
         .abovePipes = {"X2 Y2 X3 Y4 Y0 X1 Y1", "X2 Y2 X3 Y0 X1 Y1", "Y2 X3 X1 Y1 X2", "X3 Y1 X2 Y2", "X3 X2 Y1",
                        "X3 Y1"}},
    },
};

constexpr Row ZxRow(uint32_t log2Fragments, uint32_t log2Bytes, PipeSetup pipes) {
  const ZxRows& rows = kZxRows[log2Fragments][log2Bytes];
  Row row = rows.onePipe;
  if (pipes.log2Pipes == 0) return row;

  // The pairs are tested against the complete row, so this has to come before the truncation.
  const Row pipeEntries = PairedPipeEntries(pipes.log2Pipes, log2Fragments, row.AllBits(), rows.spares);
  // Only the row for one-byte elements with 1 fragment has Y3 at this position. Its lists for
  // several pipes contain no Y4, which would otherwise be lost.
  if (row[kMicroPositions - 1] == Y(3)) row[kMicroPositions - 1] = Y(4);  // as in RX
  row.Truncate(kMicroPositions).Append(rows.abovePipes[pipes.log2Pipes - 1]);
  return PlacePipes(row, pipeEntries, pipes.log2Interleave);
}

// ---- DX for volumes.

struct VolumeDxRow {
  // The slice bits and spares are already written into `pipeEntries`, so these rows bypass
  // PairedPipeEntries. With 16 pipes and one-byte elements, Y2 is absent from `abovePipes` because
  // X6^Y2^Y5 carries it. As in ZX, both lists together fill eight positions.
  const char* pipeEntries;
  const char* abovePipes;
};

// From 2 pipes to 64.
inline constexpr VolumeDxRow kVolumeDxRows[kElementSizeCount][PipeSetup::kPipeCounts - 1] = {
    {
        // 1 byte
        {"X3^Y3", "X3 Z3 Y2 X4 Z4 Y4 X5"},
        {"X3^Y3 X4^Y4", "Z3 Y2 X3 Z4 Y4 X5"},
        {"X3^Y3 X4^Y4 X5^Y5", "Z3 Y2 X3 Z4 Y4"},
        {"X3^Y3 X4^Y4 X6^Y2^Y5 X5^Y6", "Z3 Y3 X4 Z4"},
        {"X3^Y3 X4^Y4 X7^Y2^Y5 X5^Y7 X6^Y6^Z3", "Y3 X4 Z4"},
        {"X3^Y3 X4^Y4 X8^Y2^Y5 X5^Y8 X7^Y6^Z3 X6^Y7^Z4", "Y3 X4"},
    },
    {
        // 2 bytes
        {"X3^Y3", "X2 Z3 Y2 X3 Z4 Y4 X4"},
        {"X3^Y3 X4^Y4", "Z3 Y2 X2 Z4 Y3 X4"},
        {"X3^Y3 X4^Y4 X5^Y5^Z3", "Y2 X2 Z4 Y3 X4"},
        {"X3^Y3 X4^Y4 X6^Y5^Z3 X5^Y2^Y6", "X2 Z4 Y3 X4"},
        {"X3^Y3 X4^Y4 X7^Y5^Z3 X5^Y2^Y7 X2^X6^Y6", "Z4 Y3 X4"},
        {"X3^Y3 X4^Y4 X8^Y5^Z3 X5^Y2^Y8 X2^X7^Y6 X6^Y7^Z4", "Y3 X4"},
    },
    {
        // 4 bytes
        {"X3^Y3", "X2 Z2 Y2 X3 Z3 Y4 X4"},
        {"X3^Y3 X4^Y4", "Z2 Y2 X2 Z3 Y3 X4"},
        {"X3^Y3 X4^Y4 X5^Y5^Z2", "Y2 X2 Z3 Y3 X4"},
        {"X3^Y3 X4^Y4 X6^Y5^Z2 X5^Y2^Y6", "X2 Z3 Y3 X4"},
        {"X3^Y3 X4^Y4 X7^Y5^Z2 X5^Y2^Y7 X2^X6^Y6", "Z3 Y3 X4"},
        {"X3^Y3 X4^Y4 X8^Y5^Z2 X5^Y2^Y8 X2^X7^Y6 X6^Y7^Z3", "Y3 X4"},
    },
    {
        // 8 bytes
        {"X3^Y3", "X2 Z2 Y1 X3 Z3 Y2 X4"},
        {"X3^Y3 X4^Y4", "Z2 Y1 X2 Z3 Y2 X3"},
        {"X3^Y3 X4^Y4 X5^Y5^Z2", "Y1 X2 Z3 Y2 X3"},
        {"X3^Y3 X4^Y4 X6^Y5^Z2 X5^Y1^Y6", "X2 Z3 Y2 X3"},
        {"X3^Y3 X4^Y4 X7^Y5^Z2 X5^Y1^Y7 X2^X6^Y6", "Z3 Y2 X3"},
        {"X3^Y3 X4^Y4 X8^Y5^Z2 X5^Y1^Y8 X2^X7^Y6 X6^Y7^Z3", "Y2 X3"},
    },
    {
        // 16 bytes
        {"X3^Y3", "X1 Z2 Y1 X2 Z3 Y2 X3"},
        {"X3^Y3 X1^X4^Y4", "Z2 Y1 X2 Z3 Y2 X3"},
        {"X3^Y3 X1^X4^Y4 X5^Y5^Z2", "Y1 X2 Z3 Y2 X3"},
        {"X3^Y3 X1^X4^Y4 X6^Y5^Z2 X5^Y1^Y6", "X2 Z3 Y2 X3"},
        {"X3^Y3 X1^X4^Y4 X7^Y5^Z2 X5^Y1^Y7 X2^X6^Y6", "Z3 Y2 X3"},
        {"X3^Y3 X1^X4^Y4 X8^Y5^Z2 X5^Y1^Y8 X2^X7^Y6 X6^Y7^Z3", "Y2 X3"},
    },
};

// With one pipe this is the plain volume row. Otherwise just its lowest eight positions are kept
// and the table supplies the rest.
constexpr Row DxVolumeRow(uint32_t log2Bytes, PipeSetup pipes) {
  Row row = kD3d.PlainRow(log2Bytes);
  if (pipes.log2Pipes == 0) return row;
  const VolumeDxRow& upper = kVolumeDxRows[log2Bytes][pipes.log2Pipes - 1];
  // The interleave decides only where the pipe entries go. At 1 KiB, the first two entries of
  // `abovePipes` fill positions 8 and 9, and the pipe entries start at 10.
  return PlacePipes(row.Truncate(kMicroPositions).Append(upper.abovePipes), upper.pipeEntries, pipes.log2Interleave);
}

}  // namespace zyl::plotrix::patterns
