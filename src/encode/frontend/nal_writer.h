// Writes one NAL unit of H.264 or HEVC header syntax: the start code and unit header as they stand, then the syntax
// elements with emulation prevention, then the trailing bits.
#pragma once

#include <cstdint>

#include "encode/framework/bit_writer.h"

namespace zyl {

class NalWriter {
 public:
  // The sink must be empty. `header` is the unit header's bytes (one for H.264, two for HEVC), first in the high byte.
  NalWriter(SarnByteSink& sink, uint32_t header, uint32_t headerBytes);

  void Bits(uint32_t value, uint32_t count);
  void Flag(bool value) { Bits(value ? 1 : 0, 1); }
  void Ue(uint32_t value);
  void Se(int32_t value);
  // rbsp_trailing_bits: the stop bit, then zeros up to the byte.
  void Trailing();

  // Every bit so far: start code, header and emulation-prevention bytes included.
  uint32_t GetTotalBits() const { return m_headerBits + m_writer.GetTotalBits() + m_writer.GetPendingBits(); }
  // The first failure of the sink, or Ok.
  Status GetStatus() const { return m_status; }

 private:
  void Note(Status status);

  SarnBitWriter m_writer;
  uint32_t m_headerBits = 0;
  Status m_status = Status::Ok;
};

// Writes the fixed bits of a template, without emulation prevention, in segments that each start on a new word.
class TemplateWriter {
 public:
  explicit TemplateWriter(SarnDwordByteSink& sink) : m_sink(sink), m_writer(sink, false) {}

  // Bits beyond the template are refused by the sink and dropped.
  void Bits(uint32_t value, uint32_t count) { (void)m_writer.WriteBits(value, count); }
  void Flag(bool value) { Bits(value ? 1 : 0, 1); }
  void Ue(uint32_t value);
  void Se(int32_t value);
  // Pads the segment to its word and answers its exact length in bits.
  uint32_t CloseSegment();

 private:
  SarnDwordByteSink& m_sink;
  SarnBitWriter m_writer;
  uint32_t m_segmentStart = 0;
};

// The codeNum of se(v).
constexpr uint32_t SignedCodeNumber(int32_t value) {
  const int64_t wide = value;
  return static_cast<uint32_t>(wide > 0 ? 2 * wide - 1 : -2 * wide);
}

}  // namespace zyl
