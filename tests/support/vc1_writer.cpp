/*
 * Encodes the pictures of MovingPictures as VC-1 and stores them as a bare stream or in a
 * container. WriteVc1File codes each picture through WritePicture, which derives one Quantiser and
 * writes the profile's header, then the macroblocks, into a single BitWriter. Both parts must
 * follow the same recipe: a decoder tells from the sequence's flags and the quantiser which fields
 * come next, so a field too many or too few shifts everything after it. Predicted pictures take
 * their differences from the source picture before them, not from a decoded one.
 */
#include "support/vc1_writer.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "sim/engines/libav.h"
#include "sim/media/reference_codec.h"
#include "support/vc1_tables.h"

namespace zyl::test {
namespace {

using engine::Vc1Profile;
using sim::BitWriter;
using sim::ByteVector;
using vc1::CodingSet;

using Block = std::array<int, 64>;  // row after row

// The rows of the transform whose inverse the decoder runs, and the square of each row's length.
constexpr int kBasis[8][8] = {
    {12, 12, 12, 12, 12, 12, 12, 12}, {16, 15, 9, 4, -4, -9, -15, -16},     {16, 6, -6, -16, -16, -6, 6, 16},
    {15, -4, -16, -9, 9, 16, 4, -15}, {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
    {6, -16, 16, -6, -6, 16, -16, 6}, {4, -9, 15, -16, 16, -15, 9, -4},
};
// Sums of squares: 8 * 144 = 1152, 2 * (256 + 225 + 81 + 16) = 1156 and 4 * (256 + 36) = 1168.
constexpr int kBasisNorm[8] = {1152, 1156, 1168, 1156, 1152, 1156, 1168, 1156};
// The inverse's two passes shift by 3 and 7 bits between them.
constexpr double kInverseScale = 1024;

constexpr uint8_t kFrameUnit = 0x0D;

// The rows of kBasis are orthogonal, so projecting on them and dividing by their squared lengths
// undoes the inverse up to its scale. For a block of 128 throughout, the sum at v = u = 0 is 144 *
// 64 * 128 = 1179648, which times 1024 / (1152 * 1152) gives 910; the other coefficients are 0.
Block Transform(const Block& samples) {
  Block coefficients{};
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) sum += kBasis[v][y] * kBasis[u][x] * samples[y * 8 + x];
      }
      coefficients[v * 8 + u] = static_cast<int>(std::lround(sum * kInverseScale / (kBasisNorm[v] * kBasisNorm[u])));
    }
  }
  return coefficients;
}

void Put(BitWriter& bits, const vc1::Code& code) { bits.Bits(code.length, code.bits); }

// 0, 10 and 11.
void PutTernary(BitWriter& bits, uint8_t value) {
  bits.Flag(value != 0);
  if (value != 0) bits.Flag(value == 2);
}

// A picture's samples, the edges repeated beyond its size.
class Frame {
 public:
  explicit Frame(const sim::Picture& picture) : m_view(picture.View()) {}

  // Planes 1 and 2 alternate byte by byte in the view's second plane: column 5 of plane 2 lies at
  // 2 * 5 + 2 - 1 = 11. The clamps serve motion past the edges and macroblocks that reach beyond a
  // size not divisible by 16.
  int Sample(int plane, int x, int y) const {
    const int width = static_cast<int>(plane == 0 ? m_view.width : m_view.width / 2);
    const int height = static_cast<int>(plane == 0 ? m_view.height : m_view.height / 2);
    const uint8_t* pRow = m_view.planes[plane == 0 ? 0 : 1].Row(std::clamp(y, 0, height - 1));
    const int column = std::clamp(x, 0, width - 1);
    return plane == 0 ? pRow[column] : pRow[2 * column + plane - 1];
  }

