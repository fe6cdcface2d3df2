// Writes one NAL unit of H.264 or HEVC header syntax: the start code and unit header as they stand, then the syntax
// elements with emulation prevention, then the trailing bits.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "encode/framework/bit_writer.h"
#include "encode/frontend/vui_groups.h"
#include "runtime/check.h"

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

// Writes one header unit into a zeroed work buffer, in word or byte form, and hands it out: without output only its
// length, else all of it when the buffer holds it (in whole words in word form), with `*pSize` set to the exact length.
template <typename Write>
Status GenerateHeaderUnit(uint32_t header, uint32_t headerBytes, Write write, void* pOutput, uint32_t* pSize,
                          bool wordForm) {
  constexpr uint32_t kWorkBytes = 1024;
  if (!ZYL_CHECK(pSize, "Invalid pointer")) return Status::InvalidArgument;
  std::array<uint32_t, kWorkBytes / 4> words{};
  std::array<uint8_t, kWorkBytes> bytes{};
  SarnDwordByteSink wordSink(words);
  SarnByteArraySink byteSink(bytes);
  NalWriter nal(wordForm ? static_cast<SarnByteSink&>(wordSink) : byteSink, header, headerBytes);
  write(nal);

  const uint32_t bits = nal.GetTotalBits();
  const uint32_t length = (bits + 7) / 8;
  const uint32_t needed = wordForm ? (bits + 31) / 8 / 4 * 4 : length;
  if (!pOutput) {
    *pSize = length;
    return Status::Ok;
  }
  if (*pSize < needed) return Status::InvalidArgument;
  std::memcpy(pOutput, wordForm ? static_cast<const void*>(words.data()) : bytes.data(), needed);
  *pSize = length;
  return Status::Ok;
}

// Writes the fixed bits of a template, without emulation prevention, in segments that each start on a new word, or
// on a new byte when `wordSegments` is off.
class TemplateWriter {
 public:
  explicit TemplateWriter(SarnDwordByteSink& sink, bool wordSegments = true)
      : m_sink(sink), m_writer(sink, false), m_wordSegments(wordSegments) {}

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
  bool m_wordSegments = true;
  uint32_t m_segmentStart = 0;
};

// The start of vui_parameters(), which both standards share: aspect ratio, overscan, video signal type and chroma
// location, from the VUI groups of either codec.
inline void WriteSharedVuiStart(NalWriter& nal, const SharedVuiGroups& vui) {
  const auto& aspect = vui.aspectRatio;
  nal.Flag(aspect.present);
  if (aspect.present) {
    constexpr uint32_t kExtendedSar = 255;
    nal.Bits(aspect.words.aspectRatioIdc, 8);
    if (aspect.words.aspectRatioIdc == kExtendedSar) {
      nal.Bits(aspect.words.sarWidth, 16);
      nal.Bits(aspect.words.sarHeight, 16);
    }
  }
  nal.Flag(vui.overscan.present);
  if (vui.overscan.present) nal.Flag(vui.overscan.words.overscanAppropriate);

  const auto& signal = vui.videoSignal;
  nal.Flag(signal.present);
  if (signal.present) {
    nal.Bits(signal.words.videoFormat, 3);
    nal.Flag(signal.words.fullRange);
    nal.Flag(signal.words.colourDescriptionPresent);
    if (signal.words.colourDescriptionPresent) {
      nal.Bits(signal.words.colourPrimaries, 8);
      nal.Bits(signal.words.transferCharacteristics, 8);
      nal.Bits(signal.words.matrixCoefficients, 8);
    }
  }
  nal.Flag(vui.chromaLocation.present);
  if (vui.chromaLocation.present) {
    nal.Ue(vui.chromaLocation.words.topField);
    nal.Ue(vui.chromaLocation.words.bottomField);
  }
}

// The codeNum of se(v).
constexpr uint32_t SignedCodeNumber(int32_t value) {
  const int64_t wide = value;
  return static_cast<uint32_t>(wide > 0 ? 2 * wide - 1 : -2 * wide);
}

}  // namespace zyl
