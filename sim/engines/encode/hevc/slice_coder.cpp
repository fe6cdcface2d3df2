/*
 * Codes the slices of an HEVC picture, intra or predicted from one reference, and produces the
 * deblocked reconstruction. BeginPicture checks the settings and copies in source and reference;
 * CodeSlice walks the CTUs down the quadtree; EndPicture filters and copies out. For a coding
 * unit, Choose tries candidates through Reconstruct and WriteCu, then CodeCu repeats both for the
 * winner and Remember records it. The blocks array ties the steps together: later units take
 * contexts, prediction modes, vectors and sample availability from it, and the deblocking filter
 * its strengths.
 */
#include "sim/engines/encode/hevc/slice_coder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/engines/encode/h264/entropy.h"
#include "sim/engines/encode/h264/transform.h"
#include "sim/engines/encode/hevc/tables.h"

namespace zyl::sim::hevc {
namespace {

using h264::BitSink;
using h264::CabacEncoder;
using h264::ContextInit;

// m and n of 9.3.2.2 from each initValue, so that the arithmetic coder's own initialisation applies.
constexpr auto kContextInit = [] {
  // The first index is the initType that CodeSlice picks. An initValue of 154 splits into 9 and 10
  // and gives m = 9 * 5 - 45 = 0 and n = 10 * 8 - 16 = 64, a context whose start does not depend
  // on the QP.
  std::array<std::array<ContextInit, kContextCount>, 3> init{};
  for (size_t type = 0; type < 3; ++type) {
    for (size_t i = 0; i < kContextCount; ++i) {
      const int value = kInitValues[type][i];
      init[type][i] = {static_cast<int8_t>((value >> 4) * 5 - 45), static_cast<int8_t>(((value & 15) << 3) - 16)};
    }
  }
  return init;
}();

struct Position {
  uint8_t x = 0;
  uint8_t y = 0;
};

// The up-right diagonal scan (6.5.3) of an N x N array.
template <int N>
constexpr auto kDiagonalScan = [] {
  std::array<Position, N * N> scan{};
  int i = 0;
  // A line holds the positions of equal x + y, walked from its lower left end to its upper right:
  // (0, 0), then (0, 1), (1, 0), then (0, 2), (1, 1), (2, 0). The bounds on y cut off what lies
  // outside the array.
  for (int line = 0; line < 2 * N - 1; ++line) {
    for (int y = std::min(line, N - 1); y >= 0 && line - y < N; --y) {
      scan[i++] = {static_cast<uint8_t>(line - y), static_cast<uint8_t>(y)};
    }
  }
  return scan;
}();

constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
// Each entry is the reciprocal of its neighbour in kLevelScale, scaled to about 2^20: 26214 * 40 =
// 1048560. The two tables have to change together, or levels would scale back to a different size.
constexpr int kQuantScale[6] = {26214, 23302, 20560, 18396, 16384, 14564};
// Indexed by (y << 2) + x. The last entry is not reached: the flags start below the last level in
// the scan, and position 15 could only be that level.
constexpr uint8_t kSigContext4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};
// The largest coding unit, since CodeQuadtree splits whatever is larger. The fixed arrays for
// predictions, residuals and levels are sized by it, so the split rule and this number have to
// agree.
constexpr int kMaxCu = 16;
constexpr int kUnit = 8;  // the granularity of what the coder remembers about coded blocks, in luma samples

// Skip and Merge both take the merging candidate's vector, but Skip has no levels while Merge must
// have some. Inter sends a vector difference and may go without levels.
enum class Mode : uint8_t { Skip, Merge, Inter, Intra };

// In quarter luma samples, which are eighths of a chroma sample.
struct Motion {
  int16_t x = 0;
  int16_t y = 0;
  bool operator==(const Motion&) const = default;
};

// A coding unit's choice.
struct CuChoice {
  Mode mode = Mode::Intra;
  uint8_t intraMode = 0;  // planar 0, DC 1
  // Four transform units of half the size instead of one. Choose sets it for 16 x 16 units alone,
  // so luma transform blocks are 8 x 8 or 16 x 16 and chroma ones 4 x 4 or 8 x 8.
  bool splitTransform = false;
  Motion motion;        // of skip, merge and inter units
  uint8_t mvpFlag = 0;  // inter: the predictor that the difference is from
  Motion difference;
};

// What each 8 x 8 luma block remembers, for the contexts, prediction and filtering of later blocks.
struct BlockInfo {
  int32_t slice = -1;  // the slice that coded it, -1 for none yet
  // Tells a block whose samples may be predicted from apart from one that merely belongs to the
  // unit in progress. Reconstruct clears it, then sets it again transform unit by transform unit.
  bool reconstructed = false;
  bool intra = false;
  bool skip = false;
  bool lumaCoded = false;  // its transform unit has luma levels
  uint8_t depth = 0;       // CtDepth
  // Read only where intra is set; WriteCu counts other neighbours as DC.
  uint8_t intraMode = 1;
  int8_t qp = 0;
  // Equal numbers in adjacent blocks mean that no transform edge lies between them, which is how
  // EdgeStrength passes over the inside of a 16 x 16 transform.
  uint32_t transformUnit = 0;
  Motion motion;
};

struct Plane {
  // Sixteen bits a sample at either bit depth, with rows packed without padding, so the pitch is
  // the width.
  std::vector<uint16_t> samples;
  int width = 0;
  int height = 0;
  uint16_t* Row(int y) { return &samples[static_cast<size_t>(y) * width]; }
  const uint16_t* Row(int y) const { return &samples[static_cast<size_t>(y) * width]; }
  void Resize(int w, int h) {
    width = w, height = h;
    samples.resize(static_cast<size_t>(w) * h);
  }
};

struct Picture {
  std::array<Plane, 3> planes;  // Y, Cb, Cr
  void Resize(int width, int height) {
    planes[0].Resize(width, height);
    planes[1].Resize(width / 2, height / 2);
    planes[2].Resize(width / 2, height / 2);
  }
};

// The prediction of a size x size block at (x, y) of one plane from its reference, moved by a vector in quarter luma
// samples: the fractional sample interpolation (8.5.3.3.3), whose samples beyond the picture repeat its edge, then
// the default weighted prediction of one list (8.5.3.3.4.2), which rounds them back to the bit depth.
void Interpolate(const Plane& ref, bool chroma, int x, int y, int size, Motion motion, int bitDepth, int* pPrediction) {
  const int fractionBits = chroma ? 3 : 2;
  const int taps = chroma ? 4 : 8;
  const int before = taps / 2 - 1;
  // Mask and arithmetic shift agree for negative vectors: a luma x of -3 gives fraction 1 and
  // whole part -1, that is -1 + 1/4 = -3/4 of a sample.
  const int xFrac = motion.x & ((1 << fractionBits) - 1), yFrac = motion.y & ((1 << fractionBits) - 1);
  const int x0 = x + (motion.x >> fractionBits) - before, y0 = y + (motion.y >> fractionBits) - before;
  const int8_t* pHorizontal = chroma ? kChromaFilter[xFrac] : kLumaFilter[xFrac];
  const int8_t* pVertical = chroma ? kChromaFilter[yFrac] : kLumaFilter[yFrac];
  // Intermediate values are kept at a 14-bit scale for either depth: at 8 bits shift1 is 0 and
  // shift3 is 6, at 10 bits they are 2 and 4, and weightShift takes the 6 or 4 bits off again.
  const int shift1 = std::min(4, bitDepth - 8);
  const int shift3 = std::max(2, 14 - bitDepth);
  const int weightShift = 14 - bitDepth;
  const int maxValue = (1 << bitDepth) - 1;
  // The reference's samples that the filters reach, with the edge repeated.
  int window[(kMaxCu + 7) * (kMaxCu + 7)];
  const int span = size + taps - 1;
  // Clamping the coordinates here lets a vector point wholly outside the picture and keeps the
  // filter loops free of bounds checks. Rows lie span apart, not at the array's full width, and
  // the lambda below counts on that.
  for (int j = 0; j < span; ++j) {
    const uint16_t* pRow = ref.Row(std::clamp(y0 + j, 0, ref.height - 1));
    for (int i = 0; i < span; ++i) window[j * span + i] = pRow[std::clamp(x0 + i, 0, ref.width - 1)];
  }
  auto at = [&](int i, int j) { return window[(j + before) * span + i + before]; };
  auto horizontal = [&](int i, int j) {
    int sum = 0;
    for (int k = 0; k < taps; ++k) sum += pHorizontal[k] * at(i + k - before, j);
    return sum;
  };
  int rows[(kMaxCu + 7) * kMaxCu];  // the horizontal pass, from `before` rows above the block, where both are needed
  if (xFrac && yFrac) {
    // Row j of the array lies j - before rows from the top of the block, so the vertical filter's
    // taps for output row j are rows j to j + taps - 1.
    for (int j = 0; j < span; ++j)
      for (int i = 0; i < size; ++i) rows[j * size + i] = horizontal(i, j - before) >> shift1;
  }
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      int value;
      if (!xFrac && !yFrac) {
        // Raised to the scale of the filtered values so that one rounding serves the four cases:
        // at 8 bits a sample of 100 becomes 6400, and (6400 + 32) >> 6 is 100 again.
        value = at(i, j) << shift3;
      } else if (!yFrac) {
        value = horizontal(i, j) >> shift1;
      } else {
        int sum = 0;
        for (int k = 0; k < taps; ++k) sum += pVertical[k] * (xFrac ? rows[(j + k) * size + i] : at(i, j + k - before));
        // After a horizontal pass the values are at the intermediate scale already, so the
        // vertical filter's gain of 64 comes off in full. A lone vertical pass works on plain
        // samples and takes shift1, as a lone horizontal one does.
        value = sum >> (xFrac ? 6 : shift1);
      }
      pPrediction[j * size + i] = std::clamp((value + (1 << (weightShift - 1))) >> weightShift, 0, maxValue);
    }
  }
}

// The sum of absolute transformed differences between two size x size blocks, by 4 x 4 Hadamard transforms.
int64_t Satd(const int* pA, const int* pB, int size) {
  int64_t total = 0;
  for (int by = 0; by < size; by += 4) {
    for (int bx = 0; bx < size; bx += 4) {
      int32_t d[16];
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) d[j * 4 + i] = pA[(by + j) * size + bx + i] - pB[(by + j) * size + bx + i];
      // The order of the outputs does not matter, since their absolute values are summed. A flat
      // difference of 1 gives a single value of 16, so 8 for the 4 x 4 block.
      h264::Hadamard4x4(d);
      int sum = 0;
      for (const int32_t value : d) sum += std::abs(value);
      total += sum / 2;
    }
  }
  return total;
}