  // Block k of a macroblock: four of luma in rows of two, then one of each chroma plane; moved by a fraction of its
  // samples, between which it is interpolated linearly.
  Block Samples(int column, int row, int k, double dx = 0, double dy = 0) const {
    const int plane = k < 4 ? 0 : k - 3;
    const double left = (k < 4 ? column * 16 + (k & 1) * 8 : column * 8) + dx;
    const double top = (k < 4 ? row * 16 + (k >> 1) * 8 : row * 8) + dy;
    // A bare cast would round towards zero. For top = -0.75, floor gives -1 and a fraction of
    // 0.25, where the cast would give 0 and a fraction of -0.75.
    const auto wholeX = static_cast<int>(std::floor(left));
    const auto wholeY = static_cast<int>(std::floor(top));
    const double fractionX = left - wholeX;
    const double fractionY = top - wholeY;
    Block samples{};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const auto at = [&](int i, int j) { return Sample(plane, wholeX + x + i, wholeY + y + j); };
        const double upper = at(0, 0) + fractionX * (at(1, 0) - at(0, 0));
        const double lower = at(0, 1) + fractionX * (at(1, 1) - at(0, 1));
        samples[y * 8 + x] = static_cast<int>(std::lround(upper + fractionY * (lower - upper)));
      }
    }
    return samples;
  }

 private:
  sim::PictureView m_view;
};

// The header sends index, which also helps to pick the coefficient tables, while step scales the
// coefficients. The two can differ only in the implicit mode, where a table turns one into the
// other. halfStep adds half a step, which makes the divisor 2 * step + 1.
struct Quantiser {
  uint8_t index = 0;
  int step = 0;
  bool halfStep = false;
  bool uniform = true;

  // Steps 1, 2, 3, 4, 5, 6 and 31 give 2, 4, 8, 8, 8, 9 and 21.
  int DcStep() const { return step <= 2 ? 2 * step : step <= 4 ? 8 : step / 2 + 6; }

  // Adding 0.3 instead of 0.5 means that a level rounds up only from a fraction of 0.7. At step 6,
  // -98 gives 98 / 12 + 0.3 = 8.47 and so -8; non-uniform, 92 / 12 + 0.3 = 7.97 gives -7. The
  // limit is what the escape's level field can hold.
  int AcLevel(int coefficient, int largest) const {
    const int magnitude = std::abs(coefficient) - (uniform ? 0 : step);
    const int level = std::min(largest, std::max(0, static_cast<int>(magnitude / (2.0 * step + halfStep) + 0.3)));
    return coefficient < 0 ? -level : level;
  }
};

Quantiser QuantiserOf(const Vc1Recipe& recipe) {
  enum Mode : uint8_t { kImplicit, kExplicit, kNonUniform, kUniform };
  const uint8_t index = recipe.quantiserIndex;
  // A half step is dropped above index 8, where WriteQuantiser sends no flag for it.
  Quantiser quantiser{.index = index, .step = index, .halfStep = recipe.halfStep && index <= 8};
  // The enumerators match the values 0 to 3 of quantiserMode. Only the explicit mode heeds the
  // recipe's nonUniform; kUniform falls to the default and keeps the initial true.
  switch (recipe.sequence.quantiserMode) {
    case kImplicit:
      quantiser.step = vc1::kImplicitQuantiser[index];
      quantiser.uniform = index <= 8;
      break;
    case kExplicit: quantiser.uniform = !recipe.nonUniform; break;
    case kNonUniform: quantiser.uniform = false; break;
    default: break;
  }
  return quantiser;
}

// Table 0 stands for two sets: the high-rate one up to index 8 and the low-motion one above. The
// index decides this, not the step, also in the implicit mode.
CodingSet IntraSet(uint8_t table, const Quantiser& quantiser) {
  constexpr CodingSet kSets[] = {vc1::kLowMotionIntra, vc1::kHighMotionIntra, vc1::kMidRateIntra};
  return table == 0 && quantiser.index <= 8 ? vc1::kHighRateIntra : kSets[table];
}

// Each intra set's inter counterpart follows it.
CodingSet InterSet(uint8_t table, const Quantiser& quantiser) {
  return static_cast<CodingSet>(IntraSet(table, quantiser) + 1);
}

