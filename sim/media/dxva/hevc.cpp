/*
 * Turns the parser's report on an HEVC picture into DXVA records and puts the parameter sets that
 * the engine still needs in front of the slices. SeePacket collects these from the raw packet, so
 * it has to run before Map for the same packet. Two buffers carry units between calls: one goes
 * out with the next picture, the other holds end-of-sequence units until the current picture is
 * done. A store of earlier sets lets Map send them again when the size, the bit depth or the
 * number of buffered pictures changes.
 */
#include <tuple>
#include <utility>

#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva_hevc.h"

namespace zyl::sim {
namespace {

// Values of the six type bits in a unit's first byte. The three kinds of parameter set must stay
// consecutive, because SeePacket uses the distance from kVideoSet as an index into m_sets.
enum NalType : uint8_t { kVideoSet = 32, kSequenceSet = 33, kPictureSet = 34, kEndOfSequence = 36, kEndOfStream = 37 };

// Sets are told apart by their bytes and not by id, so without a limit a stream that keeps
// changing them would make the store grow without end.
constexpr size_t kMostSetsOfAKind = 64;

void MapSequence(dxva::PicParamsHevc& picture, const VdpPictureInfoHEVC& info) {
  // The size goes over in units of the smallest coding block. A field of 0 means blocks of 8
  // samples, so 1920x1080 becomes 240x135. HEVC requires the size to be a multiple of the block,
  // so the shift loses nothing.
  const unsigned log2MinBlock = info.log2_min_luma_coding_block_size_minus3 + 3;
  picture.picWidthInMinCbsY = static_cast<uint16_t>(info.pic_width_in_luma_samples >> log2MinBlock);
  picture.picHeightInMinCbsY = static_cast<uint16_t>(info.pic_height_in_luma_samples >> log2MinBlock);
  picture.chromaFormatIdc = info.chroma_format_idc;
  picture.separateColourPlaneFlag = info.separate_colour_plane_flag;
  picture.bitDepthLumaMinus8 = info.bit_depth_luma_minus8;
  picture.bitDepthChromaMinus8 = info.bit_depth_chroma_minus8;
  picture.log2MaxPicOrderCntLsbMinus4 = info.log2_max_pic_order_cnt_lsb_minus4;
  picture.spsMaxDecPicBufferingMinus1 = info.sps_max_dec_pic_buffering_minus1;
  picture.log2MinLumaCodingBlockSizeMinus3 = info.log2_min_luma_coding_block_size_minus3;
  picture.log2DiffMaxMinLumaCodingBlockSize = info.log2_diff_max_min_luma_coding_block_size;
  picture.log2MinTransformBlockSizeMinus2 = info.log2_min_transform_block_size_minus2;
  picture.log2DiffMaxMinTransformBlockSize = info.log2_diff_max_min_transform_block_size;
  picture.maxTransformHierarchyDepthInter = info.max_transform_hierarchy_depth_inter;
  picture.maxTransformHierarchyDepthIntra = info.max_transform_hierarchy_depth_intra;
  picture.numShortTermRefPicSets = info.num_short_term_ref_pic_sets;
  picture.numLongTermRefPicsSps = info.num_long_term_ref_pics_sps;
  picture.scalingListEnabledFlag = info.scaling_list_enabled_flag;
  picture.ampEnabledFlag = info.amp_enabled_flag;
  picture.sampleAdaptiveOffsetEnabledFlag = info.sample_adaptive_offset_enabled_flag;
  picture.longTermRefPicsPresentFlag = info.long_term_ref_pics_present_flag;
  picture.spsTemporalMvpEnabledFlag = info.sps_temporal_mvp_enabled_flag;
  picture.strongIntraSmoothingEnabledFlag = info.strong_intra_smoothing_enabled_flag;
  picture.pcmEnabledFlag = info.pcm_enabled_flag;
  // Without PCM the remaining fields keep the zeros that Map gave the record. Whatever applies to
  // all streams has to be set above this line.
  if (!info.pcm_enabled_flag) return;
  picture.pcmSampleBitDepthLumaMinus1 = info.pcm_sample_bit_depth_luma_minus1;
  picture.pcmSampleBitDepthChromaMinus1 = info.pcm_sample_bit_depth_chroma_minus1;
  picture.log2MinPcmLumaCodingBlockSizeMinus3 = info.log2_min_pcm_luma_coding_block_size_minus3;
  picture.log2DiffMaxMinPcmLumaCodingBlockSize = info.log2_diff_max_min_pcm_luma_coding_block_size;
  picture.pcmLoopFilterDisabledFlag = info.pcm_loop_filter_disabled_flag;
}

void MapPictureFlags(dxva::HevcPictureFlags& flags, const VdpPictureInfoHEVC& info) {
  flags.constrainedIntraPredFlag = info.constrained_intra_pred_flag;
  flags.transformSkipEnabledFlag = info.transform_skip_enabled_flag;
  flags.cuQpDeltaEnabledFlag = info.cu_qp_delta_enabled_flag;
  flags.ppsSliceChromaQpOffsetsPresentFlag = info.pps_slice_chroma_qp_offsets_present_flag;
  flags.weightedPredFlag = info.weighted_pred_flag;
  flags.weightedBipredFlag = info.weighted_bipred_flag;
  flags.transquantBypassEnabledFlag = info.transquant_bypass_enabled_flag;
  flags.tilesEnabledFlag = info.tiles_enabled_flag;
  flags.entropyCodingSyncEnabledFlag = info.entropy_coding_sync_enabled_flag;
  flags.uniformSpacingFlag = info.uniform_spacing_flag;
  flags.loopFilterAcrossTilesEnabledFlag = info.loop_filter_across_tiles_enabled_flag;
  flags.ppsLoopFilterAcrossSlicesEnabledFlag = info.pps_loop_filter_across_slices_enabled_flag;
  flags.deblockingFilterOverrideEnabledFlag = info.deblocking_filter_override_enabled_flag;
  flags.ppsDeblockingFilterDisabledFlag = info.pps_deblocking_filter_disabled_flag;
  flags.listsModificationPresentFlag = info.lists_modification_present_flag;
  flags.sliceSegmentHeaderExtensionPresentFlag = info.slice_segment_header_extension_present_flag;
  // A random access picture has intra slices only, so its flag answers both questions.
  flags.irapPicFlag = flags.intraPicFlag = info.RAPPicFlag;
  flags.idrPicFlag = info.IDRPicFlag;
}

void MapPictureSet(dxva::PicParamsHevc& picture, const VdpPictureInfoHEVC& info) {
  MapPictureFlags(picture.pictureFlags, info);
  picture.numRefIdxL0DefaultActiveMinus1 = info.num_ref_idx_l0_default_active_minus1;
  picture.numRefIdxL1DefaultActiveMinus1 = info.num_ref_idx_l1_default_active_minus1;
  picture.initQpMinus26 = info.init_qp_minus26;
  picture.dependentSliceSegmentsEnabledFlag = info.dependent_slice_segments_enabled_flag;
  picture.outputFlagPresentFlag = info.output_flag_present_flag;
  picture.numExtraSliceHeaderBits = info.num_extra_slice_header_bits;
  picture.signDataHidingEnabledFlag = info.sign_data_hiding_enabled_flag;
  picture.cabacInitPresentFlag = info.cabac_init_present_flag;
  picture.ppsCbQpOffset = info.pps_cb_qp_offset;
  picture.ppsCrQpOffset = info.pps_cr_qp_offset;
  picture.diffCuQpDeltaDepth = info.diff_cu_qp_delta_depth;
  picture.ppsBetaOffsetDiv2 = info.pps_beta_offset_div2;
  picture.ppsTcOffsetDiv2 = info.pps_tc_offset_div2;
  picture.log2ParallelMergeLevelMinus2 = info.log2_parallel_merge_level_minus2;
  // An untiled picture keeps zeros here, which reads as one column and one row.
  if (!info.tiles_enabled_flag) return;
  picture.numTileColumnsMinus1 = info.num_tile_columns_minus1;
  picture.numTileRowsMinus1 = info.num_tile_rows_minus1;
  // CopyElements goes by the length of the DXVA arrays, so the source arrays must be at least as
  // long.
  CopyElements(picture.columnWidthMinus1, info.column_width_minus1);
  CopyElements(picture.rowHeightMinus1, info.row_height_minus1);
}

void MapReferences(dxva::PicParamsHevc& picture, const VdpPictureInfoHEVC& info) {
  picture.currPicOrderCntVal = info.CurrPicOrderCntVal;
  picture.numDeltaPocsOfRefRpsIdx = static_cast<uint8_t>(info.NumDeltaPocsOfRefRpsIdx);
  picture.numBitsForShortTermRpsInSlice = static_cast<uint16_t>(info.NumShortTermPictureSliceHeaderBits);
  CopyElements(picture.picOrderCntValList, info.PicOrderCntVal);
  for (size_t i = 0; i < std::size(picture.refPicList); ++i) {
    // Each picture must keep its position, gaps included, because the three sets below name
    // pictures by their position in this list.
    picture.refPicList[i] = HeaderParser::IndexOf(info.RefPics[i]) | (info.IsLongTerm[i] ? dxva::kPictureFlag : 0);
  }
  const auto mapSet = [](auto& to, const auto& from, size_t count) {
    // Unused places have to say that there is no picture, as a 0 would name the first entry of
    // refPicList. With a count of 2, places 0 and 1 are copied and the rest are marked.
    for (size_t i = 0; i < std::size(to); ++i) to[i] = i < count ? from[i] : dxva::kNoPicture;
  };
  mapSet(picture.refPicSetStCurrBefore, info.RefPicSetStCurrBefore, info.NumPocStCurrBefore);
  mapSet(picture.refPicSetStCurrAfter, info.RefPicSetStCurrAfter, info.NumPocStCurrAfter);
  mapSet(picture.refPicSetLtCurr, info.RefPicSetLtCurr, info.NumPocLtCurr);
}

dxva::QmatrixHevc MapScalingLists(const VdpPictureInfoHEVC& info) {
  dxva::QmatrixHevc lists;
  // Copied as they stand, without the reordering that the H.264 lists go through. The sizes are
  // those of the target, so both sides must have the same layout.
  std::memcpy(lists.scalingLists0, info.ScalingList4x4, sizeof(lists.scalingLists0));
  std::memcpy(lists.scalingLists1, info.ScalingList8x8, sizeof(lists.scalingLists1));
  std::memcpy(lists.scalingLists2, info.ScalingList16x16, sizeof(lists.scalingLists2));
  std::memcpy(lists.scalingLists3, info.ScalingList32x32, sizeof(lists.scalingLists3));
  CopyElements(lists.scalingListDcCoefSizeId2, info.ScalingListDCCoeff16x16);
  CopyElements(lists.scalingListDcCoefSizeId3, info.ScalingListDCCoeff32x32);
  return lists;
}

// The simulated engine needs the real parameter sets, so they go before the slices.
class HevcMapping : public CodecMapping {
 public:
  void SeeStreamHeaders(ByteView headers) override { SeePacket(headers); }