// About the bits of one component of a vector's difference: abs_mvd_greater0_flag and greater1, the sign, and
// abs_mvd_minus2 in first-order Exp-Golomb.
int DifferenceBits(int value) {
  const unsigned magnitude = static_cast<unsigned>(std::abs(value));
  // A magnitude of 10 leaves 8 for the suffix: 8 / 2 + 1 = 5 is 3 bits wide, so 6 bits of
  // Exp-Golomb and 9 in total. The context-coded flags are counted as a bit apiece, which makes
  // this an estimate for ranking vectors.
  return magnitude == 0 ? 1 : magnitude == 1 ? 3 : 3 + 2 * std::bit_width((magnitude - 2) / 2 + 1);
}

int DifferenceBits(Motion motion, Motion predictor) {
  return DifferenceBits(motion.x - predictor.x) + DifferenceBits(motion.y - predictor.y);
}

void Import(const ConstPlanes& from, int bitDepth, Picture& to) {
  // Ten-bit samples sit in the upper bits of little-endian 16-bit words: bytes 0x40 and 0x01 make
  // 0x0140, which the shift by 6 turns into 5. Pitches are in bytes at both depths.
  const int shift = bitDepth > 8 ? 6 : 0;
  auto sample = [&](const uint8_t* pRow, int x) -> uint16_t {
    if (!shift) return pRow[x];
    return static_cast<uint16_t>((pRow[2 * x] | pRow[2 * x + 1] << 8) >> shift);
  };
  for (int y = 0; y < to.planes[0].height; ++y) {
    const uint8_t* pRow = from.pLuma + y * from.lumaPitch;
    uint16_t* pOut = to.planes[0].Row(y);
    for (int x = 0; x < to.planes[0].width; ++x) pOut[x] = sample(pRow, x);
  }
  for (int y = 0; y < to.planes[1].height; ++y) {
    const uint8_t* pRow = from.pChroma + y * from.chromaPitch;
    uint16_t* pCb = to.planes[1].Row(y);
    uint16_t* pCr = to.planes[2].Row(y);
    // Chroma comes interleaved, Cb first. Splitting it into planes lets the same block code serve
    // the three components.
    for (int x = 0; x < to.planes[1].width; ++x) pCb[x] = sample(pRow, 2 * x), pCr[x] = sample(pRow, 2 * x + 1);
  }
}

void Export(const Picture& from, int bitDepth, const Planes& to) {
  const int shift = bitDepth > 8 ? 6 : 0;
  auto put = [&](uint8_t* pRow, int x, uint16_t value) {
    if (!shift) {
      pRow[x] = static_cast<uint8_t>(value);
      return;
    }
    // The reverse of what Import unpacks, leaving the six low bits zero.
    const int word = value << shift;
    pRow[2 * x] = static_cast<uint8_t>(word), pRow[2 * x + 1] = static_cast<uint8_t>(word >> 8);
  };
  for (int y = 0; y < from.planes[0].height; ++y) {
    uint8_t* pRow = to.pLuma + y * to.lumaPitch;
    const uint16_t* pIn = from.planes[0].Row(y);
    for (int x = 0; x < from.planes[0].width; ++x) put(pRow, x, pIn[x]);
  }
  for (int y = 0; y < from.planes[1].height; ++y) {
    uint8_t* pRow = to.pChroma + y * to.chromaPitch;
    const uint16_t* pCb = from.planes[1].Row(y);
    const uint16_t* pCr = from.planes[2].Row(y);
    for (int x = 0; x < from.planes[1].width; ++x) put(pRow, 2 * x, pCb[x]), put(pRow, 2 * x + 1, pCr[x]);
  }
}

// QpC of Table 8-10 by qPi, for 4:2:0.
int ChromaQp(int qpi) { return qpi < 0 ? qpi : qpi > 57 ? qpi - 6 : kChromaQp[qpi]; }

// Row k of the matrix is the basis function of frequency k. The size must be 4, 8 or 16. Luma has
// no 4 x 4 blocks here, so the sine transform that the standard has for intra ones is not needed.
const int8_t* TransformMatrix(int size) {
  return size == 4 ? &kTransform4[0][0] : size == 8 ? &kTransform8[0][0] : &kTransform16[0][0];
}

// The forward transform: any that suits the decoder's inverse will do; this one mirrors it, by rows then columns.
void ForwardTransform(const int* pResidual, int size, int bitDepth, int* pCoefficients) {
  const int8_t* pT = TransformMatrix(size);
  const int log2 = std::countr_zero(static_cast<unsigned>(size));
  // At least 1, reached by a 4 x 4 block at 8 bits, so the rounding term's shift by shift1 - 1 is
  // valid. There a flat residual of 1 becomes (256 + 1) >> 1 = 128 after the rows and (32768 +
  // 128) >> 8 = 128 after the columns, the DC coefficient.
  const int shift1 = log2 + bitDepth - 9;
  const int shift2 = log2 + 6;
  int rows[kMaxCu * kMaxCu];
  for (int y = 0; y < size; ++y) {
    for (int k = 0; k < size; ++k) {
      int sum = 0;
      for (int x = 0; x < size; ++x) sum += pT[k * size + x] * pResidual[y * size + x];
      rows[y * size + k] = (sum + (1 << (shift1 - 1))) >> shift1;
    }
  }
  for (int k = 0; k < size; ++k) {
    for (int l = 0; l < size; ++l) {
      int sum = 0;
      for (int y = 0; y < size; ++y) sum += pT[l * size + y] * rows[y * size + k];
      pCoefficients[l * size + k] = (sum + (1 << (shift2 - 1))) >> shift2;
    }
  }
}

// 8.6.4.2: columns, then rows, with the intermediate values clipped to 16 bits.
void InverseTransform(const int* pCoefficients, int size, int bitDepth, int* pResidual) {
  const int8_t* pT = TransformMatrix(size);
  int columns[kMaxCu * kMaxCu];
  for (int x = 0; x < size; ++x) {
    for (int y = 0; y < size; ++y) {
      int sum = 0;
      for (int l = 0; l < size; ++l) sum += pT[l * size + y] * pCoefficients[l * size + x];
      // The clip and both roundings have to match the decoder's, because later blocks predict from
      // the result. A DC coefficient of 128 in a 4 x 4 block gives (8192 + 64) >> 7 = 64 down the
      // first column.
      columns[y * size + x] = std::clamp((sum + 64) >> 7, -32768, 32767);
    }
  }
  // This is 12 at 8 bits and 10 at 10 bits. The 64 of that example ends as (4096 + 2048) >> 12 =
  // 1, the flat residual that ForwardTransform made the 128 from.
  const int shift = 20 - bitDepth;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int sum = 0;
      for (int k = 0; k < size; ++k) sum += pT[k * size + x] * columns[y * size + k];
      pResidual[y * size + x] = (sum + (1 << (shift - 1))) >> shift;
    }
  }
}

// A transform block's levels, in raster order (row by vertical frequency).
struct Block {
  // Packed by the transform's own size, not by kMaxCu: ReconstructBlock writes, and WriteResidual
  // reads, an 8 x 8 block in the first 64 entries.
  int16_t levels[kMaxCu * kMaxCu] = {};
  bool coded = false;
};

