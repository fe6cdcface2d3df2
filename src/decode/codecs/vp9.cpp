#include "decode/codecs/vp9.h"

#include "decode/codecs/fields.h"
#include "decode/codecs/tables/vp9_defaults.h"

namespace zyl {
namespace {

constexpr uint64_t kVp9StoredPictures = 9;  // eight references and the current one
constexpr PictureSize kLargestVp9Picture{8192, 4320};
constexpr PictureSize kLargestAlignedPicture{8192, 4352};
constexpr uint8_t kChroma420 = 1;
constexpr int kMaxFilterLevel = 63;

enum Feature { kQuantizer, kFilterLevel, kReferenceFrame, kSkip };

uint8_t ClampLevel(int level) { return static_cast<uint8_t>(std::clamp(level, 0, kMaxFilterLevel)); }

void FillLoopFilterLevels(engine::Vp9Part& part, const dxva::PicParamsVp9& picture) {
  // The engine's deltas are scaled by the frame's level, whatever the segment's is.
  const int scale = picture.modeRefDeltaEnabled ? 1 << (picture.filterLevel >> 5) : 0;
  for (size_t segment = 0; segment < std::size(part.loopFilterLevels); ++segment) {
    int level = picture.filterLevel;
    if (Bits(picture.featureMask[segment], kFilterLevel, 1)) {
      level = ClampLevel(picture.featureData[segment][kFilterLevel] + (picture.segmentation.absDelta ? 0 : level));
    }
    auto& levels = part.loopFilterLevels[segment];
    levels[0][0] = ClampLevel(level + picture.refDeltas[0] * scale);
    for (size_t reference = 1; reference < std::size(levels); ++reference) {
      for (size_t mode = 0; mode < std::size(picture.modeDeltas); ++mode) {
        levels[reference][mode] = ClampLevel(level + (picture.refDeltas[reference] + picture.modeDeltas[mode]) * scale);
      }
    }
  }
}

engine::Vp9Part MakePart(const dxva::PicParamsVp9& picture) {
  engine::Vp9Part part{};
  part.flags.frameType = picture.frameType;
  part.flags.errorResilientMode = picture.errorResilientMode;
  part.flags.intraOnly = picture.intraOnly;
  part.flags.allowHighPrecisionMv = picture.allowHighPrecisionMv;
  part.flags.refreshFrameContext = picture.refreshFrameContext;
  part.flags.frameParallelDecodingMode = picture.frameParallelDecodingMode;
  part.flags.segmentationEnabled = picture.segmentation.enabled;
  part.flags.segmentationUpdateMap = picture.segmentation.updateMap;
  part.flags.segmentationTemporalUpdate = picture.segmentation.temporalUpdate;
  part.flags.modeRefDeltaEnabled = picture.modeRefDeltaEnabled;
  part.flags.modeRefDeltaUpdate = picture.modeRefDeltaUpdate;
  part.flags.usePrevInFindMvRefs = picture.usePrevInFindMvRefs;
  part.frameContextIdx = picture.frameContextIdx;
  part.resetFrameContext = picture.resetFrameContext;
  part.decodedPictureIndex = PictureIndex(picture.currPic);
  part.interpFilter = picture.interpFilter;
  part.filterLevel = picture.filterLevel;
  part.sharpnessLevel = picture.sharpnessLevel;
  if (picture.filterLevel != 0) FillLoopFilterLevels(part, picture);
  part.baseQIndex = static_cast<uint8_t>(picture.baseQIndex);
  part.yDcDeltaQ = picture.yDcDeltaQ;
  part.uvAcDeltaQ = picture.uvAcDeltaQ;
  part.uvDcDeltaQ = picture.uvDcDeltaQ;
  part.log2TileCols = picture.log2TileCols;
  part.log2TileRows = picture.log2TileRows;
  part.chromaFormat = kChroma420;
  CopyPictureIndexes(part.refFrameMap, picture.refFrameMap);
  CopyPictureIndexes(part.frameRefs, picture.frameRefs);
  std::ranges::copy(std::span(picture.refFrameSignBias).subspan(1), part.refFrameSignBias);
  part.bitDepthLumaMinus8 = picture.bitDepthMinus8Luma;
  part.bitDepthChromaMinus8 = picture.bitDepthMinus8Chroma;
  part.compressedHeaderSize = picture.firstPartitionSize;
  part.uncompressedHeaderSize = picture.uncompressedHeaderSize;
  return part;
}

void FillSegmentData(engine::Vp9ProbabilityBuffer& buffer, const dxva::PicParamsVp9& picture) {
  buffer = {};
  if (!picture.segmentation.enabled) return;
  for (size_t segment = 0; segment < std::size(buffer.features); ++segment) {
    const auto& data = picture.featureData[segment];
    buffer.features[segment].quantizer = data[kQuantizer];
    buffer.features[segment].filterLevel = data[kFilterLevel];
    buffer.features[segment].referenceFrame = data[kReferenceFrame];
    buffer.features[segment].skip = data[kSkip];
  }
  CopyArray(buffer.treeProbs, picture.segmentation.treeProbs);
  CopyArray(buffer.predProbs, picture.segmentation.predProbs);
  buffer.absDelta = picture.segmentation.absDelta;
  CopyArray(buffer.featureMask, picture.featureMask);
}

}  // namespace

MessageLayout KESTOCodecVP9::CalculateMessageLayout() const {
  const MessagePart layout{engine::PartType::References, BytesOf(m_dpbLayout)};
  return {{engine::PartType::Vp9, BytesOf(m_part)}, UsesDpbLayout() ? layout : GetReferencePart()};
}

Status KESTOCodecVP9::AllocateCompressedDataSurface() {
  ZYL_TRY(AllocateBitstream());
  ZYL_TRY(AllocateContext());
  ZYL_TRY(CreateSideBuffer(m_probabilityBuffer, sizeof(m_probabilities)));
  return CreateSecondContext([](std::span<std::byte> context) { WriteRecord(context, kVp9DefaultProbabilities); });
}

// Frames may change size without notice, so where the engine is not told a layout there is room for the largest.
uint64_t KESTOCodecVP9::CalculateDPBSize() const {
  const PictureSize aligned{AlignUp(m_size.width, m_alignment), AlignUp(m_size.height, m_alignment)};
  const uint64_t samples = (m_config.Traits().dpbLayoutPart ? aligned : kLargestVp9Picture).Pixels() * 3 / 2;
  return (IsProfile2() ? samples * 3 / 2 : samples) * kVp9StoredPictures;
}

uint64_t KESTOCodecVP9::CalculateSecondContextBufferSize() const {
  if (m_config.IsSizeSupported(kLargestAlignedPicture.width, kLargestAlignedPicture.height, m_mode.mode)) {
    return 10'857'728;
  }
  return IsProfile2() ? 5'123'328 : 5'057'792;
}

Status KESTOCodecVP9::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PicParamsVp9>();
  if (buffer.kind != SurfaceFormatId::PictureParamsData || !picture) return Status::Fail;
  const PictureSize size{picture->width, picture->height};
  if (!picture->subsamplingX || !picture->subsamplingY || !size.FitsIn(m_mode.codecLimit)) return Status::Fail;

