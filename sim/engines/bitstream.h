// Reading and writing the bit syntax that the video standards share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zyl::sim {

using ByteView = std::span<const uint8_t>;
using ByteVector = std::vector<uint8_t>;

inline constexpr uint32_t kMacroblockSize = 16;
inline constexpr std::array<uint8_t, 3> kStartCodePrefix = {0, 0, 1};

inline void Append(ByteVector& bytes, ByteView more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// Most significant bit first. Beyond its end the data reads as zeros.
class BitReader {
 public:
  explicit BitReader(ByteView bytes) : m_bytes(bytes) {}

  uint32_t Bits(unsigned count);
  bool Flag() { return Bits(1); }
  uint32_t Unsigned();  // Exp-Golomb
  size_t Position() const { return m_position; }
  bool Overran() const { return m_position > 8 * m_bytes.size(); }

 private:
  ByteView m_bytes;
  size_t m_position = 0;
};

class BitWriter {
 public:
  BitWriter& Bits(unsigned count, uint64_t value);
  BitWriter& Flag(bool value) { return Bits(1, value); }
  BitWriter& Unsigned(uint64_t value);  // this and the next: Exp-Golomb
  BitWriter& Signed(int64_t value);
  // Fills the last byte with zeros first.
  BitWriter& StartCode(uint8_t code);

  size_t Position() const { return m_position; }
  const ByteVector& Bytes() const { return m_bytes; }

 private:
  ByteVector m_bytes;
  size_t m_position = 0;
};

// What follows each start-code prefix, up to the next one. No unit is empty.
std::vector<ByteView> SplitAtStartCodes(ByteView stream);
ByteView WithoutTrailingZeros(ByteView bytes);

// A NAL unit of H.264 or HEVC without, and with, the bytes that keep it from imitating a start code.
ByteVector Unescape(ByteView unit);
void AppendNalUnit(ByteVector& stream, ByteView payload);

// The raster position of each step of the scan.
template <int N>
inline constexpr std::array<uint8_t, N* N> kZigZagScan = [] {
  std::array<uint8_t, N * N> scan{};
  size_t step = 0;
  for (int diagonal = 0; diagonal < 2 * N - 1; ++diagonal) {
    for (int i = std::max(0, diagonal - N + 1); i <= std::min(diagonal, N - 1); ++i) {
      const int row = diagonal % 2 ? i : diagonal - i;
      scan[step++] = static_cast<uint8_t>(row * N + diagonal - row);
    }
  }
  return scan;
}();

template <size_t Size, typename To>
void ToZigZagOrder(To (&scanned)[Size], const uint8_t (&raster)[Size]) {
  for (size_t step = 0; step < Size; ++step) scanned[step] = raster[kZigZagScan<(Size == 16 ? 4 : 8)>[step]];
}

}  // namespace zyl::sim