// The syntax of one transform block's levels (7.3.8.11): no transform skip, no sign hiding, diagonal scans only,
// which is what planar, DC and inter blocks use.
void WriteResidual(CabacEncoder& cabac, const int16_t* pLevels, int log2, int component, bool transformSkip) {
  // Every block is transformed; where the PPS allows skipping the transform of a 4 x 4 block, that is said.
  if (transformSkip && log2 == 2) cabac.Decision(kTransformSkipFlag + (component == 0 ? 0 : 1), 0);
  // The block must have a level other than zero. Without one the search below leaves lastGroup at
  // -1, which then indexes the scan; WriteTransformUnit therefore calls this for coded blocks
  // alone.
  const int size = 1 << log2;
  const bool luma = component == 0;
  const int groups = 1 << (log2 - 2);
  // The 4 x 4 groups of levels are scanned by the same diagonal rule as the levels inside them:
  // one group in a 4 x 4 block, 2 x 2 in an 8 x 8 one and 4 x 4 in a 16 x 16 one.
  const Position* pGroupScan = log2 == 2   ? kDiagonalScan<1>.data()
                               : log2 == 3 ? kDiagonalScan<2>.data()
                                           : kDiagonalScan<4>.data();
  const auto& scan = kDiagonalScan<4>;

  int lastGroup = -1;
  int lastInGroup = -1;
  // Going backwards through the scan, the first level found is the last in scan order. Its
  // position is sent, and the zeros beyond it cost nothing.
  for (int g = groups * groups - 1; g >= 0 && lastGroup < 0; --g) {
    for (int n = 15; n >= 0; --n) {
      const int x = pGroupScan[g].x * 4 + scan[n].x, y = pGroupScan[g].y * 4 + scan[n].y;
      if (pLevels[y * size + x]) {
        lastGroup = g, lastInGroup = n;
        break;
      }
    }
  }
  const int lastX = pGroupScan[lastGroup].x * 4 + scan[lastInGroup].x;
  const int lastY = pGroupScan[lastGroup].y * 4 + scan[lastInGroup].y;

  // last_sig_coeff_{x,y}_prefix, then their suffixes.
  const int offset = luma ? 3 * (log2 - 2) + ((log2 - 1) >> 2) : 15;
  // The luma sizes have context ranges of their own, while the chroma sizes share one. Offset and
  // shift are 3 and 1 for 8 x 8 luma, 6 and 1 for 16 x 16 luma, 15 and 0 for 4 x 4 chroma, and 15
  // and 1 for 8 x 8 chroma.
  const int shift = luma ? (log2 + 1) >> 2 : log2 - 2;
  const int maxPrefix = (log2 << 1) - 1;
  // Positions 0 to 3 are their own prefix; beyond them the prefix gives the top two bits and the
  // suffix the rest. Position 13 has high 3, so prefix 2 * 3 + 1 = 7 and suffix 13 - (3 << 2) = 1,
  // sent in two bits.
  auto prefixOf = [](int position) {
    if (position < 4) return position;
    const int high = std::bit_width(static_cast<unsigned>(position)) - 1;  // position >> high is 1
    return 2 * high + ((position >> (high - 1)) & 1);
  };
  auto writePrefix = [&](int prefix, int base) {
    for (int i = 0; i < prefix; ++i) cabac.Decision(base + offset + (i >> shift), 1);
    // The largest prefix needs no closing zero: 7 in a 16 x 16 block is seven ones.
    if (prefix < maxPrefix) cabac.Decision(base + offset + (prefix >> shift), 0);
  };
  auto writeSuffix = [&](int position, int prefix) {
    if (prefix <= 3) return;
    const int bits = (prefix >> 1) - 1;
    const int value = position - ((2 + (prefix & 1)) << bits);
    for (int i = bits - 1; i >= 0; --i) cabac.Bypass((value >> i) & 1);
  };
  const int prefixX = prefixOf(lastX), prefixY = prefixOf(lastY);
  writePrefix(prefixX, kLastSigCoeffXPrefix);
  writePrefix(prefixY, kLastSigCoeffYPrefix);
  // Both prefixes come before both suffixes, as the syntax has it; writing x in full and then y
  // would give a different stream.
  writeSuffix(lastX, prefixX);
  writeSuffix(lastY, prefixY);

  uint8_t groupCoded[4][4] = {};
  // Its value at the end of a coded group carries over to the next: 0 says that the group had a
  // level above 1 among those flagged, and moves that next group to another context set.
  int greater1Ctx = 1;
  for (int g = lastGroup; g >= 0; --g) {
    const int xS = pGroupScan[g].x, yS = pGroupScan[g].y;
    int values[16];
    bool any = false;
    for (int n = 0; n < 16; ++n) {
      values[n] = pLevels[(yS * 4 + scan[n].y) * size + xS * 4 + scan[n].x];
      any |= values[n] != 0;
    }
    // Groups go from the last to the first, so the right and lower neighbours are settled already.
    // Those outside the block count as empty.
    const int right = xS + 1 < groups ? groupCoded[yS][xS + 1] : 0;
    const int below = yS + 1 < groups ? groupCoded[yS + 1][xS] : 0;
    bool inferDc = false;
    // The last group is known to hold the last level and the first one is taken as coded, so
    // neither of them gets a flag.
    if (g < lastGroup && g > 0) {
      cabac.Decision(kCodedSubBlockFlag + (luma ? 0 : 2) + std::min(right + below, 1), any);
      // If the group is said to have levels and positions 15 to 1 turn out empty, the one at 0
      // must be nonzero and its flag is left out. A level found on the way makes that flag
      // necessary again.
      inferDc = true;
    }
    groupCoded[yS][xS] = g == lastGroup || g == 0 || any;
    if (!groupCoded[yS][xS]) continue;

    const int prevCsbf = right | below << 1;
    // In the last group the flags start below the last level, whose position has already said that
    // it is there.
    for (int n = g == lastGroup ? lastInGroup - 1 : 15; n >= 0; --n) {
      if (n == 0 && inferDc) break;
      const int xC = xS * 4 + scan[n].x, yC = yS * 4 + scan[n].y;
      int sigCtx;
      if (log2 == 2) {
        sigCtx = kSigContext4x4[(yC << 2) + xC];
      } else if (xC + yC == 0) {
        sigCtx = 0;
      } else {
        const int xP = scan[n].x, yP = scan[n].y;
        // The neighbours' pattern says where in the group levels are likely: near its corner with
        // neither coded, in the top rows with the right one, in the left columns with the lower
        // one, and evenly with both. In a 16 x 16 luma block, the top left position of group (1,
        // 0) with neither coded gets 2 + 3 + 21 = 26.
        sigCtx = prevCsbf == 0   ? (xP + yP == 0  ? 2
                                    : xP + yP < 3 ? 1
                                                  : 0)
                 : prevCsbf == 1 ? (yP == 0   ? 2
                                    : yP == 1 ? 1
                                              : 0)
                 : prevCsbf == 2 ? (xP == 0   ? 2
                                    : xP == 1 ? 1
                                              : 0)
                                 : 2;
        if (luma && (xS | yS)) sigCtx += 3;
        sigCtx += log2 == 3 ? 9 : luma ? 21 : 12;
      }
      cabac.Decision(kSigCoeffFlag + (luma ? 0 : 27) + sigCtx, values[n] != 0);
      if (values[n]) inferDc = false;
    }

    // Greater-than-one flags for the first eight, in reverse scan order, one greater-than-two flag, the signs, then
    // what remains of each level.
    int ctxSet = (g > 0 && luma) ? 2 : 0;
    if (g != lastGroup && greater1Ctx == 0) ++ctxSet;
    greater1Ctx = 1;
    int flagged = 0;
    int firstGreater1 = -1;
    for (int n = 15; n >= 0; --n) {
      // After eight flags the other levels of the group go without one; their remainders are
      // counted from 1 further down to make up for it.
      if (!values[n] || flagged == 8) continue;
      const bool greater1 = std::abs(values[n]) > 1;
      cabac.Decision(kGreater1Flag + (luma ? 0 : 16) + ctxSet * 4 + greater1Ctx, greater1);
      ++flagged;
      if (greater1) {
        greater1Ctx = 0;
        if (firstGreater1 < 0) firstGreater1 = n;
      } else if (greater1Ctx > 0 && greater1Ctx < 3) {
        // Contexts 1 to 3 follow the run of ones so far. After a level above 1 the context is 0
        // and stays there for the rest of the group.
        ++greater1Ctx;
      }
    }
    if (firstGreater1 >= 0) {
      cabac.Decision(kGreater2Flag + (luma ? 0 : 4) + ctxSet, std::abs(values[firstGreater1]) > 2);
    }
    for (int n = 15; n >= 0; --n) {
      if (values[n]) cabac.Bypass(values[n] < 0);
    }
    int counted = 0;
    int rice = 0;
    for (int n = 15; n >= 0; --n) {
      if (!values[n]) continue;
      const int magnitude = std::abs(values[n]);
      // The least magnitude that the flags leave open: 3 for the level with the greater-than-two
      // flag, 2 for the others among the first eight, and 1 after them. A magnitude that just
      // reaches it still sends a remainder, of 0.
      const int base = counted < 8 ? (n == firstGreater1 ? 3 : 2) : 1;
      ++counted;
      if (magnitude < base) continue;
      // coeff_abs_level_remaining: a Rice prefix of up to four, then an Exp-Golomb suffix of order rice + 1.
      const int remaining = magnitude - base;
      const int maxPrefix = 4 << rice;
      // With rice at 0, a remainder of 3 is sent as 1110, while one of 6 takes the other branch:
      // four ones, then 6 - 4 = 2 in first-order Exp-Golomb.
      if (remaining < maxPrefix) {
        for (int i = 0; i < remaining >> rice; ++i) cabac.Bypass(1);
        cabac.Bypass(0);
        for (int i = rice - 1; i >= 0; --i) cabac.Bypass((remaining >> i) & 1);
      } else {
        for (int i = 0; i < 4; ++i) cabac.Bypass(1);
        cabac.ExpGolombBypass(remaining - maxPrefix, rice + 1);
      }
      // The parameter grows with the levels, up to 4: a level of 4 takes it from 0 to 1, and then
      // it needs one above 6 to reach 2. Levels that sent no remainder do not get here, and the
      // decoder cannot be made to count them.
      if (magnitude > 3 * (1 << rice)) rice = std::min(rice + 1, 4);
    }
  }
}

}  // namespace

// Holds one picture from BeginPicture to EndPicture, with a CodeSlice between them for each slice.
// The other methods rely on what those have validated and set up. Slices may come in any order but
// may not share a CTU.
struct PictureCoderState {
  // What the picture coder's entries do.
  bool BeginPicture(const PictureSettings& settings);
  bool CodeSlice(const SliceSettings& settings, BitWriter& writer, SliceSummary* pSummary);
  void EndPicture();

  PictureSettings picture;
  int width = 0;
  int height = 0;
  int maxValue = 255;
  int ctbSize = 64;
  int widthInCtbs = 0;
  int heightInCtbs = 0;
  // The picture's size in blocks of kUnit luma samples, which are also the dimensions of the
  // blocks array.
  int unitsWide = 0;
  int unitsHigh = 0;
  Picture source;
  // Stays unfiltered until EndPicture, because intra prediction takes its neighbours as they are
  // before deblocking.
  Picture reconstruction;
  Picture reference;
  bool hasReference = false;
  std::vector<BlockInfo> blocks;
  // The slice of each CTU, -1 until it is coded, by which CodeSlice refuses to code a CTU twice.
  std::vector<int32_t> ctuSlice;
  // Kept after the slices are done, because the deblocking filter looks settings up by the slice
  // index in BlockInfo.
  std::vector<SliceSettings> slices;
  bool begun = false;

  // The slice being coded.
  SliceSettings slice;
  int sliceIndex = 0;
  // These include the bit depth's offset, as the quantiser needs: a slice QP of 30 at 10 bits is
  // 42 in qp[0]. BlockInfo and the slice settings hold the QP without it.
  int qp[3] = {};  // Qp'Y, Qp'Cb, Qp'Cr
  double lambda = 1;
  // Whether the current quantisation group has sent its QP delta, which goes with the first levels
  // in it.
  bool qpDeltaCoded = false;
  // Starts at 1, apart from the 0 of a fresh BlockInfo, and moves on by four with each coding
  // unit.
  uint32_t nextTransformUnit = 1;
  BitSink sink;
  CabacEncoder cabac{sink};
  SliceSummary summary;

  // The coding unit being coded: its levels by transform unit, luma in z order of 8 x 8 units when split.
  Block luma[4];
  // After Choose has tried several candidates, these arrays hold the levels of the last one tried,
  // not of the winner.
  Block chroma[2][4];

  BlockInfo& At(int x, int y) { return blocks[static_cast<size_t>(y / kUnit) * unitsWide + x / kUnit]; }
  // Whether (x, y) lies in a block of this slice already coded, for the contexts and the most probable modes.
  const BlockInfo* Neighbour(int x, int y) {
    // Coordinates are in luma samples. A block not coded yet has slice -1 and is refused along
    // with those of other slices. Blocks of the unit in progress pass once Reconstruct has marked
    // them, so callers that need finished samples test reconstructed as well.
    if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
    BlockInfo& info = At(x, y);
    return info.slice == sliceIndex ? &info : nullptr;
  }

