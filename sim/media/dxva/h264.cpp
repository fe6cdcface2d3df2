/*
 * Turns the parser's report on an H.264 picture into DXVA picture parameters, scaling lists, slice
 * records and a bitstream. A packet has to go through SeePacket before Map is called for its
 * picture, because the chroma format is read from the raw bytes there. Map then fills one zeroed
 * record with the help of the free functions and appends each slice behind a start code. The
 * chroma format and the flag for redundant slices stay in the object from one packet to the next.
 */
#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva_h264.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kChroma420 = 1;

void MapParameterSets(dxva::PicParamsH264& picture, const VdpPictureInfoH264& info) {
  picture.numRefFrames = info.num_ref_frames;
  picture.mbaffFrameFlag = info.mb_adaptive_frame_field_flag;
  picture.frameMbsOnlyFlag = info.frame_mbs_only_flag;
  picture.log2MaxFrameNumMinus4 = info.log2_max_frame_num_minus4;
  picture.picOrderCntType = info.pic_order_cnt_type;
  picture.log2MaxPicOrderCntLsbMinus4 = info.log2_max_pic_order_cnt_lsb_minus4;
  picture.deltaPicOrderAlwaysZeroFlag = info.delta_pic_order_always_zero_flag;
  picture.direct8x8InferenceFlag = info.direct_8x8_inference_flag;
  picture.constrainedIntraPredFlag = info.constrained_intra_pred_flag;
  picture.weightedPredFlag = info.weighted_pred_flag;
  picture.weightedBipredIdc = info.weighted_bipred_idc;
  picture.transform8x8ModeFlag = info.transform_8x8_mode_flag;
  picture.chromaQpIndexOffset = info.chroma_qp_index_offset;
  picture.secondChromaQpIndexOffset = info.second_chroma_qp_index_offset;
  picture.picInitQpMinus26 = info.pic_init_qp_minus26;
  picture.numRefIdxL0ActiveMinus1 = info.num_ref_idx_l0_active_minus1;
  picture.numRefIdxL1ActiveMinus1 = info.num_ref_idx_l1_active_minus1;
  picture.entropyCodingModeFlag = info.entropy_coding_mode_flag;
  picture.picOrderPresentFlag = info.pic_order_present_flag;
  picture.deblockingFilterControlPresentFlag = info.deblocking_filter_control_present_flag;
  picture.redundantPicCntPresentFlag = info.redundant_pic_cnt_present_flag;
  // The parser's record has no counterpart for these two, so they are constants.
  picture.mbsConsecutiveFlag = picture.continuationFlag = true;
}

void MapReferences(dxva::PicParamsH264& picture, const VdpPictureInfoH264& info) {
  for (size_t i = 0; i < std::size(picture.refFrameList); ++i) {
    const VdpReferenceFrameH264& reference = info.referenceFrames[i];
    // The flag bit marks a long-term reference here, whereas in currPic the same bit marks the
    // bottom field.
    picture.refFrameList[i] =
        HeaderParser::IndexOf(reference.surface) | (reference.is_long_term ? dxva::kPictureFlag : 0);
    picture.frameNumList[i] = reference.frame_idx;
    CopyElements(picture.fieldOrderCntList[i], reference.field_order_cnt);
    // Two bits for each entry, the top field in the lower one: with i = 3 and both fields in use
    // these lines add 0x40 and 0x80. Bits are only added, so the record must start out zeroed.
    picture.usedForReferenceFlags |= (reference.top_is_reference ? 1u : 0u) << 2 * i;
    picture.usedForReferenceFlags |= (reference.bottom_is_reference ? 2u : 0u) << 2 * i;
  }
}

// The lists leave here in zig-zag order, which is what Map declares with zigZagLists, so the two
// have to change together.
dxva::QmatrixH264 MapScalingLists(const VdpPictureInfoH264& info) {
  dxva::QmatrixH264 lists;
  for (size_t i = 0; i < std::size(lists.scalingLists4x4); ++i)
    ToZigZagOrder(lists.scalingLists4x4[i], info.scaling_lists_4x4[i]);
  for (size_t i = 0; i < std::size(lists.scalingLists8x8); ++i)
    ToZigZagOrder(lists.scalingLists8x8[i], info.scaling_lists_8x8[i]);
  return lists;
}