  // The end of a sequence comes last in the packet of the picture before it.
  void SeePacket(ByteView packet) override {
    // The end of the earlier sequence has to go out before the parameter sets of this packet, so
    // it is moved over first.
    Append(m_unsent, std::exchange(m_afterPicture, {}));
    for (const ByteView paddedUnit : SplitAtStartCodes(packet)) {
      // The type sits above the lowest bit: 0x40, 0x42 and 0x44 give 32, 33 and 34.
      const uint8_t type = paddedUnit[0] >> 1;
      ByteVector unit(kStartCodePrefix.begin(), kStartCodePrefix.end());
      if (type == kEndOfSequence || type == kEndOfStream) {
        Append(unit, paddedUnit);
        // Held back because m_unsent goes in front of the slices, where this unit would end the
        // sequence one picture too early.
        Append(m_afterPicture, unit);
      } else if (type >= kVideoSet && type <= kPictureSet) {
        // Remember compares bytes, and padding would make two copies of the same set look
        // different.
        Append(unit, WithoutTrailingZeros(paddedUnit));
        Append(m_unsent, unit);
        // The unit is moved away here, so it must have been appended to m_unsent before.
        Remember(m_sets[type - kVideoSet], std::move(unit));
      }
    }
  }

  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    const auto& info = parsed.As<VdpPictureInfoHEVC>();
    dxva::PicParamsHevc parameters{};
    parameters.currPic = parsed.index;
    parameters.statusReportFeedbackNumber = feedbackNumber;
    MapSequence(parameters, info);
    MapPictureSet(parameters, info);
    MapReferences(parameters, info);

