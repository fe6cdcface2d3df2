// Pieces of an engine's bitstream ring: a piece that wraps the ring's end made whole, and stuffing made a filler
// unit. Both are checked: nothing is read or written outside the ring or the buffer given.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

namespace zyl {

// Copies `size` bytes from `offset` of the ring, wrapping at its end, to the start of `destination`. False, copying
// nothing, when the piece is longer than the ring or the destination, or starts outside the ring.
inline bool CopyWrappedPiece(std::span<const uint8_t> ring, uint32_t offset, uint32_t size,
                             std::span<uint8_t> destination) {
  if (offset >= ring.size() || size > ring.size() || size > destination.size()) return false;
  const uint32_t tail = std::min<uint32_t>(size, static_cast<uint32_t>(ring.size()) - offset);
  std::memcpy(destination.data(), ring.data() + offset, tail);
  std::memcpy(destination.data() + tail, ring.data(), size - tail);
  return true;
}

// Turns the bytes into one filler unit: a start code, the unit's header (0x0C for H.264, 0x4C 0x01 for HEVC),
// 0xFF bytes, and the stop bit. False for bytes too few to hold it.
inline bool WriteFillerUnit(std::span<uint8_t> bytes, std::span<const uint8_t> header) {
  constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
  if (bytes.size() < sizeof(kStartCode) + header.size() + 1) return false;
  std::memcpy(bytes.data(), kStartCode, sizeof(kStartCode));
  std::memcpy(bytes.data() + sizeof(kStartCode), header.data(), header.size());
  std::fill(bytes.begin() + sizeof(kStartCode) + header.size(), bytes.end() - 1, uint8_t{0xFF});
  bytes.back() = 0x80;
  return true;
}

}  // namespace zyl
