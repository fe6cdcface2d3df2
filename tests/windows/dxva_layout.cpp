// Holds the driver's DXVA records against the toolchain's own header. All checks are static.

#include <windows.h>
// After windows.h, whose types it uses.
#include <dxva.h>

#include "zyl/dxva_av1.h"
#include "zyl/dxva_h264.h"
#include "zyl/dxva_hevc.h"
#include "zyl/dxva_vp9.h"

// Within a namespace that names the two records Ours and Theirs.
#define SAME_PLACE(ours, theirs) static_assert(offsetof(Ours, ours) == offsetof(Theirs, theirs))

namespace zyl::dxva {

// Compares the driver's own DXVA records with those of the toolchain's header while compiling, so
// a mismatch stops the build and nothing is left to run. The small records here are held by size
// alone. The larger ones each get a namespace that first names the pair Ours and Theirs, then
// compares the total size and the offsets of the named fields. Equal offsets say nothing of a
// field's type or meaning, but a field of the wrong width moves whatever follows it.
static_assert(sizeof(QmatrixData) == sizeof(DXVA_QmatrixData));
static_assert(sizeof(QmatrixH264) == sizeof(DXVA_Qmatrix_H264));
static_assert(sizeof(QmatrixHevc) == sizeof(DXVA_Qmatrix_HEVC));
// One record serves the short slices of three codecs, so it has to match all three. Two 32-bit
// values and a 16-bit one take 10 bytes packed, where natural alignment would pad them to 12; the
// size therefore checks the packing too.
static_assert(sizeof(SliceShort) == sizeof(DXVA_Slice_H264_Short));
static_assert(sizeof(SliceShort) == sizeof(DXVA_Slice_HEVC_Short));
static_assert(sizeof(SliceShort) == sizeof(DXVA_Slice_VPx_Short));
static_assert(sizeof(StatusVp9) == sizeof(DXVA_Status_VPx));
// The AV1 picture parameters hold seven of these in a row as frame_refs, so one stray byte here
// would move the fields after that list by seven.
static_assert(sizeof(PicEntryAv1) == sizeof(DXVA_PicEntry_AV1));

namespace older_picture {
using Ours = PictureParameters;
using Theirs = DXVA_PictureParameters;
// The offsets below catch a wrong width one line later: picStructure is the byte at 17, and were
// it two bytes wide, secondField would land on 19 instead of 18.
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(decodedPictureIndex, wDecodedPictureIndex);
SAME_PLACE(deblockedPictureIndex, wDeblockedPictureIndex);
SAME_PLACE(forwardRefPictureIndex, wForwardRefPictureIndex);
SAME_PLACE(backwardRefPictureIndex, wBackwardRefPictureIndex);
SAME_PLACE(picWidthInMbMinus1, wPicWidthInMBminus1);
SAME_PLACE(picHeightInMbMinus1, wPicHeightInMBminus1);
SAME_PLACE(macroblockWidthMinus1, bMacroblockWidthMinus1);
SAME_PLACE(macroblockHeightMinus1, bMacroblockHeightMinus1);
SAME_PLACE(blockWidthMinus1, bBlockWidthMinus1);
SAME_PLACE(blockHeightMinus1, bBlockHeightMinus1);
SAME_PLACE(bppMinus1, bBPPminus1);
SAME_PLACE(picStructure, bPicStructure);
SAME_PLACE(secondField, bSecondField);
SAME_PLACE(picIntra, bPicIntra);
SAME_PLACE(picBackwardPrediction, bPicBackwardPrediction);
SAME_PLACE(bidirectionalAveragingMode, bBidirectionalAveragingMode);
SAME_PLACE(mvPrecisionAndChromaRelation, bMVprecisionAndChromaRelation);
SAME_PLACE(chromaFormat, bChromaFormat);
SAME_PLACE(picScanFixed, bPicScanFixed);
SAME_PLACE(picScanMethod, bPicScanMethod);
SAME_PLACE(picReadbackRequests, bPicReadbackRequests);
SAME_PLACE(rControl, bRcontrol);
SAME_PLACE(picSpatialResid8, bPicSpatialResid8);
SAME_PLACE(picOverflowBlocks, bPicOverflowBlocks);
SAME_PLACE(picExtrapolation, bPicExtrapolation);
SAME_PLACE(picDeblocked, bPicDeblocked);
SAME_PLACE(picDeblockConfined, bPicDeblockConfined);
SAME_PLACE(pic4MvAllowed, bPic4MVallowed);
SAME_PLACE(picObmc, bPicOBMC);
SAME_PLACE(picBinPb, bPicBinPB);
SAME_PLACE(mvRps, bMV_RPS);
// The header keeps a reserved byte between bMV_RPS and this field. It has no line of its own; the
// step from 36 to 38 accounts for it.
SAME_PLACE(bitstreamFcodes, wBitstreamFcodes);
SAME_PLACE(bitstreamPceElements, wBitstreamPCEelements);
SAME_PLACE(bitstreamConcealmentNeed, bBitstreamConcealmentNeed);
SAME_PLACE(bitstreamConcealmentMethod, bBitstreamConcealmentMethod);
}  // namespace older_picture

namespace older_slice {
using Ours = SliceInfo;
using Theirs = DXVA_SliceInfo;
// Slice records lie one after another in their buffer, so the size is also the stride. Packed it
// is 22 bytes; padded to 24, every record after the first would be read from the wrong place.
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(horizontalPosition, wHorizontalPosition);
SAME_PLACE(verticalPosition, wVerticalPosition);
SAME_PLACE(sliceBitsInBuffer, dwSliceBitsInBuffer);
SAME_PLACE(sliceDataLocation, dwSliceDataLocation);
SAME_PLACE(startCodeBitOffset, bStartCodeBitOffset);
// Byte 13, after the start code offset, is reserved, which puts this field at 14.
SAME_PLACE(mbBitOffset, wMBbitOffset);
SAME_PLACE(numberMbsInSlice, wNumberMBsInSlice);
SAME_PLACE(quantizerScaleCode, wQuantizerScaleCode);
SAME_PLACE(badSliceChopping, wBadSliceChopping);
}  // namespace older_slice

namespace h264 {
using Ours = PicParamsH264;
using Theirs = DXVA_PicParams_H264;
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(frameWidthInMbsMinus1, wFrameWidthInMbsMinus1);
SAME_PLACE(frameHeightInMbsMinus1, wFrameHeightInMbsMinus1);
SAME_PLACE(currPic, CurrPic);
SAME_PLACE(numRefFrames, num_ref_frames);
// The 16 bits of flags between numRefFrames at 5 and this field at 8 are not compared by name.
// This offset shows only that two bytes are left for them.
SAME_PLACE(bitDepthLumaMinus8, bit_depth_luma_minus8);
SAME_PLACE(bitDepthChromaMinus8, bit_depth_chroma_minus8);
SAME_PLACE(statusReportFeedbackNumber, StatusReportFeedbackNumber);
SAME_PLACE(refFrameList, RefFrameList);
SAME_PLACE(currFieldOrderCnt, CurrFieldOrderCnt);
// Sixteen pairs of 32-bit counts take 128 bytes, from 40 to 168. This line holds where they start,
// and the next one how long they are.
SAME_PLACE(fieldOrderCntList, FieldOrderCntList);
SAME_PLACE(picInitQsMinus26, pic_init_qs_minus26);
SAME_PLACE(chromaQpIndexOffset, chroma_qp_index_offset);
SAME_PLACE(secondChromaQpIndexOffset, second_chroma_qp_index_offset);
SAME_PLACE(continuationFlag, ContinuationFlag);
SAME_PLACE(picInitQpMinus26, pic_init_qp_minus26);
SAME_PLACE(numRefIdxL0ActiveMinus1, num_ref_idx_l0_active_minus1);
SAME_PLACE(numRefIdxL1ActiveMinus1, num_ref_idx_l1_active_minus1);
// The names differ on purpose of the check: the driver's field occupies a byte that the header
// calls reserved. It has to stay one byte wide, or frameNumList moves.
SAME_PLACE(profileAndLevel, Reserved8BitsA);
SAME_PLACE(frameNumList, FrameNumList);
SAME_PLACE(usedForReferenceFlags, UsedForReferenceFlags);
SAME_PLACE(nonExistingFrameFlags, NonExistingFrameFlags);
SAME_PLACE(frameNum, frame_num);
SAME_PLACE(log2MaxFrameNumMinus4, log2_max_frame_num_minus4);
SAME_PLACE(picOrderCntType, pic_order_cnt_type);
SAME_PLACE(log2MaxPicOrderCntLsbMinus4, log2_max_pic_order_cnt_lsb_minus4);
SAME_PLACE(deltaPicOrderAlwaysZeroFlag, delta_pic_order_always_zero_flag);
SAME_PLACE(direct8x8InferenceFlag, direct_8x8_inference_flag);
SAME_PLACE(entropyCodingModeFlag, entropy_coding_mode_flag);
SAME_PLACE(picOrderPresentFlag, pic_order_present_flag);
SAME_PLACE(numSliceGroupsMinus1, num_slice_groups_minus1);
SAME_PLACE(sliceGroupMapType, slice_group_map_type);
SAME_PLACE(deblockingFilterControlPresentFlag, deblocking_filter_control_present_flag);
SAME_PLACE(redundantPicCntPresentFlag, redundant_pic_cnt_present_flag);
// Another reserved byte of the header under a name of the driver's own, again held to one byte by
// the field after it.
SAME_PLACE(extension, Reserved8BitsB);
SAME_PLACE(sliceGroupChangeRateMinus1, slice_group_change_rate_minus1);
// The map is the last field, so no later offset would reveal a wrong length; only the comparison
// of the total sizes does.
SAME_PLACE(sliceGroupMap, SliceGroupMap);
}  // namespace h264

namespace hevc {
using Ours = PicParamsHevc;
using Theirs = DXVA_PicParams_HEVC;
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(picWidthInMinCbsY, PicWidthInMinCbsY);
SAME_PLACE(picHeightInMinCbsY, PicHeightInMinCbsY);
// A 16-bit word of format and sequence flags comes first, at 4, and has no line here; the current
// picture follows at 6.
SAME_PLACE(currPic, CurrPic);
SAME_PLACE(spsMaxDecPicBufferingMinus1, sps_max_dec_pic_buffering_minus1);
SAME_PLACE(log2MinLumaCodingBlockSizeMinus3, log2_min_luma_coding_block_size_minus3);
SAME_PLACE(log2DiffMaxMinLumaCodingBlockSize, log2_diff_max_min_luma_coding_block_size);
SAME_PLACE(log2MinTransformBlockSizeMinus2, log2_min_transform_block_size_minus2);
SAME_PLACE(log2DiffMaxMinTransformBlockSize, log2_diff_max_min_transform_block_size);
SAME_PLACE(maxTransformHierarchyDepthInter, max_transform_hierarchy_depth_inter);
SAME_PLACE(maxTransformHierarchyDepthIntra, max_transform_hierarchy_depth_intra);
SAME_PLACE(numShortTermRefPicSets, num_short_term_ref_pic_sets);
SAME_PLACE(numLongTermRefPicsSps, num_long_term_ref_pics_sps);
SAME_PLACE(numRefIdxL0DefaultActiveMinus1, num_ref_idx_l0_default_active_minus1);
SAME_PLACE(numRefIdxL1DefaultActiveMinus1, num_ref_idx_l1_default_active_minus1);
SAME_PLACE(initQpMinus26, init_qp_minus26);
SAME_PLACE(numDeltaPocsOfRefRpsIdx, ucNumDeltaPocsOfRefRpsIdx);
SAME_PLACE(numBitsForShortTermRpsInSlice, wNumBitsForShortTermRPSInSlice);
// Two reserved bytes and a first 32-bit word of coding flags lie between the bit count at 20 and
// this second word: 20 + 2 + 2 + 4 = 28.
SAME_PLACE(pictureFlags, dwCodingSettingPicturePropertyFlags);
SAME_PLACE(ppsCbQpOffset, pps_cb_qp_offset);
SAME_PLACE(ppsCrQpOffset, pps_cr_qp_offset);
SAME_PLACE(numTileColumnsMinus1, num_tile_columns_minus1);
SAME_PLACE(numTileRowsMinus1, num_tile_rows_minus1);
// The two tile arrays differ in length, 19 widths and 21 heights of 16 bits each. They run from 36
// to 74 and on to 116, so exchanging the lengths would show at rowHeightMinus1.
SAME_PLACE(columnWidthMinus1, column_width_minus1);
SAME_PLACE(rowHeightMinus1, row_height_minus1);
SAME_PLACE(diffCuQpDeltaDepth, diff_cu_qp_delta_depth);
SAME_PLACE(ppsBetaOffsetDiv2, pps_beta_offset_div2);
SAME_PLACE(ppsTcOffsetDiv2, pps_tc_offset_div2);
SAME_PLACE(log2ParallelMergeLevelMinus2, log2_parallel_merge_level_minus2);
SAME_PLACE(currPicOrderCntVal, CurrPicOrderCntVal);
SAME_PLACE(refPicList, RefPicList);
// The list before has 15 one-byte entries from 124, and a reserved byte rounds it up to 16, so
// these 32-bit counts start at 140.
SAME_PLACE(picOrderCntValList, PicOrderCntValList);
SAME_PLACE(refPicSetStCurrBefore, RefPicSetStCurrBefore);
SAME_PLACE(refPicSetStCurrAfter, RefPicSetStCurrAfter);
SAME_PLACE(refPicSetLtCurr, RefPicSetLtCurr);
SAME_PLACE(statusReportFeedbackNumber, StatusReportFeedbackNumber);
}  // namespace hevc

namespace vp9 {
using Ours = PicParamsVp9;
using Theirs = DXVA_PicParams_VP9;
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(currPic, CurrPic);
SAME_PLACE(profile, profile);
// The flags word at 2, between the profile and the width, is covered only by the width starting at
// 4.
SAME_PLACE(width, width);
SAME_PLACE(height, height);
SAME_PLACE(bitDepthMinus8Luma, BitDepthMinus8Luma);
SAME_PLACE(bitDepthMinus8Chroma, BitDepthMinus8Chroma);
SAME_PLACE(interpFilter, interp_filter);
SAME_PLACE(refFrameMap, ref_frame_map);
SAME_PLACE(refFrameCodedWidth, ref_frame_coded_width);
SAME_PLACE(refFrameCodedHeight, ref_frame_coded_height);
SAME_PLACE(frameRefs, frame_refs);
SAME_PLACE(refFrameSignBias, ref_frame_sign_bias);
SAME_PLACE(filterLevel, filter_level);
SAME_PLACE(sharpnessLevel, sharpness_level);
SAME_PLACE(refDeltas, ref_deltas);
SAME_PLACE(modeDeltas, mode_deltas);
SAME_PLACE(baseQIndex, base_qindex);
SAME_PLACE(yDcDeltaQ, y_dc_delta_q);
SAME_PLACE(uvDcDeltaQ, uv_dc_delta_q);
SAME_PLACE(uvAcDeltaQ, uv_ac_delta_q);
// A structure of its own: this line holds its start and the next one its length, while the order
// of the members inside is not compared.
SAME_PLACE(segmentation, stVP9Segments);
SAME_PLACE(log2TileCols, log2_tile_cols);
SAME_PLACE(log2TileRows, log2_tile_rows);
SAME_PLACE(uncompressedHeaderSize, uncompressed_header_size_byte_aligned);
SAME_PLACE(firstPartitionSize, first_partition_size);
SAME_PLACE(statusReportFeedbackNumber, StatusReportFeedbackNumber);
}  // namespace vp9

namespace av1 {
using Ours = PicParamsAv1;
using Theirs = DXVA_PicParams_AV1;
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(width, width);
SAME_PLACE(height, height);
SAME_PLACE(maxWidth, max_width);
SAME_PLACE(maxHeight, max_height);
SAME_PLACE(currPicTextureIndex, CurrPicTextureIndex);
SAME_PLACE(superresDenom, superres_denom);
SAME_PLACE(bitDepth, bitdepth);
SAME_PLACE(seqProfile, seq_profile);
// From here on several fields are structures or unions of their own. Their starts and lengths are
// held by these lines, but a change to the members within one has to be checked by hand against
// the header.
SAME_PLACE(tiles, tiles);
SAME_PLACE(coding, coding);
SAME_PLACE(format, format);
SAME_PLACE(primaryRefFrame, primary_ref_frame);
SAME_PLACE(orderHint, order_hint);
SAME_PLACE(orderHintBits, order_hint_bits);
SAME_PLACE(frameRefs, frame_refs);
SAME_PLACE(refFrameMapTextureIndex, RefFrameMapTextureIndex);
SAME_PLACE(loopFilter, loop_filter);
SAME_PLACE(quantization, quantization);
SAME_PLACE(cdef, cdef);
SAME_PLACE(interpFilter, interp_filter);
SAME_PLACE(segmentation, segmentation);
SAME_PLACE(filmGrain, film_grain);
SAME_PLACE(statusReportFeedbackNumber, StatusReportFeedbackNumber);
}  // namespace av1

namespace av1_tile {
using Ours = TileAv1;
using Theirs = DXVA_Tile_AV1;
// One record describes one tile, and they follow each other in the buffer, so the 16 bytes are the
// stride as well.
static_assert(sizeof(Ours) == sizeof(Theirs));
SAME_PLACE(dataOffset, DataOffset);
SAME_PLACE(dataSize, DataSize);
SAME_PLACE(row, row);
SAME_PLACE(column, column);
// Two reserved bytes at 12 put this field at 14. The reserved byte behind it, at 15, is covered by
// the total size alone.
SAME_PLACE(anchorFrame, anchor_frame);
}  // namespace av1_tile

}  // namespace zyl::dxva
