/*
 * Packs header fields into bytes, most significant bit first, and stores them in a byte span or in
 * 32-bit words. WriteBits gathers bits in an accumulator and passes each full byte through
 * EmitByte to the sink, while a shorter rest stays pending. The sinks hold the write position, so
 * Reset comes before a buffer's reuse.
 */
#include "encode/framework/bit_writer.h"

#include <algorithm>

namespace zyl {

Status SarnByteArraySink::PutByte(uint8_t byte) {
  if (m_written >= m_buffer.size()) return Status::InvalidArgument;
  m_buffer[m_written++] = byte;
  return Status::Ok;
}

void SarnByteArraySink::Reset() {
  m_written = 0;
  std::ranges::fill(m_buffer, 0);
}

Status SarnDwordByteSink::PutByte(uint8_t byte) {
  if (m_index >= m_words.size()) return Status::InvalidArgument;
  m_words[m_index] |= uint32_t{byte} << (24 - 8 * m_position);
  if (++m_position == 4) {
    m_position = 0;
    ++m_index;
  }
  return Status::Ok;
}

Status SarnDwordByteSink::Flush() {
  if (m_position != 0) {
    m_position = 0;
    ++m_index;
  }
  return Status::Ok;
}

void SarnDwordByteSink::Reset() {
  m_index = 0;
  // A unit that ended inside a word must not make the next one start in that word's low bytes.
  m_position = 0;
  std::ranges::fill(m_words, 0);
}

Status SarnBitWriter::WriteBits(uint32_t value, uint32_t count) {
  count = std::min(count, 32u);
  while (count > 0) {
    const uint32_t taken = std::min(count, 32 - m_pendingBits);
    count -= taken;
    // Shifts of 32 are undefined, so the whole-word case stands apart.
    const uint32_t bits = taken == 32 ? value : (value >> count) & ((1u << taken) - 1);
    // New bits go right below the pending ones: with 3 pending, a 12-bit value is shifted left by
    // 17, one byte leaves and 7 bits stay.
    m_accumulator |= m_pendingBits + taken == 32 ? bits : bits << (32 - m_pendingBits - taken);
    m_pendingBits += taken;
    while (m_pendingBits >= 8) {
      const auto byte = static_cast<uint8_t>(m_accumulator >> 24);
      m_accumulator <<= 8;
      m_pendingBits -= 8;
      ZYL_TRY(EmitByte(byte));
    }
  }
  return Status::Ok;
}

Status SarnBitWriter::EmitByte(uint8_t byte) {
  if (m_rbsp) {
    if (m_zeroBytes >= 2 && byte <= 3) {
      ZYL_TRY(m_sink.PutByte(0x03));
      m_totalBits += 8;
      // The inserted byte breaks the zero run, so 00 00 00 00 leaves as 00 00 03 00 00.
      m_zeroBytes = 0;
    }
    m_zeroBytes = byte == 0 ? m_zeroBytes + 1 : 0;
  }
  ZYL_TRY(m_sink.PutByte(byte));
  m_totalBits += 8;
  return Status::Ok;
}

}  // namespace zyl
