// From what libavcodec's parser reports to DXVA records: one mapping for each codec.
#pragma once

#include <cstring>

#include "sim/engines/bitstream.h"
#include "sim/engines/header_parser.h"
#include "sim/media/dxva/dxva_picture.h"

namespace zyl::sim {

class CodecMapping {
 public:
  virtual ~CodecMapping() = default;

  // The bytes that the parser is about to be given: the container's headers for the stream, then every packet.
  virtual void SeeStreamHeaders(ByteView) {}
  virtual void SeePacket(ByteView) {}
  // Whether the last packet may be sound although the parser found no picture in it.
  virtual bool PacketMayLackPicture() const { return false; }
  virtual DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) = 0;
};

std::unique_ptr<CodecMapping> MakeH264Mapping();
std::unique_ptr<CodecMapping> MakeHevcMapping();
std::unique_ptr<CodecMapping> MakeVp9Mapping();
std::unique_ptr<CodecMapping> MakeAv1Mapping();
std::unique_ptr<CodecMapping> MakeMpeg2Mapping();
std::unique_ptr<CodecMapping> MakeMpeg4Mapping();
std::unique_ptr<CodecMapping> MakeVc1Mapping();

// Motion JPEG needs no parser. Nothing for a file without a frame header.
std::optional<DxvaPicture> MapJpegFile(ByteView file);

// What the mappings share.

template <typename Record>
void AppendRecord(ByteVector& bytes, const Record& record) {
  Append(bytes, {reinterpret_cast<const uint8_t*>(&record), sizeof(record)});
}

// As many elements as the DXVA array has.
template <typename To, size_t Count>
void CopyElements(To (&to)[Count], const auto& from) {
  std::transform(std::begin(from), std::begin(from) + Count, to, [](auto element) { return static_cast<To>(element); });
}

inline void AppendShortSlice(DxvaPicture& picture, ByteView prefix, ByteView slice) {
  AppendRecord(picture.slices, dxva::SliceShort{static_cast<uint32_t>(picture.bitstream.size()),
                                                static_cast<uint32_t>(prefix.size() + slice.size()), 0});
  Append(picture.bitstream, prefix);
  Append(picture.bitstream, slice);
}

// For the records whose picture indexes have 16 bits.
inline uint16_t WideIndexOf(VdpVideoSurface surface) {
  const uint8_t index = HeaderParser::IndexOf(surface);
  return index == dxva::kNoPicture ? UINT16_MAX : index;
}

}  // namespace zyl::sim
