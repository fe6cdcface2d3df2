/*
 * Turns parsed VP9 pictures into the DXVA parameter, slice and bitstream buffers, and follows the
 * eight reference slots from frame to frame. Map fills the header first, adds segmentation and
 * references, and then records which slots the frame replaces, a mask that RefreshedSlots reads
 * from the frame's own bytes. The slots and the previous frame's parameters persist between calls,
 * so one mapping must see one stream's frames in decoding order.
 */
#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva_vp9.h"

namespace zyl::sim {
namespace {

// The parser names only the three active references. Which of the eight slots a frame replaces stands a few bits into
// its header.
uint32_t RefreshedSlots(ByteView frame, const VdpPictureInfoVP9& info) {
  constexpr unsigned kFixedBits = 8;  // marker, profile and the four flags
  constexpr unsigned kSyncCodeBits = 24;
  constexpr unsigned kColourBits = 5;  // depth, space and range
  // A key frame replaces all eight slots and carries no mask in its header, so there is nothing to
  // read.
  if (info.keyFrame) return UINT8_MAX;
  BitReader header(frame);
  header.Bits(kFixedBits);
  // The intra-only bit is present just when the frame is hidden, so the short circuit also keeps
  // the reader in step. A hidden inter frame that is not error resilient has 8 + 1 + 2 = 11 bits
  // before its mask; an intra-only one of profile 0 has 24 more, 35 in all.
  const bool intraOnly = !info.showFrame && header.Flag();
  if (!info.errorResilient) header.Bits(2);
  if (intraOnly) header.Bits(kSyncCodeBits + (info.profile != 0 ? kColourBits : 0));
  return header.Bits(8);
}

// Expects a zeroed structure. It must run before MapReferences, which reads the size and
// errorResilientMode set here.
void MapHeader(dxva::PicParamsVp9& picture, const VdpPictureInfoVP9& info) {
  picture.profile = static_cast<uint8_t>(info.profile);
  // The sense is inverted: 0 stands for a key frame.
  picture.frameType = !info.keyFrame;
  picture.showFrame = info.showFrame;
  picture.errorResilientMode = info.errorResilient;
  picture.subsamplingX = picture.subsamplingY = true;
  picture.refreshFrameContext = info.refreshEntropyProbs;
  picture.frameParallelDecodingMode = info.frameParallelDecoding;
  // A key frame counts as not intra-only, so the frame after it may still predict from its motion
  // vectors in MapReferences.
  picture.intraOnly = !info.keyFrame && info.intraOnly;
  picture.frameContextIdx = info.frameContextIdx;
  picture.resetFrameContext = info.resetFrameContext;
  picture.allowHighPrecisionMv = info.allowHighPrecisionMv;
  picture.width = info.width;
  picture.height = info.height;
  picture.bitDepthMinus8Luma = picture.bitDepthMinus8Chroma = info.bitDepthMinus8Luma;
  picture.interpFilter = static_cast<uint8_t>(info.mcompFilterType);
  CopyElements(picture.refFrameSignBias, info.refFrameSignBias);
  picture.filterLevel = info.loopFilterLevel;
  picture.sharpnessLevel = info.loopFilterSharpness;
  picture.modeRefDeltaEnabled = picture.modeRefDeltaUpdate = info.modeRefLfEnabled;  // all deltas are always given
  CopyElements(picture.refDeltas, info.mbRefLfDelta);
  CopyElements(picture.modeDeltas, info.mbModeLfDelta);
  picture.baseQIndex = static_cast<int16_t>(info.qpYAc);
  picture.yDcDeltaQ = static_cast<int8_t>(info.qpYDc);
  picture.uvDcDeltaQ = static_cast<int8_t>(info.qpChDc);
  picture.uvAcDeltaQ = static_cast<int8_t>(info.qpChAc);
  picture.log2TileCols = info.log2TileColumns;
  picture.log2TileRows = info.log2TileRows;
  picture.uncompressedHeaderSize = static_cast<uint16_t>(info.uncompressedHeaderSize);
  picture.firstPartitionSize = static_cast<uint16_t>(info.compressedHeaderSize);
}

// Called for segmented frames alone; for others these fields keep the zeros that Map starts with.
void MapSegmentation(dxva::PicParamsVp9& picture, const VdpPictureInfoVP9& info) {
  picture.segmentation.enabled = info.segmentEnabled;
  picture.segmentation.updateMap = info.segmentMapUpdate;
  picture.segmentation.temporalUpdate = info.segmentMapTemporalUpdate;
  picture.segmentation.absDelta = info.segmentFeatureMode;
  CopyElements(picture.segmentation.treeProbs, info.mbSegmentTreeProbs);
  CopyElements(picture.segmentation.predProbs, info.segmentPredProbs);
  for (size_t segment = 0; segment < std::size(picture.featureData); ++segment) {
    CopyElements(picture.featureData[segment], info.segmentFeatureData[segment]);
    for (size_t feature = 0; feature < std::size(picture.featureData[segment]); ++feature) {
      // One bit for each feature: enables of 1, 0, 1, 0 give mask 5. The OR relies on the mask
      // starting at zero.
      picture.featureMask[segment] |= info.segmentFeatureEnable[segment][feature] << feature;
    }
  }
}

class Vp9Mapping : public CodecMapping {
 public:
  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    const auto& info = parsed.As<VdpPictureInfoVP9>();
    dxva::PicParamsVp9 parameters{};
    parameters.currPic = parsed.index;
    parameters.statusReportFeedbackNumber = feedbackNumber;
    MapHeader(parameters, info);
    if (info.segmentEnabled) MapSegmentation(parameters, info);
    MapReferences(parameters, info);
    // Remember has to follow MapReferences: the driver needs the slots as they stood before this
    // frame, and the comparison needs the frame before, not this one.
    Remember(parameters, RefreshedSlots(parsed.data.front(), info));