  void CodeCtu(int ctu);
  void CodeQuadtree(int x, int y, int log2, int depth);
  void CodeCu(int x, int y, int log2, int depth);
  CuChoice Choose(int x, int y, int log2, int depth);
  // The prediction blocks of 6.4.2 that may lend their motion: coded before, in this slice, and inter.
  const BlockInfo* InterNeighbour(int x, int y) {
    const BlockInfo* pInfo = Neighbour(x, y);
    return pInfo && pInfo->reconstructed && !pInfo->intra ? pInfo : nullptr;
  }
  // The first candidate of the merging list (8.5.3.2.2 to 8.5.3.2.4), without temporal candidates: the first spatial
  // candidate, else zero. Nothing where the level is not known and the levels disagree.
  std::optional<Motion> MergeCandidate(int x, int y, int size);
  Motion MergeCandidateAt(int x, int y, int size, int level);
  // The two predictors of 8.5.3.2.6 and 8.5.3.2.7 for one reference picture, without temporal candidates.
  std::array<Motion, 2> MotionPredictors(int x, int y, int size);
  Motion Search(int x, int y, int size, const std::array<Motion, 2>& predictors, Motion merge);
  uint8_t ChooseIntraMode(int x, int y, int size);
  // Predicts, transforms and reconstructs the unit as the choice says, keeping its levels; answers its distortion.
  int64_t Reconstruct(int x, int y, int log2, const CuChoice& choice);
  void ReconstructBlock(int component, int x, int y, int size, const CuChoice& choice, Block& block, int64_t& error);
  void Predict(int component, int x, int y, int size, const CuChoice& choice, int* pPrediction);
  void PredictIntra(int component, int x, int y, int size, int mode, int* pPrediction);
  void WriteCu(int x, int y, int log2, int depth, const CuChoice& choice);
  void WriteTransformUnit(int log2, int depth, int unit, bool intra, bool forcedLuma);
  void WriteMotionDifference(Motion difference);
  void Remember(int x, int y, int log2, int depth, const CuChoice& choice);

  void Deblock();
  void DeblockLuma(bool vertical);
  void DeblockChroma(bool vertical);
};

bool PictureCoderState::BeginPicture(const PictureSettings& settings) {
  PictureCoderState& s = *this;
  const int minCb = 1 << settings.log2MinCbSize;
  if (settings.width == 0 || settings.height == 0 || settings.width > 8192 || settings.height > 8192) return false;
  if (settings.bitDepth != 8 && settings.bitDepth != 10) return false;
  // Besides the standard's ranges these are the coder's own limits: log2MaxTbSize of at least 4
  // lets a 16 x 16 unit go with one transform, and a smallest unit of at most 16 x 16 keeps the
  // quadtree's units within kMaxCu.
  if (settings.log2MinCbSize < 3 || settings.log2MinCbSize > 4 || settings.log2CtbSize < 4 ||
      settings.log2CtbSize > 6 || settings.log2MinTbSize < 2 || settings.log2MinTbSize > 3 ||
      settings.log2MinTbSize >= settings.log2MinCbSize || settings.log2MaxTbSize < 4 ||
      settings.log2MaxTbSize > std::min(5, settings.log2CtbSize) || settings.maxTransformHierarchyDepthIntra < 0 ||
      settings.maxTransformHierarchyDepthInter < 0 || settings.diffCuQpDeltaDepth < 0 ||
      settings.diffCuQpDeltaDepth > settings.log2CtbSize - settings.log2MinCbSize)
    return false;
  if (std::abs(settings.cbQpOffset) > 12 || std::abs(settings.crQpOffset) > 12) return false;
  if (settings.log2ParallelMergeLevel != 0 &&
      (settings.log2ParallelMergeLevel < 2 || settings.log2ParallelMergeLevel > settings.log2CtbSize))
    return false;
  // With whole minimum units in both directions, the quadtree can split until its blocks lie
  // inside the picture, and no coding unit is cut by the edge.
  if (settings.width % minCb || settings.height % minCb) return false;
  if (!settings.source.pLuma || !settings.source.pChroma || !settings.reconstruction.pLuma ||
      !settings.reconstruction.pChroma)
    return false;
  if (settings.reference && (!settings.reference->pLuma || !settings.reference->pChroma)) return false;

  // Nothing has changed before this point, so a refusal leaves the earlier state as it was. The
  // copy keeps the pointers to the reconstruction planes, which EndPicture writes, so that memory
  // has to stay valid until then; source and reference are read in full below.
  s.picture = settings;
  s.width = static_cast<int>(settings.width);
  s.height = static_cast<int>(settings.height);
  s.maxValue = (1 << settings.bitDepth) - 1;
  s.ctbSize = 1 << settings.log2CtbSize;
  s.widthInCtbs = (s.width + s.ctbSize - 1) / s.ctbSize;
  s.heightInCtbs = (s.height + s.ctbSize - 1) / s.ctbSize;
  s.unitsWide = (s.width + kUnit - 1) / kUnit;
  s.unitsHigh = (s.height + kUnit - 1) / kUnit;
  s.source.Resize(s.width, s.height);
  s.reconstruction.Resize(s.width, s.height);
  Import(settings.source, settings.bitDepth, s.source);
  s.hasReference = settings.reference.has_value();
  if (s.hasReference) {
    s.reference.Resize(s.width, s.height);
    Import(*settings.reference, settings.bitDepth, s.reference);
  }
  s.blocks.assign(static_cast<size_t>(s.unitsWide) * s.unitsHigh, BlockInfo{});
  s.ctuSlice.assign(static_cast<size_t>(s.widthInCtbs) * s.heightInCtbs, -1);
  s.slices.clear();
  s.begun = true;
  return true;
}

bool PictureCoderState::CodeSlice(const SliceSettings& settings, BitWriter& writer, SliceSummary* pSummary) {
  PictureCoderState& s = *this;
  if (!s.begun) return false;
  const int qpOffset = 6 * (s.picture.bitDepth - 8);
  const uint64_t ctus = s.ctuSlice.size();
  if (settings.type != SliceType::I && settings.type != SliceType::P) return false;
  if (settings.type == SliceType::P && !s.hasReference) return false;
  // The QP may go 6 steps lower for each bit beyond 8, so down to -12 at 10 bits. The chroma
  // offsets are limited one by one and in their sum with the picture's.
  if (settings.qp < -qpOffset || settings.qp > 51 || std::abs(settings.cbQpOffset) > 12 ||
      std::abs(settings.crQpOffset) > 12 || std::abs(s.picture.cbQpOffset + settings.cbQpOffset) > 12 ||
      std::abs(s.picture.crQpOffset + settings.crQpOffset) > 12)
    return false;
  if (settings.maxNumMergeCand < 1 || settings.maxNumMergeCand > 5 || std::abs(settings.betaOffsetDiv2) > 6 ||
      std::abs(settings.tcOffsetDiv2) > 6)
    return false;
  // The count is compared with what is left after firstCtu rather than added to it, so the test
  // cannot wrap around. The comparison before it keeps the subtraction from going below zero.
  if (settings.ctuCount == 0 || settings.firstCtu >= ctus || settings.ctuCount > ctus - settings.firstCtu) return false;
  // The CTUs are looked at before the first is coded, so a refused slice writes no bits and marks
  // nothing.
  for (uint32_t i = 0; i < settings.ctuCount; ++i) {
    if (s.ctuSlice[settings.firstCtu + i] >= 0) return false;
  }

  s.slice = settings;
  s.sliceIndex = static_cast<int>(s.slices.size());
  s.slices.push_back(settings);
  s.qp[0] = settings.qp + qpOffset;
  // The chroma QP is clamped and mapped without the depth offset, which is added last. The lower
  // limit keeps negative results from falling below 0 after that, as ReconstructBlock uses qp % 6
  // as an index.
  s.qp[1] = ChromaQp(std::clamp(settings.qp + s.picture.cbQpOffset + settings.cbQpOffset, -qpOffset, 57)) + qpOffset;
  s.qp[2] = ChromaQp(std::clamp(settings.qp + s.picture.crQpOffset + settings.crQpOffset, -qpOffset, 57)) + qpOffset;
  // Weighted a little above the usual 0.57: it costs 0.1 to 0.4 dB, and saves a sixth of the bits.
  s.lambda = 0.85 * std::exp2((settings.qp - 12) / 3.0);
  s.summary = {};
  // The sink is told how many bits into a byte the writer stands, because the slice data is
  // aligned before it is appended there.
  s.sink.Clear(static_cast<unsigned>(writer.Position() % 8));
  const int initType = settings.type == SliceType::I ? 0 : settings.cabacInitFlag ? 2 : 1;
  // The contexts start afresh in each slice, from the QP without the depth offset.
  s.cabac.Start(kContextInit[initType], settings.qp);
  for (uint32_t i = 0; i < settings.ctuCount; ++i) {
    s.ctuSlice[settings.firstCtu + i] = s.sliceIndex;
    s.CodeCtu(static_cast<int>(settings.firstCtu + i));
    s.cabac.Terminate(i + 1 == settings.ctuCount);  // end_of_slice_segment_flag; the last brings the stop bit
  }
  s.sink.AlignWithZeros();
  s.sink.AppendTo(writer);
  if (pSummary) *pSummary = s.summary;
  return true;
}

void PictureCoderState::EndPicture() {
  PictureCoderState& s = *this;
  if (!s.begun) return;
  // Filtering waits for the whole picture: an edge between slices needs both sides, and intra
  // prediction in CodeSlice has to see unfiltered samples.
  s.Deblock();
  Export(s.reconstruction, s.picture.bitDepth, s.picture.reconstruction);
  s.begun = false;
}

void PictureCoderState::CodeCtu(int ctu) {
  CodeQuadtree(ctu % widthInCtbs * ctbSize, ctu / widthInCtbs * ctbSize, picture.log2CtbSize, 0);
}

void PictureCoderState::CodeQuadtree(int x, int y, int log2, int depth) {
  const int size = 1 << log2;
  bool split;
  // The flag is sent only where both answers are possible. A block across the picture's edge is
  // split without one, and a block of the minimum size is a unit without one.
  if (x + size <= width && y + size <= height && log2 > picture.log2MinCbSize) {
    // With CTBs of 64 and a minimum of 8, blocks of 64 and 32 split and those of 16 become units;
    // 8 x 8 units arise where the picture's edge cuts through a 16 x 16 block.
    split = log2 > 4;
    const BlockInfo* pLeft = Neighbour(x - 1, y);
    const BlockInfo* pAbove = Neighbour(x, y - 1);
    const int inc = (pLeft && pLeft->depth > depth) + (pAbove && pAbove->depth > depth);
    cabac.Decision(kSplitCuFlag + inc, split);
  } else {
    split = log2 > picture.log2MinCbSize;
  }
  // A block at least as large as a quantisation group starts a new one, in which a QP delta may be
  // sent again.
  if (picture.cuQpDeltaEnabled && log2 >= picture.log2CtbSize - picture.diffCuQpDeltaDepth) qpDeltaCoded = false;
  if (!split) {
    CodeCu(x, y, log2, depth);
    return;
  }
  const int half = size / 2;
  for (int i = 0; i < 4; ++i) {
    const int x1 = x + (i & 1) * half, y1 = y + (i >> 1) * half;
    // Quarters that start outside the picture have no syntax and no BlockInfo.
    if (x1 < width && y1 < height) CodeQuadtree(x1, y1, log2 - 1, depth + 1);
  }
}

