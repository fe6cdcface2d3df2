/*
 * Turns the picture parameters and scaling matrices of an HEVC stream into the engine's message,
 * and works out how large the decoder's buffers must be. ExecuteCodecBuffer takes the
 * application's buffers in, ParsePictureParameters checks the parameters and fills m_part and
 * m_sequence, PrepareMessage uploads the matrices, and FillSubmissionRecord adds the buffers to
 * the submission. Frame counts are a guess until the first parameters arrive; after that the sizes
 * follow m_sequence and m_size, so both must be up to date before a buffer is sized.
 */
#include "decode/codecs/hevc.h"

#include <bit>

#include "decode/codecs/fields.h"

namespace zyl {
namespace {

// Coding tree blocks of 64x64, the largest that HEVC has.
constexpr uint32_t kMaxLog2CtbSize = 6;
constexpr uint8_t kAllTemporalLayers = 0xFF;
// At 3840x2160 a picture has 8,294,400 pixels and is guessed to need 8 frames; at 1920x1080 it
// stays below the limit and gets 17.
constexpr uint64_t kLargePicture = 8'192'000;  // pixels

// The Minus fields go over with their offset still taken off, so ten-bit luma arrives as 2. The
// part is not cleared first: a field not written here keeps its value from the picture before.
void FillSequence(engine::HevcPart& part, const dxva::PicParamsHevc& picture) {
  part.sequence.scalingListEnabled = picture.scalingListEnabledFlag;
  part.sequence.ampEnabled = picture.ampEnabledFlag;
  part.sequence.sampleAdaptiveOffsetEnabled = picture.sampleAdaptiveOffsetEnabledFlag;
  part.sequence.pcmEnabled = picture.pcmEnabledFlag;
  part.sequence.pcmLoopFilterDisabled = picture.pcmLoopFilterDisabledFlag;
  part.sequence.longTermRefPicsPresent = picture.longTermRefPicsPresentFlag;
  part.sequence.temporalMvpEnabled = picture.spsTemporalMvpEnabledFlag;
  part.sequence.strongIntraSmoothingEnabled = picture.strongIntraSmoothingEnabledFlag;
  part.sequence.separateColourPlane = picture.separateColourPlaneFlag;
  part.chromaFormatIdc = picture.chromaFormatIdc;
  part.bitDepthLumaMinus8 = picture.bitDepthLumaMinus8;
  part.bitDepthChromaMinus8 = picture.bitDepthChromaMinus8;
  part.log2MaxPicOrderCntLsbMinus4 = picture.log2MaxPicOrderCntLsbMinus4;
  part.spsMaxDecPicBufferingMinus1 = picture.spsMaxDecPicBufferingMinus1;
  part.log2MinLumaCodingBlockSizeMinus3 = picture.log2MinLumaCodingBlockSizeMinus3;
  part.log2DiffMaxMinLumaCodingBlockSize = picture.log2DiffMaxMinLumaCodingBlockSize;
  part.log2MinTransformBlockSizeMinus2 = picture.log2MinTransformBlockSizeMinus2;
  part.log2DiffMaxMinTransformBlockSize = picture.log2DiffMaxMinTransformBlockSize;
  part.maxTransformHierarchyDepthInter = picture.maxTransformHierarchyDepthInter;
  part.maxTransformHierarchyDepthIntra = picture.maxTransformHierarchyDepthIntra;
  part.pcmSampleBitDepthLumaMinus1 = picture.pcmSampleBitDepthLumaMinus1;
  part.pcmSampleBitDepthChromaMinus1 = picture.pcmSampleBitDepthChromaMinus1;
  part.log2MinPcmLumaCodingBlockSizeMinus3 = picture.log2MinPcmLumaCodingBlockSizeMinus3;
  part.log2DiffMaxMinPcmLumaCodingBlockSize = picture.log2DiffMaxMinPcmLumaCodingBlockSize;
  part.numShortTermRefPicSets = picture.numShortTermRefPicSets;
  part.numLongTermRefPicsSps = picture.numLongTermRefPicsSps;
  part.highestTemporalId = kAllTemporalLayers;
}

void FillPicture(engine::HevcPart& part, const dxva::PicParamsHevc& picture) {
  part.picture.dependentSliceSegmentsEnabled = picture.dependentSliceSegmentsEnabledFlag;
  part.picture.outputFlagPresent = picture.outputFlagPresentFlag;
  part.picture.signDataHidingEnabled = picture.signDataHidingEnabledFlag;
  part.picture.cabacInitPresent = picture.cabacInitPresentFlag;
  // The flags go over as one word, so their bit order in pictureFlags is the order the engine
  // sees. The cast compiles only while that struct is exactly four bytes.
  part.picture.codingFlags = std::bit_cast<uint32_t>(picture.pictureFlags);
  part.numExtraSliceHeaderBits = picture.numExtraSliceHeaderBits;
  part.numRefIdxL0DefaultActiveMinus1 = picture.numRefIdxL0DefaultActiveMinus1;
  part.numRefIdxL1DefaultActiveMinus1 = picture.numRefIdxL1DefaultActiveMinus1;
  part.ppsCbQpOffset = picture.ppsCbQpOffset;
  part.ppsCrQpOffset = picture.ppsCrQpOffset;
  part.ppsBetaOffsetDiv2 = picture.ppsBetaOffsetDiv2;
  part.ppsTcOffsetDiv2 = picture.ppsTcOffsetDiv2;
  part.diffCuQpDeltaDepth = picture.diffCuQpDeltaDepth;
  part.numTileColumnsMinus1 = picture.numTileColumnsMinus1;
  part.numTileRowsMinus1 = picture.numTileRowsMinus1;
  part.log2ParallelMergeLevelMinus2 = picture.log2ParallelMergeLevelMinus2;
  CopyArray(part.columnWidthMinus1, picture.columnWidthMinus1);
  CopyArray(part.rowHeightMinus1, picture.rowHeightMinus1);
  part.initQpMinus26 = picture.initQpMinus26;
}

// The three refPicSet arrays hold positions in refPicList, not picture indexes, so the list must
// keep its order and its gaps.
void FillReferences(engine::HevcPart& part, const dxva::PicParamsHevc& picture) {
  part.numDeltaPocsOfRefRpsIdx = picture.numDeltaPocsOfRefRpsIdx;
  part.decodedPictureIndex = PictureIndex(picture.currPic);
  part.currPicOrderCntVal = picture.currPicOrderCntVal;
  CopyPictureIndexes(part.refPicList, picture.refPicList);
  CopyArray(part.picOrderCntValList, picture.picOrderCntValList);
  CopyArray(part.refPicSetStCurrBefore, picture.refPicSetStCurrBefore);
  CopyArray(part.refPicSetStCurrAfter, picture.refPicSetStCurrAfter);
  CopyArray(part.refPicSetLtCurr, picture.refPicSetLtCurr);
}

}  // namespace

Status KESTOCodecH265::AllocateCompressedDataSurface() {
  ZYL_TRY(AllocateBitstream());
  ZYL_TRY(AllocateContext());
  ZYL_TRY(CreateSideBuffer(m_matrixBuffer, sizeof(m_matrices)));
  uint64_t secondContextSize = CalculateSecondContextBufferSize();
  if (m_config.Traits().downsamplingInCodec) {
    // The scaler's share follows the second context in the same buffer, from a multiple of 256.
    // For 1088 lines it is 68 * 6144 = 417,792 bytes.
    secondContextSize = AlignUp(secondContextSize, 256) + CalculateDownsampleBufferSize();
  }
  ZYL_TRY(AllocateEngineBuffer(secondContextSize, m_pSecondContext));
  return CreateScalingTableBuffer(m_scaler);
}

// From here on the second context buffer goes without the scaler's share, and the engine is told so.
Status KESTOCodecH265::ResizeContext(bool keepIfLargeEnough) {
  // Only the context may be kept when it is large enough; the flag does not reach the second
  // buffer.
  ZYL_TRY(AllocateContext(keepIfLargeEnough));
  return AllocateEngineBuffer(CalculateSecondContextBufferSize(), m_pSecondContext);
}

// Before the stream says: as many as the highest level allows at this size.
uint64_t KESTOCodecH265::GuessFrameCount() const { return m_size.Pixels() < kLargePicture ? 17 : 8; }

// Eight-bit frames take one and a half bytes per pixel and are rounded up to 256 one by one: a
// pitch of 1920 and 1080 lines, aligned to 1088, give 3,133,440 bytes each. Main 10 takes two and
// a quarter bytes per pixel and rounds only the total. A stream that declares a single frame still
// gets two.
uint64_t KESTOCodecH265::CalculateDPBSize() const {
  const uint64_t frames =
      m_pictureParametersSeen ? std::max(m_sequence.maxDecPicBufferingMinus1 + 1, 2) : GuessFrameCount();
  const uint64_t pitch = AlignUp<uint64_t>(m_size.width, m_alignment);
  if (IsMain10()) return AlignUp(AlignUp<uint64_t>(m_size.height, m_alignment) * pitch * frames * 9 / 4, 256);
  return frames * AlignUp(pitch * AlignUp<uint64_t>(m_size.height, 16) * 3 / 2, 256);
}

uint64_t KESTOCodecH265::CalculateSecondContextBufferSize() const {
  const uint64_t width = m_size.width;
  const uint64_t height = m_size.height;
  if (!IsMain10()) {
    // One frame more than the stream declares, as the field already stands one below the real
    // count.
    const uint64_t frames = m_pictureParametersSeen ? m_sequence.maxDecPicBufferingMinus1 + 2 : GuessFrameCount();
    // For 1920x1080 this is 2160 * 83 = 179,280 bytes per frame, plus the fixed part once.
    return AlignDown(width + 255, 16) * ((height + 255) / 16) * frames + 53'248;
  }

  const uint64_t frames = m_pictureParametersSeen ? m_sequence.maxDecPicBufferingMinus1 + 1 : GuessFrameCount();
  const uint64_t ctb = uint64_t{1} << m_sequence.log2CtbSize;
  // Sixteen bytes for each 16x16 block, so a 64x64 tree block takes 4 * 4 * 16 = 256 bytes.
  const uint64_t bytesPerCtb = (ctb / 16) * (ctb / 16) * 16;
  // Each row of tree blocks is padded to 256 bytes before it is multiplied by the rows. At
  // 1920x1080 with 64x64 blocks, 30 blocks make 7680 bytes, and 17 rows make 130,560 per frame.
  const uint64_t bytesPerCtbRow = AlignUp(DivideRoundUp(AlignUp(width, 16), ctb) * bytesPerCtb, 256);
  const uint64_t motionVectors = DivideRoundUp(AlignUp(height, 16), ctb) * bytesPerCtbRow * frames;
  const uint64_t tileEdges = DivideRoundUp(ToMacroblocks(m_size.height) * 128, 2048) * 4096 + 1024;
  return motionVectors + 24'576 + tileEdges * m_sequence.bytesPerSample;
}

uint64_t KESTOCodecH265::CalculateDownsampleBufferSize() const { return ToMacroblocks(m_size.height) * 6144; }

// A buffer of another kind fails the call. The matrices are only stored here and reach the
// engine's buffer in PrepareMessage.
Status KESTOCodecH265::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  if (buffer.kind == SurfaceFormatId::PictureParamsData) return ParsePictureParameters(buffer);
  if (buffer.kind != SurfaceFormatId::InverseQuantizationData) return Status::Fail;

