#include "decode/codecs/mpeg4.h"

#include <bit>

#include "decode/codecs/fields.h"

namespace zyl {
namespace {

constexpr uint32_t kAdvancedSimpleVariant = 3;
constexpr uint32_t kNoDistance = 255;

void FillLayer(engine::Mpeg4Part& part, const dxva::PicParamsMpeg4& picture) {
  part.profileAndLevelIndication = picture.profileAndLevelIndication;
  part.videoObjectLayerVerid = picture.videoObjectLayerVerid;
  part.vopTimeIncrementResolution = picture.vopTimeIncrementResolution;
  part.flags.shortVideoHeader = picture.shortVideoHeader;
  part.flags.obmcDisable = true;
  part.flags.interlaced = picture.interlaced;
  part.flags.quarterSample = picture.quarterSample;
  part.flags.complexityEstimationDisable = true;
  part.flags.resyncMarkerDisable = picture.resyncMarkerDisable;
  part.flags.dataPartitioned = picture.dataPartitioned;
  part.flags.reversibleVlc = picture.reversibleVlc;
  part.flags.reducedResolutionVopEnable = picture.reducedResolutionVopEnable;
  part.quantType = picture.quantType;
  part.spriteEnable = picture.spriteEnable;
  part.noOfSpriteWarpingPoints = picture.noOfSpriteWarpingPoints;
  part.spriteWarpingAccuracy = picture.spriteWarpingAccuracy;
}

void FillVop(engine::Mpeg4Part& part, const dxva::PicParamsMpeg4& picture) {
  part.flags.vopFieldsValid = true;
  part.decodedPictureIndex = picture.decodedPictureIndex;
  part.forwardRefPictureIndex = picture.forwardRefPictureIndex;
  part.backwardRefPictureIndex = picture.backwardRefPictureIndex;
  part.vopCodingType = picture.vopCodingType;
  part.vopQuant = picture.vopQuant;
  part.vopCoded = picture.vopCoded;
  part.vopRoundingType = picture.vopRoundingType;
  part.intraDcVlcThr = picture.intraDcVlcThr;
  part.topFieldFirst = picture.topFieldFirst;
  part.alternateVerticalScanFlag = picture.alternateVerticalScanFlag;
  part.vopFcodeForward = picture.vopFcodeForward;
  part.vopFcodeBackward = picture.vopFcodeBackward;
  for (size_t i = 0; i < std::size(part.trb); ++i) {
    part.trb[i] = picture.trb[i];
    part.trd[i] = picture.trd[i];
    part.hasTemporalDistances |= part.trb[i] != kNoDistance || part.trd[i] != kNoDistance;
  }
}

}  // namespace

Status KestoCodecMpeg4::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  const bool isPublic = m_mode.mode == DecodeMode::Mpeg4;
  if (buffer.kind == SurfaceFormatId::PictureParamsData) {
    return isPublic ? ParsePublicPicture(buffer) : ParsePrivatePicture(buffer);
  }
  return isPublic && buffer.kind == SurfaceFormatId::InverseQuantizationData ? ParseMatrices(buffer) : Status::Fail;
}

void KestoCodecMpeg4::BeginPart(PictureSize size) {
  SetMessageSize(size);
  m_part = {};
  m_part.variant = kAdvancedSimpleVariant;
  m_part.width = static_cast<uint16_t>(AlignUp(size.width, kMacroblockSize));
  m_part.height = static_cast<uint16_t>(AlignUp(size.height, kMacroblockSize));
  m_pictureParametersSeen = true;
}

Status KestoCodecMpeg4::ParsePublicPicture(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PicParamsMpeg4>();
  if (!picture) return Status::Fail;
  ClearDecodeError();
  BeginPart({picture->vopWidth, picture->vopHeight});
  FillLayer(m_part, *picture);
  FillVop(m_part, *picture);
  SetStatusReport(picture->statusReportFeedbackNumber,
                  StatusReport(dxva::StatusMpeg4{.statusReportFeedbackNumber = picture->statusReportFeedbackNumber,
                                                 .pictureIndex = static_cast<uint8_t>(picture->decodedPictureIndex)}));
  return Status::Ok;
}

Status KestoCodecMpeg4::ParseMatrices(const CodecBuffer& buffer) {
  const auto matrices = ReadRecord<dxva::QmatrixData>(buffer.storage);
  if (!matrices) return Status::Fail;
  if (matrices->newQmatrix[0]) {
    m_part.flags.loadIntraMatrix = true;
    CopyMatrix(m_part.intraMatrix, matrices->qmatrix[0]);
  }
  if (matrices->newQmatrix[1]) {
    m_part.flags.loadNonIntraMatrix = true;
    CopyMatrix(m_part.nonIntraMatrix, matrices->qmatrix[1]);
  }
  return Status::Ok;
}

Status KestoCodecMpeg4::ParsePrivatePicture(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PicParamsMpeg4Private>();
  if (!picture) return Status::Fail;
  BeginPart({picture->width, picture->height});
  m_part.decodedPictureIndex = picture->decodedPictureIndex;
  m_part.forwardRefPictureIndex = picture->forwardRefPictureIndex;
  m_part.backwardRefPictureIndex = picture->backwardRefPictureIndex;
  m_part.profileAndLevelIndication = picture->profileAndLevelIndication;
  m_part.videoObjectLayerVerid = picture->videoObjectLayerVerid;
  m_part.videoObjectLayerShape = picture->videoObjectLayerShape;
  m_part.vopTimeIncrementResolution = picture->vopTimeIncrementResolution;
  m_part.flags = std::bit_cast<engine::Mpeg4LayerFlags>(uint32_t{picture->layerFlags});
  m_part.quantType = picture->quantType;
  CopyArray(m_part.intraMatrix, picture->intraMatrix);
  CopyArray(m_part.nonIntraMatrix, picture->nonIntraMatrix);
  m_part.spriteEnable = picture->spriteEnable;
  for (size_t i = 0; i < std::size(m_part.spriteGeometry); ++i) m_part.spriteGeometry[i] = picture->spriteGeometry[i];
  m_part.noOfSpriteWarpingPoints = picture->noOfSpriteWarpingPoints;
  m_part.spriteWarpingAccuracy = picture->spriteWarpingAccuracy;
  CopyArray(m_part.spriteOptions, picture->spriteOptions);
  m_part.streamFlags = picture->streamFlags;
  m_part.streamVersion = picture->streamVersion;
  SetStatusReport(picture->statusReportFeedbackNumber,
                  StatusReport(dxva::StatusMpeg4Private{static_cast<uint16_t>(picture->statusReportFeedbackNumber),
                                                        static_cast<uint16_t>(picture->decodedPictureIndex)}));
  return Status::Ok;
}

}  // namespace zyl