    const bool deep = info.bitDepthMinus8Luma != 0;
    DxvaPicture picture{.decoder = {deep ? profile::kVp9Profile2 : profile::kVp9Profile0, info.width, info.height,
                                    deep ? Format::P010 : Format::Nv12},
                        .fitsLargerDecoder = true,
                        .statusSize = sizeof(dxva::StatusVp9)};
    AppendRecord(picture.parameters, parameters);
    AppendShortSlice(picture, {}, parsed.data.front());
    return picture;
  }

 private:
  // A slot that no frame has filled yet holds kNoPicture and a size of zero.
  struct Slot {
    uint8_t index = dxva::kNoPicture;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  void MapReferences(dxva::PicParamsVp9& picture, const VdpPictureInfoVP9& info) const {
    for (size_t i = 0; i < m_slots.size(); ++i) {
      picture.refFrameMap[i] = m_slots[i].index;
      picture.refFrameCodedWidth[i] = m_slots[i].width;
      picture.refFrameCodedHeight[i] = m_slots[i].height;
    }
    const VdpVideoSurface active[] = {info.lastReference, info.goldenReference, info.altReference};
    std::ranges::transform(active, picture.frameRefs, HeaderParser::IndexOf);
    // Motion vectors of the previous frame count only if it was shown, was not intra-only and had
    // the same size. Before the first frame m_previous is all zero, so showFrame is false and so
    // is the result.
    picture.usePrevInFindMvRefs = !picture.errorResilientMode && m_previous.showFrame && !m_previous.intraOnly &&
                                  m_previous.width == picture.width && m_previous.height == picture.height;
  }

  void Remember(const dxva::PicParamsVp9& picture, uint32_t refreshedSlots) {
    m_previous = picture;
    for (size_t i = 0; i < m_slots.size(); ++i) {
      // Shifts bind before the AND, so a mask of 0x05 replaces slots 0 and 2. A mask of 0 changes
      // no slot, though m_previous has moved on regardless.
      if (refreshedSlots >> i & 1) m_slots[i] = {picture.currPic, picture.width, picture.height};
    }
  }

  std::array<Slot, 8> m_slots;
  dxva::PicParamsVp9 m_previous{};
};

}  // namespace

std::unique_ptr<CodecMapping> MakeVp9Mapping() { return std::make_unique<Vp9Mapping>(); }

}  // namespace zyl::sim