  const bool wideSamples = picture->bitDepthMinus8Luma || picture->bitDepthMinus8Chroma;
  if (wideSamples) RaiseAlignmentForHighBitDepth();
  SetMessageSize(size);
  m_message.common.pitch = AlignUp(size.width, m_alignment);
  m_message.common.alignedHeight = AlignUp(size.height, 64);
  SetPictureFlag(engine::kPictureHint, picture->pictureHint);
  SetPictureFlag(engine::kDescribesReferences, !m_message.IsFlat() && (UsesReferenceBuffers() || UsesDpbLayout()));

  m_part = MakePart(*picture);
  FillSegmentData(m_probabilities, *picture);
  FillDpbLayout(size);
  SetReferences(m_part.decodedPictureIndex, m_part.refFrameMap, wideSamples);
  SetStatusReport(picture->statusReportFeedbackNumber,
                  StatusReport(dxva::StatusVp9{picture->statusReportFeedbackNumber, picture->currPic}));
  m_pictureParametersSeen = true;
  return Status::Ok;
}

void KESTOCodecVP9::FillDpbLayout(PictureSize size) {
  const uint32_t pitch = AlignUp(size.width, m_alignment);
  const uint32_t height = AlignUp(size.height, m_alignment);
  const auto toBytes = [this](uint32_t samples) { return IsProfile2() ? samples / 2 * 3 : samples; };
  m_dpbLayout.luma = {pitch, height, toBytes(pitch * height)};
  m_dpbLayout.chroma = {pitch / 2, height / 2, toBytes(pitch * height / 2)};
  m_dpbLayout.pictureCount = kVp9StoredPictures;
  m_dpbLayout.alignment = static_cast<uint8_t>(m_alignment);
}

Status KESTOCodecVP9::PrepareMessage() {
  if (IsProfile2()) m_part.output = SelectHighBitDepthOutput();
  if (!m_message.IsFlat()) m_part.frameSize = GetBitstreamLength();
  return m_probabilityBuffer.Upload(BytesOf(m_probabilities));
}

void KESTOCodecVP9::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodecVld::FillSubmissionRecord(record);
  record.pProbabilities = &m_probabilityBuffer.GetCurrent();
}

}  // namespace zyl