void PictureCoderState::CodeCu(int x, int y, int log2, int depth) {
  const CuChoice choice = Choose(x, y, log2, depth);
  // Needed after the trials in Choose, which leave the samples and levels of the last candidate
  // behind; with a single candidate it is the first reconstruction. WriteCu and Remember then read
  // the levels it leaves, so the order of these calls is fixed.
  Reconstruct(x, y, log2, choice);
  WriteCu(x, y, log2, depth, choice);
  Remember(x, y, log2, depth, choice);
  (choice.mode == Mode::Skip ? summary.skippedCus : choice.mode == Mode::Intra ? summary.intraCus : summary.interCus)++;
}

// Tries each way of coding the unit for real, measuring its bits and its distortion, then keeps the arithmetic
// coder's state from before.
CuChoice PictureCoderState::Choose(int x, int y, int log2, int depth) {
  // At most seven: skip, merge, inter and intra, and a split form of the last three.
  CuChoice candidates[7];
  int count = 0;
  const int size = 1 << log2;
  const bool splitAllowed = log2 == 4 && log2 > picture.log2MinTbSize;
  const auto column = static_cast<uint32_t>(x / ctbSize), row = static_cast<uint32_t>(y / ctbSize);
  // Columns and rows count CTBs. Units in the ones named are coded as intra even in a P slice,
  // whatever inter would cost.
  const bool refreshed = picture.intraColumns.Holds(column) || picture.intraRows.Holds(row);
  if (slice.type == SliceType::P && !refreshed) {
    const bool splitInter = splitAllowed && picture.maxTransformHierarchyDepthInter > 0;
    const std::optional<Motion> merge = MergeCandidate(x, y, size);
    if (merge) {
      candidates[count++] = {.mode = Mode::Skip, .motion = *merge};
      candidates[count++] = {.mode = Mode::Merge, .motion = *merge};
      if (splitInter) candidates[count++] = {.mode = Mode::Merge, .splitTransform = true, .motion = *merge};
    }
    const std::array<Motion, 2> predictors = MotionPredictors(x, y, size);
    const Motion found = Search(x, y, size, predictors, merge.value_or(Motion{}));
    // The predictor with the cheaper difference, or the first on a tie. Search also counted the
    // cheaper of the two, so its cost holds for this choice.
    const uint8_t mvp = DifferenceBits(found, predictors[1]) < DifferenceBits(found, predictors[0]);
    const Motion difference{static_cast<int16_t>(found.x - predictors[mvp].x),
                            static_cast<int16_t>(found.y - predictors[mvp].y)};
    candidates[count++] = {.mode = Mode::Inter, .motion = found, .mvpFlag = mvp, .difference = difference};
    if (splitInter) {
      candidates[count++] = {
          .mode = Mode::Inter, .splitTransform = true, .motion = found, .mvpFlag = mvp, .difference = difference};
    }
  }
  const uint8_t intraMode = ChooseIntraMode(x, y, size);
  candidates[count++] = {.mode = Mode::Intra, .intraMode = intraMode};
  if (splitAllowed && picture.maxTransformHierarchyDepthIntra > 0) {
    candidates[count++] = {.mode = Mode::Intra, .intraMode = intraMode, .splitTransform = true};
  }
  // With no rival there is nothing to measure. The levels and samples are not made yet at this
  // point.
  if (count == 1) return candidates[0];

  CabacEncoder::Snapshot snapshot;
  cabac.Save(snapshot);
  const bool savedQpDeltaCoded = qpDeltaCoded;
  // Brings squared errors to the 8-bit scale that lambda is for: at 10 bits an error is 4 times as
  // large and its square 16 times, so the factor is 1 / 16.
  const double distortionScale = 1.0 / (1 << (2 * (picture.bitDepth - 8)));
  double bestCost = 0;
  int best = -1;
  for (int i = 0; i < count; ++i) {
    const int64_t error = Reconstruct(x, y, log2, candidates[i]);
    if (candidates[i].mode == Mode::Merge) {
      // A merged unit without levels is a skip, and one with chroma levels alone cannot have cbf_luma 0 unsplit.
      bool coded = false;
      for (int u = 0; u < (candidates[i].splitTransform ? 4 : 1); ++u)
        coded |= luma[u].coded || chroma[0][u].coded || chroma[1][u].coded;
      // The syntax has no way to say that a merged unit lacks levels, since WriteCu sends the root
      // flag for Inter alone. Intra candidates do not pass through this test, so a best one is
      // found in any case.
      if (!coded) continue;
    }
    const size_t start = cabac.Position();
    WriteCu(x, y, log2, depth, candidates[i]);
    const double cost =
        static_cast<double>(error) * distortionScale + lambda * static_cast<double>(cabac.Position() - start);
    // Both the coder's state and the mark for the QP delta go back, so that the candidates start
    // alike and CodeCu writes as if none had been tried.
    cabac.Restore(snapshot);
    qpDeltaCoded = savedQpDeltaCoded;
    // Strictly less, so a tie goes to the earlier candidate, with skip first in the list.
    if (best < 0 || cost < bestCost) bestCost = cost, best = i;
  }
  return candidates[best];
}

uint8_t PictureCoderState::ChooseIntraMode(int x, int y, int size) {
  int prediction[kMaxCu * kMaxCu];
  int64_t best = -1;
  uint8_t bestMode = 0;
  for (uint8_t mode = 0; mode < 2; ++mode) {
    // Compares whole-unit predictions with the source, even if the transform is split later, when
    // each part is predicted anew from closer neighbours. Planar is tried first and wins a tie.
    PredictIntra(0, x, y, size, mode, prediction);
    int64_t sad = 0;
    for (int j = 0; j < size; ++j) {
      const uint16_t* pRow = source.planes[0].Row(y + j) + x;
      for (int i = 0; i < size; ++i) sad += std::abs(pRow[i] - prediction[j * size + i]);
    }
    if (best < 0 || sad < best) best = sad, bestMode = mode;
  }
  return bestMode;
}

int64_t PictureCoderState::Reconstruct(int x, int y, int log2, const CuChoice& choice) {
  const int size = 1 << log2;
  for (int j = 0; j < size; j += kUnit) {
    for (int i = 0; i < size; i += kUnit) {
      // Without this reset, samples left by the candidate before would pass as available
      // neighbours in the prediction of this one.
      BlockInfo& info = At(x + i, y + j);
      info.slice = sliceIndex;
      info.reconstructed = false;               // until its transform unit is, for the intra prediction of the others
      info.intra = choice.mode == Mode::Intra;  // its later transform units may then predict from its earlier ones
    }
  }
  int64_t error = 0;
  const int units = choice.splitTransform ? 4 : 1;
  const int tu = choice.splitTransform ? size / 2 : size;
  for (int u = 0; u < units; ++u) {
    const int xu = x + (u & 1) * tu, yu = y + (u >> 1) * tu;
    // Units go in z order, and each is finished before the next is predicted, as intra prediction
    // of the second uses samples of the first. Chroma positions and sizes are half of luma's, so
    // an 8 x 8 transform unit has 4 x 4 chroma blocks.
    ReconstructBlock(0, xu, yu, tu, choice, luma[u], error);
    ReconstructBlock(1, xu / 2, yu / 2, tu / 2, choice, chroma[0][u], error);
    ReconstructBlock(2, xu / 2, yu / 2, tu / 2, choice, chroma[1][u], error);
    for (int j = 0; j < tu; j += kUnit)
      for (int i = 0; i < tu; i += kUnit) At(xu + i, yu + j).reconstructed = true;
  }
  return error;
}

void PictureCoderState::ReconstructBlock(int component, int x, int y, int size, const CuChoice& choice, Block& block,
                                         int64_t& error) {
  int prediction[kMaxCu * kMaxCu];
  Predict(component, x, y, size, choice, prediction);
  Plane& out = reconstruction.planes[component];
  const Plane& in = source.planes[component];
  block.coded = false;
  if (choice.mode == Mode::Skip) {
    std::fill_n(block.levels, size * size, int16_t{0});
  } else {
    int residual[kMaxCu * kMaxCu];
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) residual[j * size + i] = in.Row(y + j)[x + i] - prediction[j * size + i];
    int coefficients[kMaxCu * kMaxCu];
    ForwardTransform(residual, size, picture.bitDepth, coefficients);
    // Flat quantisation with a dead zone, and the decoder's scaling of what it kept (8.6.3).
    const int qp = this->qp[component];
    const int log2 = std::countr_zero(static_cast<unsigned>(size));
    // Undoes the 2^14 in kQuantScale, the step's 2^(qp / 6) and the transform's gain. For an 8 x 8
    // block at 8 bits and a qp of 28 it is 14 + 4 + 4 = 22, and with a scale of 16384 one level
    // stands for a coefficient of 256.
    const int qBits = 14 + qp / 6 + (15 - picture.bitDepth - log2);
    // 171 / 512 is about a third of a step and 85 / 512 a sixth, so small inter coefficients drop
    // to zero sooner. In the example above, level 1 starts at a coefficient of 171 for intra and
    // at 214 for inter.
    const int64_t rounding = int64_t{choice.mode == Mode::Intra ? 171 : 85} << (qBits - 9);
    const int scaleShift = picture.bitDepth + log2 - 5;
    for (int i = 0; i < size * size; ++i) {
      const int64_t magnitude = (int64_t{std::abs(coefficients[i])} * kQuantScale[qp % 6] + rounding) >> qBits;
      const int level = static_cast<int>(std::min<int64_t>(magnitude, 32767)) * (coefficients[i] < 0 ? -1 : 1);
      block.levels[i] = static_cast<int16_t>(level);
      block.coded |= level != 0;
      // Level 1 of that example returns to (16 * 64 * 16 + 32) >> 6 = 256. The arithmetic is in 64
      // bits because large levels at a high QP would overflow 32.
      const int64_t scaled =
          ((int64_t{level} * 16 * kLevelScale[qp % 6] << (qp / 6)) + (int64_t{1} << (scaleShift - 1))) >> scaleShift;
      coefficients[i] = static_cast<int>(std::clamp<int64_t>(scaled, -32768, 32767));
    }
    if (block.coded) {
      InverseTransform(coefficients, size, picture.bitDepth, residual);
      for (int i = 0; i < size * size; ++i) prediction[i] += residual[i];
    }
  }
  for (int j = 0; j < size; ++j) {
    uint16_t* pOut = out.Row(y + j) + x;
    const uint16_t* pIn = in.Row(y + j) + x;
    for (int i = 0; i < size; ++i) {
      const int value = std::clamp(prediction[j * size + i], 0, maxValue);
      pOut[i] = static_cast<uint16_t>(value);
      // Measured after the clamp, on the final unfiltered samples, and added to the caller's
      // total, where luma and chroma errors weigh alike.
      error += (value - pIn[i]) * (value - pIn[i]);
    }
  }
}