  const auto matrices = ReadRecord<dxva::QmatrixHevc>(buffer.storage);
  if (!matrices) return Status::Fail;
  m_matrices = *matrices;
  m_matricesSeen = true;
  return Status::Ok;
}

Status KESTOCodecH265::ParsePictureParameters(const CodecBuffer& buffer) {
  const auto picture = buffer.ReadExactly<dxva::PicParamsHevc>();
  if (!picture) return Status::Fail;
  const uint32_t log2MinCbSize = picture->log2MinLumaCodingBlockSizeMinus3 + 3;
  const uint32_t log2CtbSize = log2MinCbSize + picture->log2DiffMaxMinLumaCodingBlockSize;
  // This also bounds the shifts below, since the smaller block size cannot exceed the larger.
  // Nothing has been changed yet, so refused parameters leave the earlier ones in force.
  if (log2CtbSize > kMaxLog2CtbSize) return Status::Fail;

  const bool wideSamples = picture->bitDepthLumaMinus8 || picture->bitDepthChromaMinus8;
  // Comes before the pitch, which is aligned to m_alignment.
  if (wideSamples) RaiseAlignmentForHighBitDepth();
  const Sequence sequence{picture->spsMaxDecPicBufferingMinus1, log2CtbSize, wideSamples ? 2u : 1u};
  // Must compare before m_sequence is overwritten. The first parameters count as a change whatever
  // they hold, because the flag is set only at the end of this method.
  if (!m_pictureParametersSeen || sequence.maxDecPicBufferingMinus1 != m_sequence.maxDecPicBufferingMinus1) {
    NoteStreamChange();
  }
  m_sequence = sequence;
  // The stream gives its size in smallest coding blocks: 240 blocks of 8 pixels are 240 << 3 =
  // 1920.
  NoteStreamSize(
      {uint32_t{picture->picWidthInMinCbsY} << log2MinCbSize, uint32_t{picture->picHeightInMinCbsY} << log2MinCbSize});
  SetMessageSize(m_size);
  m_message.common.pitch = AlignUp(m_size.width, m_alignment);
  SetPictureFlag(engine::kPictureHint, picture->pictureHint);

  FillSequence(m_part, *picture);
  FillPicture(m_part, *picture);
  FillReferences(m_part, *picture);
  m_part.sequence.engineHint = m_config.Traits().hevcSequenceHint;
  // Reads the index and list that FillReferences has just written, so it cannot move above that
  // call.
  SetReferences(m_part.decodedPictureIndex, m_part.refPicList, wideSamples);
  SetStatusReport(
      picture->statusReportFeedbackNumber,
      StatusReport(dxva::StatusHevc{static_cast<uint16_t>(picture->statusReportFeedbackNumber), picture->currPic}));
  // Without scaling lists the application need not send matrices, and IsReadyToDecode would
  // otherwise wait for them.
  if (!picture->scalingListEnabledFlag) m_matricesSeen = true;
  m_pictureParametersSeen = true;
  return Status::Ok;
}

// The chosen Main 10 output goes into both the scaled block and the part, so that the two agree.
// The matrices are uploaded for each picture, even when its scaling lists are off.
Status KESTOCodecH265::PrepareMessage() {
  if (IsMain10()) m_message.scaled.output = m_part.output = SelectHighBitDepthOutput();
  ZYL_TRY(m_matrixBuffer.Upload(BytesOf(m_matrices)));
  return IsDownsampling() ? m_scaler.Upload() : Status::Ok;
}

void KESTOCodecH265::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodecVld::FillSubmissionRecord(record);
  // The record borrows the pool's current buffer and does not own it.
  record.pScalingMatrices = &m_matrixBuffer.GetCurrent();
  if (IsDownsampling()) record.pDownsampling = m_scaler.GetBuffer();
}

}  // namespace zyl
