/*
 * Brings a picture of any supported packing to 8-bit 4:2:0 and makes the tables that steer this.
 * Convert reads each pixel as three components on a 16-bit scale, puts them through the table's
 * RGB or YUV matrix, and rounds to bytes only at the end, after chroma has been averaged.
 * ConversionTableOf computes the tables, ConversionTableFile writes them out and
 * ReadConversionTable reads one back, so the writer and the reader must keep the same order of
 * matrices, rows and bytes. The functions share no state.
 */
#include "sim/engines/encode/format_converter.h"

#include <algorithm>
#include <cmath>

namespace zyl::sim::encode {
namespace {

constexpr uint32_t kFileHeaderBytes = 128;
constexpr uint32_t kTableRecordType = 1;
constexpr uint32_t kTableCount = 11;

// One pixel's three components on the scale of 16 bits: R, G, B or Y, Cb, Cr.
using Components = std::array<int64_t, 3>;

// Takes a value of 8 bits times 256 and rounds to nearest: 4096 gives 4224 >> 8 = 16. The clamp
// catches what rounds past the end, as 65408 would give 256.
uint8_t ToByte(int64_t q8) { return static_cast<uint8_t>(std::clamp<int64_t>((q8 + 128) >> 8, 0, 255)); }

// The inputs are 64 bits wide, so a 32-bit coefficient times a 16-bit sample cannot overflow. The
// offset is added after the division because it is already on the output's scale.
int64_t Apply(const std::array<int32_t, 4>& row, const Components& in) {
  return (row[0] * in[0] + row[1] * in[1] + row[2] * in[2] + (1 << 15)) / (1 << 16) + row[3];
}

// Built from single bytes, so the address needs no alignment and the host's byte order does not
// matter.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p) { return ReadU16(p) | uint32_t{ReadU16(p + 2)} << 16; }

float HalfToFloat(uint16_t half) {
  const int exponent = half >> 10 & 0x1F;
  const int mantissa = half & 0x3FF;
  const float sign = half & 0x8000 ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  if (exponent == 31) return mantissa ? 0.0f : sign * INFINITY;  // a NaN reads as black
  // The implied leading one makes the mantissa an 11-bit integer, hence 25, the bias of 15 plus 10
  // fraction bits. 0x3C00 has exponent 15 and mantissa 0: 1024 × 2^-10 = 1.
  return sign * std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
}

// 257 maps 255 to exactly 65535; a shift by 8 would stop at 65280 and leave white short.
int64_t Widen8(uint8_t value) { return value * 257; }
int64_t Widen10(uint32_t value) { return (value * 65535 + 511) / 1023; }
// Negative values become 0, and values above 1, infinity included, become 65535.
int64_t FromHalf(uint16_t half) { return std::lround(std::clamp(HalfToFloat(half), 0.0f, 1.0f) * 65535.0f); }

// Only for packings that IsRgb accepts: the default case reads 16-bit floats. The fourth component
// is skipped in every packing.
Components ReadRgb(const PackedInput& input, uint32_t x, uint32_t y) {
  const uint8_t* p = input.pFirst + uint64_t{y} * input.firstPitch + uint64_t{x} * SampleBytesOf(input.packing);
  switch (input.packing) {
    case InputPacking::Bgra: return {Widen8(p[2]), Widen8(p[1]), Widen8(p[0])};
    case InputPacking::Rgba: return {Widen8(p[0]), Widen8(p[1]), Widen8(p[2])};
    case InputPacking::Rgb10: {
      const uint32_t word = ReadU32(p);
      return {Widen10(word & 0x3FF), Widen10(word >> 10 & 0x3FF), Widen10(word >> 20 & 0x3FF)};
    }
    case InputPacking::Bgr10: {
      const uint32_t word = ReadU32(p);
      return {Widen10(word >> 20 & 0x3FF), Widen10(word >> 10 & 0x3FF), Widen10(word & 0x3FF)};
    }
    default: return {FromHalf(ReadU16(p)), FromHalf(ReadU16(p + 2)), FromHalf(ReadU16(p + 4))};
  }
}

// A YUV sample: luma at (x, y), chroma of the 2 × 2 block that holds it.
int64_t ReadYuvSample(const PackedInput& input, const uint8_t* pRow, uint32_t index) {
  if (input.packing == InputPacking::Yuv420) return Widen8(pRow[index]);
  const uint16_t value = ReadU16(pRow + 2 * uint64_t{index});
  // Repeating the top bits below makes the largest value reach full scale: 0xFFC0 becomes 0xFFFF.
  return value | value >> 10;  // ten bits in the upper ones, spread over all sixteen
}

// Ten bits spread over all sixteen, as the two-plane packing's are.
int64_t Spread10(uint32_t value) { return value << 6 | value >> 4; }

// A sample of the packed 4:4:4 packings, which carry chroma at every pixel.
Components ReadPackedYuv(const PackedInput& input, uint32_t x, uint32_t y) {
  const uint8_t* p = input.pFirst + uint64_t{y} * input.firstPitch + uint64_t{x} * 4;
  if (input.packing == InputPacking::Ayuv) return {Widen8(p[2]), Widen8(p[1]), Widen8(p[0])};
  const uint32_t word = ReadU32(p);
  return {Spread10(word >> 10 & 0x3FF), Spread10(word & 0x3FF), Spread10(word >> 20 & 0x3FF)};
}

Components ReadYuv(const PackedInput& input, uint32_t x, uint32_t y) {
  const uint8_t* pLuma = input.pFirst + uint64_t{y} * input.firstPitch;
  const uint8_t* pChroma = input.pSecond + uint64_t{y / 2} * input.secondPitch;
  // Cb and Cr alternate, so x / 2 * 2 is the index of the pair's Cb: pixels 4 and 5 both read
  // samples 4 and 5. All pixels of a block get the same pair, so the averaging in Convert leaves
  // it as it was.
  return {ReadYuvSample(input, pLuma, x), ReadYuvSample(input, pChroma, x / 2 * 2),
          ReadYuvSample(input, pChroma, x / 2 * 2 + 1)};
}

// The matrix of a colour standard: luma weights Kr and Kb, and limited (16 to 235, 16 to 240) or full range.
ConversionMatrix FromRgbMatrix(double kr, double kb, bool full) {
  const double kg = 1 - kr - kb;
  const double luma = full ? 255 : 219, chroma = full ? 255 : 224;
  const double scale = 256.0 * 65536.0 / 65535.0;  // input on 16 bits to output on 8 bits times 256
  const auto c = [scale](double value) { return static_cast<int32_t>(std::lround(value * scale)); };
  const int32_t lumaOffset = full ? 0 : 16 * 256, chromaOffset = 128 * 256;
  // B - Y reaches at most 1 - Kb either way, and R - Y at most 1 - Kr; these factors stretch that
  // to half the chroma range on each side of the offset.
  const double cb = chroma / (2 * (1 - kb)), cr = chroma / (2 * (1 - kr));
  ConversionMatrix m;
  // For limited BT.709 the row is 11919, 40098, 4048, 4096. White, 65535 in each component, gives
  // 56064 + 4096 = 60160, which is 235 × 256.
  m.rows[0] = {c(luma * kr), c(luma * kg), c(luma * kb), lumaOffset};
  m.rows[1] = {c(-cb * kr), c(-cb * kg), c(cb * (1 - kb)), chromaOffset};
  m.rows[2] = {c(cr * (1 - kr)), c(-cr * kg), c(-cr * kb), chromaOffset};
  return m;
}

// Each component as it is: the full 16-bit scale onto the full 8-bit one.
ConversionMatrix YuvAsItIs() {
  // Comes to 65281. An 8-bit 16 is widened to 4112, and (4112 × 65281 + 32768) / 65536 = 4096,
  // which ToByte turns back into 16. The offsets are zero because the input samples already carry
  // theirs.
  const auto c = static_cast<int32_t>(std::lround(255 * 256.0 * 65536.0 / 65535.0));
  ConversionMatrix m;
  m.rows[0] = {c, 0, 0, 0};
  m.rows[1] = {0, c, 0, 0};
  m.rows[2] = {0, 0, c, 0};
  return m;
}

}  // namespace

std::optional<InputPacking> InputPackingOf(uint32_t code) {
  // The enumeration has a fixed underlying type, so casting an unknown code is well defined; 9,
  // for one, matches no case and falls through to nullopt.
  switch (static_cast<InputPacking>(code)) {
    case InputPacking::Yuv420:
    case InputPacking::Yuv420Deep:
    case InputPacking::Ayuv:
    case InputPacking::Ayuv10:
    case InputPacking::Bgra:
    case InputPacking::Bgr10:
    case InputPacking::Rgb10:
    case InputPacking::RgbaHalf:
    case InputPacking::Rgba: return static_cast<InputPacking>(code);
  }
  return std::nullopt;
}

// Not the pixel size: Bgra has four bytes a pixel but a pitch in bytes, and RgbaHalf has eight but
// counts units of two. A pitch of 1024 for Rgb10 means 4096 bytes.
uint32_t PitchUnitOf(InputPacking packing) {
  switch (packing) {
    case InputPacking::Rgb10:
    case InputPacking::Bgr10: return 4;
    case InputPacking::Yuv420Deep:
    case InputPacking::Ayuv10:
    case InputPacking::RgbaHalf: return 2;
    default: return 1;
  }
}

uint32_t SampleBytesOf(InputPacking packing) {
  switch (packing) {
    case InputPacking::Yuv420: return 1;
    case InputPacking::Yuv420Deep: return 2;
    case InputPacking::RgbaHalf: return 8;
    default: return 4;
  }
}

bool HasTwoPlanes(InputPacking packing) {
  return packing == InputPacking::Yuv420 || packing == InputPacking::Yuv420Deep;
}

// Works by exclusion, so a packing added to the enumeration counts as RGB, and ReadRgb reads it as
// floats, until both name it.
bool IsRgb(InputPacking packing) {
  return !HasTwoPlanes(packing) && packing != InputPacking::Ayuv && packing != InputPacking::Ayuv10;
}

std::optional<ConversionTable> ReadConversionTable(std::span<const uint8_t> bytes) {
  if (bytes.size() < kConversionTableBytes) return std::nullopt;
  ConversionTable table;
  size_t at = 0;
  // Same order as the loops in ConversionTableFile. Bytes beyond the first 96 are ignored.
  for (ConversionMatrix* pMatrix : {&table.fromRgb, &table.fromYuv})
    for (auto& row : pMatrix->rows)
      for (int32_t& value : row) {
        value = static_cast<int32_t>(ReadU32(bytes.data() + at));
        at += 4;
      }
  return table;
}

// The planes must cover width × height at the given pitches, and pSecond must be set for the
// two-plane packings; neither is checked here.
ConvertedPicture Convert(const PackedInput& input, const ConversionTable& table, uint32_t width, uint32_t height) {
  const bool rgb = IsRgb(input.packing);
  const ConversionMatrix& m = rgb ? table.fromRgb : table.fromYuv;
  ConvertedPicture out{.width = width, .height = height};
  // Rounded up for odd sizes: 5 × 3 gives 3 × 2 chroma pairs, 12 bytes.
  const uint32_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  out.luma.resize(uint64_t{width} * height);
  out.chroma.resize(uint64_t{chromaWidth} * 2 * chromaHeight);
  // Chroma of each sample on the scale of 8 bits times 256, summed over its 2 × 2 block.
  std::vector<std::array<int64_t, 3>> sums(uint64_t{chromaWidth} * chromaHeight);  // Cb, Cr, samples
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Components in = rgb                           ? ReadRgb(input, x, y)
                            : HasTwoPlanes(input.packing) ? ReadYuv(input, x, y)
                                                          : ReadPackedYuv(input, x, y);
      out.luma[uint64_t{y} * width + x] = ToByte(Apply(m.rows[0], in));
      auto& sum = sums[uint64_t{y / 2} * chromaWidth + x / 2];
      sum[0] += Apply(m.rows[1], in);
      sum[1] += Apply(m.rows[2], in);
      // Counts the pixels of the block, as one on an odd right or bottom edge holds two, and the
      // corner of both only one.
      sum[2] += 1;
    }
  }
  for (uint64_t i = 0; i < sums.size(); ++i) {
    const auto& [cb, cr, count] = sums[i];
    // Rounds the mean to nearest: a sum of 10 over 4 pixels gives 24 / 8 = 3. The count is never
    // zero, since each block holds at least one pixel.
    const auto average = [count](int64_t sum) { return (2 * sum + count) / (2 * count); };
    out.chroma[2 * i] = ToByte(average(cb));
    out.chroma[2 * i + 1] = ToByte(average(cr));
  }
  return out;
}