// Runs and levels, with the three ways out for pairs that have no code of their own; only the last, fixed lengths,
// is used here. Its lengths are given at its first use in a picture.
class CoefficientWriter {
 public:
  // Small steps leave larger levels, hence 11 bits (up to 2047) below step 8 and 8 bits (up to
  // 255) from there on. One writer must serve a whole picture, because m_lengthsGiven remembers
  // that the lengths have gone out.
  CoefficientWriter(BitWriter& bits, const Quantiser& quantiser)
      : m_bits(bits), m_levelLength(quantiser.step < 8 ? 11 : 8) {}

  int LargestLevel() const { return (1 << m_levelLength) - 1; }

  void Write(CodingSet set, const Block& levels, const uint8_t (&scan)[64], int first) {
    // Trailing zeros are cut so that the final pair can carry the last mark. In scan order, 5, 0,
    // 0, -1, 0 and so on becomes run 0 with level 5, then run 2 with level -1 as the last. A block
    // without levels would write nothing, not even that mark, so callers pass only blocks that
    // have some.
    int end = 64;
    while (end > first && levels[scan[end - 1]] == 0) --end;
    int run = 0;
    for (int i = first; i < end; ++i) {
      const int level = levels[scan[i]];
      if (level == 0) {
        ++run;
        continue;
      }
      WriteOne(set, run, level, i == end - 1);
      run = 0;
    }
  }

 private:
  // Six bits hold runs up to 63, the longest that a block of 64 allows.
  static constexpr int kRunLength = 6;

  void WriteOne(CodingSet set, int run, int level, bool last) {
    const int magnitude = std::abs(level);
    // Symbols from kFirstLastSymbol on are for a block's final pair, those before it for the rest.
    // If none fits the run, the magnitude and the place, the code stored after the last symbol
    // announces an escape.
    for (uint32_t symbol = 0; symbol < vc1::kAcSymbols[set]; ++symbol) {
      const vc1::RunLevel pair = vc1::kAcRunLevels[set][symbol];
      if (pair.run == run && pair.level == magnitude && (symbol >= vc1::kFirstLastSymbol[set]) == last) {
        Put(m_bits, vc1::kAcCodes[set][symbol]);
        m_bits.Flag(level < 0);
        return;
      }
    }
    Put(m_bits, vc1::kAcCodes[set][vc1::kAcSymbols[set]]);
    m_bits.Bits(2, 0).Flag(last);
    if (!m_lengthsGiven) {
      // A level length of 11 has the code 000 11 below step 8; above it 8 is six zeros. The run's length is 3 + 3.
      if (m_levelLength == 11) {
        m_bits.Bits(5, 3);
      } else {
        m_bits.Bits(6, 0);
      }
      m_bits.Bits(2, kRunLength - 3);
      m_lengthsGiven = true;
    }
    // After an escape the sign precedes the magnitude, whereas it follows a table code.
    m_bits.Bits(kRunLength, run).Flag(level < 0).Bits(m_levelLength, magnitude);
  }

  BitWriter& m_bits;
  int m_levelLength;
  bool m_lengthsGiven = false;
};

// What an intra picture keeps of each block for its neighbours.
class BlockGrid {
 public:
  struct Entry {
    int dc = 0;
    bool coded = false;
  };

  BlockGrid(int columns, int rows) : m_columns(columns), m_entries(size_t(columns) * rows) {}

  // Checks only the left and top borders, because prediction looks no other way. The coding order
  // has stored those neighbours before a block asks for them.
  const Entry* At(int x, int y) const { return x < 0 || y < 0 ? nullptr : &m_entries[size_t(y) * m_columns + x]; }
  Entry& operator()(int x, int y) { return m_entries[size_t(y) * m_columns + x]; }

 private:
  int m_columns;
  std::vector<Entry> m_entries;
};

// The neighbour across the smaller change: left when the corner is as near the top as the left is to it.
int NearerNeighbour(int top, int corner, int left) {
  // With top 50, corner 48 and left 70 the changes are 2 and 22, so 70 is taken. A tie also takes
  // left.
  return std::abs(top - corner) <= std::abs(corner - left) ? left : top;
}