class H264Mapping : public CodecMapping {
 public:
  void SeeStreamHeaders(ByteView headers) override { SeePacket(headers); }

  // The parser reports a grey stream as 4:2:0, so the chroma format is taken from the sequence parameter set itself.
  void SeePacket(ByteView packet) override {
    enum NalType { kIdrSlice = 5, kSequenceSet = 7 };
    constexpr uint32_t kFirstHighProfile = 100;
    // Holds for one packet only. The chroma format is not reset, since a packet need not bring a
    // sequence parameter set.
    m_sawSlice = false;
    for (const ByteView unit : SplitAtStartCodes(packet)) {
      const int type = unit[0] & 0x1F;
      // Types 1 to 5 are slices and slice partitions; parameter sets and the like have higher
      // numbers.
      m_sawSlice |= type <= kIdrSlice;
      if (type != kSequenceSet) continue;
      BitReader set(unit.subspan(1));
      const uint32_t profile = set.Bits(8);
      set.Bits(16);    // constraints and level
      set.Unsigned();  // id
      // Lower profiles do not carry the field and are 4:2:0. In 67 64 00 28 AC the type is 7 and
      // the profile 100, then the bits 1 and 010 give id 0 and chroma format 1.
      m_chromaFormat = profile >= kFirstHighProfile ? set.Unsigned() : kChroma420;
    }
  }

  // Redundant slices come as a packet of their own.
  bool PacketMayLackPicture() const override { return !m_sawSlice || m_hasRedundantSlices; }

  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    // Masking out the intra flag refuses the intra variant of the 4:4:4 profile as well. The throw
    // comes before any member is changed.
    if ((parsed.context.profile & ~FF_PROFILE_H264_INTRA) == FF_PROFILE_H264_HIGH_444_PREDICTIVE ||
        parsed.context.sw_pix_fmt == AV_PIX_FMT_YUV420P10) {
      throw std::runtime_error("no chip decodes H.264 that is lossless or has more than 8 bits");
    }
    const auto& info = parsed.As<VdpPictureInfoH264>();
    // Kept for PacketMayLackPicture, so that a later packet of nothing but redundant slices is not
    // taken for a broken one.
    m_hasRedundantSlices = info.redundant_pic_cnt_present_flag;
    const auto width = static_cast<uint32_t>(parsed.context.coded_width);
    const auto height = static_cast<uint32_t>(parsed.context.coded_height);

    dxva::PicParamsH264 parameters{};
    // The size of the whole frame, even for a single field: 1920x1088 gives 119 and 67.
    parameters.frameWidthInMbsMinus1 = static_cast<uint16_t>(width / kMacroblockSize - 1);
    parameters.frameHeightInMbsMinus1 = static_cast<uint16_t>(height / kMacroblockSize - 1);
    parameters.currPic = parsed.index | (info.bottom_field_flag ? dxva::kPictureFlag : 0);
    parameters.fieldPicFlag = info.field_pic_flag;
    parameters.refPicFlag = info.is_reference;
    parameters.frameNum = info.frame_num;
    parameters.chromaFormatIdc = m_chromaFormat;
    parameters.zigZagLists = true;
    parameters.statusReportFeedbackNumber = feedbackNumber;
    CopyElements(parameters.currFieldOrderCnt, info.field_order_cnt);
    MapParameterSets(parameters, info);
    MapReferences(parameters, info);

    // The driver may take an interlaced picture of a new size for a field.
    DxvaPicture picture{.decoder = {profile::kH264Vld, width, height},
                        .fitsLargerDecoder = info.frame_mbs_only_flag != 0,
                        .statusSize = sizeof(dxva::StatusH264)};
    AppendRecord(picture.parameters, parameters);
    AppendRecord(picture.matrices, MapScalingLists(info));
    // With a three-byte prefix, slices of 100 and 50 bytes get the records (0, 103) and (103, 53).
    for (const ByteView slice : parsed.data) AppendShortSlice(picture, kStartCodePrefix, slice);
    return picture;
  }

 private:
  // Holds until a sequence parameter set says otherwise.
  uint32_t m_chromaFormat = kChroma420;
  bool m_sawSlice = false;
  bool m_hasRedundantSlices = false;
};

}  // namespace

std::unique_ptr<CodecMapping> MakeH264Mapping() { return std::make_unique<H264Mapping>(); }

}  // namespace zyl::sim
