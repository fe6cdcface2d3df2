/*
 * Reads and writes bit fields, and splits, unescapes and escapes the units of a stream. One
 * search, for two zero bytes followed by a byte in a given range, serves all three byte-level
 * jobs. Reader and writer count their position in bits, from which the byte and the place within
 * it follow.
 */
#include "sim/engines/bitstream.h"

#include <bit>

namespace zyl::sim {
namespace {

constexpr uint8_t kEscapeByte = 3;

// Where the first pair of zero bytes begins that is followed by a byte from `low` to `high`; else the size.
size_t FindPattern(ByteView bytes, uint8_t low, uint8_t high) {
  for (size_t last = 2; last < bytes.size(); ++last) {
    if (bytes[last] > high) {
      // A byte above `high` is neither zero nor a match, so the next possible third byte is three
      // further on, one step of it the loop's own.
      last += 2;
    } else if (bytes[last] >= low && bytes[last - 1] == 0 && bytes[last - 2] == 0) {
      return last - 2;
    }
  }
  return bytes.size();
}

size_t FindStartCode(ByteView bytes) { return FindPattern(bytes, 1, 1); }

}  // namespace

uint32_t BitReader::Bits(unsigned count) {
  uint32_t value = 0;
  for (; count > 0; --count, ++m_position) {
    const uint8_t byte = m_position / 8 < m_bytes.size() ? m_bytes[m_position / 8] : 0;
    value = value << 1 | (byte >> (7 - m_position % 8) & 1);
  }
  return value;
}

uint32_t BitReader::Unsigned() {
  unsigned zeros = 0;
  while (!Flag() && zeros < 31) ++zeros;
  // The loop has consumed the 1 as well: 00101 gives two zeros, then 3 + 1 = 4. The cap of 31 ends
  // it where missing data reads as zeros.
  return (1u << zeros) - 1 + Bits(zeros);
}

BitWriter& BitWriter::Bits(unsigned count, uint64_t value) {
  while (count > 0) {
    if (m_position % 8 == 0) m_bytes.push_back(0);
    const unsigned room = 8 - m_position % 8;
    const unsigned take = std::min(room, count);
    // Twelve bits 0xABC on a byte boundary go out as 0xAB, then 0xC0.
    m_bytes.back() |= static_cast<uint8_t>((value >> (count - take) & ((1u << take) - 1)) << (room - take));
    m_position += take;
    count -= take;
  }
  return *this;
}

BitWriter& BitWriter::Unsigned(uint64_t value) {
  const auto width = static_cast<unsigned>(std::bit_width(value + 1));
  return Bits(width - 1, 0).Bits(width, value + 1);
}

BitWriter& BitWriter::Signed(int64_t value) { return Unsigned(value > 0 ? 2 * value - 1 : -2 * value); }

BitWriter& BitWriter::StartCode(uint8_t code) {
  Append(m_bytes, kStartCodePrefix);
  m_position = 8 * m_bytes.size();
  return Bits(8, code);
}

std::vector<ByteView> SplitAtStartCodes(ByteView stream) {
  std::vector<ByteView> units;
  for (stream = stream.subspan(FindStartCode(stream)); !stream.empty();) {
    stream = stream.subspan(kStartCodePrefix.size());
    const size_t size = FindStartCode(stream);
    if (size != 0) units.push_back(stream.first(size));
    stream = stream.subspan(size);
  }
  return units;
}

ByteView WithoutTrailingZeros(ByteView bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes = bytes.first(bytes.size() - 1);
  return bytes;
}

ByteVector Unescape(ByteView unit) {
  ByteVector payload;
  payload.reserve(unit.size());
  for (size_t at = 0; (at = FindPattern(unit, kEscapeByte, kEscapeByte)) != unit.size(); unit = unit.subspan(at + 3)) {
    Append(payload, unit.first(at + 2));
  }
  Append(payload, unit);
  return payload;
}

void AppendNalUnit(ByteVector& stream, ByteView payload) {
  Append(stream, kStartCodePrefix);
  // The search resumes after the two zeros, so the next byte starts a new run: 00 00 00 00 becomes
  // 00 00 03 00 00 03, the last byte added below.
  for (size_t at = 0; (at = FindPattern(payload, 0, kEscapeByte)) != payload.size();
       payload = payload.subspan(at + 2)) {
    Append(stream, payload.first(at + 2));
    stream.push_back(kEscapeByte);
  }
  Append(stream, payload);
  if (stream.back() == 0) stream.push_back(kEscapeByte);
}

}  // namespace zyl::sim