// The simple and main profiles stand in a fixed value for a neighbour outside the picture; the advanced profile takes
// the neighbour that it has.
int PredictDc(const BlockGrid& grid, int x, int y, bool advanced, int fallback) {
  const BlockGrid::Entry* pTop = grid.At(x, y - 1);
  const BlockGrid::Entry* pLeft = grid.At(x - 1, y);
  if (pTop && pLeft) return NearerNeighbour(pTop->dc, grid.At(x - 1, y - 1)->dc, pLeft->dc);
  if (advanced) return pTop ? pTop->dc : pLeft ? pLeft->dc : 0;
  // With one neighbour present this yields that neighbour, just as the advanced profile does:
  // without top the first change is 0 and left wins, without left the second is 0 and top wins.
  // The profiles therefore differ only at the first block of a plane, fallback against 0.
  return NearerNeighbour(pTop ? pTop->dc : fallback, fallback, pLeft ? pLeft->dc : fallback);
}

bool PredictCoded(const BlockGrid& grid, int x, int y) {
  const auto coded = [&](int dx, int dy) {
    const BlockGrid::Entry* pEntry = grid.At(x + dx, y + dy);
    return pEntry && pEntry->coded;
  };
  // A missing neighbour counts as not coded. Where corner and top agree, left decides, otherwise
  // top: a coded corner beside an uncoded top predicts uncoded.
  return coded(-1, -1) == coded(0, -1) ? coded(-1, 0) : coded(0, -1);
}

void WriteDcDifference(BitWriter& bits, const vc1::Code (&table)[120], int difference, const Quantiser& quantiser) {
  constexpr uint32_t kEscape = 119;
  const int magnitude = std::abs(difference);
  if (magnitude == 0) return Put(bits, table[0]);
  // The finest steps send the lowest bits apart from the code.
  const int extraBits = quantiser.step == 1 ? 2 : quantiser.step == 2 ? 1 : 0;
  // At step 1 each code covers four magnitudes: 1 to 4 share symbol 1, and 6 becomes 6 + 3 = 9,
  // which is symbol 2 with extra bits 01. From step 3 on, the symbol is the magnitude itself.
  const int biased = magnitude + (1 << extraBits) - 1;
  if (const int symbol = biased >> extraBits; symbol < static_cast<int>(kEscape)) {
    Put(bits, table[symbol]);
    bits.Bits(extraBits, biased & ((1 << extraBits) - 1));
  } else {
    Put(bits, table[kEscape]);
    // The field is wide enough for any 8-bit picture: DC coefficients span at most 1813, which is
    // 227 in DC steps of 8, 453 in steps of 4 (9 bits) and 907 in steps of 2 (10 bits).
    bits.Bits(8 + extraBits, magnitude);
  }
  bits.Flag(difference < 0);
}

struct PictureCoder {
  const Vc1Recipe& recipe;
  const Quantiser quantiser;
  const int columns;
  const int rows;
  BitWriter bits{};
  // Must be declared after quantiser and bits: members are initialised in that order, and this one
  // reads the step and keeps a reference to bits.
  CoefficientWriter coefficients{bits, quantiser};

  bool Advanced() const { return recipe.sequence.profile == Vc1Profile::Advanced; }

