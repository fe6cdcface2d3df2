// The format converter of the later video cores: it reads an input picture that is not 4:2:0 YUV of eight bits and
// brings it to the 4:2:0 picture that the coders take, by the conversion table that the driver hands it with every
// task. What the packing codes and the table's bytes mean is this engine's own, and binds nobody but the table file
// that `ConversionTableFile` makes:
//  - The packing is the last word of the conversion set-up: 0 two planes of 8-bit 4:2:0, read as they are; 1 two
//    planes of 4:2:0 in 16-bit samples with the value in the upper ten bits; 2 bytes V, U, Y, A of 4:4:4; 3 ten bits
//    each of U, Y, V of 4:4:4 from the lowest bit on; 4 bytes B, G, R, A; 8 bytes R, G, B, A; 6 ten bits each of R,
//    G, B from the lowest bit on; 5 the same of B, G, R; 7 R, G, B, A as 16-bit floats. The H.264 package's pitch
//    counts bytes (0, 2, 4, 8), four-byte elements (5, 6) or two-byte elements (1, 3, 7); the HEVC package's counts
//    the packing's pixels.
//  - A table is two matrices of three rows, Y, Cb and Cr, each {three coefficients, offset}, as little-endian i32:
//    first for RGB input, then for YUV input. The three input components are read on a scale of 16 bits (a float's
//    0 to 1 is 0 to 65535), and a row gives its output on the scale of 8 bits times 256: (c · in + 2^15) / 2^16 +
//    offset. Chroma is made for every sample, then averaged over each 2 × 2 block.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zyl::sim::encode {

enum class InputPacking : uint32_t {
  Yuv420 = 0,
  Yuv420Deep = 1,
  Ayuv = 2,
  Ayuv10 = 3,
  Bgra = 4,
  Bgr10 = 5,
  Rgb10 = 6,
  RgbaHalf = 7,
  Rgba = 8,
};

// Nothing for a code that this converter does not read.
std::optional<InputPacking> InputPackingOf(uint32_t code);
// The bytes of the unit that the H.264 picture package's pitch counts.
uint32_t PitchUnitOf(InputPacking packing);
// Bytes of one sample of the first plane: a pixel for the one-plane packings.
uint32_t SampleBytesOf(InputPacking packing);
bool HasTwoPlanes(InputPacking packing);
bool IsRgb(InputPacking packing);

struct ConversionMatrix {
  std::array<std::array<int32_t, 4>, 3> rows{};  // Y, Cb, Cr: three coefficients, then the offset
};

struct ConversionTable {
  ConversionMatrix fromRgb;
  ConversionMatrix fromYuv;
};
inline constexpr uint32_t kConversionTableBytes = 2 * 3 * 4 * 4;

// Nothing when the bytes are too few for a table.
std::optional<ConversionTable> ReadConversionTable(std::span<const uint8_t> bytes);

// The input picture's planes as the engine found them in memory; pitches in bytes.
struct PackedInput {
  InputPacking packing = InputPacking::Yuv420;
  const uint8_t* pFirst = nullptr;
  uint32_t firstPitch = 0;
  const uint8_t* pSecond = nullptr;  // the chroma plane of the two-plane packings
  uint32_t secondPitch = 0;
};

// The visible picture of `width` × `height` as 8-bit 4:2:0 with Cb and Cr interleaved; chroma rows and columns
// round up.
struct ConvertedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> luma;    // width bytes a row
  std::vector<uint8_t> chroma;  // (width + 1) / 2 × 2 bytes a row
};
ConvertedPicture Convert(const PackedInput& input, const ConversionTable& table, uint32_t width, uint32_t height);

// The name under which the driver's installation keeps the conversion-table file, in the driver's folder.
inline constexpr char kConversionTableFileName[] = "cindrefctb.dat";
// The conversion-table file that the driver loads, with a record for each table that it asks for (ids 1 to 11).
std::vector<uint8_t> ConversionTableFile();
// The table that the file holds under that id.
ConversionTable ConversionTableOf(uint32_t id);

}  // namespace zyl::sim::encode
