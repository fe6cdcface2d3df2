/*
 * Writes chunks by appending a header of length 0, letting the payload follow, and patching the
 * length in afterwards, so containers nest without sizes known beforehand.
 */
#include "shaders/kernels/chunks.h"

#include <algorithm>
#include <cstring>

#include "zyl/bits.h"

namespace zyl {

void ChunkWriter::Bytes(ChunkTag tag, std::span<const std::byte> payload) {
  Container(tag, [&] { Append(payload); });
}

void ChunkWriter::Text(ChunkTag tag, std::string_view text) {
  Container(tag, [&] {
    Append(std::as_bytes(std::span(text)));
    m_bytes.push_back(std::byte{0});
  });
}

size_t ChunkWriter::Open(ChunkTag tag) {
  const ChunkHeader header{tag, 0};
  Append(std::as_bytes(std::span(&header, 1)));
  // An offset, not a pointer, because the buffer may move as it grows.
  return m_bytes.size() - sizeof header;
}

void ChunkWriter::Close(size_t start) {
  // Taken before padding: the text "alpha" records 6 with its terminator, then two zeros follow.
  const auto length = static_cast<uint32_t>(m_bytes.size() - start - sizeof(ChunkHeader));
  std::memcpy(&m_bytes[start + offsetof(ChunkHeader, length)], &length, sizeof length);
  m_bytes.resize(AlignUp(m_bytes.size(), sizeof(uint32_t)));
}

void ChunkWriter::Append(std::span<const std::byte> bytes) { std::ranges::copy(bytes, std::back_inserter(m_bytes)); }

}  // namespace zyl