  void WriteIntraMacroblocks(const Frame& frame) {
    // The grids start afresh with each picture, so nothing is predicted from another picture's
    // blocks. Luma has four entries for each macroblock, a chroma plane one.
    BlockGrid luma(2 * columns, 2 * rows);
    std::array<BlockGrid, 2> chroma{BlockGrid(columns, rows), BlockGrid(columns, rows)};
    const int dcStep = quantiser.DcStep();
    // 1024 in DC steps, rounded to nearest: at step 6 the DC step is 9 and this is (1024 + 4) / 9
    // = 114.
    const int fallback = (1024 + dcStep / 2) / dcStep;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        std::array<Block, 6> levels{};
        std::array<int, 6> dcDifference{};
        std::array<bool, 6> coded{};
        uint32_t pattern = 0;
        // All six blocks are quantised before anything is written, because the pattern goes out
        // ahead of their data.
        for (int k = 0; k < 6; ++k) {
          // The advanced profile codes an intra block around the middle grey; the others code it as it is.
          Block samples = frame.Samples(column, row, k);
          if (Advanced()) std::ranges::for_each(samples, [](int& sample) { sample -= 128; });
          const Block transformed = Transform(samples);
          levels[k][0] = static_cast<int>(std::lround(double(transformed[0]) / dcStep));
          // This marks AC levels only; the DC difference is sent for every block, coded or not.
          for (int i = 1; i < 64; ++i) coded[k] |= (levels[k][i] = quantiser.AcLevel(transformed[i], Largest())) != 0;

          BlockGrid& grid = k < 4 ? luma : chroma[k - 4];
          const int x = k < 4 ? 2 * column + (k & 1) : column;
          const int y = k < 4 ? 2 * row + (k >> 1) : row;
          dcDifference[k] = levels[k][0] - PredictDc(grid, x, y, Advanced(), fallback);
          // For luma the bit says whether the guess from the neighbours was wrong, so a coded
          // block that was predicted as coded sends 0. Chroma sends its state directly.
          const bool sent = k < 4 ? coded[k] != PredictCoded(grid, x, y) : coded[k];
          grid(x, y) = {levels[k][0], coded[k]};
          pattern |= uint32_t{sent} << (5 - k);
        }

        Put(bits, vc1::kIntraBlockPattern[pattern]);
        bits.Flag(false);  // no AC prediction
        for (int k = 0; k < 6; ++k) {
          WriteDcDifference(bits, vc1::kDcDifferential[recipe.dcTable][k < 4 ? 0 : 1], dcDifference[k], quantiser);
          // Chroma takes the inter set even in an intra picture. Levels start at position 1, since
          // the DC has just gone out on its own.
          const CodingSet set = k < 4 ? IntraSet(recipe.acTable, quantiser) : InterSet(recipe.acTable, quantiser);
          if (coded[k]) coefficients.Write(set, levels[k], vc1::kIntraScan, 1);
        }
      }
    }
  }

  // Each macroblock takes the picture's one motion, so that every prediction of it is that motion, and each is
  // skipped unless its difference from the earlier picture leaves coefficients.
  void WritePredictedMacroblocks(const Frame& frame, const Frame& earlier) {
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < columns; ++column) {
        std::array<Block, 6> levels{};
        uint32_t pattern = 0;
        for (int k = 0; k < 6; ++k) {
          // The motion counts quarter luma samples, and chroma has half the resolution: a motion
          // of 6 moves luma by 1.5 samples and chroma by 0.75.
          const double scale = k < 4 ? 4 : 8;
          const Block predicted = earlier.Samples(column, row, k, recipe.motionX / scale, recipe.motionY / scale);
          Block difference = frame.Samples(column, row, k);
          for (int i = 0; i < 64; ++i) difference[i] -= predicted[i];
          const Block transformed = Transform(difference);
          bool coded = false;
          // Unlike in an intra picture, the DC is a level like the others here, and alone it is
          // enough to make a block coded.
          for (int i = 0; i < 64; ++i) coded |= (levels[k][i] = quantiser.AcLevel(transformed[i], Largest())) != 0;
          pattern |= uint32_t{coded} << (5 - k);
        }

        // Only the first macroblock has no neighbour to predict its motion from.
        const bool first = row == 0 && column == 0;
        // The first macroblock has to send any motion even without coefficients, as the others
        // predict theirs from it.
        const int differenceX = first ? recipe.motionX : 0;
        const int differenceY = first ? recipe.motionY : 0;
        const bool skipped = pattern == 0 && differenceX == 0 && differenceY == 0;
        bits.Flag(skipped);
        if (skipped) continue;
        WriteMotion(differenceX, differenceY, pattern != 0);
        if (pattern == 0) continue;
        Put(bits, vc1::kInterBlockPattern[recipe.patternTable][pattern]);
        for (int k = 0; k < 6; ++k) {
          if (pattern >> (5 - k) & 1)
            coefficients.Write(InterSet(recipe.acTable, quantiser), levels[k], vc1::kInterScan, 0);
        }
      }
    }
  }

  // Each component falls in a class by magnitude (none, from 1, 3, 7, 15), which the code names together with whether
  // coefficients follow; the magnitude's offset in its class and the sign follow the code.
  void WriteMotion(int differenceX, int differenceY, bool coefficients) {
    constexpr int kClassStart[] = {0, 1, 3, 7, 15, 31};
    constexpr unsigned kClassBits[] = {0, 2, 3, 4, 5};
    constexpr int kWithCoefficients = 37;
    const auto classOf = [&](int value) {
      int type = 0;
      while (type < 4 && std::abs(value) >= kClassStart[type + 1]) ++type;
      return type;
    };
    // A motion of 6, -3 falls in class 2 twice: 2 + 6 * 2 = 14, or 51 with coefficients. Index 0
    // cannot occur, since a macroblock with neither motion difference nor coefficients was
    // skipped; hence the table starts at 1.
    const int index = classOf(differenceX) + 6 * classOf(differenceY) + (coefficients ? kWithCoefficients : 0);
    Put(bits, vc1::kMvDifferential[recipe.mvTable][index - 1]);
    for (const int value : {differenceX, differenceY}) {
      const int type = classOf(value);
      // For 6 this writes (6 - 3) << 1 = 110, for -3 it writes 001. Class 4 ends at 30, where the
      // offset 15 and the sign fill its 5 bits; 31 would not fit.
      if (type != 0) bits.Bits(kClassBits[type], (std::abs(value) - kClassStart[type]) << 1 | (value < 0));
    }
  }

  int Largest() const { return coefficients.LargestLevel(); }
};

