/*
 * Turns a picture's parameters into the MPEG-1 or MPEG-2 headers that a decoder expects ahead of
 * the slices. Sequence and group headers, where written, come before the picture header, and
 * MPEG-2 adds extensions after it. All go to one bit writer, whose start codes first fill the
 * current byte, so no header has to end on a byte boundary.
 */
#include "sim/engines/codecs/mpeg2_stream.h"

namespace zyl::sim {
namespace {

using engine::Mpeg2Part;

enum StartCode : uint8_t { kPicture = 0x00, kSequence = 0xB3, kExtension = 0xB5, kGroup = 0xB8 };
enum Extension : uint8_t { kSequenceExtension = 1, kMatrixExtension = 3, kPictureCodingExtension = 8 };

// Factors keep the order they arrive in, which has to be the stream's zig-zag order.
void WriteMatrix(BitWriter& headers, bool load, const uint8_t (&matrix)[64]) {
  headers.Flag(load);
  if (!load) return;
  for (const uint8_t factor : matrix) headers.Bits(8, factor);
}

void WriteMatrices(BitWriter& headers, const Mpeg2Part& part) {
  WriteMatrix(headers, part.loadIntraMatrix, part.intraMatrix);
  WriteMatrix(headers, part.loadNonIntraMatrix, part.nonIntraMatrix);
}

// Aspect, rates and buffer size change no picture, and only have to be valid.
void WriteSequenceHeader(BitWriter& headers, const Mpeg2Part& part, uint32_t width, uint32_t height) {
  headers.StartCode(kSequence).Bits(12, width).Bits(12, height);
  headers.Bits(4, 1).Bits(4, 1).Bits(18, 1).Flag(true).Bits(10, 1).Flag(false);
  WriteMatrices(headers, part);
}

void WriteSequenceExtension(BitWriter& headers, const Mpeg2Part& part, bool progressive) {
  headers.StartCode(kExtension).Bits(4, kSequenceExtension).Bits(8, part.profileAndLevel);
  // The first 16 zeros extend width, height and bit rate; the last 16 cover buffer size, low delay
  // and frame rate. The marker bit between them must be 1.
  headers.Flag(progressive).Bits(2, part.chromaFormat).Bits(16, 0).Flag(true).Bits(16, 0);
}

// A closed group, so that the decoder takes whatever picture the application chose to send.
void WriteGroupHeader(BitWriter& headers) {
  headers.StartCode(kGroup).Bits(12, 0).Flag(true).Bits(12, 0).Flag(true).Flag(false);
}

void WritePictureHeader(BitWriter& headers, const Mpeg2Part& part, bool mpeg1) {
  constexpr uint32_t kCodeInExtension = 7;
  const auto writeDirection = [&](size_t direction, uint8_t fullPelFlag) {
    // MPEG-1 has one range code per direction, stated here; MPEG-2 has one per axis, in the
    // picture coding extension.
    headers.Flag(part.applicationBits & fullPelFlag).Bits(3, mpeg1 ? part.fCode[direction][0] : kCodeInExtension);
  };
  headers.StartCode(kPicture).Bits(10, 0).Bits(3, part.pictureCodingType).Bits(16, UINT16_MAX);
  if (part.pictureCodingType != Mpeg2Part::kIntra) writeDirection(0, dxva::kFullPelForward);
  if (part.pictureCodingType == Mpeg2Part::kBidirectional) writeDirection(1, dxva::kFullPelBackward);
  headers.Flag(false);
}

void WritePictureExtensions(BitWriter& headers, const Mpeg2Part& part, bool progressive) {
  headers.StartCode(kExtension).Bits(4, kPictureCodingExtension);
  for (const auto& direction : part.fCode) headers.Bits(4, direction[0]).Bits(4, direction[1]);
  headers.Bits(2, part.intraDcPrecision).Bits(2, part.pictureStructure).Flag(part.topFieldFirst);
  headers.Flag(part.framePredFrameDct).Flag(part.concealmentMotionVectors).Flag(part.qScaleType);
  headers.Flag(part.intraVlcFormat).Flag(part.alternateScan);
  // A progressive sequence may hold only progressive frames, so the frame's flag follows the
  // sequence's, and the 4:2:0 chroma flag has to equal it.
  headers.Flag(false).Flag(progressive).Flag(progressive).Flag(false);

  headers.StartCode(kExtension).Bits(4, kMatrixExtension);
  WriteMatrices(headers, part);
  headers.Flag(false).Flag(false);  // none for chroma
}

}  // namespace

// A height of 720 makes 45 rows, an odd number, so `progressive` is set; 1088 makes 68 and leaves
// it clear.
ByteVector WriteMpeg2Headers(const Mpeg2Part& part, uint32_t width, uint32_t height, bool firstPicture) {
  const bool mpeg1 = part.applicationBits & dxva::kMpeg1Syntax;
  // All that a decoder takes from a progressive sequence is that its rows of macroblocks need not come in pairs.
  const bool progressive = height % 32 != 0;

  BitWriter headers;
  // MPEG-1 has no matrix extension, so its matrices can change only with a new sequence header,
  // written for each picture.
  if (mpeg1 || firstPicture) {
    WriteSequenceHeader(headers, part, width, height);
    if (!mpeg1) WriteSequenceExtension(headers, part, progressive);
    WriteGroupHeader(headers);
  }
  WritePictureHeader(headers, part, mpeg1);
  if (!mpeg1) WritePictureExtensions(headers, part, progressive);
  return headers.Bytes();
}

}  // namespace zyl::sim