void PictureCoderState::Predict(int component, int x, int y, int size, const CuChoice& choice, int* pPrediction) {
  if (choice.mode == Mode::Intra) {
    PredictIntra(component, x, y, size, choice.intraMode, pPrediction);
    return;
  }
  // Position and size are in the plane's own samples, while the vector stays in quarter luma
  // samples, which Interpolate reads as eighths for chroma.
  Interpolate(reference.planes[component], component > 0, x, y, size, choice.motion, picture.bitDepth, pPrediction);
}

// Planar or DC (8.4.4.2), from the neighbouring samples with those not yet available substituted, and for luma
// planar filtered.
void PictureCoderState::PredictIntra(int component, int x, int y, int size, int mode, int* pPrediction) {
  const int scale = component ? 2 : 1;  // luma samples per sample
  const int unit = kUnit / scale;
  const Plane& plane = reconstruction.planes[component];
  // From the lowest left sample up to the corner, then along the top to the right.
  int reference[4 * kMaxCu + 1];
  // The local reference hides the member of that name: in this method it is the line of
  // neighbouring samples, with the corner at index 2 * size.
  bool available[4 * kMaxCu + 1];
  const int count = 4 * size + 1;
  bool any = false;
  auto availableAt = [&](int xs, int ys) {
    if (xs < 0 || ys < 0 || xs >= plane.width || ys >= plane.height) return false;
    const BlockInfo* pInfo = Neighbour(xs * scale, ys * scale);
    // Under constrainedIntra, inter neighbours count as missing, which keeps errors in their
    // prediction from spreading into intra blocks.
    return pInfo && pInfo->reconstructed && (!slice.constrainedIntra || pInfo->intra);
  };
  for (int k = 0; k < count; ++k) {
    const int xs = k < 2 * size ? x - 1 : k == 2 * size ? x - 1 : x + k - 2 * size - 1;
    const int ys = k < 2 * size ? y + 2 * size - 1 - k : y - 1;
    // Availability goes by 8 x 8 luma blocks: the left column's from the bottom, the corner, the top row's.
    const bool newBlock = k < 2 * size ? k % unit == 0 : k == 2 * size || (k - 2 * size - 1) % unit == 0;
    // Index 0 starts a new block, so the entry before it is not read there.
    available[k] = newBlock ? availableAt(xs, ys) : available[k - 1];
    if (available[k]) reference[k] = plane.Row(ys)[xs], any = true;
  }
  if (!any) {
    // With no neighbours, as for the first unit of a slice, the middle of the range stands in: 128
    // at 8 bits, 512 at 10.
    std::fill_n(reference, count, 1 << (picture.bitDepth - 1));
  } else {
    int first = 0;
    while (!available[first]) ++first;
    // Gaps below the first sample found take its value, and later gaps copy the one before them.
    // If the whole left column and the corner are missing, they get the first sample of the row
    // above.
    for (int k = 0; k < first; ++k) reference[k] = reference[first];
    for (int k = first + 1; k < count; ++k)
      if (!available[k]) reference[k] = reference[k - 1];
  }
  if (component == 0 && mode == 0 && size >= 8) {
    int filtered[4 * kMaxCu + 1];
    // Filtering into a second array keeps the inputs unfiltered. The two ends have a neighbour on
    // one side only and stay as they are.
    filtered[0] = reference[0];
    filtered[count - 1] = reference[count - 1];
    for (int k = 1; k < count - 1; ++k) filtered[k] = (reference[k - 1] + 2 * reference[k] + reference[k + 1] + 2) >> 2;
    std::copy_n(filtered, count, reference);
  }
  auto left = [&](int j) { return reference[2 * size - 1 - j]; };  // p[-1][j], j from -1
  auto top = [&](int i) { return reference[2 * size + 1 + i]; };   // p[i][-1]
  const int log2 = std::countr_zero(static_cast<unsigned>(size));
  if (mode == 0) {
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        // left(size) and top(size) are the samples just past the lower left and upper right
        // corners. The four weights add up to 2 * size, which the shift by log2 + 1 divides out.
        pPrediction[j * size + i] =
            ((size - 1 - i) * left(j) + (i + 1) * top(size) + (size - 1 - j) * top(i) + (j + 1) * left(size) + size) >>
            (log2 + 1);
      }
    }
    return;
  }
  // Starting from size, half of the divisor 2 * size, rounds the mean to the nearest value.
  int sum = size;
  for (int k = 0; k < size; ++k) sum += left(k) + top(k);
  const int dc = sum >> (log2 + 1);
  std::fill_n(pPrediction, size * size, dc);
  if (component == 0 && size < 32) {
    // Luma blocks blend their first row and column with the neighbours to soften the step at the
    // edge. The corner sample touches two neighbours, so the mean has half the weight there and
    // three quarters elsewhere.
    pPrediction[0] = (left(0) + 2 * dc + top(0) + 2) >> 2;
    for (int i = 1; i < size; ++i) pPrediction[i] = (top(i) + 3 * dc + 2) >> 2;
    for (int j = 1; j < size; ++j) pPrediction[j * size] = (left(j) + 3 * dc + 2) >> 2;
  }
}

void PictureCoderState::WriteCu(int x, int y, int log2, int depth, const CuChoice& choice) {
  (void)depth;
  // Writing changes the arithmetic coder and qpDeltaCoded and no other state here, which is what
  // lets Choose undo a trial by restoring those two.
  if (slice.type != SliceType::I) {
    const BlockInfo* pLeft = Neighbour(x - 1, y);
    const BlockInfo* pAbove = Neighbour(x, y - 1);
    cabac.Decision(kCuSkipFlag + (pLeft && pLeft->skip) + (pAbove && pAbove->skip), choice.mode == Mode::Skip);
  }
  if (choice.mode == Mode::Skip) {
    // MergeCandidate works out the first entry of the list alone, so the index is 0. In a list of
    // one there is no index to send.
    if (slice.maxNumMergeCand > 1) cabac.Decision(kMergeIdx, 0);
    return;
  }
  const bool intra = choice.mode == Mode::Intra;
  if (slice.type != SliceType::I) cabac.Decision(kPredModeFlag, intra);
  // Units are not partitioned. For intra units the syntax offers partitions at the minimum size
  // alone, so larger ones send no bin.
  if (!intra || log2 == picture.log2MinCbSize) cabac.Decision(kPartMode, 1);  // PART_2Nx2N
  if (intra) {
    // Planar and DC are always among the candidates: A and B can only be planar or DC.
    const BlockInfo* pLeft = Neighbour(x - 1, y);
    // A block in the row of CTBs above counts as DC even if it is planar, as the standard has it.
    // For y = 0 the shifted -1 differs from 0, so that case gives null too.
    const BlockInfo* pAbove =
        (y - 1) >> picture.log2CtbSize == y >> picture.log2CtbSize ? Neighbour(x, y - 1) : nullptr;
    const int a = pLeft && pLeft->intra ? pLeft->intraMode : 1;
    const int b = pAbove && pAbove->intra ? pAbove->intraMode : 1;
    // Equal neighbours make a list that starts with planar and DC, so the mode is its own index;
    // different ones put A first and B second. With A as DC and B as planar, planar has index 1.
    const int index = a == b ? choice.intraMode : choice.intraMode == a ? 0 : 1;
    cabac.Decision(kPrevIntraLumaPredFlag, 1);
    cabac.Bypass(index > 0);
    if (index > 0) cabac.Bypass(index > 1);
    cabac.Decision(kIntraChromaPredMode, 0);  // 4: as luma
  } else if (choice.mode == Mode::Merge) {
    cabac.Decision(kMergeFlag, 1);
    if (slice.maxNumMergeCand > 1) cabac.Decision(kMergeIdx, 0);
  } else {
    cabac.Decision(kMergeFlag, 0);
    WriteMotionDifference(choice.difference);
    cabac.Decision(kMvpFlag, choice.mvpFlag);
  }

  const int units = choice.splitTransform ? 4 : 1;
  bool cb = false, cr = false, any = false;
  for (int u = 0; u < units; ++u) cb |= chroma[0][u].coded, cr |= chroma[1][u].coded, any |= luma[u].coded;
  if (choice.mode == Mode::Inter) {
    // An inter unit without levels ends with this flag.
    cabac.Decision(kRqtRootCbf, any || cb || cr);
    if (!any && !cb && !cr) return;
  }
  // transform_tree(): one level, or two when the unit is split into four.
  const int maxDepth = intra ? picture.maxTransformHierarchyDepthIntra : picture.maxTransformHierarchyDepthInter;
  // Sent wherever the syntax lets the transform split, even if it does not. Choose offers a split
  // under the same limits, so a split is not chosen where the flag is left out.
  if (log2 <= picture.log2MaxTbSize && log2 > picture.log2MinTbSize && maxDepth > 0) {
    cabac.Decision(kSplitTransformFlag + 5 - log2, choice.splitTransform);
  }
  cabac.Decision(kCbfChroma + 0, cb);
  cabac.Decision(kCbfChroma + 0, cr);
  if (!choice.splitTransform) {
    // An inter unit with no chroma levels must have luma ones, so the luma flag is inferred
    // instead of sent. The root flag above and the test on merged units in Choose make sure that
    // this is true.
    WriteTransformUnit(log2, 0, 0, intra, !intra && !cb && !cr);
    return;
  }
  for (int u = 0; u < 4; ++u) {
    // An 8 x 8 transform could split once more where 4 x 4 transforms and a depth of 2 are
    // allowed. It does not, but the flag still has to say so.
    if (log2 - 1 > picture.log2MinTbSize && 1 < maxDepth) cabac.Decision(kSplitTransformFlag + 5 - (log2 - 1), 0);
    // A chroma flag is sent for the quarters only if the one for the whole unit was set; otherwise
    // it is inferred as 0.
    if (cb) cabac.Decision(kCbfChroma + 1, chroma[0][u].coded);
    if (cr) cabac.Decision(kCbfChroma + 1, chroma[1][u].coded);
    WriteTransformUnit(log2 - 1, 1, u, intra, false);
  }
}