// A raw bitplane: the macroblocks carry their own bits.
void PutRawBitplane(BitWriter& bits) { bits.Flag(false).Bits(4, 0); }

void WriteQuantiser(BitWriter& bits, const Vc1Recipe& recipe, const Quantiser& quantiser) {
  constexpr uint8_t kExplicit = 1;
  // The index goes out even in the implicit mode, where the decoder derives the step from it. The
  // condition on the half step must match the one in QuantiserOf.
  bits.Bits(5, quantiser.index);
  if (quantiser.index <= 8) bits.Flag(quantiser.halfStep);
  if (recipe.sequence.quantiserMode == kExplicit) bits.Flag(quantiser.uniform);
}

// One motion vector for each macroblock, in quarter pels with the bicubic filter.
void WriteMotionMode(BitWriter& bits, const Quantiser& quantiser) {
  constexpr uint8_t kModes[2][5] = {{0, 1, 2, 4, 3}, {1, 3, 2, 4, 0}};
  constexpr uint8_t kOneQuarterPelVector = 1;
  // A mode is sent as its place in a row chosen by the step: that many zeros, then a one. Mode 1
  // comes first up to step 12 and gives 1; above that it comes second and gives 01. The last place
  // needs no closing one.
  const auto& modes = kModes[quantiser.step <= 12];
  const auto position = static_cast<unsigned>(std::ranges::find(modes, kOneQuarterPelVector) - std::begin(modes));
  bits.Bits(position, 0);
  if (position < 4) bits.Flag(true);
}

// What follows the type of a predicted picture up to its tables, in either profile.
void WritePredictedTools(BitWriter& bits, const Vc1Recipe& recipe, const Quantiser& quantiser) {
  WriteMotionMode(bits, quantiser);
  // In place of a plane, WritePredictedMacroblocks opens each macroblock with its skip flag.
  PutRawBitplane(bits);  // the skipped macroblocks
  bits.Bits(2, recipe.mvTable).Bits(2, recipe.patternTable);
  if (recipe.sequence.dquant) bits.Flag(false);                       // the picture keeps its quantiser
  if (recipe.sequence.variableTransform) bits.Flag(true).Bits(2, 0);  // 8 x 8 throughout
}

void WriteTables(BitWriter& bits, const Vc1Recipe& recipe, bool intra) {
  PutTernary(bits, recipe.acTable);
  // An intra picture names its AC tables for chroma and luma apart; both get the same index, on
  // which WriteIntraMacroblocks relies.
  if (intra) PutTernary(bits, recipe.acTable);
  bits.Flag(recipe.dcTable);
}

