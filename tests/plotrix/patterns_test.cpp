/*
 * Checks the tables that say which coordinate bits are XORed together to make each address bit. A
 * row is used in three ways: written out as text and compared with a known row, evaluated at a
 * coordinate, or treated as vectors over GF(2) whose rank shows whether a block is mapped one to
 * one. The helpers share one view of an entry, its 64 raw bits, so they depend on the field order
 * of BitSetting. Other tests set tables against each other: RX against ZX, and metadata against
 * the pixels it describes.
 */
#include "plotrix/patterns/patterns.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zyl::plotrix {
namespace {

constexpr bool kFlat = false;
constexpr bool kVolume = true;
// Three interleave sizes times seven pipe counts times five element sizes, which is how a row
// number is taken apart below.
constexpr uint32_t kXorRows = 105;

// Names one table and finds its rows by number. The element size changes fastest, then the pipe
// count, then the interleave. Row 69 has 69 % 5 = 4, so elements of 16 bytes; 69 / 5 % 7 = 6, so
// 64 pipes; and 69 / 35 = 1, so an interleave of 512 bytes. In the known 64kSX row 69 the XORed
// entries accordingly run from bit 9 to bit 14.
struct Table {
  SwizzleMode mode;
  bool volume = kFlat;
  uint32_t fragments = 1;

