#include "decode/codecs/mpeg2.h"

#include "decode/codecs/fields.h"

namespace zyl {
namespace {

constexpr uint8_t kMainProfileAtMainLevel = 0x48;
constexpr uint64_t kStoredPictures = 4;

}  // namespace

KESTOCodecMPEG2VLD::KESTOCodecMPEG2VLD(const CodecSetup& setup) : KESTOCodecVld(setup, {}) { m_bitstreamAlignment = 1; }

uint64_t KESTOCodecMPEG2VLD::CalculateDPBSize() const {
  const uint64_t pitch = AlignUp(ToMacroblocks(m_size.width) * kMacroblockSize, m_alignment);
  return pitch * ToMacroblocks(m_size.height) * kMacroblockSize * 3 / 2 * kStoredPictures;
}

Status KESTOCodecMPEG2VLD::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  if (buffer.kind == SurfaceFormatId::PictureParamsData) return ParsePictureParameters(buffer);
  if (buffer.kind == SurfaceFormatId::InverseQuantizationData) return ParseMatrices(buffer);
  return Status::Fail;
}

void KESTOCodecMPEG2VLD::ParseSize(const dxva::PictureParameters& picture) {
  PictureSize size{(picture.macroblockWidthMinus1 + 1u) * (picture.picWidthInMbMinus1 + 1u),
                   (picture.macroblockHeightMinus1 + 1u) * (picture.picHeightInMbMinus1 + 1u)};
  if (m_pTarget) size = {std::min(size.width, m_pTarget->GetWidth()), std::min(size.height, m_pTarget->GetHeight())};
  if (picture.picStructure != dxva::kFrame)
    size.height = size.height == m_size.height / 2 ? m_size.height : 2 * size.height;
  NoteStreamSize(size);
  SetMessageSize(size);
  m_message.common.pitch = AlignUp(size.width, m_alignment);
}

Status KESTOCodecMPEG2VLD::ParsePictureParameters(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PictureParameters>();
  if (!picture) return Status::Fail;
  ParseSize(*picture);

  using Part = engine::Mpeg2Part;
  m_part.decodedPictureIndex = picture->decodedPictureIndex;
  m_part.forwardRefPictureIndex = picture->forwardRefPictureIndex;
  m_part.backwardRefPictureIndex = picture->backwardRefPictureIndex;
  m_part.profileAndLevel = kMainProfileAtMainLevel;
  m_part.chromaFormat = picture->chromaFormat;
  m_part.pictureCodingType = picture->picBackwardPrediction ? Part::kBidirectional : Part::kPredicted;
  if (picture->picIntra) m_part.pictureCodingType = Part::kIntra;
  m_part.applicationBits = picture->reservedBits;
  for (unsigned i = 0; i < 4; ++i) m_part.fCode[i / 2][i % 2] = Bits(picture->bitstreamFcodes, 12 - 4 * i, 4);

  const dxva::Mpeg2CodingElements coding = picture->bitstreamPceElements;
  m_part.intraDcPrecision = coding.intraDcPrecision;
  m_part.pictureStructure = coding.pictureStructure;
  m_part.topFieldFirst = coding.topFieldFirst;
  m_part.framePredFrameDct = coding.framePredFrameDct;
  m_part.concealmentMotionVectors = coding.concealmentMotionVectors;
  m_part.qScaleType = coding.qScaleType;
  m_part.intraVlcFormat = coding.intraVlcFormat;
  m_part.alternateScan = coding.alternateScan;
  m_pictureParametersSeen = true;
  return Status::Ok;
}

// A matrix holds until the next one of its kind is loaded. The chroma matrices are not used.
Status KESTOCodecMPEG2VLD::ParseMatrices(const CodecBuffer& buffer) {
  const auto matrices = ReadRecord<dxva::QmatrixData>(buffer.storage);
  if (!matrices) return Status::Fail;
  if (matrices->newQmatrix[0]) {
    m_part.loadIntraMatrix = true;
    CopyMatrix(m_part.intraMatrix, matrices->qmatrix[0]);
  }
  if (matrices->newQmatrix[1]) {
    m_part.loadNonIntraMatrix = true;
    CopyMatrix(m_part.nonIntraMatrix, matrices->qmatrix[1]);
  }
  return Status::Ok;
}

}  // namespace zyl
