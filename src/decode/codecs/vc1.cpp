#include "decode/codecs/vc1.h"

#include "decode/codecs/fields.h"

namespace zyl {
namespace {

// Of the private extension, whose two lowest bits name the profile.
constexpr uint8_t kExtensionPresent = 0x80;
constexpr uint8_t kExtensionCopiesTarget = 0x04;

constexpr uint8_t kApplicationBit = 0x20;  // of reservedBits
constexpr uint8_t kExtendedDmv = 0x01;     // of picDeblockConfined

Bytes MissingFrameStartCode(Bytes slice) {
  static constexpr std::byte kFrameStartCode[] = {std::byte{0}, std::byte{0}, std::byte{1}, std::byte{0x0D}};
  const Bytes prefix = Bytes(kFrameStartCode).first(3);
  const bool hasOne = slice.size() > prefix.size() && std::ranges::equal(slice.first(prefix.size()), prefix);
  return hasOne ? Bytes() : Bytes(kFrameStartCode);
}

engine::Vc1Part MakePart(const dxva::PictureParameters& picture, bool advanced) {
  engine::Vc1Part part{};
  if (advanced) {
    part.profile = engine::Vc1Profile::Advanced;
    part.sequenceFlags = picture.picDeblockConfined & ~kExtendedDmv;
    part.extendedDmv = picture.picDeblockConfined & kExtendedDmv;
    part.entryPointFlags = picture.picSpatialResid8;
  } else {
    part.profile = engine::Vc1Profile::Main;
    part.entryPointFlags = Bits(picture.picSpatialResid8, 0, 6);
    part.mainProfileFlags = Bits(picture.picOverflowBlocks, 0, 6);
  }
  part.quantizer = Bits(picture.picOverflowBlocks, 6, 2);
  part.overlap = Bits(picture.picDeblocked, 6, 1);
  part.rangeMapping = picture.picObmc;
  part.pictureStructure = picture.picStructure;
  part.chromaFormat = picture.chromaFormat;
  part.decodedPictureIndex = picture.decodedPictureIndex;
  part.deblockedPictureIndex = picture.deblockedPictureIndex;
  part.forwardRefPictureIndex = picture.forwardRefPictureIndex;
  part.backwardRefPictureIndex = picture.backwardRefPictureIndex;
  part.applicationBits = picture.reservedBits & kApplicationBit;
  return part;
}

}  // namespace

uint64_t KESTOCodecVC1::CalculateDPBSize() const {
  const uint64_t columns = ToMacroblocks(m_size.width);
  const uint64_t rows = AlignUp(ToMacroblocks(m_size.height), 2);
  const uint64_t rowBuffers = columns * 192;
  const uint64_t bitplanes = AlignUp(std::max(columns, rows) * 16, 64) * 7;
  const uint64_t motionVectors = rows * columns * 128;
  const uint64_t pictures = AlignUp(columns * kMacroblockSize, m_alignment) * rows * 96;
  return rowBuffers + bitplanes + motionVectors + pictures;
}

Status KESTOCodecVC1::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PictureParameters>();
  if (buffer.kind != SurfaceFormatId::PictureParamsData || !picture) return Status::Fail;

  ClearDecodeError();
  SetMessageSize({picture->picWidthInMbMinus1 + 1u, picture->picHeightInMbMinus1 + 1u});
  m_message.common.pitch = AlignUp(m_size.width, m_alignment);
  m_advancedProfile = picture->bidirectionalAveragingMode & dxva::kVc1AdvancedProfile;
  m_part = MakePart(*picture, m_advancedProfile);
  ParseExtension(picture->bitstreamConcealmentMethod);

  const auto feedbackNumber = static_cast<uint16_t>(picture->picScanFixed << 8 | picture->picScanMethod);
  SetStatusReport(feedbackNumber, StatusReport(dxva::StatusVc1{feedbackNumber, picture->decodedPictureIndex,
                                                               picture->deblockedPictureIndex, picture->picStructure}));
  m_pictureParametersSeen = true;
  return Status::Ok;
}

void KESTOCodecVC1::ParseExtension(uint8_t extension) {
  m_message.extensionPresent = extension & kExtensionPresent;
  if (!m_message.extensionPresent) return;
  m_part.extensionPresent = true;
  const engine::Vc1Profile profile{Bits(extension, 0, 2)};
  if (profile <= engine::Vc1Profile::Advanced) m_part.profile = profile;
  m_copyTarget = extension & kExtensionCopiesTarget;
}

Status KESTOCodecVC1::Decode(Bytes bitstream, std::optional<Bytes> sliceControl) {
  return CopySlices<dxva::SliceInfo>(bitstream, sliceControl, m_advancedProfile ? MissingFrameStartCode : nullptr);
}

}  // namespace zyl