void PictureCoderState::WriteTransformUnit(int log2, int depth, int unit, bool intra, bool forcedLuma) {
  const bool lumaCoded = luma[unit].coded;
  if (!forcedLuma) cabac.Decision(kCbfLuma + (depth == 0 ? 1 : 0), lumaCoded);
  (void)intra;
  const bool cb = chroma[0][unit].coded, cr = chroma[1][unit].coded;
  if (!lumaCoded && !cb && !cr) return;
  // The delta is 0, so the slice's QP holds throughout. It goes once into a quantisation group,
  // and only with a transform unit that has levels.
  if (picture.cuQpDeltaEnabled && !qpDeltaCoded) {
    cabac.Decision(kCuQpDeltaAbs, 0);
    qpDeltaCoded = true;
  }
  const bool skip = picture.transformSkipEnabled;
  if (lumaCoded) WriteResidual(cabac, luma[unit].levels, log2, 0, skip);
  // The size passed in is luma's; chroma blocks have half the side, hence log2 - 1.
  if (cb) WriteResidual(cabac, chroma[0][unit].levels, log2 - 1, 1, skip);
  if (cr) WriteResidual(cabac, chroma[1][unit].levels, log2 - 1, 2, skip);
}

void PictureCoderState::WriteMotionDifference(Motion difference) {
  const int values[2] = {difference.x, difference.y};
  // The components are interleaved: both greater-than-zero flags, both greater-than-one flags,
  // then magnitude and sign of each. A difference of (-5, 0) sends 1, 0, 1, then 3 in first-order
  // Exp-Golomb and a sign of 1.
  cabac.Decision(kAbsMvdGreater0Flag, values[0] != 0);
  cabac.Decision(kAbsMvdGreater0Flag, values[1] != 0);
  if (values[0]) cabac.Decision(kAbsMvdGreater1Flag, std::abs(values[0]) > 1);
  if (values[1]) cabac.Decision(kAbsMvdGreater1Flag, std::abs(values[1]) > 1);
  for (const int value : values) {
    if (!value) continue;
    if (std::abs(value) > 1) cabac.ExpGolombBypass(std::abs(value) - 2, 1);  // abs_mvd_minus2
    cabac.Bypass(value < 0);
  }
}

std::optional<Motion> PictureCoderState::MergeCandidate(int x, int y, int size) {
  // A setting of 0 stands for a level that is not known. Levels 2 up to the CTB's size are then
  // compared, and one that disagrees leaves Choose without skip and merge, as the decoder might
  // derive another vector.
  if (picture.log2ParallelMergeLevel != 0) return MergeCandidateAt(x, y, size, picture.log2ParallelMergeLevel);
  const Motion first = MergeCandidateAt(x, y, size, 2);
  for (int level = 3; level <= picture.log2CtbSize; ++level)
    if (!(MergeCandidateAt(x, y, size, level) == first)) return std::nullopt;
  return first;
}

Motion PictureCoderState::MergeCandidateAt(int x, int y, int size, int level) {
  // In the order of the standard's list: left, above, above right, below left, above left. Index 0
  // is the one used, so the first found settles it, and the list's tests for duplicates are not
  // needed.
  const int positions[5][2] = {
      {x - 1, y + size - 1}, {x + size - 1, y - 1}, {x + size, y - 1}, {x - 1, y + size}, {x - 1, y - 1}};
  // A neighbour in the same merge estimation region lends nothing, so that the region's units could be merged in
  // parallel.
  for (const auto& position : positions) {
    // At level 4, an 8 x 8 unit at (8, 0) gets nothing from its left neighbour at (7, 7), since
    // both lie in the 16 x 16 region at the origin.
    if (position[0] >> level == x >> level && position[1] >> level == y >> level) continue;
    if (const BlockInfo* pInfo = InterNeighbour(position[0], position[1])) return pInfo->motion;
  }
  return {};
}

std::array<Motion, 2> PictureCoderState::MotionPredictors(int x, int y, int size) {
  // Below left comes before left, and above right before above and above left. The order has to be
  // the decoder's, because mvpFlag names a place in the list. With one reference picture no vector
  // needs scaling.
  const BlockInfo* pA0 = InterNeighbour(x - 1, y + size);
  const BlockInfo* pA1 = InterNeighbour(x - 1, y + size - 1);
  const BlockInfo* pB = InterNeighbour(x + size, y - 1);
  if (!pB) pB = InterNeighbour(x + size - 1, y - 1);
  if (!pB) pB = InterNeighbour(x - 1, y - 1);
  const BlockInfo* pA = pA0 ? pA0 : pA1;
  // Without a left candidate the above one moves to the first place, and is found again, the same, for the second.
  std::array<Motion, 2> list{};
  int count = 0;
  if (pA) list[count++] = pA->motion;
  if (pB && (!pA || !(pB->motion == pA->motion))) list[count++] = pB->motion;
  // Places that were not filled stay zero, so a unit without inter neighbours has (0, 0) twice.
  return list;
}

// A search around the best of the predictors, the merging candidate and zero: over whole samples, in steps of four
// within sixteen, then of two and of one, by the sum of absolute differences; then to the half and the quarter sample
// around the best, by the sum of absolute transformed differences from the interpolated prediction. Each cost adds a
// weight for the bits of the vector's difference from the nearer predictor.
Motion PictureCoderState::Search(int x, int y, int size, const std::array<Motion, 2>& predictors, Motion merge) {
  const Plane& ref = reference.planes[0];
  const Plane& in = source.planes[0];
  // lambda weighs bits against squared errors; its square root suits the absolute differences used
  // in this search.
  const double weight = std::sqrt(lambda);
  const int depthShift = picture.bitDepth - 8;
  auto vectorCost = [&](Motion motion) {
    return weight * std::min(DifferenceBits(motion, predictors[0]), DifferenceBits(motion, predictors[1]));
  };
  auto wholeCost = [&](Motion motion) {
    int64_t sad = 0;
    // Exact for whole-sample vectors, which the rounded starts and the steps of 4 quarters or more
    // keep to at this stage.
    const int dx = motion.x >> 2, dy = motion.y >> 2;
    for (int j = 0; j < size; ++j) {
      const uint16_t* pRow = ref.Row(std::clamp(y + j + dy, 0, ref.height - 1));
      const uint16_t* pIn = in.Row(y + j) + x;
      for (int i = 0; i < size; ++i) sad += std::abs(pIn[i] - pRow[std::clamp(x + i + dx, 0, ref.width - 1)]);
    }
    return static_cast<double>(sad >> depthShift) + vectorCost(motion);
  };
  int original[kMaxCu * kMaxCu];
  for (int j = 0; j < size; ++j) std::copy_n(in.Row(y + j) + x, size, &original[j * size]);
  auto fineCost = [&](Motion motion) {
    int prediction[kMaxCu * kMaxCu];
    Interpolate(ref, false, x, y, size, motion, picture.bitDepth, prediction);
    return static_cast<double>(Satd(original, prediction, size) >> depthShift) + vectorCost(motion);
  };
  // Within 512 samples either way.
  auto clamped = [](int mx, int my) {
    // The upper limit is 2044, not 2047, so that a clamped whole-sample vector is still a multiple
    // of 4.
    return Motion{static_cast<int16_t>(std::clamp(mx, -2048, 2044)), static_cast<int16_t>(std::clamp(my, -2048, 2044))};
  };
  // The whole sample nearest to each start.
  auto whole = [&](Motion motion) { return clamped((motion.x + 2) & ~3, (motion.y + 2) & ~3); };
  // Rounding takes 5 quarters to 4, 6 to 8 and -3 to -4.
  Motion best = whole(predictors[0]);
  double bestCost = wholeCost(best);
  for (const Motion& start : {predictors[1], merge, Motion{}}) {
    const Motion motion = whole(start);
    const double c = wholeCost(motion);
    if (c < bestCost) bestCost = c, best = motion;
  }
  for (const auto& [range, step] : {std::pair{64, 16}, std::pair{8, 8}, std::pair{4, 4}}) {
    // Fixed for the pass, so that an improvement does not move the grid being walked. The next
    // pass centres on what this one found.
    const Motion centre = best;
    for (int j = -range; j <= range; j += step) {
      for (int i = -range; i <= range; i += step) {
        const Motion motion = clamped(centre.x + i, centre.y + j);
        const double c = wholeCost(motion);
        if (c < bestCost) bestCost = c, best = motion;
      }
    }
  }
  // The fractions, and the starts that lay between whole samples, which the neighbours' vectors often do.
  bestCost = fineCost(best);
  for (const Motion& start : {predictors[0], predictors[1], merge}) {
    if (start == best) continue;
    const double c = fineCost(start);
    if (c < bestCost) bestCost = c, best = start;
  }
  for (const int step : {2, 1}) {
    // The pass with step 2 tries the eight half-sample positions around the best whole one or
    // start, and that with step 1 the quarter-sample positions around the winner.
    const Motion centre = best;
    for (int j = -step; j <= step; j += step) {
      for (int i = -step; i <= step; i += step) {
        if (!i && !j) continue;
        const Motion motion = clamped(centre.x + i, centre.y + j);
        const double c = fineCost(motion);
        if (c < bestCost) bestCost = c, best = motion;
      }
    }
  }
  return best;
}

void PictureCoderState::Remember(int x, int y, int log2, int depth, const CuChoice& choice) {
  const int size = 1 << log2;
  const int tu = choice.splitTransform ? size / 2 : size;
  for (int j = 0; j < size && y + j < height; j += kUnit) {
    for (int i = 0; i < size && x + i < width; i += kUnit) {
      BlockInfo& info = At(x + i, y + j);
      // The quadrant of a split transform that this 8 x 8 block lies in: with tu at 8, the block
      // at (8, 0) belongs to unit 1 and the one at (0, 8) to unit 2.
      const int u = choice.splitTransform ? (j >= tu) * 2 + (i >= tu) : 0;
      info.slice = sliceIndex;
      info.reconstructed = true;
      info.intra = choice.mode == Mode::Intra;
      info.skip = choice.mode == Mode::Skip;
      info.lumaCoded = luma[u].coded;
      info.depth = static_cast<uint8_t>(depth);
      info.intraMode = choice.intraMode;
      info.qp = static_cast<int8_t>(slice.qp);
      info.transformUnit = nextTransformUnit + static_cast<uint32_t>(u);
      info.motion = choice.mode == Mode::Intra ? Motion{} : choice.motion;
    }
  }
  // Four numbers are used up whether or not the transform is split, so the next unit cannot share
  // one with this.
  nextTransformUnit += 4;
}