  // Pipes matter only to modes with an XOR. Without one there is a row for each element size, and
  // rows 0 to 4 get the smallest setup from PipesOf.
  uint32_t RowCount() const { return HasXor(mode) ? kXorRows : kElementSizeCount; }
  Pattern Row(uint32_t row) const { return FindSwizzlePattern(mode, volume, fragments, row % 5, PipesOf(row)); }
  // Both numbers are exponents: an interleave of 2^8 to 2^10 bytes and 2^0 to 2^6 pipes.
  static PipeSetup PipesOf(uint32_t row) { return {8 + row / 35, row / 5 % 7}; }
};

// The cast compiles only while an entry is exactly 64 bits and trivially copyable. The masks and
// ranks in these tests rely on that.
uint64_t BitsOf(const BitSetting& entry) { return std::bit_cast<uint64_t>(entry); }

// Writes the entry of the lowest address bit first. An empty pattern gives an empty string, while
// a pattern of empty entries gives zeros, so the two can be told apart.
std::string TextOf(Pattern pattern) {
  std::string text;
  for (const BitSetting& entry : pattern) {
    std::string terms;
    for (uint32_t bit = 0; bit < 64; ++bit) {
      // Sixteen bits belong to each of x, y, z and sample, in that order: bit 20 is 20 / 16 = 1
      // and 20 % 16 = 4, hence Y4.
      if (BitsOf(entry) >> bit & 1) terms += (terms.empty() ? "" : "^") + ("XYZS"[bit / 16] + std::to_string(bit % 16));
    }
    text += (text.empty() ? "" : " ") + (terms.empty() ? "0" : terms);
  }
  return text;
}

// Over GF(2), with only the coordinate bits of `mask`.
uint32_t RankOf(Pattern pattern, uint64_t mask) {
  std::vector<uint64_t> basis;
  for (const BitSetting& entry : pattern) {
    uint64_t bits = BitsOf(entry) & mask;
    // XOR with a basis vector makes the value smaller exactly when the value has that vector's top
    // bit, so the minimum clears it. Each stored vector was itself reduced by the earlier ones, so
    // a cleared bit does not return. With 110 and 011 stored, 101 becomes 011 and then 000: it is
    // dependent and adds nothing to the rank.
    for (uint64_t vector : basis) bits = std::min(bits, bits ^ vector);
    if (bits != 0) basis.push_back(bits);
  }
  return basis.size();
}

using EntriesByTermCount = std::map<int, int>;

// Adds to what the map already holds, so a caller can sum over many rows with one map. Entries
// without a term are counted under 0.
void Count(Pattern pattern, EntriesByTermCount& counts) {
  for (const BitSetting& entry : pattern) ++counts[std::popcount(BitsOf(entry))];
}

TEST(Patterns, KnownSwizzleRows) {
  // The texts start at address bit 0. The leading zeros are the bits that choose a byte inside an
  // element: row 22 has 22 % 5 = 2, elements of four bytes, and so two zeros.
  const struct {
    Table table;
    uint32_t row;
    const char* text;
  } kCases[] = {
      {{SwizzleMode4kSX, kFlat, 1}, 20, "X0 X1 X2 X3 Y0 Y1 Y2 Y3 X7^Y4^Z3 X4^Y7^Z2 X6^Y5^Z1 X5^Y6^Z0"},
      {{SwizzleMode4kSX, kFlat, 1}, 22, "0 0 X0 X1 Y0 Y1 Y2 X2 X6^Y3^Z3 X3^Y6^Z2 X5^Y4^Z1 X4^Y5^Z0"},
      {{SwizzleMode4kSX, kFlat, 1}, 24, "0 0 0 0 Y0 Y1 X0 X1 X5^Y2^Z3 X2^Y5^Z2 X4^Y3^Z1 X3^Y4^Z0"},
      {{SwizzleMode4kDX, kFlat, 1}, 20, "X0 X1 X2 Y1 Y0 Y2 X3 Y3 X7^Y4^Z3 X4^Y7^Z2 X6^Y5^Z1 X5^Y6^Z0"},
      {{SwizzleMode4kDX, kFlat, 1}, 23, "0 0 0 X0 Y0 X1 X2 Y1 X6^Y2^Z3 X3^Y5^Z2 X5^Y3^Z1 X4^Y4^Z0"},
      {{SwizzleMode4kDX, kFlat, 1}, 24, "0 0 0 0 X0 Y0 X1 Y1 X5^Y2^Z3 X2^Y5^Z2 X4^Y3^Z1 X3^Y4^Z0"},
      {{SwizzleMode64kST, kFlat, 1}, 10, "X0 X1 X2 X3 Y0 Y1 Y2 Y3 X5^Y4 X4^Y5 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kST, kFlat, 1}, 20, "X0 X1 X2 X3 Y0 Y1 Y2 Y3 X7^Y4 X4^Y7 X6^Y5 X5^Y6 Y6 X6 Y7 X7"},
      {{SwizzleMode64kST, kFlat, 1}, 25, "X0 X1 X2 X3 Y0 Y1 Y2 Y3 Y4 X4 X7^Y5 X5^Y7 X6^Y6 X6 Y7 X7"},
      {{SwizzleMode64kST, kFlat, 1}, 57, "0 0 X0 X1 Y0 Y1 Y2 X2 Y3 X3 X6^Y4 X4^Y6 X5^Y5 X5 Y6 X6"},
      {{SwizzleMode64kSX, kFlat, 1}, 10, "X0 X1 X2 X3 Y0 Y1 Y2 Y3 X5^Y4^Z1 X4^Y5^Z0 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kSX, kFlat, 1},
       25,
       "X0 X1 X2 X3 Y0 Y1 Y2 Y3 X8^Y4^Z4 X4^Y8^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 X6 Y7 X7"},
      {{SwizzleMode64kSX, kFlat, 1}, 57, "0 0 X0 X1 Y0 Y1 Y2 X2 Y3 X3^Y7^Z3 X6^Y4^Z2 X4^Y6^Z1 X5^Y5^Z0 X5 Y6 X6"},
      {{SwizzleMode64kSX, kFlat, 1},
       69,
       "0 0 0 0 Y0 Y1 X0 X1 Y2 X2^Y8^Z5 X7^Y3^Z4 X3^Y7^Z3 X6^Y4^Z2 X4^Y6^Z1 X5^Y5^Z0 X5"},
      {{SwizzleMode64kSX, kFlat, 1},
       100,
       "X0 X1 X2 X3 Y0 Y1 Y2 Y3 Y4 X4 X10^Y5^Z5 X5^Y10^Z4 X9^Y6^Z3 X6^Y9^Z2 X8^Y7^Z1 X7^Y8^Z0"},
      {{SwizzleMode64kDT, kFlat, 1}, 10, "X0 X1 X2 Y1 Y0 Y2 X3 Y3 X5^Y4 X4^Y5 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kDT, kFlat, 1}, 25, "X0 X1 X2 Y1 Y0 Y2 X3 Y3 Y4 X4 X7^Y5 X5^Y7 X6^Y6 X6 Y7 X7"},
      {{SwizzleMode64kDT, kFlat, 1}, 64, "0 0 0 0 X0 Y0 X1 Y1 Y2 X2 Y3 X3 X5^Y4 X4^Y5 Y5 X5"},
      {{SwizzleMode64kDT, kFlat, 1}, 98, "0 0 0 X0 Y0 X1 X2 Y1 Y2 X3 Y3 X4 Y4 X5 X6^Y5 X6"},
      {{SwizzleMode64kDX, kFlat, 1}, 10, "X0 X1 X2 Y1 Y0 Y2 X3 Y3 X5^Y4^Z1 X4^Y5^Z0 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kDX, kFlat, 1},
       25,
       "X0 X1 X2 Y1 Y0 Y2 X3 Y3 X8^Y4^Z4 X4^Y8^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 X6 Y7 X7"},
      {{SwizzleMode64kDX, kFlat, 1}, 64, "0 0 0 0 X0 Y0 X1 Y1 Y2 X2^Y7^Z4 X6^Y3^Z3 X3^Y6^Z2 X5^Y4^Z1 X4^Y5^Z0 Y5 X5"},
      {{SwizzleMode64kDX, kFlat, 1}, 98, "0 0 0 X0 Y0 X1 X2 Y1 Y2 X3 X8^Y3^Z4 X4^Y7^Z3 X7^Y4^Z2 X5^Y6^Z1 X6^Y5^Z0 X6"},
      {{SwizzleMode64kRX, kFlat, 1}, 5, "X0 X1 X2 Y1 Y0 Y2 X3 Y4 X3^Y3^Z0 X4 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kRX, kFlat, 1}, 40, "X0 X1 X2 Y1 Y0 Y2 X3 Y4 X4 X3^Y3^Z0 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kRX, kFlat, 1}, 28, "0 0 0 X0 Y0 X1 X2 Y1 X3^Y3^Z4 X4^Y4^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 Y2 X3 Y4"},
      {{SwizzleMode64kRX, kFlat, 1}, 99, "0 0 0 0 X0 Y0 X1 Y1 X2 Y3 X3^Y3^Z3 X4^Y4^Z2 X7^Y5^Z1 X5^Y7^Z0 X6^Y2^Y6 X4"},
      {{SwizzleMode64kRX, kFlat, 2}, 24, "0 0 0 0 X0 Y0 X1 Y1 X3^Y3^Z2 X4^Y4^Z1 X6^Y5^Z0 X5^Y6^S0 Y2 X2 Y3 X4"},
      {{SwizzleMode64kRX, kFlat, 2},
       30,
       "X0 X1 X2 Y1 Y0 Y2 X3 Y4 X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y6^Z0 X6^Y7^Z5 Y7 S0"},
      {{SwizzleMode64kRX, kFlat, 4}, 0, "X0 X1 X2 Y1 Y0 Y2 X3 Y3 Y4 X4 Y5 X5 Y6 X6 S0 S1"},
      {{SwizzleMode64kRX, kFlat, 4}, 23, "0 0 0 X0 Y0 X1 X2 Y1 X3^Y3^Z2 X4^Y4^Z1 X6^Y5^S1 X5^Y6^Z0 Y2 X3 Y4 S0"},
      {{SwizzleMode64kRX, kFlat, 4}, 29, "0 0 0 0 X0 Y0 X1 Y1 X3^Y3^Z1 X4^Y4^Z0 X7^Y5^S1 X5^Y7^S0 X6^Y2^Y6 X2 Y3 X4"},
      {{SwizzleMode64kRX, kFlat, 8},
       95,
       "X0 X1 X2 Y1 Y0 Y2 X3 Y4 S0 S1 X3^Y3^Z2 X4^Y4^Z1 X7^Y5^Z0 X5^Y7^Z4 X6^Y6^Z3 S2"},
      {{SwizzleMode64kRX, kFlat, 8},
       33,
       "0 0 0 X0 Y0 X1 X2 Y1 X3^Y3^Z1 X4^Y4^Z0 X8^Y5^S2 X5^Y8^S1 X7^Y6^S0 X6^Y2^Y7 X3 Y4"},
      {{SwizzleMode64kRX, kFlat, 8},
       34,
       "0 0 0 0 X0 Y0 X1 Y1 X3^Y3^Z1 X4^Y4^Z0 X8^Y5^S2 X5^Y8^S1 X7^Y6^S0 X2^X6^Y7 Y2 X3"},
      {{SwizzleMode64kZX, kFlat, 1}, 5, "X0 Y0 X1 Y1 X2 Y2 X3 Y4 X3^Y3^Z0 X4 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kZX, kFlat, 1}, 40, "X0 Y0 X1 Y1 X2 Y2 X3 Y4 X4 X3^Y3^Z0 Y5 X5 Y6 X6 Y7 X7"},
      {{SwizzleMode64kZX, kFlat, 1}, 29, "0 0 0 0 X0 Y0 X1 Y1 X3^Y3^Z3 X4^Y4^Z2 X7^Y5^Z1 X5^Y7^Z0 X6^Y2^Y6 X2 Y3 X4"},
      {{SwizzleMode64kZX, kFlat, 1},
       33,
       "0 0 0 X0 Y0 X1 Y1 X2 X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y2^Y6 X6^Y7^Z0 Y3 X4"},
      {{SwizzleMode64kZX, kFlat, 2}, 24, "0 0 0 0 S0 X0 Y0 X1 X3^Y3^Z2 X4^Y4^Z1 X6^Y5^Z0 X5^Y2^Y6 Y1 X3 Y4 X2"},
      {{SwizzleMode64kZX, kFlat, 2},
       30,
       "S0 X0 Y0 X1 Y1 X2 Y2 X3 X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y6^Z0 X6^Y7^Z5 Y4 Y7"},
      {{SwizzleMode64kZX, kFlat, 2}, 8, "0 0 0 S0 X0 Y0 X1 Y1 X3^Y3^Z0 X2 X3 Y4 X4 Y5 X5 Y2"},
      {{SwizzleMode64kZX, kFlat, 4}, 24, "0 0 0 0 S0 S1 X0 Y0 X3^Y3^Z1 X4^Y4^Z0 X6^Y2^Y5 X1^X5^Y6 Y3 X4 Y1 X2"},
      {{SwizzleMode64kZX, kFlat, 4},
       31,
       "0 S0 S1 X0 Y0 X1 Y1 X2 X3^Y3^Z3 X4^Y4^Z2 X8^Y5^Z1 X5^Y8^Z0 X7^Y2^Y6 X6^Y7^Z4 Y3 X4"},
      {{SwizzleMode64kZX, kFlat, 8}, 20, "S0 S1 S2 X0 Y0 X1 Y1 X2 X3^Y3^Z2 X4^Y4^Z1 X6^Y5^Z0 X5^Y6^Z3 Y3 X4 Y6 Y2"},
      {{SwizzleMode64kZX, kFlat, 8},
       34,
       "0 0 0 0 S0 S1 S2 X0 X3^Y3^Z1 X4^Y4^Z0 X8^Y0^Y5 X1^X5^Y8 X7^Y2^Y6 X2^X6^Y7 X3 Y1"},
      {{SwizzleMode64kZX, kFlat, 8},
       95,
       "S0 S1 S2 X0 Y0 X1 Y1 X2 X3 Y4 X3^Y3^Z2 X4^Y4^Z1 X7^Y5^Z0 X5^Y7^Z4 X6^Y6^Z3 Y2"},
      {{SwizzleMode64kSX, kVolume, 1}, 20, "X0 X1 Z0 Y0 Z1 Y1 X2 Z2 X6^Y2^Z6 X3^Y5^Z5 X5^Y4^Z3 X4^Y3^Z4 X4 Z4 Y4 X5"},
      {{SwizzleMode64kST, kVolume, 1}, 20, "X0 X1 Z0 Y0 Z1 Y1 X2 Z2 Y2 X3 X5^Y4^Z3 X4^Y3^Z4 X4 Z4 Y4 X5"},
      {{SwizzleMode64kST, kVolume, 1}, 15, "X0 X1 Z0 Y0 Z1 Y1 X2 Z2 X5^Y2 X3^Y4^Z4 X4^Y3^Z3 Y3 X4 Z4 Y4 X5"},
      {{SwizzleMode64kDX, kVolume, 1}, 45, "X0 X1 Z0 Y0 Y1 Z1 X2 Z2 Z3 X3^Y3 X4^Y4 Y2 X3 Z4 Y4 X5"},
      {{SwizzleMode4kSX, kVolume, 1}, 25, "X0 X1 Z0 Y0 Z1 Y1 X2 Z2 X6^Y2^Z6 X3^Y5^Z5 X5^Y4^Z3 X4^Y3^Z4"},
      {{SwizzleMode64kSX, kVolume, 1}, 82, "0 0 X0 Y0 Z0 Y1 X1 Z1 Y2 X2 X4^Y4^Z2 X3^Y3^Z3 X3 Z3 Y4 X4"},
  };
  for (const auto& [table, row, text] : kCases) EXPECT_EQ(TextOf(table.Row(row)), text) << table.mode << " row " << row;
}

TEST(Patterns, KnownMetadataRows) {
  // These index the stored tables directly, without a Find function, so the zeros that fill a row
  // up to its table's fixed length show as well: 18 entries in a word row, 17 in a nibble or byte
  // row. Entry 0 selects a nibble, which is why word rows start with three zeros and byte rows
  // with one.
  const std::pair<Pattern, const char*> kCases[] = {
      {kMetaPatternWord[4], "0 0 0 X3 Y3 X4 Y4 X5 Y5 X6 Y6 X7 Y7 0 0 0 0 0"},
      {kMetaPatternWord[8], "0 0 0 X3 Y4 X4 X5 Y5 X6 X3^Y3^Z0 Y6 X7 Y7 0 0 0 0 0"},
      {kMetaPatternWord[23], "0 0 0 X3 Y4 X6 Y6 X7 Y7 X3^Y3^Z2 X4^Y4^Z1 X6^Y5^Z0 X5^Y6 X8 Y8 X9 0 0"},
      {kMetaPatternWord[26], "0 0 0 X3 Y4 Y6 X7 Y7 X8 X3^Y3^Z3 X4^Y4^Z2 X7^Y5^Z1 X5^Y7^Z0 X6^Y6 Y8 X9 Y9 0"},
      {kMetaPatternWord[47], "0 0 0 X3 Y4 X5 Y5 X6 Y6 X7 X3^Y3^Z1 X4^Y4^Z0 Y7 X8 0 0 0 0"},
      {kMetaPatternWord[88], "0 0 0 X3 Y4 Y6 X7 Y7 X8 Y8 X9 X3^Y3^Z4 X4^Y4^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 Y9 0"},
      {kMetaPatternNibble[4], "X3 Y3 X4 Y4 X5 Y5 X6 Y6 X7 Y7 X8 Y8 X9 0 0 0 0"},
      {kMetaPatternNibble[8], "X3 Y4 X4 X5 Y5 X6 Y6 X7 Y7 X3^Y3^Z0 X8 Y8 X9 0 0 0 0"},
      {kMetaPatternNibble[20], "X3 Y4 X6 Y6 X7 Y7 X8 Y8 X9 X3^Y3^Z3 X4^Y4^Z2 X6^Y5^Z1 X5^Y6^Z0 0 0 0 0"},
      {kMetaPatternNibble[52], "X3 Y4 X6 Y6 X7 Y7 X8 Y8 X9 Y9 X3^Y3^Z3 X4^Y4^Z2 X6^Y5^Z1 X5^Y6^Z0 0 0 0"},
      {kMetaPatternNibble[88], "X3 Y4 Y6 X7 Y7 X8 Y8 X9 Y9 X10 Y10 X3^Y3^Z4 X4^Y4^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 0"},
      {kMetaPatternNibble[31], "X3 Y4 X7 Y7 X8 Y8 X9 Y9 X10 X3^Y3^Z4 X4^Y4^Z3 X8^Y5^Z2 X5^Y8^Z1 X7^Y6 X6^Y7^Z0 0 0"},
      {kMetaPatternByte[0], "0 X4 Y4 X5 Y5 X6 Y6 X7 Y7 X8 Y8 X9 Y9 0 0 0 0"},
      {kMetaPatternByte[10], "0 X3^Y3 X4^Y4 X5 Y5 X6 Y6 X7 Y7 X8 Y8 X9 Y9 0 0 0 0"},
      {kMetaPatternByte[61], "0 X3^Y3 X4 Y4 X5 Y5 X6 Y6 X7 Y7 X8 Y8 X9 0 0 0 0"},
      {kMetaPatternByte[22], "0 X3 Y4 X4 X5 Y5 X6 Y6 X7 X3^Y3^Z0 Y7 X8 Y8 0 0 0 0"},
      {kMetaPatternByte[77], "0 X3 Y4 X5 Y5 X6 Y6 X7 Y7 X8 X3^Y3^Z1 X4^Y4^Z0 Y8 0 0 0 0"},
      {kMetaPatternByte[40], "0 Y6 X7 Y7 X8 Y8 X9 Y9 X10 X3^Y3^Z4 X4^Y4^Z3 X7^Y5^Z2 X5^Y7^Z1 X6^Y6^Z0 0 0 0"},
      {kMetaPatternByte[144], "0 X2 X3 Y4 Y6 X7 Y7 Y2 X8 Y8 X9 X3^Y3^Z3 X4^Y4^Z2 X7^Y5^Z1 X5^Y7^Z0 X6^Y2^Y6 0"},
  };
  for (const auto& [pattern, text] : kCases) EXPECT_EQ(TextOf(pattern), text);
}

TEST(Patterns, KnownOffsets) {
  // A block of 256 by 256 bytes: x and y supply eight bits each, and with all sixteen set the
  // offset is the last byte of 64 KiB.
  EXPECT_EQ(Evaluate(Table{SwizzleMode64kS}.Row(0), {255, 255}), 65535u);
  // Row 20 uses X7 in entry 8 alone, which makes 256. In the next check z = 8 sets Z3 in the same
  // entry and cancels it.
  EXPECT_EQ(Evaluate(Table{SwizzleMode4kSX}.Row(20), {128, 0}), 256u);
  EXPECT_EQ(Evaluate(Table{SwizzleMode4kSX}.Row(20), {128, 0, 8}), 0u);
  // Elements of 16 bytes leave entries 0 to 3 at zero. The 2 + 3 + 3 set coordinate bits fill the
  // eight entries above: 255 * 16 = 4080.
  EXPECT_EQ(Evaluate(Table{SwizzleMode4kS, kVolume}.Row(4), {3, 7, 7}), 4080u);
  // The offset counts nibbles. X3 selects the second word, 8 nibbles on, and also enters the pipe
  // bit at 256 bytes, which is nibble 512.
  EXPECT_EQ(Evaluate(FindDepthMetaPattern(0, {8, 1}), {8, 0}), 520u);
  // Here X3 selects the next nibble, 1, and again enters the pipe bit, 512.
  EXPECT_EQ(Evaluate(FindColourMetaPattern(0, {8, 1}), {8, 0}), 513u);
}

TEST(Patterns, EverySwizzleRowMapsItsBlockOneToOne) {
  uint32_t rows = 0;
  for (uint32_t mode = 0; mode < kSwizzleModeCount; ++mode) {
    std::vector<Table> tables = {{SwizzleMode{mode}, kFlat}, {SwizzleMode{mode}, kVolume}};
    // These two modes are checked with 2, 4 and 8 fragments in place of the volume table, which is
    // taken off the end of the list.
    if (mode == SwizzleMode64kRX || mode == SwizzleMode64kZX) {
      tables.pop_back();
      for (uint32_t fragments : {2, 4, 8}) tables.push_back({SwizzleMode{mode}, kFlat, fragments});
    }
    for (const Table& table : tables) {
      // Stops at the first empty row, so a mode without a table adds nothing and raises no failure
      // here. The total after the loops is what notices a missing table.
      for (uint32_t row = 0; row < table.RowCount() && !table.Row(row).empty(); ++row, ++rows) {
        uint64_t blockBits = 0;  // those of the row for one pipe
        // With one pipe, the row of the same element size names just the coordinate bits that lie
        // inside a block. Rows with more pipes also mix in bits from outside it, which are
        // constant within one block and must not count towards the rank.
        for (const BitSetting& entry : table.Row(row % 5)) blockBits |= BitsOf(entry);
        // Drops the zero entries for bytes within an element. For four-byte elements in 64 KiB, 14
        // entries remain and must match 14 coordinate bits. Full rank then means that no two
        // elements of a block share an offset.
        const Pattern elementBits = table.Row(row).subspan(row % 5);
        ASSERT_EQ(size_t(std::popcount(blockBits)), elementBits.size());
        ASSERT_EQ(RankOf(elementBits, blockBits), elementBits.size()) << TextOf(table.Row(row));
      }
    }
  }
  EXPECT_EQ(rows, 1930u);
}

TEST(Patterns, TablesHoldTheirKnownNumbersOfTerms) {
  const auto countsOf = [](const Table& table) {
    EntriesByTermCount counts;
    for (uint32_t row = 0; row < kXorRows; ++row) Count(table.Row(row), counts);
    return counts;
  };
  // Each table has 105 * 16 = 1680 entries. Element sizes leave 0 + 1 + 2 + 3 + 4 zeros for each
  // of 21 pipe setups, 210 together. Entries of three terms are as many as the pipe bits: 0 + 1 +
  // ... + 6 = 21, times three interleaves and five sizes, is 315.
  for (SwizzleMode mode : {SwizzleMode64kSX, SwizzleMode64kDX, SwizzleMode64kRX, SwizzleMode64kZX}) {
    for (uint32_t fragments : {1, 2, 4, 8})
      EXPECT_EQ(countsOf({mode, kFlat, fragments}), (EntriesByTermCount{{0, 210}, {1, 1155}, {3, 315}}));
  }
  // A 4 KiB block ends at bit 12 and cuts the pipe bits short. The three interleaves keep 18, 15
  // and 11 of them, and five element sizes make that 220.
  for (SwizzleMode mode : {SwizzleMode4kSX, SwizzleMode4kDX})
    EXPECT_EQ(countsOf({mode}), (EntriesByTermCount{{0, 210}, {1, 830}, {3, 220}}));
  for (SwizzleMode mode : {SwizzleMode64kST, SwizzleMode64kDT}) EXPECT_EQ(countsOf({mode})[2], 180);

  // The parameter is generic because the tables differ in row length; each row converts to a
  // Pattern for Count. The filling zeros at the end of a row are included under 0.
  const auto metaCountsOf = [](const auto& table) {
    EntriesByTermCount counts;
    for (const auto& row : table) Count(row, counts);
    return counts;
  };
  EXPECT_EQ(metaCountsOf(kMetaPatternWord), (EntriesByTermCount{{0, 588}, {1, 888}, {2, 30}, {3, 222}}));
  EXPECT_EQ(metaCountsOf(kMetaPatternNibble), (EntriesByTermCount{{0, 308}, {1, 1072}, {2, 3}, {3, 249}}));
  EXPECT_EQ(metaCountsOf(kMetaPatternByte)[0], 655);
}

// RX comes from a rule and ZX from lists.
TEST(Patterns, RxAndZxAgreeAboveTheMicroTile) {
  // The first eight entries order the elements inside 256 bytes, where the two modes differ. Row 5
  // starts X0 X1 X2 in one and X0 Y0 X1 in the other, yet both go on with X3^Y3^Z0 X4 Y5.
  for (uint32_t row = 0; row < kXorRows; ++row)
    EXPECT_EQ(TextOf(Table{SwizzleMode64kRX}.Row(row).subspan(8)), TextOf(Table{SwizzleMode64kZX}.Row(row).subspan(8)))
        << row;
}

TEST(Patterns, MetadataLiesInThePipeOfItsPixels) {
  for (uint32_t row = 0; row < kXorRows; ++row) {
    const PipeSetup pipes = Table::PipesOf(row);
    const uint32_t key = row % 5;
    // Compares only the address bits that select a pipe. Metadata entries count nibbles and data
    // entries count bytes, so the same address bit is one entry further on in the metadata. With a
    // single pipe there is nothing to compare.
    const auto expectSamePipes = [&](Pattern meta, Pattern data, uint64_t mask) {
      for (uint32_t bit = pipes.log2Interleave; bit < pipes.log2Interleave + pipes.log2Pipes; ++bit)
        EXPECT_EQ(BitsOf(meta[bit + 1]), BitsOf(data[bit]) & mask) << TextOf(meta) << " for " << TextOf(data);
    };
    expectSamePipes(FindCompressionMetaPattern(key, true, pipes), Table{SwizzleMode64kRX}.Row(row), UINT64_MAX);
    // Depth and colour metadata have no row for key 4. The pattern found would be empty, and
    // indexing it would read past its end.
    if (key == 4) continue;
    // A metadata element covers a tile of 8 by 8, so it cannot depend on the low three bits of x
    // and y. The mask removes them from the data's entry: X7^Y2^Y6 is compared as X7^Y6.
    const uint64_t wholeTiles = ~BitsOf({.x = 7, .y = 7});
    expectSamePipes(FindColourMetaPattern(key, pipes), Table{SwizzleMode64kZX}.Row(row), wholeTiles);
    // For depth the key is the exponent of the fragment count, while elements stay at four bytes.
    // For colour, above, it is the exponent of the element size.
    expectSamePipes(FindDepthMetaPattern(key, pipes), FindSwizzlePattern(SwizzleMode64kZX, kFlat, 1 << key, 2, pipes),
                    wholeTiles);
  }
}

TEST(Patterns, KeysOutsideTheTablesFindNothing) {
  // An interleave of 2^11 bytes, one step beyond the largest in the tables.
  constexpr PipeSetup kWideInterleave{11, 2};
  for (Pattern pattern : {
           FindSwizzlePattern(SwizzleMode64kSX, kFlat, 1, 2, kWideInterleave),
           FindSwizzlePattern(SwizzleMode64kSX, kFlat, 1, 2, {8, 7}),
           FindSwizzlePattern(SwizzleMode64kS, kFlat, 1, 5, {}),
           FindSwizzlePattern(SwizzleMode4kZ, kFlat, 1, 2, {}),
           FindSwizzlePattern(SwizzleMode64kDT, kVolume, 1, 2, {}),
           FindDepthMetaPattern(4, {}),
           FindColourMetaPattern(4, {}),
           FindColourMetaPattern(0, kWideInterleave),
           FindCompressionMetaPattern(5, true, {}),
           FindCompressionMetaPattern(0, false, kWideInterleave),
       }) {
    // Tests for a pattern without entries; one made of zero entries would print zeros and fail.
    EXPECT_EQ(TextOf(pattern), "");
  }
  // A mode without an XOR does not depend on the pipe setup, so an interleave outside the tables
  // is no obstacle to it.
  EXPECT_FALSE(FindSwizzlePattern(SwizzleMode64kS, kFlat, 1, 2, kWideInterleave).empty());
}

}  // namespace
}  // namespace zyl::plotrix