    // A luma depth of 8 bits gives 0 and so Main with NV12; 10 bits give 2 and so Main10 with
    // P010.
    const bool deep = info.bit_depth_luma_minus8 != 0;
    // The headers are in the bitstream before any slice is appended. Slice offsets are taken from
    // its current length, so after 60 bytes of headers the first record starts at 60, and no
    // record covers the headers.
    DxvaPicture picture{.decoder = {deep ? profile::kHevcMain10 : profile::kHevcMain, info.pic_width_in_luma_samples,
                                    info.pic_height_in_luma_samples, deep ? Format::P010 : Format::Nv12},
                        .fitsLargerDecoder = true,
                        .statusSize = sizeof(dxva::StatusHevc),
                        .bitstream = TakeHeaders(info)};
    AppendRecord(picture.parameters, parameters);
    // Without scaling lists the matrices stay empty, and DxvaPicture::Buffers leaves that buffer
    // out.
    if (info.scaling_list_enabled_flag) AppendRecord(picture.matrices, MapScalingLists(info));
    for (const ByteView slice : parsed.data) AppendShortSlice(picture, kStartCodePrefix, slice);
    return picture;
  }

 private:
  using Setup = std::tuple<uint32_t, uint32_t, uint8_t, uint8_t>;

  // Keeps the sets in the order in which they last came. A set that comes again moves to the end:
  // A, B, A is stored as B, A, so if both have the same id a replay leaves A in force. The old
  // copy is erased before the limit is checked, so that a repeated set does not push out another
  // one.
  static void Remember(std::vector<ByteVector>& sets, ByteVector set) {
    std::erase(sets, set);
    if (sets.size() == kMostSetsOfAKind) sets.erase(sets.begin());
    sets.push_back(std::move(set));
  }