// The deblocking filter (8.7.2): every vertical edge of the picture, then every horizontal one, luma and chroma.
void PictureCoderState::Deblock() {
  // The vertical edges of the whole picture have to be done before the first horizontal one, whose
  // filter reads the samples they leave. Luma and chroma do not read each other's planes.
  DeblockLuma(true);
  DeblockChroma(true);
  DeblockLuma(false);
  DeblockChroma(false);
}

namespace {

// The boundary strength of the edge between two blocks, 0 where it is not filtered.
int EdgeStrength(const BlockInfo& p, const BlockInfo& q, const std::vector<SliceSettings>& slices) {
  // Blocks that no slice has coded are left alone.
  if (q.slice < 0 || p.slice < 0) return 0;
  // The slice of q, the block right of or below the edge, decides for both sides.
  const SliceSettings& settings = slices[static_cast<size_t>(q.slice)];
  if (!settings.deblock) return 0;
  if (p.slice != q.slice && !settings.filterAcrossSlices) return 0;
  // The same number on both sides means the inside of one transform. Coding units are not
  // partitioned, so the transform edges include those of prediction.
  if (p.transformUnit == q.transformUnit) return 0;
  if (p.intra || q.intra) return 2;
  if (p.lumaCoded || q.lumaCoded) return 1;
  // One reference picture throughout: only the vectors can differ.
  return std::abs(p.motion.x - q.motion.x) >= 4 || std::abs(p.motion.y - q.motion.y) >= 4 ? 1 : 0;
}

}  // namespace

void PictureCoderState::DeblockLuma(bool vertical) {
  Plane& plane = reconstruction.planes[0];
  const int depthScale = 1 << (picture.bitDepth - 8);
  // Along the edge, k; across it, the i-th sample from the edge into q (i >= 0) or p (i < 0).
  auto sample = [&](int ex, int ey, int k, int i) -> uint16_t& {
    return vertical ? plane.Row(ey + k)[ex + i] : plane.Row(ey + i)[ex + k];
  };
  for (int by = 0; by < unitsHigh; ++by) {
    for (int bx = 0; bx < unitsWide; ++bx) {
      if (vertical ? bx == 0 : by == 0) continue;
      const BlockInfo& q = blocks[static_cast<size_t>(by) * unitsWide + bx];
      const BlockInfo& p = vertical ? blocks[static_cast<size_t>(by) * unitsWide + bx - 1]
                                    : blocks[static_cast<size_t>(by - 1) * unitsWide + bx];
      const int bs = EdgeStrength(p, q, slices);
      if (!bs) continue;
      const SliceSettings& settings = slices[static_cast<size_t>(q.slice)];
      const int qpL = (q.qp + p.qp + 1) >> 1;
      const int beta = kBeta[std::clamp(qpL + 2 * settings.betaOffsetDiv2, 0, 51)] * depthScale;
      // Strength 2, beside intra blocks, reads tc two entries further on. The tables are for 8
      // bits, so depthScale multiplies both thresholds by 4 at 10 bits.
      const int tc = kTc[std::clamp(qpL + 2 * (bs - 1) + 2 * settings.tcOffsetDiv2, 0, 53)] * depthScale;
      const int ex = bx * kUnit, ey = by * kUnit;
      // Decisions are made for four lines at a time, from the first and the last of them.
      for (int segment = 0; segment < kUnit; segment += 4) {
        if ((vertical ? ey : ex) + segment >= (vertical ? height : width)) break;
        auto s = [&](int k, int i) -> uint16_t& { return sample(ex, ey, segment + k, i); };
        // The second difference is 0 on a ramp such as 10, 12, 14 and grows with texture, so a
        // smooth gradient counts as flat.
        auto dp = [&](int k) { return std::abs(s(k, -3) - 2 * s(k, -2) + s(k, -1)); };
        auto dq = [&](int k) { return std::abs(s(k, 2) - 2 * s(k, 1) + s(k, 0)); };
        const int dpq0 = dp(0) + dq(0), dpq3 = dp(3) + dq(3);
        // Texture beside the edge hides the step and would be blurred, so the segment stays as it
        // is.
        if (dpq0 + dpq3 >= beta) continue;
        auto strong = [&](int k, int dpq) {
          return 2 * dpq < (beta >> 2) && std::abs(s(k, -4) - s(k, -1)) + std::abs(s(k, 0) - s(k, 3)) < (beta >> 3) &&
                 std::abs(s(k, -1) - s(k, 0)) < ((5 * tc + 1) >> 1);
        };
        // This and the two decisions after it are taken before the loop writes, because the
        // lambdas read the plane itself.
        const bool strongFilter = strong(0, dpq0) && strong(3, dpq3);
        const bool filterP1 = dp(0) + dp(3) < ((beta + (beta >> 1)) >> 3);
        const bool filterQ1 = dq(0) + dq(3) < ((beta + (beta >> 1)) >> 3);
        for (int k = 0; k < 4; ++k) {
          // Copies of the line before filtering; the formulas below are defined on these, not on
          // samples already changed.
          const int p0 = s(k, -1), p1 = s(k, -2), p2 = s(k, -3), p3 = s(k, -4);
          const int q0 = s(k, 0), q1 = s(k, 1), q2 = s(k, 2), q3 = s(k, 3);
          if (strongFilter) {
            auto put = [&](int i, int original, int value) {
              // The value is a weighted mean of samples, and the clamp can only move it towards
              // the original, so it stays in range without maxValue.
              s(k, i) = static_cast<uint16_t>(std::clamp(value, original - 2 * tc, original + 2 * tc));
            };
            put(-1, p0, (p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
            put(-2, p1, (p2 + p1 + p0 + q0 + 2) >> 2);
            put(-3, p2, (2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            put(0, q0, (p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
            put(1, q1, (p0 + q0 + q1 + q2 + 2) >> 2);
            put(2, q2, (p0 + q0 + q1 + 3 * q2 + 2 * q3 + 4) >> 3);
            continue;
          }
          // A step from a flat 100 to a flat 108 gives (72 - 24 + 8) >> 4 = 3, so the samples at
          // the edge become 103 and 105 where tc is 3 or more.
          int delta = (9 * (q0 - p0) - 3 * (q1 - p1) + 8) >> 4;
          // A step this large against tc is taken for picture content and kept. With a tc of 0 the
          // line is skipped whatever its step.
          if (std::abs(delta) >= tc * 10) continue;
          delta = std::clamp(delta, -tc, tc);
          s(k, -1) = static_cast<uint16_t>(std::clamp(p0 + delta, 0, maxValue));
          s(k, 0) = static_cast<uint16_t>(std::clamp(q0 - delta, 0, maxValue));
          if (filterP1) {
            // The second sample moves by at most half of tc; in the example it is (100 - 100 + 3)
            // >> 1 = 1.
            const int deltaP = std::clamp((((p2 + p0 + 1) >> 1) - p1 + delta) >> 1, -(tc >> 1), tc >> 1);
            s(k, -2) = static_cast<uint16_t>(std::clamp(p1 + deltaP, 0, maxValue));
          }
          if (filterQ1) {
            const int deltaQ = std::clamp((((q2 + q0 + 1) >> 1) - q1 - delta) >> 1, -(tc >> 1), tc >> 1);
            s(k, 1) = static_cast<uint16_t>(std::clamp(q1 + deltaQ, 0, maxValue));
          }
        }
      }
    }
  }
}

// Chroma edges lie on the chroma 8 x 8 grid and are filtered only beside intra blocks.
void PictureCoderState::DeblockChroma(bool vertical) {
  const int depthScale = 1 << (picture.bitDepth - 8);
  for (int component = 1; component < 3; ++component) {
    Plane& plane = reconstruction.planes[component];
    // The slice's own chroma offset is left out, as in the standard's filter, although CodeSlice
    // counts it for quantisation.
    const int offset = component == 1 ? picture.cbQpOffset : picture.crQpOffset;
    for (int by = 0; by < unitsHigh; ++by) {
      for (int bx = 0; bx < unitsWide; ++bx) {
        // A unit is 4 chroma samples wide, so the odd ones start off the chroma grid of 8.
        if (vertical ? (bx == 0 || bx % 2) : (by == 0 || by % 2)) continue;
        const BlockInfo& q = blocks[static_cast<size_t>(by) * unitsWide + bx];
        const BlockInfo& p = vertical ? blocks[static_cast<size_t>(by) * unitsWide + bx - 1]
                                      : blocks[static_cast<size_t>(by - 1) * unitsWide + bx];
        if (EdgeStrength(p, q, slices) != 2) continue;
        const SliceSettings& settings = slices[static_cast<size_t>(q.slice)];
        // Not clamped as in CodeSlice, so it can reach 51 + 12 = 63, which ChromaQp maps to 57.
        const int qpC = ChromaQp(((q.qp + p.qp + 1) >> 1) + offset);
        const int tc = kTc[std::clamp(qpC + 2 + 2 * settings.tcOffsetDiv2, 0, 53)] * depthScale;
        const int ex = bx * kUnit / 2, ey = by * kUnit / 2;
        for (int k = 0; k < kUnit / 2; ++k) {
          if ((vertical ? ey : ex) + k >= (vertical ? plane.height : plane.width)) break;
          auto s = [&](int i) -> uint16_t& { return vertical ? plane.Row(ey + k)[ex + i] : plane.Row(ey + i)[ex + k]; };
          const int p0 = s(-1), p1 = s(-2), q0 = s(0), q1 = s(1);
          // One sample changes on each side. The step from 100 to 108 gives (32 - 8 + 4) >> 3 = 3,
          // limited by tc.
          const int delta = std::clamp((((q0 - p0) << 2) + p1 - q1 + 4) >> 3, -tc, tc);
          s(-1) = static_cast<uint16_t>(std::clamp(p0 + delta, 0, maxValue));
          s(0) = static_cast<uint16_t>(std::clamp(q0 - delta, 0, maxValue));
        }
      }
    }
  }
}

}  // namespace zyl::sim::hevc

namespace zyl::sim {
// Instantiated here because PictureCoderState is defined in this file, and the template's members
// can be compiled only where that definition is complete.
template class BasicPictureCoder<hevc::PictureSettings, hevc::SliceSettings, hevc::SliceSummary,
                                 hevc::PictureCoderState>;
}  // namespace zyl::sim