void WriteSimpleAndMainHeader(BitWriter& bits, const Vc1Recipe& recipe, const Quantiser& quantiser, bool intra,
                              uint32_t number) {
  const sim::Vc1Sequence& sequence = recipe.sequence;
  bits.Bits(2, number % 4);
  if (sequence.rangeReduction) bits.Flag(false);
  // A single 1 means predicted. An intra picture sends 0, followed by a 1 where the sequence
  // allows B pictures.
  bits.Flag(!intra);
  if (intra && sequence.maxBFrames) bits.Flag(true);  // not a B picture
  if (intra) bits.Bits(7, 0);                         // the buffer's fullness
  WriteQuantiser(bits, recipe, quantiser);
  if (sequence.extendedMv) bits.Flag(false);  // the smallest range
  if (sequence.multires) bits.Bits(2, 0);     // full resolution
  if (!intra) WritePredictedTools(bits, recipe, quantiser);
  WriteTables(bits, recipe, intra);
}

void WriteAdvancedHeader(BitWriter& bits, const Vc1Recipe& recipe, const Quantiser& quantiser, bool intra,
                         uint32_t number) {
  const sim::Vc1Sequence& sequence = recipe.sequence;
  // The types have codes of unequal length: 110 for intra, 0 for predicted.
  if (intra) {
    bits.Bits(3, 6);
  } else {
    bits.Flag(false);
  }
  if (sequence.frameCounter) bits.Bits(8, number % 256);
  if (sequence.pulldown) bits.Bits(2, 0);  // no repeated frame
  if (sequence.panScan) bits.Flag(false);
  bits.Flag(false);  // rounding
  if (sequence.interpolation) bits.Flag(false);
  WriteQuantiser(bits, recipe, quantiser);
  if (sequence.postprocessing) bits.Bits(2, 0);
  if (intra) {
    // This leaves the flag to each macroblock, where WriteIntraMacroblocks sends it as false.
    PutRawBitplane(bits);  // AC prediction
    constexpr uint8_t kSmoothEveryEdge = 1;
    // Above step 8 this field does not exist. The value 1 goes out as 10.
    if (sequence.overlap && quantiser.step <= 8) PutTernary(bits, kSmoothEveryEdge);
  } else {
    if (sequence.extendedMv) bits.Flag(false);
    WritePredictedTools(bits, recipe, quantiser);
  }
  WriteTables(bits, recipe, intra);
  // Here the flag follows the tables; a predicted picture has it before them, in
  // WritePredictedTools.
  if (intra && sequence.dquant) bits.Flag(false);
}

BitWriter WritePicture(const Vc1Recipe& recipe, const Frame& frame, const Frame* pEarlier, uint32_t number) {
  const sim::Vc1Sequence& sequence = recipe.sequence;
  // Sizes round up to whole macroblocks: 96 x 80 gives 6 x 5, and a width of 90 also gives 6.
  PictureCoder coder{.recipe = recipe,
                     .quantiser = QuantiserOf(recipe),
                     .columns = static_cast<int>((sequence.width + 15) / 16),
                     .rows = static_cast<int>((sequence.height + 15) / 16)};
  const bool intra = !pEarlier;
  if (coder.Advanced()) {
    WriteAdvancedHeader(coder.bits, recipe, coder.quantiser, intra, number);
  } else {
    WriteSimpleAndMainHeader(coder.bits, recipe, coder.quantiser, intra, number);
  }
  if (intra) {
    coder.WriteIntraMacroblocks(frame);
  } else {
    coder.WritePredictedMacroblocks(frame, *pEarlier);
  }
  // A member, unlike a local variable, is not moved on return by itself.
  return std::move(coder.bits);
}