  // When these values change the engine is set up anew, and has forgotten all earlier sets.
  ByteVector TakeHeaders(const VdpPictureInfoHEVC& info) {
    const Setup setup{info.pic_width_in_luma_samples, info.pic_height_in_luma_samples, info.bit_depth_luma_minus8,
                      info.sps_max_dec_pic_buffering_minus1};
    // Stores the new values and compares the old ones in one step. They start as zeros, so the
    // first picture with a real size takes this path too.
    if (std::exchange(m_setup, setup) != setup) {
      // The waiting parameter sets are in m_sets as well and would otherwise go out twice.
      m_unsent.clear();
      // Video, sequence and picture sets go in this order, as each kind refers to the one before
      // it.
      for (const std::vector<ByteVector>& sets : m_sets) {
        for (const ByteVector& set : sets) Append(m_unsent, set);
      }
    }
    return std::exchange(m_unsent, {});
  }

  std::array<std::vector<ByteVector>, 3> m_sets;  // by type, oldest first
  // Goes in front of the slices of the next picture that is mapped.
  ByteVector m_unsent;
  // End units of the last packet, until SeePacket is called again.
  ByteVector m_afterPicture;
  Setup m_setup;
};

}  // namespace

std::unique_ptr<CodecMapping> MakeHevcMapping() { return std::make_unique<HevcMapping>(); }

}  // namespace zyl::sim
