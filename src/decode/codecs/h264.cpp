/*
 * Translates DXVA H.264 picture parameters, scaling matrices and slices into the engine's message,
 * and sizes the buffers that hold the references. ExecuteCodecBuffer sorts incoming buffers by
 * kind, Decode copies the slices, and PrepareMessage makes the last adjustments before submission.
 * The level, the reference count and the picture size are shared between parsing and allocation,
 * so a change in the stream is noted for the base class. m_perf, fixed at construction, selects
 * between two memory layouts, size limits and ways to pass the scaling lists. m_part persists from
 * picture to picture, so whatever is set conditionally must also be reset.
 */
#include "decode/codecs/h264.h"

#include <array>
#include <cstring>

#include "decode/codecs/fields.h"
#include "decode/decode_device.h"
#include "runtime/check.h"
#include "runtime/settings.h"

namespace zyl {
namespace {

constexpr uint32_t kLevel30 = 30;
constexpr uint32_t kLevel41 = 41;
constexpr uint32_t kLevel51 = 51;
constexpr uint64_t kLevel30Macroblocks = 1620;
constexpr uint64_t kMaxDpbFrames = 16;
constexpr uint32_t kMultiviewProfileCode = 3;

// Bytes per macroblock.
constexpr uint64_t kPictureBytes = 384;
constexpr uint64_t kMotionVectorBytes = 192;
constexpr uint64_t kCurrentPictureBytes = 32;

// In pixels.
constexpr uint64_t kStandardDefinition = 768 * 576;
// 1088 is 1080 rounded up to whole macroblocks.
constexpr uint64_t kHighDefinition = 1920 * 1088;
constexpr uint64_t kLargestPicture = 4096 * 4096;

// MaxDpbMbs of the standard's table A-1, by the level's two digits. 0 where there is no such level.
constexpr uint32_t kMaxDpbMbs[5][4] = {
    {396, 900, 2376, 2376},   {2376, 4752, 8100, 0},       {8100, 18000, 20480, 0},
    {32768, 32768, 34816, 0}, {110400, 184320, 184320, 0},
};

// Level 41 looks up row 3, column 1 and gives 32768. A level below 10 wraps to a huge row and
// fails the range test like any unknown one. These are reported and treated as level 4.1, whose
// entry is not 0, so the recursion goes one step deep.
uint64_t GetMaxDpbMbs(uint32_t level) {
  const uint32_t major = level / 10 - 1;
  const uint32_t minor = level % 10;
  const uint32_t macroblocks = major < std::size(kMaxDpbMbs) && minor < 4 ? kMaxDpbMbs[major][minor] : 0;
  return ZYL_CHECK(macroblocks != 0, "It is not a correct Level value!") ? macroblocks : GetMaxDpbMbs(kLevel41);
}

// The raster positions of a square block in zig-zag order: along the antidiagonals, turning at each end.
template <int Side>
constexpr auto kZigZag = [] {
  std::array<uint8_t, Side * Side> scan{};
  size_t next = 0;
  for (int diagonal = 0; diagonal < 2 * Side - 1; ++diagonal) {
    for (int step = 0; step <= diagonal; ++step) {
      // Odd diagonals run downwards and even ones upwards, so a 4x4 block starts 0, 1, 4, 8, 5, 2.
      const int row = diagonal % 2 ? step : diagonal - step;
      // Later diagonals stick out of the square, and their outside positions are skipped.
      if (row < Side && diagonal - row < Side) scan[next++] = static_cast<uint8_t>(row * Side + diagonal - row);
    }
  }
  return scan;
}();

template <size_t Lists, size_t Entries>
void ToRasterOrder(uint8_t (&raster)[Lists][Entries], const uint8_t (&scanned)[Lists][Entries],
                   const std::array<uint8_t, Entries>& scan) {
  for (size_t list = 0; list < Lists; ++list) {
    // The scan gives the destination, not the source: in a 4x4 list, entry 2 lands at raster
    // position 4.
    for (size_t i = 0; i < Entries; ++i) raster[list][scan[i]] = scanned[list][i];
  }
}

// Applications that do not say in which order their lists come rely on this guess.
bool LooksZigZagged(const dxva::QmatrixH264& matrices) {
  using std::ranges::is_sorted;
  // Lists that rise in the order in which they were sent are taken as zig-zag. A flat list also
  // counts as sorted, but for it the order makes no difference.
  return is_sorted(matrices.scalingLists4x4[0]) && is_sorted(matrices.scalingLists4x4[1]) &&
         is_sorted(matrices.scalingLists8x8[0]) && is_sorted(matrices.scalingLists8x8[1]);
}

// Returns the bytes to put before a slice: nothing if it already opens with at least two zeros and
// a one, otherwise a start code. Both 00 00 01 and 00 00 00 01 are recognised. A slice of three
// bytes or fewer gets a start code whatever it holds.
Bytes MissingStartCode(Bytes slice) {
  static constexpr std::byte kStartCode[] = {std::byte{0}, std::byte{0}, std::byte{1}};
  const auto firstNonZero = std::ranges::find_if(slice, [](std::byte byte) { return byte != std::byte{0}; });
  const bool hasOne = slice.size() > std::size(kStartCode) && firstNonZero != slice.end() &&
                      firstNonZero - slice.begin() >= 2 && *firstNonZero == std::byte{1};
  return hasOne ? Bytes() : Bytes(kStartCode);
}

void FillParameterSets(engine::H264Part& part, const dxva::PicParamsH264& picture) {
  // Cleared because ParseExtension sets the extension's bits only when there is one. They would
  // otherwise outlast it, and for the same reason this must run before ParseExtension.
  part.sequence = {};
  part.sequence.direct8x8Inference = picture.direct8x8InferenceFlag;
  // A field picture has no macroblock-adaptive frames, even if the sequence allows them.
  part.sequence.mbaffFrame = picture.mbaffFrameFlag && !picture.fieldPicFlag;
  part.sequence.frameMbsOnly = picture.frameMbsOnlyFlag;
  part.sequence.deltaPicOrderAlwaysZero = picture.deltaPicOrderAlwaysZeroFlag;
  part.sequence.residualColourTransform = picture.residualColourTransformFlag;
  part.chromaFormatIdc = picture.chromaFormatIdc;
  part.bitDepthLumaMinus8 = picture.bitDepthLumaMinus8;
  part.bitDepthChromaMinus8 = picture.bitDepthChromaMinus8;
  part.log2MaxFrameNumMinus4 = picture.log2MaxFrameNumMinus4;
  part.picOrderCntType = picture.picOrderCntType;
  part.log2MaxPicOrderCntLsbMinus4 = picture.log2MaxPicOrderCntLsbMinus4;
  part.numRefFrames = picture.numRefFrames;

  part.picture.transform8x8Mode = picture.transform8x8ModeFlag;
  part.picture.redundantPicCntPresent = picture.redundantPicCntPresentFlag;
  part.picture.constrainedIntraPred = picture.constrainedIntraPredFlag;
  part.picture.deblockingFilterControlPresent = picture.deblockingFilterControlPresentFlag;
  part.picture.weightedBipredIdc = picture.weightedBipredIdc;
  part.picture.weightedPred = picture.weightedPredFlag;
  part.picture.picOrderPresent = picture.picOrderPresentFlag;
  part.picture.entropyCodingMode = picture.entropyCodingModeFlag;
  part.picInitQpMinus26 = picture.picInitQpMinus26;
  part.picInitQsMinus26 = picture.picInitQsMinus26;
  part.chromaQpIndexOffset = picture.chromaQpIndexOffset;
  part.secondChromaQpIndexOffset = picture.secondChromaQpIndexOffset;
  part.numSliceGroupsMinus1 = picture.numSliceGroupsMinus1;
  part.sliceGroupMapType = picture.sliceGroupMapType;
  part.numRefIdxL0ActiveMinus1 = picture.numRefIdxL0ActiveMinus1;
  part.numRefIdxL1ActiveMinus1 = picture.numRefIdxL1ActiveMinus1;
  part.sliceGroupChangeRateMinus1 = picture.sliceGroupChangeRateMinus1;
}

void FillReferences(engine::H264Part& part, const dxva::PicParamsH264& picture) {
  part.frameNum = picture.frameNum;
  part.decodedPictureIndex = PictureIndex(picture.currPic);
  CopyArray(part.currFieldOrderCnt, picture.currFieldOrderCnt);
  CopyArray(part.fieldOrderCntList, picture.fieldOrderCntList);
  CopyArray(part.refFrameList, picture.refFrameList);
  // The part still holds the previous picture's count, so it starts again from 0.
  part.referenceCount = 0;
  for (size_t i = 0; i < std::size(picture.refFrameList); ++i) {
    const uint8_t entry = picture.refFrameList[i];
    // DXVA marks a long-term reference by a flag in the list entry; the engine wants it with the
    // frame number.
    part.frameNumList[i] = picture.frameNumList[i] | (entry & dxva::kPictureFlag ? engine::H264Part::kLongTerm : 0);
    part.referenceCount += entry != dxva::kNoPicture;
  }
}

std::optional<engine::H264Multiview> ParseStereoPictureParameters(const dxva::PicParamsH264Mvc& picture) {
  const uint32_t views = picture.numViewsMinus1 + 1;
  const uint16_t current = picture.currViewId;
  // The current view's number is used below as an index into the reference tables, so it must be
  // less than a view count that is itself within the limit.
  if (views > dxva::kMaxH264Views || current >= views) return std::nullopt;

  engine::H264Multiview multiview{views, picture.viewId[0], current, current, {}};
  for (size_t list = 0; list < std::size(multiview.references); ++list) {
    engine::H264Multiview::References& references = multiview.references[list];
    references.count = picture.references[list].count[current];
    // Bounded by the engine's room as well as by the number of views.
    for (size_t i = 0; i < std::min<size_t>(views, std::size(references.viewIds)); ++i) {
      references.viewIds[i] = picture.references[list].viewIds[current][i];
    }
  }
  return multiview;
}

}  // namespace

// The device's supported modes decide on m_perf once, here. It affects buffer sizes and the codec
// id, so it has to stay the same for the codec's life.
KESTOCodecH264::KESTOCodecH264(const CodecSetup& setup)
    : KESTOCodecH264(setup, DecodeConfigOf(setup.device).GetSupportedModes().Has(DecodeMode::H264Perf)) {}

KESTOCodecH264::KESTOCodecH264(const CodecSetup& setup, bool perf)
    : KESTOCodecVld(setup, {.reportsStatus = true, .sendsPerformanceMode = perf}),
      m_perf(perf),
      m_level(kLevel41),
      m_scalingListBuffer(setup.device),
      m_scaler(setup.device) {
  if (perf) m_message.common.codecId = engine::CodecId::H264Perf;
}

MessageLayout KESTOCodecH264::CalculateMessageLayout() const {
  return {{engine::PartType::H264, BytesOf(m_part)}, GetReferencePart()};
}

// The private extension's streams keep their references in the context buffer on every chip.
bool KESTOCodecH264::UsesReferenceBuffers() const {
  return m_perf && m_config.UsesArrayOfTextures() && !m_privateExtension;
}

void KESTOCodecH264::ChooseBitstreamSizes() {
  const uint64_t pixels = m_size.Pixels();
  // Small pictures get small bitstream buffers, unless the setting asks for the larger ones. A
  // larger picture without m_perf keeps the sizes it was constructed with.
  if (pixels <= kStandardDefinition && !m_device.GetRegistry().IsOn(Setting::HWKESTO_UseHDBufferSizeForSD)) {
    m_bitstreamSizes = {665'600, 30'720, 30'720};
  } else if (m_perf) {
    m_bitstreamSizes.maximum = pixels > kHighDefinition && pixels <= kLargestPicture ? 7'077'888 : 1'843'200;
  }
}

Status KESTOCodecH264::AllocateCompressedDataSurface() {
  // Has to come first, as AllocateBitstream works from these sizes.
  ChooseBitstreamSizes();
  ZYL_TRY(AllocateBitstream());

  if (!m_device.GetRegistry().IsOn(Setting::HWKESTO_DisableMemSizeChange)) {
    m_level51Mode = Level51Mode{DecodeSettingsOf(m_device).optionalProfileMode};
  }
  // Tries the larger level first. At 1920x1088, or 8160 macroblocks, level 5.1 gives 22 frames,
  // capped at 16, while level 4.1 gives 4.
  if (m_level51Mode == Level51Mode::Assumed) m_level = kLevel51;
  Status status = ResizeContext(false);
  if (status != Status::Ok && m_level == kLevel51) {
    m_level = kLevel41;
    // Turned off along with the level, so that ParseExtension also holds later streams' message
    // level to 4.1, which is what the smaller context was sized for.
    m_level51Mode = Level51Mode::Off;
    status = ResizeContext(false);
  }
  if (status != Status::Ok || !m_perf) return status;

  ZYL_TRY(CreateSideBuffer(m_scalingListBuffer, sizeof(engine::H264ScalingLists)));
  return CreateScalingTableBuffer(m_scaler);
}

Status KESTOCodecH264::ResizeContext(bool keepIfLargeEnough) {
  ZYL_TRY(AllocateContext(keepIfLargeEnough));
  // Remembers how many references the context was sized for; PrepareMessage limits the stream's
  // count to it.
  m_dpbFrames = CountReferenceFrames();
  return AllocateEngineBuffer(CalculateSecondContextBufferSize(), m_pSecondContext, keepIfLargeEnough);
}

uint64_t KESTOCodecH264::CountReferenceFrames() const {
  const uint64_t views = IsMultiview() ? 2 : 1;
  const uint64_t maxDpbMbs = GetMaxDpbMbs(m_level);
  // Once picture parameters have been seen, their count replaces the estimate from the level. The
  // optional tells the two apart, so a stream that states 0 references is taken at its word.
  if (m_numRefFrames) return views * *m_numRefFrames;
  // The inner maximum avoids a division by zero for an empty size.
  return std::min(views * maxDpbMbs / std::max<uint64_t>(CountMacroblocks(m_size), 1), kMaxDpbFrames);
}

// The references, and the current picture of each view.
uint64_t KESTOCodecH264::CountStoredPictures() const { return CountReferenceFrames() + (IsMultiview() ? 2 : 1); }

uint64_t KESTOCodecH264::CalculateDPBSize() const {
  const uint64_t macroblocks = CountMacroblocks(m_size);
  if (!m_perf) {
    // Without m_perf, each picture's motion vectors are stored next to its samples, and
    // macroblocks are packed without regard to pitch.
    const uint64_t perPicture = macroblocks * kMotionVectorBytes + AlignUp(macroblocks * kPictureBytes, 1024);
    return perPicture * CountStoredPictures() + AlignUp(macroblocks * kCurrentPictureBytes, 64);
  }
  const uint64_t pitch = AlignUp(ToMacroblocks(m_size.width) * kMacroblockSize, m_alignment);
  // 384 / 16 = 24 lines for each macroblock row: 16 of luma and 8 of chroma. A pitch of 1920 and
  // 68 rows give 3,133,440 bytes.
  const uint64_t perPicture = AlignUp(pitch * ToMacroblocks(m_size.height) * (kPictureBytes / kMacroblockSize), 1024);
  // Motion vectors are counted here or in CalculateSecondContextBufferSize, depending on the same
  // trait. The two must agree, or they would be given room twice or not at all.
  return perPicture * CountStoredPictures() + (m_config.Traits().separateMotionVectors ? 0 : CalculateMvBufferSize());
}

uint64_t KESTOCodecH264::CalculateMvBufferSize() const {
  return AlignUp(CountMacroblocks(m_size) * kMotionVectorBytes, 256) * CountStoredPictures();
}

uint64_t KESTOCodecH264::CalculateSecondContextBufferSize() const {
  // Zero means that no second context is needed: the motion vectors are then part of the main one.
  return m_perf && m_config.Traits().separateMotionVectors ? CalculateMvBufferSize() : 0;
}

Status KESTOCodecH264::SetOutputScaling(PictureSize output) {
  // The scaler's table buffer is created only with m_perf, so scaling is refused without it.
  return m_perf ? m_scaler.SetOutputScaling(m_size, output) : Status::NotSupported;
}

Status KESTOCodecH264::ExecuteCodecBuffer(const CodecBuffer& buffer) {
  if (buffer.kind == SurfaceFormatId::PictureParamsData) return ParsePictureParameters(buffer);
  // In other modes macroblock data falls through to the failure below.
  if (buffer.kind == SurfaceFormatId::MacroBlockData && m_mode.mode == DecodeMode::H264Mvc) {
    return ParseMvcExtension(buffer.data);
  }
  if (buffer.kind != SurfaceFormatId::InverseQuantizationData) return Status::Fail;

  const auto matrices = ReadRecord<dxva::QmatrixH264>(buffer.storage);
  if (!matrices) return Status::Fail;
  // Kept until the next matrices arrive, so a picture that sends none uses the last ones.
  m_matrices = *matrices;
  m_matricesSeen = true;
  return Status::Ok;
}

// The private profile's buffer is in the engine's own layout, and runs on into the word after the multiview data.
Status KESTOCodecH264::ParseMvcExtension(Bytes data) {
  // Reading the word behind the structure first proves that the structure itself is complete, so
  // the next read can be dereferenced unchecked.
  const auto lastWord = ReadRecord<uint32_t>(data, sizeof(engine::H264Multiview));
  if (!lastWord) return Status::Fail;
  m_part.multiview = *ReadRecord<engine::H264Multiview>(data);
  m_part.nonExistingFrameFlags = *lastWord;
  return Status::Ok;
}

Status KESTOCodecH264::ParsePictureParameters(const CodecBuffer& buffer) {
  const bool stereo = m_mode.mode == DecodeMode::H264Stereo;
  // The size must match the mode's record exactly. The stereo record begins with the ordinary one,
  // so the read below serves both.
  if (buffer.data.size() != (stereo ? sizeof(dxva::PicParamsH264Mvc) : sizeof(dxva::PicParamsH264))) {
    return Status::Fail;
  }
  dxva::PicParamsH264 picture;  // a kilobyte, so copied only once
  if (!ReadRecordInto(buffer.data, picture)) return Status::Fail;
  // A multiview stream needs buffers for two views, which a codec made for another mode has not
  // counted.
  if (picture.extension.present && picture.profileAndLevel.profile == kMultiviewProfileCode && !IsMultiview()) {
    return Status::Fail;
  }
  if (stereo) {
    const auto multiview = ParseStereoPictureParameters(*ReadRecord<dxva::PicParamsH264Mvc>(buffer.data));
    if (!multiview) return Status::Fail;
    m_part.multiview = *multiview;
  }

  ParseSize(picture);
  // Compared before it is overwritten. The optional is empty for the first picture and differs
  // from any number, so that picture also notes a change.
  if (m_numRefFrames != picture.numRefFrames) NoteStreamChange();
  m_numRefFrames = picture.numRefFrames;
  FillParameterSets(m_part, picture);
  FillReferences(m_part, picture);
  if (m_perf) {
    m_part.nonExistingFrameFlags = picture.nonExistingFrameFlags;
    m_part.usedForReferenceFlags = picture.usedForReferenceFlags;
  }
  ParseExtension(picture);

  // Set afresh for each picture; FillScalingLists may still turn it on from the matrices
  // themselves.
  m_zigZag = picture.zigZagLists != 0;
  SetReferences(PictureIndex(picture.currPic), picture.refFrameList, false);
  SetStatusReport(picture.statusReportFeedbackNumber,
                  StatusReport(dxva::StatusH264{picture.statusReportFeedbackNumber, picture.currPic,
                                                static_cast<uint8_t>(picture.fieldPicFlag)}));
  m_pictureParametersSeen = true;
  return Status::Ok;
}

void KESTOCodecH264::ParseSize(const dxva::PicParamsH264& picture) {
  // The fields hold the size less one: 119 and 67 give 1920x1088.
  PictureSize size{(picture.frameWidthInMbsMinus1 + 1u) * kMacroblockSize,
                   (picture.frameHeightInMbsMinus1 + 1u) * kMacroblockSize};
  if (m_perf) {
    // The size checks only report, and parsing goes on with the size as given.
    ZYL_CHECK(size.width <= 4096, "picture width is over 4096!");
    ZYL_CHECK(size.height <= 4096, "picture height is over 4096!");
  } else {
    ZYL_CHECK(size.width <= 1920, "picture width is over 1920!");
    ZYL_CHECK(size.height <= 1088, "picture height is over 1088!");
  }

  // Some applications give an interlaced stream's field height. A very wide picture is taken for such a field.
  if (!picture.frameMbsOnlyFlag && size != m_size) {
    // With a known size of 1920x1088, a given 1920x544 is taken for one field and the known size
    // stays.
    if (size.width == m_size.width && size.height == m_size.height / 2) {
      size = m_size;
    } else if (size.width >= 2 * size.height) {
      // Without such a match the shape decides: 1920x544 is doubled to 1920x1088, while 720x480 is
      // left alone.
      size.height *= 2;
    }
  }
  ClearDecodeError();
  NoteStreamSize(size);
  SetMessageSize(size);
  if (m_perf) m_message.common.pitch = AlignUp(size.width, m_alignment);
}

void KESTOCodecH264::ParseExtension(const dxva::PicParamsH264& picture) {
  const dxva::H264ExtensionFlags flags = picture.extension;
  SetPictureFlag(engine::kPictureHint, flags.pictureHint);
  // m_privateExtension also feeds UsesReferenceBuffers, so it changes where the references are
  // kept.
  m_message.extensionPresent = m_privateExtension = flags.present;
  if (!flags.present) {
    m_part.profile = engine::H264Profile::Baseline;
    m_part.level = kLevel30;
    // Without the extension no level comes with the picture, so it is derived from the size: up to
    // 1620 macroblocks, as in 720x576, count as level 3.0.
    if (CountMacroblocks(m_size) > kLevel30Macroblocks) {
      m_part.level = m_level51Mode == Level51Mode::Assumed ? kLevel51 : kLevel41;
      ZYL_CHECK(m_part.level == m_level, "level value is not correct!");
    }
    return;
  }

  const uint32_t profileCode = picture.profileAndLevel.profile;
  m_part.profile =
      profileCode == kMultiviewProfileCode ? engine::H264Profile::Multiview : engine::H264Profile{profileCode};
  m_level = picture.profileAndLevel.level;
  // m_level keeps the stream's own level and only the message's copy is limited: 51 is sent as 41
  // when the mode is off.
  m_part.level = m_level51Mode == Level51Mode::Off ? std::min(m_level, kLevel41) : m_level;
  m_part.sequence.extensionPresent = true;
  m_part.sequence.sequenceHintLow = flags.sequenceHintLow;
  m_part.sequence.sequenceHintHigh = flags.sequenceHintHigh;
  m_copyTarget = flags.copyTarget;
  // These streams keep their references in the context buffer, so its absence counts as a change
  // of stream.
  if (!m_pContext) NoteStreamChange();
}

Status KESTOCodecH264::Decode(Bytes bitstream, std::optional<Bytes> sliceControl) {
  return CopySlices<dxva::SliceShort>(bitstream, sliceControl, MissingStartCode);
}

void KESTOCodecH264::FillScalingLists() {
  engine::H264ScalingLists& lists = m_part.scalingLists;
  // The guess can only switch zig-zag on; it does not overrule an application that asked for it.
  m_zigZag = m_zigZag || LooksZigZagged(m_matrices);
  // Skips the reordering while matrices and order are unchanged. This relies on
  // m_part.scalingLists surviving between pictures: code that clears m_part must also reset
  // m_listsWrittenFrom.
  if (m_listsWrittenFrom && m_listsWrittenFrom->second == m_zigZag &&
      std::memcmp(&m_listsWrittenFrom->first, &m_matrices, sizeof m_matrices) == 0) {
    return;
  }
  m_listsWrittenFrom.emplace(m_matrices, m_zigZag);
  if (m_zigZag) {
    ToRasterOrder(lists.lists4x4, m_matrices.scalingLists4x4, kZigZag<4>);
    ToRasterOrder(lists.lists8x8, m_matrices.scalingLists8x8, kZigZag<8>);
  } else {
    CopyArray(lists.lists4x4, m_matrices.scalingLists4x4);
    CopyArray(lists.lists8x8, m_matrices.scalingLists8x8);
  }
}

Status KESTOCodecH264::PrepareMessage() {
  // Where the context buffer may not grow, the engine must not keep more references than it has room for.
  if (!UsesReferenceBuffers() && m_part.numRefFrames > m_dpbFrames) {
    // With room for 4 references and a stream that states 6, the engine is told 4. The cast loses
    // nothing, since the value is below one that already fitted the field.
    m_part.numRefFrames = static_cast<uint8_t>(m_dpbFrames);
  }
  FillScalingLists();
  // Without m_perf the lists travel in the message part alone.
  if (!m_perf) return Status::Ok;
  // Uploaded for every message, even when FillScalingLists found nothing to change.
  ZYL_TRY(m_scalingListBuffer.Upload(BytesOf(m_part.scalingLists)));
  return IsDownsampling() ? m_scaler.Upload() : Status::Ok;
}

void KESTOCodecH264::FillSubmissionRecord(DecodeSubmissionRecord& record) const {
  KESTOCodecVld::FillSubmissionRecord(record);
  // Matches the condition under which the buffer was created and uploaded.
  if (m_perf) record.pScalingMatrices = &m_scalingListBuffer.GetCurrent();
  if (IsDownsampling()) record.pDownsampling = m_scaler.GetBuffer();
}

}  // namespace zyl