// Through libavformat, with the headers beside the stream as a container keeps them. The advanced profile's pictures
// lose their start code there, as such containers have them.
void WriteContainer(const std::string& path, const Vc1Recipe& recipe, const std::vector<ByteVector>& pictures) {
  constexpr AVRational kFrameTime = {1, 25};
  const bool advanced = recipe.sequence.profile == Vc1Profile::Advanced;
  AVFormatContext* pFile = nullptr;
  sim::av::Check(avformat_alloc_output_context2(&pFile, nullptr, nullptr, path.c_str()), "write " + path);
  // Owned as soon as it is allocated. avio_closep accepts the pb that is still null before
  // avio_open.
  const std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> pOwner(pFile, [](AVFormatContext* pContext) {
    avio_closep(&pContext->pb);
    avformat_free_context(pContext);
  });
  AVStream& stream = *avformat_new_stream(pFile, nullptr);
  stream.time_base = kFrameTime;
  AVCodecParameters& parameters = *stream.codecpar;
  parameters.codec_type = AVMEDIA_TYPE_VIDEO;
  parameters.codec_id = advanced ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3;
  parameters.width = static_cast<int>(recipe.sequence.width);
  parameters.height = static_cast<int>(recipe.sequence.height);
  const ByteVector headers = sim::WriteVc1Headers(recipe.sequence);
  // libavcodec wants zeroed padding behind extradata, and the context frees the buffer, so it must
  // come from libav's own allocator.
  parameters.extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::ranges::copy(headers, parameters.extradata);
  parameters.extradata_size = static_cast<int>(headers.size());

  sim::av::Check(avio_open(&pFile->pb, path.c_str(), AVIO_FLAG_WRITE), "write " + path);
  sim::av::Check(avformat_write_header(pFile, nullptr), "write " + path);
  for (size_t number = 0; number < pictures.size(); ++number) {
    const sim::ByteView data = std::span(pictures[number]).subspan(advanced ? 4 : 0);
    const sim::av::Packet pPacket = sim::av::MakePacket(data);
    pPacket->pts = pPacket->dts = static_cast<int64_t>(number);
    pPacket->duration = 1;
    if (number % recipe.intraPeriod == 0) pPacket->flags |= AV_PKT_FLAG_KEY;
    // avformat_write_header may replace the stream's time base, so times counted in pictures are
    // converted only after it.
    av_packet_rescale_ts(pPacket.get(), kFrameTime, stream.time_base);
    sim::av::Check(av_write_frame(pFile, pPacket.get()), "write " + path);
  }
  sim::av::Check(av_write_trailer(pFile), "write " + path);
}

}  // namespace

void WriteVc1File(const Vc1Recipe& recipe, const std::string& path) {
  const sim::Vc1Sequence& sequence = recipe.sequence;
  const std::vector<sim::Picture> source = sim::MovingPictures(
      static_cast<int>(sequence.width), static_cast<int>(sequence.height), static_cast<int>(recipe.frames));
  const bool advanced = sequence.profile == Vc1Profile::Advanced;
  std::vector<ByteVector> pictures;
  for (uint32_t number = 0; number < recipe.frames; ++number) {
    const Frame frame(source[number]);
    // Picture 0 is always intra, so number - 1 never goes below 0; intraPeriod must not be 0. With
    // 4 frames and a period of 3, pictures 0 and 3 are intra, and 1 and 2 are each predicted from
    // the one before.
    const std::optional<Frame> earlier =
        number % recipe.intraPeriod == 0 ? std::nullopt : std::optional<Frame>(source[number - 1]);
    BitWriter picture = WritePicture(recipe, frame, earlier ? &*earlier : nullptr, number);
    if (!advanced) {
      pictures.push_back(picture.Bytes());
      continue;
    }
    sim::AppendVc1Unit(pictures.emplace_back(), kFrameUnit, std::move(picture));
  }

  if (!path.ends_with(".vc1")) return WriteContainer(path, recipe, pictures);
  ByteVector stream;
  for (uint32_t number = 0; number < recipe.frames; ++number) {
    // Repeating the headers at each intra picture lets a decoder start at any of them.
    if (number % recipe.intraPeriod == 0) sim::Append(stream, sim::WriteVc1Headers(sequence));
    sim::Append(stream, pictures[number]);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), std::ssize(stream));
}

}  // namespace zyl::test
