// The swizzle tables, and the choice of a row.
#include "plotrix/patterns/swizzle_rules.h"

namespace zyl::plotrix {
namespace {

using namespace patterns;

// A table with XOR has a row for each element size, pipe count and pipe interleave, counted in that order.
constexpr uint32_t kXorRows = kElementSizeCount * PipeSetup::kPipeCounts * PipeSetup::kInterleaveCount;

// The pipe count varies fastest. An interleave of 512 bytes with 4 pipes gives 1 * 7 + 2 = 9, and
// elements of 8 bytes then have row 9 * 5 + 3 = 48.
constexpr uint32_t PatternConfigIndex(PipeSetup pipes) {
  return pipes.InterleaveIndex() * PipeSetup::kPipeCounts + pipes.log2Pipes;
}

template <size_t kPositions, typename Rule>
constexpr auto ForEveryPipeSetup(Rule rule) {
  // This undoes the numbering of PatternConfigIndex and FindSwizzlePattern, so the three must
  // change together. Row 48 gives element size 3 and config 9, and from that the interleave 8 + 9
  // / 7 = 9 and the pipes 9 % 7 = 2, as log2 values.
  return Tabulate<kXorRows, kPositions>([rule](uint32_t row) {
    const uint32_t config = row / kElementSizeCount;
    return rule(row % kElementSizeCount,
                {PipeSetup::kSmallestInterleave + config / PipeSetup::kPipeCounts, config % PipeSetup::kPipeCounts});
  });
}

template <size_t kPositions>
constexpr auto Plain(Arrangement arrangement) {
  // PlainRow yields 16 positions and Tabulate keeps the first kPositions, so the tables of smaller
  // blocks are prefixes of the 64 KiB ones.
  return Tabulate<kElementSizeCount, kPositions>([=](uint32_t log2Bytes) { return arrangement.PlainRow(log2Bytes); });
}

template <size_t kPositions>
constexpr auto Mirrored(Arrangement arrangement, XorKind xorKind) {
  // kPositions also serves as the log2 of the block size: 12 for 4 KiB, 16 for 64 KiB.
  return ForEveryPipeSetup<kPositions>([=](uint32_t log2Bytes, PipeSetup pipes) {
    return MirroredRow(arrangement, kPositions, xorKind, log2Bytes, pipes);
  });
}

// The fragment count is fixed for a whole table, so it takes no part in the row number. The rule
// receives it as a log2.
constexpr auto WithFragments(Row (*rule)(uint32_t, uint32_t, PipeSetup), uint32_t fragments) {
  return ForEveryPipeSetup<kBlockPositions>(
      [=](uint32_t log2Bytes, PipeSetup pipes) { return rule(Log2(fragments), log2Bytes, pipes); });
}

// The tables are built at compile time and have static storage, so the spans that the lookups
// return stay valid for the whole run. Tables without XOR have 5 rows, the others 105.
constexpr auto kSwizzlePattern256bS = Plain<8>(kS);
constexpr auto kSwizzlePattern256bD = Plain<8>(kD);
constexpr auto kSwizzlePattern4kS = Plain<12>(kS);
constexpr auto kSwizzlePattern4kD = Plain<12>(kD);
constexpr auto kSwizzlePattern4kSX = Mirrored<12>(kS, XorKind::Full);
constexpr auto kSwizzlePattern4kDX = Mirrored<12>(kD, XorKind::Full);
constexpr auto kSwizzlePattern64kS = Plain<16>(kS);
constexpr auto kSwizzlePattern64kD = Plain<16>(kD);
constexpr auto kSwizzlePattern64kST = Mirrored<16>(kS, XorKind::InBlock);
constexpr auto kSwizzlePattern64kDT = Mirrored<16>(kD, XorKind::InBlock);
constexpr auto kSwizzlePattern64kSX = Mirrored<16>(kS, XorKind::Full);
constexpr auto kSwizzlePattern64kDX = Mirrored<16>(kD, XorKind::Full);
constexpr auto kSwizzlePattern64kRX_Frag1 = WithFragments(RxRow, 1);
constexpr auto kSwizzlePattern64kRX_Frag2 = WithFragments(RxRow, 2);
constexpr auto kSwizzlePattern64kRX_Frag4 = WithFragments(RxRow, 4);
constexpr auto kSwizzlePattern64kRX_Frag8 = WithFragments(RxRow, 8);
constexpr auto kSwizzlePattern64kZX_Frag1 = WithFragments(ZxRow, 1);
constexpr auto kSwizzlePattern64kZX_Frag2 = WithFragments(ZxRow, 2);
constexpr auto kSwizzlePattern64kZX_Frag4 = WithFragments(ZxRow, 4);
constexpr auto kSwizzlePattern64kZX_Frag8 = WithFragments(ZxRow, 8);
constexpr auto kSwizzlePattern4kS_3d = Plain<12>(kS3d);
constexpr auto kSwizzlePattern4kSX_3d = Mirrored<12>(kS3d, XorKind::Full);
constexpr auto kSwizzlePattern64kS_3d = Plain<16>(kS3d);
constexpr auto kSwizzlePattern64kSX_3d = Mirrored<16>(kS3d, XorKind::Full);
constexpr auto kSwizzlePattern64kST_3d = Mirrored<16>(kS3d, XorKind::InBlock);
constexpr auto kSwizzlePattern64kDX_3d = ForEveryPipeSetup<16>(DxVolumeRow);

// The row is not checked here: it must have been computed for the kind of table that the mode
// uses, as FindSwizzlePattern does. A mode without a flat table gets an empty pattern.
Pattern FlatPattern(SwizzleMode mode, uint32_t fragments, uint32_t row) {
  // The tables come in by reference, so the span points into the static table and not into a copy
  // that dies on return. Any count other than 1, 2 and 4 selects the table for 8 fragments.
  const auto byFragments = [=](const auto& one, const auto& two, const auto& four, const auto& eight) -> Pattern {
    return (fragments == 1 ? one : fragments == 2 ? two : fragments == 4 ? four : eight)[row];
  };
  switch (mode) {
    case SwizzleMode256bS: return kSwizzlePattern256bS[row];
    case SwizzleMode256bD: return kSwizzlePattern256bD[row];
    case SwizzleMode4kS: return kSwizzlePattern4kS[row];
    case SwizzleMode4kD: return kSwizzlePattern4kD[row];
    case SwizzleMode4kSX: return kSwizzlePattern4kSX[row];
    case SwizzleMode4kDX: return kSwizzlePattern4kDX[row];
    case SwizzleMode64kS: return kSwizzlePattern64kS[row];
    case SwizzleMode64kD: return kSwizzlePattern64kD[row];
    case SwizzleMode64kST: return kSwizzlePattern64kST[row];
    case SwizzleMode64kDT: return kSwizzlePattern64kDT[row];
    case SwizzleMode64kSX: return kSwizzlePattern64kSX[row];
    case SwizzleMode64kDX: return kSwizzlePattern64kDX[row];
    case SwizzleMode64kRX:
      return byFragments(kSwizzlePattern64kRX_Frag1, kSwizzlePattern64kRX_Frag2, kSwizzlePattern64kRX_Frag4,
                         kSwizzlePattern64kRX_Frag8);
    case SwizzleMode64kZX:
      return byFragments(kSwizzlePattern64kZX_Frag1, kSwizzlePattern64kZX_Frag2, kSwizzlePattern64kZX_Frag4,
                         kSwizzlePattern64kZX_Frag8);
    default: return {};
  }
}

Pattern VolumePattern(SwizzleMode mode, uint32_t row) {
  switch (mode) {
    case SwizzleMode4kS: return kSwizzlePattern4kS_3d[row];
    case SwizzleMode4kSX: return kSwizzlePattern4kSX_3d[row];
    case SwizzleMode64kS: return kSwizzlePattern64kS_3d[row];
    case SwizzleMode64kSX: return kSwizzlePattern64kSX_3d[row];
    case SwizzleMode64kST: return kSwizzlePattern64kST_3d[row];
    case SwizzleMode64kDX: return kSwizzlePattern64kDX_3d[row];
    // A volume has no fragments to tell apart, so it shares the flat rows for 1 fragment, whatever
    // count the caller passed.
    case SwizzleMode64kRX:
    case SwizzleMode64kZX: return FlatPattern(mode, 1, row);
    default: return {};
  }
}

}  // namespace

// Bit `position` of the result comes from entry `position`. An empty entry gives 0, as in the
// lowest positions of wide elements, so the result points to an element's first byte.
uint32_t Evaluate(Pattern pattern, const Coord& at) {
  uint32_t offset = 0;
  for (uint32_t position = 0; position < pattern.size(); ++position) {
    const BitSetting& entry = pattern[position];
    // The parity of XORed words is the XOR of their parities, so one Parity call serves all four
    // axes. For X3^Y3, x = 8 and y = 0 give 1, while x = 8 and y = 8 give 0. The masks have 16
    // bits, so higher coordinate bits have no effect.
    offset |= Parity((at.x & entry.x) ^ (at.y & entry.y) ^ (at.slice & entry.z) ^ (at.sample & entry.s)) << position;
  }
  return offset;
}

Pattern FindSwizzlePattern(SwizzleMode mode, bool volume, uint32_t fragments, uint32_t log2Bytes, PipeSetup pipes) {
  // The pipe setup matters only to modes with XOR, so the others get a pattern with any setup. An
  // interleave below 256 bytes wraps to a huge index and is refused like one that is too large.
  if (log2Bytes >= kElementSizeCount || (HasXor(mode) && !pipes.HasPatterns())) return {};
  // Tables without XOR have just the element size as row number. The highest row with XOR is 4 + 5
  // * 20 = 104, the last of 105.
  const uint32_t row = log2Bytes + (HasXor(mode) ? kElementSizeCount * PatternConfigIndex(pipes) : 0);
  return volume ? VolumePattern(mode, row) : FlatPattern(mode, fragments, row);
}

}  // namespace zyl::plotrix