ConversionTable ConversionTableOf(uint32_t id) {
  struct Standard {
    double kr, kb;
    bool full;
  };
  constexpr Standard kBt601{0.299, 0.114, false}, kBt709{0.2126, 0.0722, false}, kBt2020{0.2627, 0.0593, false};
  constexpr auto Full = [](Standard s) { return Standard{s.kr, s.kb, true}; };
  const Standard kStandards[kTableCount] = {kBt709,        kBt601,       kBt709,        Full(kBt709),
                                            kBt2020,       kBt2020,      Full(kBt2020), Full(kBt709),
                                            Full(kBt2020), Full(kBt601), Full(kBt709)};
  // An id outside 1 to 11 takes the nearest end: 0 reads as 1, and 12 as 11. The YUV matrix is the
  // same for all ids.
  const Standard s = kStandards[std::clamp<uint32_t>(id, 1, kTableCount) - 1];
  return {FromRgbMatrix(s.kr, s.kb, s.full), YuvAsItIs()};
}

// Each record is three words of head and 96 bytes of table, 108 in all, so id 3 starts at 128 + 2
// × 108 = 344 and the file is 1316 bytes long.
std::vector<uint8_t> ConversionTableFile() {
  std::vector<uint8_t> file(kFileHeaderBytes, 0);
  file[0] = 1;  // version 1, revision 0
  const auto put = [&file](uint32_t value) {
    // Lowest byte first, as ReadU32 expects.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(value >> 8 * i));
  };
  for (uint32_t id = 1; id <= kTableCount; ++id) {
    put(kTableRecordType);
    put(id);
    put(kConversionTableBytes);
    const ConversionTable table = ConversionTableOf(id);
    for (const ConversionMatrix* pMatrix : {&table.fromRgb, &table.fromYuv})
      for (const auto& row : pMatrix->rows)
        for (int32_t value : row) put(static_cast<uint32_t>(value));
  }
  return file;
}

}  // namespace zyl::sim::encode
