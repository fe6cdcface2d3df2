/*
 * Holds the messages of four codecs against the VDPAU picture structures parsed from the same
 * data. Each entry point takes its codec's part out of the job and the matching structure out of
 * the parsed picture, then compares them in groups of fields. All comparisons end in Same, which
 * throws at the first difference, so the order of the lines decides which field a fault names.
 * Fields that mean something only under a flag are skipped when it is off. Nothing is kept from
 * one call to the next.
 */
#include <bit>

#include "sim/engines/codecs/part_checks.h"
#include "zyl/dxva_hevc.h"

namespace zyl::sim {
namespace {

using namespace engine;

// Both sides widen to int64_t and so compare by value whatever their types: an int8_t of -1 equals
// an int of -1, but a uint8_t of 255 does not. Fields kept in another form have to be converted by
// the caller first.
void Same(const char* field, int64_t inMessage, int64_t inStream) {
  if (inMessage == inStream) return;
  throw EngineFault(std::string("the message's ") + field + " is " + std::to_string(inMessage) + ", but the stream's " +
                    std::to_string(inStream));
}

// Without a count the message's array sets the length. The stream's array must be at least as long
// as the entries compared, since its own size is not looked at.
void SameEach(const char* field, const auto& inMessage, const auto& inStream, size_t count = SIZE_MAX) {
  for (size_t i = 0; i < std::min(count, std::size(inMessage)); ++i) Same(field, inMessage[i], inStream[i]);
}

// A macro, because the fault shows the expression as it is spelled in the call: the message's
// part.chromaFormatIdc is 1, but the stream's 2.
#define SAME(inMessage, inStream) Same(#inMessage, inMessage, inStream)
#define SAME_EACH(inMessage, ...) SameEach(#inMessage, inMessage, __VA_ARGS__)

// ---- HEVC ----

void CheckSequence(const HevcPart& part, const VdpPictureInfoHEVC& info) {
  SAME(part.chromaFormatIdc, info.chroma_format_idc);
  SAME(part.bitDepthLumaMinus8, info.bit_depth_luma_minus8);
  SAME(part.bitDepthChromaMinus8, info.bit_depth_chroma_minus8);
  SAME(part.log2MaxPicOrderCntLsbMinus4, info.log2_max_pic_order_cnt_lsb_minus4);
  SAME(part.spsMaxDecPicBufferingMinus1, info.sps_max_dec_pic_buffering_minus1);
  SAME(part.log2MinLumaCodingBlockSizeMinus3, info.log2_min_luma_coding_block_size_minus3);
  SAME(part.log2DiffMaxMinLumaCodingBlockSize, info.log2_diff_max_min_luma_coding_block_size);
  SAME(part.log2MinTransformBlockSizeMinus2, info.log2_min_transform_block_size_minus2);
  SAME(part.log2DiffMaxMinTransformBlockSize, info.log2_diff_max_min_transform_block_size);
  SAME(part.maxTransformHierarchyDepthInter, info.max_transform_hierarchy_depth_inter);
  SAME(part.maxTransformHierarchyDepthIntra, info.max_transform_hierarchy_depth_intra);
  SAME(part.numShortTermRefPicSets, info.num_short_term_ref_pic_sets);
  SAME(part.numLongTermRefPicsSps, info.num_long_term_ref_pics_sps);
  SAME(part.sequence.scalingListEnabled, info.scaling_list_enabled_flag);
  SAME(part.sequence.ampEnabled, info.amp_enabled_flag);
  SAME(part.sequence.sampleAdaptiveOffsetEnabled, info.sample_adaptive_offset_enabled_flag);
  SAME(part.sequence.longTermRefPicsPresent, info.long_term_ref_pics_present_flag);
  SAME(part.sequence.temporalMvpEnabled, info.sps_temporal_mvp_enabled_flag);
  SAME(part.sequence.strongIntraSmoothingEnabled, info.strong_intra_smoothing_enabled_flag);
  SAME(part.sequence.pcmEnabled, info.pcm_enabled_flag);
  // The stream carries the PCM sizes only when PCM is on. The flag was compared just above, so
  // both sides agree about leaving here.
  if (!info.pcm_enabled_flag) return;
  SAME(part.pcmSampleBitDepthLumaMinus1, info.pcm_sample_bit_depth_luma_minus1);
  SAME(part.pcmSampleBitDepthChromaMinus1, info.pcm_sample_bit_depth_chroma_minus1);
  SAME(part.log2MinPcmLumaCodingBlockSizeMinus3, info.log2_min_pcm_luma_coding_block_size_minus3);
  SAME(part.log2DiffMaxMinPcmLumaCodingBlockSize, info.log2_diff_max_min_pcm_luma_coding_block_size);
  SAME(part.sequence.pcmLoopFilterDisabled, info.pcm_loop_filter_disabled_flag);
}

void CheckPicture(const HevcPart& part, const VdpPictureInfoHEVC& info) {
  // The message packs these flags into one word laid out as DXVA's picture flags. The cast
  // compiles only while that structure is exactly 32 bits.
  const auto flags = std::bit_cast<dxva::HevcPictureFlags>(uint32_t{part.picture.codingFlags});
  SAME(part.picture.dependentSliceSegmentsEnabled, info.dependent_slice_segments_enabled_flag);
  SAME(part.picture.outputFlagPresent, info.output_flag_present_flag);
  SAME(part.picture.signDataHidingEnabled, info.sign_data_hiding_enabled_flag);
  SAME(part.picture.cabacInitPresent, info.cabac_init_present_flag);
  SAME(flags.constrainedIntraPredFlag, info.constrained_intra_pred_flag);
  SAME(flags.transformSkipEnabledFlag, info.transform_skip_enabled_flag);
  SAME(flags.cuQpDeltaEnabledFlag, info.cu_qp_delta_enabled_flag);
  SAME(flags.weightedPredFlag, info.weighted_pred_flag);
  SAME(flags.weightedBipredFlag, info.weighted_bipred_flag);
  SAME(flags.transquantBypassEnabledFlag, info.transquant_bypass_enabled_flag);
  SAME(flags.entropyCodingSyncEnabledFlag, info.entropy_coding_sync_enabled_flag);
  SAME(flags.ppsDeblockingFilterDisabledFlag, info.pps_deblocking_filter_disabled_flag);
  SAME(flags.idrPicFlag, info.IDRPicFlag);
  SAME(part.numExtraSliceHeaderBits, info.num_extra_slice_header_bits);
  SAME(part.numRefIdxL0DefaultActiveMinus1, info.num_ref_idx_l0_default_active_minus1);
  SAME(part.numRefIdxL1DefaultActiveMinus1, info.num_ref_idx_l1_default_active_minus1);
  SAME(part.initQpMinus26, info.init_qp_minus26);
  SAME(part.ppsCbQpOffset, info.pps_cb_qp_offset);
  SAME(part.ppsCrQpOffset, info.pps_cr_qp_offset);
  SAME(part.ppsBetaOffsetDiv2, info.pps_beta_offset_div2);
  SAME(part.ppsTcOffsetDiv2, info.pps_tc_offset_div2);
  SAME(part.diffCuQpDeltaDepth, info.diff_cu_qp_delta_depth);
  SAME(part.log2ParallelMergeLevelMinus2, info.log2_parallel_merge_level_minus2);
  SAME(flags.tilesEnabledFlag, info.tiles_enabled_flag);
  if (!info.tiles_enabled_flag) return;
  SAME(part.numTileColumnsMinus1, info.num_tile_columns_minus1);
  SAME(part.numTileRowsMinus1, info.num_tile_rows_minus1);
  // The last column and row take what the others leave, so one fewer of each is compared: with
  // three columns the count is 2, and entries 0 and 1 are read.
  SAME_EACH(part.columnWidthMinus1, info.column_width_minus1, info.num_tile_columns_minus1);
  SAME_EACH(part.rowHeightMinus1, info.row_height_minus1, info.num_tile_rows_minus1);
}

// The two sides number their pictures differently, and may count from different starts, so distances are compared.
void CheckReferenceSet(const HevcPart& part, const VdpPictureInfoHEVC& info, ByteView inMessage, ByteView inStream,
                       size_t count) {
  for (size_t i = 0; i < std::min(count, inMessage.size()); ++i) {
    // The entry serves as an index in the next statement, so its range is checked first.
    Require(inMessage[i] < std::size(part.picOrderCntValList), "a reference set names no reference");
    // A message with the current picture at 8 and the reference at 4 matches a stream with 108 and
    // 104, as both give -4. Widening before the subtraction keeps distant counts from overflowing.
    Same("distance to a reference", int64_t{part.picOrderCntValList[inMessage[i]]} - part.currPicOrderCntVal,
         int64_t{info.PicOrderCntVal[inStream[i]]} - info.CurrPicOrderCntVal);
  }
}

void CheckScalingLists(const dxva::QmatrixHevc& lists, const VdpPictureInfoHEVC& info) {
  for (size_t i = 0; i < std::size(lists.scalingLists0); ++i) {
    SAME_EACH(lists.scalingLists0[i], info.ScalingList4x4[i]);
    SAME_EACH(lists.scalingLists1[i], info.ScalingList8x8[i]);
    SAME_EACH(lists.scalingLists2[i], info.ScalingList16x16[i]);
    if (i < std::size(lists.scalingLists3)) SAME_EACH(lists.scalingLists3[i], info.ScalingList32x32[i]);
  }
  // Lists for the two largest sizes hold an 8x8 grid that is spread over the block, so the DC
  // coefficient comes separately.
  SAME_EACH(lists.scalingListDcCoefSizeId2, info.ScalingListDCCoeff16x16);
  SAME_EACH(lists.scalingListDcCoefSizeId3, info.ScalingListDCCoeff32x32);
}

// ---- VP9 ----

void CheckSegments(const Vp9ProbabilityBuffer& buffer, const VdpPictureInfoVP9& info) {
  SAME(buffer.absDelta, info.segmentFeatureMode);
  if (info.segmentMapUpdate) SAME_EACH(buffer.treeProbs, info.mbSegmentTreeProbs);
  for (size_t segment = 0; segment < std::size(buffer.features); ++segment) {
    const auto& enabled = info.segmentFeatureEnable[segment];
    const auto& data = info.segmentFeatureData[segment];
    const Vp9SegmentFeatures features = buffer.features[segment];
    // One bit for each feature, the first lowest: with only the quantizer and the reference frame
    // enabled the mask is 1 | 4 = 5.
    SAME(buffer.featureMask[segment], enabled[0] | enabled[1] << 1 | enabled[2] << 2 | enabled[3] << 3);
    // Quantizer and filter values may be negative deltas, so the casts read them as signed: 65526
    // in 16 bits is -10, and 253 in 8 bits is -3. Data of a feature that is off are not compared,
    // and the fourth feature, skip, has none beyond its mask bit.
    if (enabled[0]) SAME(static_cast<int16_t>(features.quantizer), data[0]);
    if (enabled[1]) SAME(static_cast<int8_t>(features.filterLevel), data[1]);
    if (enabled[2]) SAME(features.referenceFrame, data[2]);
  }
}

void CheckInterFrame(const Vp9Part& part, const VdpPictureInfoVP9& info) {
  SAME(part.flags.allowHighPrecisionMv, info.allowHighPrecisionMv);
  SAME(part.interpFilter, info.mcompFilterType);
  for (size_t i = 0; i < std::size(part.frameRefs); ++i) {
    // The message repeats the entries of refFrameMap, while the stream gives an index into it. If
    // activeRefIdx[0] is 2, frameRefs[0] must equal refFrameMap[2].
    SAME(part.frameRefs[i], part.refFrameMap[info.activeRefIdx[i]]);
    // Entry 0 of the stream's sign biases belongs to intra prediction, so the references start at
    // 1.
    SAME(part.refFrameSignBias[i], info.refFrameSignBias[i + 1]);
  }
}

// ---- AV1 ----

void CheckTools(const Av1Part& part, const VdpPictureInfoAV1& info) {
  const Av1Flags flags = part.flags;
  SAME(part.profile, info.profile);
  SAME(part.bitDepthLumaMinus8, info.bit_depth_minus8);
  SAME(part.use128x128Superblock, info.use_128x128_superblock);
  SAME(part.frameType, info.frame_type);
  SAME(part.orderHint, info.frame_offset);
  // Only the presence of a primary reference is compared. The message marks none with an index one
  // past the last reference, the parsed structure with an invalid handle.
  SAME(part.primaryRefFrame == std::size(part.frameRefs), info.primary_ref_frame == VDP_INVALID_HANDLE);
  SAME(part.interpFilter, info.interp_filter);
  SAME(part.txMode, info.tx_mode);
  // The stream has one bit, while the message holds the AV1 mode: 0 for single references and 2
  // for a choice by block. So 1 becomes 2.
  SAME(part.referenceMode, 2 * info.reference_mode);
  SAME(flags.showFrame, info.show_frame);
  SAME(flags.disableCdfUpdate, info.disable_cdf_update);
  SAME(flags.refreshFrameContext, !info.disable_frame_end_update_cdf);
  SAME(flags.intrabc, info.allow_intrabc);
  SAME(flags.highPrecisionMv, info.allow_high_precision_mv);
  SAME(flags.skipMode, info.skip_mode);
  SAME(flags.usingQmatrix, info.using_qmatrix);
  SAME(flags.filterIntra, info.enable_filter_intra);
  SAME(flags.intraEdgeFilter, info.enable_intra_edge_filter);
  SAME(flags.interintraCompound, info.enable_interintra_compound);
  SAME(flags.maskedCompound, info.enable_masked_compound);
  SAME(flags.warpedMotion, info.allow_warped_motion);
  SAME(flags.dualFilter, info.enable_dual_filter);
  SAME(flags.orderHint, info.enable_order_hint);
  SAME(flags.jntComp, info.enable_jnt_comp);
  SAME(flags.useRefFrameMvs, info.use_ref_frame_mvs);
  SAME(flags.screenContentTools, info.allow_screen_content_tools);
  SAME(flags.reducedTxSet, info.reduced_tx_set);
  SAME(flags.switchableMotionMode, info.switchable_motion_mode);
}

void CheckFilters(const Av1Part& part, const VdpPictureInfoAV1& info) {
  SAME_EACH(part.filterLevel, info.loop_filter_level);
  SAME(part.filterLevelU, info.loop_filter_level_u);
  SAME(part.filterLevelV, info.loop_filter_level_v);
  SAME(part.sharpnessLevel, info.loop_filter_sharpness);
  SAME(part.flags.modeRefDeltaEnabled, info.loop_filter_delta_enabled);
  SAME(part.flags.deltaLfPresent, info.delta_lf_present);
  SAME(part.cdefDamping, info.cdef_damping_minus_3 + 3);
  SAME(part.cdefBits, info.cdef_bits);
  // The parsed strength has the primary part in its low four bits and the secondary above it; the
  // message has the secondary in its low two bits and the primary above. So 37, which is 5 and 2,
  // becomes 5 * 4 + 2 = 22.
  const auto repack = [](uint8_t strength) { return strength % 16 * 4 + strength / 16; };
  for (size_t i = 0; i < size_t{1} << info.cdef_bits; ++i) {
    SAME(part.cdefYStrengths[i], repack(info.cdef_y_strength[i]));
    SAME(part.cdefUvStrengths[i], repack(info.cdef_uv_strength[i]));
  }
  SAME_EACH(part.frameRestorationType, info.lr_type);
}

void CheckQuantiser(const Av1Part& part, const VdpPictureInfoAV1& info) {
  SAME(part.baseQIndex, info.base_qindex);
  const std::array deltas = {info.qp_y_dc_delta_q, info.qp_u_dc_delta_q, info.qp_v_dc_delta_q, info.qp_u_ac_delta_q,
                             info.qp_v_ac_delta_q};
  // The cast compiles only if the deltas are one byte each, and reads them as signed: 252 is -4.
  // Their order above must be that of deltaQ.
  SAME_EACH(part.deltaQ, std::bit_cast<std::array<int8_t, 5>>(deltas));
  SAME(part.flags.deltaQPresent, info.delta_q_present);
  SAME(part.deltaQResolution, 1 << info.delta_q_res);
  SAME(part.flags.segmentationEnabled, info.segmentation_enabled);
  if (!info.segmentation_enabled) return;
  SAME_EACH(part.featureMask, info.segmentation_feature_mask);
  // Unlike for VP9, the data of features that are off must agree too.
  for (size_t i = 0; i < std::size(part.featureData); ++i)
    SAME_EACH(part.featureData[i], info.segmentation_feature_data[i]);
}

void CheckTiles(const Av1Part& part, const VdpPictureInfoAV1& info) {
  SAME(part.tileCols, info.num_tile_cols);
  SAME(part.tileRows, info.num_tile_rows);
  SAME(part.contextUpdateTileId, info.context_update_tile_id);
  // The message gives where tiles start, with one more entry for the end of the last, and the
  // stream gives sizes: starts of 0, 4 and 10 match widths of 4 and 6. The counts were compared
  // above, so the loops cover exactly the stream's tiles.
  for (size_t i = 0; i < part.tileCols; ++i) SAME(part.tileColStart[i + 1] - part.tileColStart[i], info.tile_widths[i]);
  for (size_t i = 0; i < part.tileRows; ++i)
    SAME(part.tileRowStart[i + 1] - part.tileRowStart[i], info.tile_heights[i]);
}

void CheckFilmGrain(const Av1FilmGrain& grain, const VdpPictureInfoAV1& info) {
  SAME(grain.applyGrain, info.apply_grain);
  if (!info.apply_grain) return;
  SAME(grain.grainSeed, info.random_seed);
  SAME(grain.numYPoints, info.num_y_points);
  SAME(grain.numCbPoints, info.num_cb_points);
  SAME(grain.numCrPoints, info.num_cr_points);
  // Both shifts are coded as offsets, while the message holds the full values: a coded 3 gives a
  // scalingShift of 11, and a coded 1 an arCoeffShift of 7.
  SAME(grain.scalingShift, info.scaling_shift_minus8 + 8);
  SAME(grain.arCoeffLag, info.ar_coeff_lag);
  SAME(grain.arCoeffShift, info.ar_coeff_shift_minus6 + 6);
  SAME(grain.overlapFlag, info.overlap_flag);
  SAME_EACH(grain.arCoeffsY, info.ar_coeffs_y);
  SAME_EACH(grain.arCoeffsCb, info.ar_coeffs_cb);
  SAME_EACH(grain.arCoeffsCr, info.ar_coeffs_cr);
}

}  // namespace

void CheckHevcMessage(const DecodeJob& job, const ParsedPicture& parsed) {
  const auto& info = parsed.As<VdpPictureInfoHEVC>();
  const auto part = job.Message().CodecPart<HevcPart>();
  Same("width", job.Message().common.width, info.pic_width_in_luma_samples);
  Same("height", job.Message().common.height, info.pic_height_in_luma_samples);
  CheckSequence(part, info);
  CheckPicture(part, info);
  CheckReferenceSet(part, info, part.refPicSetStCurrBefore, info.RefPicSetStCurrBefore, info.NumPocStCurrBefore);
  CheckReferenceSet(part, info, part.refPicSetStCurrAfter, info.RefPicSetStCurrAfter, info.NumPocStCurrAfter);
  CheckReferenceSet(part, info, part.refPicSetLtCurr, info.RefPicSetLtCurr, info.NumPocLtCurr);
  // CheckSequence has already matched the flag, so the buffer of matrices is asked for only when
  // both sides say that there are lists.
  if (info.scaling_list_enabled_flag) CheckScalingLists(job.Read<dxva::QmatrixHevc>(BufferKind::ScalingMatrices), info);
}

void CheckVp9Message(const DecodeJob& job, const ParsedPicture& parsed) {
  const auto& info = parsed.As<VdpPictureInfoVP9>();
  const auto part = job.Message().CodecPart<Vp9Part>();
  Same("width", job.Message().common.width, info.width);
  Same("height", job.Message().common.height, info.height);
  SAME(part.bitDepthLumaMinus8, info.bitDepthMinus8Luma);
  // VP9 codes a key frame as frame type 0, hence the negation.
  SAME(part.flags.frameType, !info.keyFrame);
  SAME(part.flags.errorResilientMode, info.errorResilient);
  SAME(part.flags.refreshFrameContext, info.refreshEntropyProbs);
  SAME(part.flags.frameParallelDecodingMode, info.frameParallelDecoding);
  SAME(part.flags.modeRefDeltaEnabled, info.modeRefLfEnabled);
  SAME(part.frameContextIdx, info.frameContextIdx);
  SAME(part.filterLevel, info.loopFilterLevel);
  SAME(part.sharpnessLevel, info.loopFilterSharpness);
  SAME(part.baseQIndex, info.qpYAc);
  SAME(part.yDcDeltaQ, info.qpYDc);
  SAME(part.uvDcDeltaQ, info.qpChDc);
  SAME(part.uvAcDeltaQ, info.qpChAc);
  SAME(part.log2TileCols, info.log2TileColumns);
  SAME(part.log2TileRows, info.log2TileRows);
  SAME(part.uncompressedHeaderSize, info.uncompressedHeaderSize);
  SAME(part.compressedHeaderSize, info.compressedHeaderSize);
  SAME(part.flags.segmentationEnabled, info.segmentEnabled);
  if (info.segmentEnabled) CheckSegments(job.Read<Vp9ProbabilityBuffer>(BufferKind::Probabilities), info);
  // Key frames and intra-only frames predict from no other frame, so their references and motion
  // settings mean nothing.
  if (!info.keyFrame && !info.intraOnly) CheckInterFrame(part, info);
}

void CheckAv1Message(const DecodeJob& job, const ParsedPicture& parsed) {
  const auto& info = parsed.As<VdpPictureInfoAV1>();
  const auto part = job.Message().CodecPart<Av1Part>();
  // With super-resolution the frame is coded narrower than its output, so the stream's full width
  // is held against the upscaled one.
  SAME(part.upscaledWidth, info.width);
  SAME(part.height, info.height);
  CheckTools(part, info);
  CheckFilters(part, info);
  CheckQuantiser(part, info);
  CheckTiles(part, info);
  CheckFilmGrain(part.filmGrain, info);
}

void CheckMpeg4Message(const DecodeJob& job, const ParsedPicture& parsed) {
  const auto& info = parsed.As<VdpPictureInfoMPEG4Part2>();
  const auto part = job.Message().CodecPart<Mpeg4Part>();
  // VDPAU's MPEG-4 structure has no size, so it comes from the parser's codec context.
  Same("width", job.Message().common.width, parsed.context.width);
  Same("height", job.Message().common.height, parsed.context.height);
  SAME(part.flags.interlaced, info.interlaced);
  SAME(part.flags.quarterSample, info.quarter_sample);
  SAME(part.flags.resyncMarkerDisable, info.resync_marker_disable);
  SAME(part.quantType, info.quant_type);
  if (info.quant_type && part.flags.loadIntraMatrix) {
    uint8_t matrix[64];
    // The message keeps the matrix in zigzag order, so the parsed one is reordered first: entry 2
    // in zigzag order is entry 8 counted by rows.
    ToZigZagOrder(matrix, info.intra_quantizer_matrix);
    SAME_EACH(part.intraMatrix, matrix);
  }
  // The fields below describe a single VOP and count only when the message marks them as valid.
  if (!part.flags.vopFieldsValid) return;
  SAME(part.vopFcodeForward, info.vop_fcode_forward);
  SAME(part.vopFcodeBackward, info.vop_fcode_backward);
  SAME(part.vopRoundingType, info.rounding_control);
  SAME(part.topFieldFirst, info.top_field_first);
  SAME(part.alternateVerticalScanFlag, info.alternate_vertical_scan_flag);
}

}  // namespace zyl::sim
