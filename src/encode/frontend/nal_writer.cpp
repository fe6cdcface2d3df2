#include "encode/frontend/nal_writer.h"

#include <algorithm>
#include <bit>

namespace zyl {
namespace {

constexpr uint32_t kStartCode = 0x00000001;

// ue(v): as many zeros as codeNum + 1 has bits after its first, then codeNum + 1 itself.
template <typename Write>
void WriteUe(uint32_t value, Write write) {
  const uint64_t coded = uint64_t{value} + 1;
  const auto length = static_cast<uint32_t>(std::bit_width(coded));
  write(0, length - 1);
  if (length > 32) write(1, length - 32);  // only the top bit of 2^32 lies above the low word
  write(static_cast<uint32_t>(coded), std::min(length, 32u));
}

}  // namespace

NalWriter::NalWriter(SarnByteSink& sink, uint32_t header, uint32_t headerBytes) : m_writer(sink, true) {
  // The start code and the unit header take no emulation prevention, so they bypass the writer.
  for (int shift = 24; shift >= 0; shift -= 8) Note(sink.PutByte(static_cast<uint8_t>(kStartCode >> shift)));
  for (uint32_t i = headerBytes; i-- > 0;) Note(sink.PutByte(static_cast<uint8_t>(header >> 8 * i)));
  m_headerBits = 8 * (4 + headerBytes);
}

void NalWriter::Note(Status status) {
  if (m_status == Status::Ok) m_status = status;
}

void NalWriter::Bits(uint32_t value, uint32_t count) { Note(m_writer.WriteBits(value, count)); }

void NalWriter::Ue(uint32_t value) {
  WriteUe(value, [this](uint32_t bits, uint32_t count) { Bits(bits, count); });
}

void NalWriter::Se(int32_t value) { Ue(SignedCodeNumber(value)); }

void NalWriter::Trailing() {
  Bits(1, 1);
  const uint32_t pending = m_writer.GetPendingBits();
  if (pending != 0) Bits(0, 8 - pending);
}

void TemplateWriter::Ue(uint32_t value) {
  WriteUe(value, [this](uint32_t bits, uint32_t count) { Bits(bits, count); });
}

void TemplateWriter::Se(int32_t value) { Ue(SignedCodeNumber(value)); }

uint32_t TemplateWriter::CloseSegment() {
  const uint32_t pending = m_writer.GetPendingBits();
  const uint32_t length = m_writer.GetTotalBits() + pending - m_segmentStart;
  if (pending != 0) Bits(0, 8 - pending);
  if (m_wordSegments) (void)m_sink.Flush();
  m_segmentStart = m_writer.GetTotalBits();
  return length;
}

}  // namespace zyl
