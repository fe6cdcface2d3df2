/*
 * Writes the stream's H.264 parameter sets, access unit delimiters, prefix units and slice-header
 * templates bit by bit. The SPS and PPS fix the form of the slice headers, so the width of
 * frame_num, the POC size, the entropy coder and the deblocking control must agree between
 * WriteSps, WritePps and GenerateSliceHeader. SliceSettingsOf derives its values from the same
 * static subset for that reason. A syntax element added, dropped or moved in one writer shifts all
 * that a decoder reads after it.
 */
#include "encode/frontend/h264/header_units.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "encode/frontend/h264/picture_management.h"
#include "encode/frontend/nal_writer.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// nal_ref_idc sits in bits 5 and 6 with nal_unit_type below: 0x67 is 3 << 5 | 7. The delimiter
// must have nal_ref_idc 0.
constexpr uint8_t kSpsHeader = 0x67, kPpsHeader = 0x68, kAudHeader = 0x09;
constexpr uint32_t kPrefixUnitType = 14;
// ITU-T H.264 clause 7.4.2.1.1 caps log2_max_pic_order_cnt_lsb_minus4 at 12.
constexpr uint32_t kMaxLog2PocLsbMinus4 = 12;
constexpr uint32_t kMaxDpbFrames = 16;

// The profiles whose sequence parameter set carries chroma format and bit depths.
bool HasChromaElements(uint32_t profile) {
  constexpr uint32_t kProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138};
  return std::ranges::count(kProfiles, profile) != 0;
}

// Ends just before bitstream_restriction_flag, which WriteSps writes itself. With both HRD flags
// 0, low_delay_hrd_flag must be absent.
void WriteVuiParameters(NalWriter& nal, const SarnH264VuiGroups& vui) {
  WriteSharedVuiStart(nal, vui);
  nal.Flag(vui.timing.present);
  if (vui.timing.present) {
    nal.Bits(vui.timing.words.numUnitsInTick, 32);
    nal.Bits(vui.timing.words.timeScale, 32);
    nal.Flag(vui.timing.words.fixedFrameRate);
  }
  nal.Bits(0, 3);  // no NAL or VCL HRD parameters, no picture structure
}

void WriteSps(NalWriter& nal, const SarnH264StaticSubset& subset) {
  nal.Bits(subset.profile, 8);
  nal.Bits(subset.constraintSetFlags, 8);
  nal.Bits(subset.level, 8);
  nal.Ue(0);  // seq_parameter_set_id
  if (HasChromaElements(subset.profile)) {
    nal.Ue(1);       // 4:2:0
    nal.Ue(0);       // 8-bit luma
    nal.Ue(0);       // and chroma
    nal.Bits(0, 2);  // no transform bypass, no scaling matrices
  }
  // The slice header writes frameNum modulo 16 in four bits to match.
  nal.Ue(0);  // frame_num has four bits
  nal.Ue(subset.picOrderCntType);
  if (subset.picOrderCntType == 0) nal.Ue(H264Log2MaxPocLsbMinus4(subset.maxNumConsecutiveBPictures));
  const uint32_t referenceFrames = H264MaxReferenceFrames(subset);
  nal.Ue(referenceFrames);
  nal.Flag(subset.maxNumTemporalLayers > 1);  // the upper layers leave gaps in frame_num below them
  nal.Ue(subset.alignedWidth / 16 - 1);
  // The height counts map units less one. For fields a map unit covers 32 frame lines, so a field
  // height of 544 gives 33 and describes a frame of 1088 lines.
  nal.Ue(subset.alignedHeight / 16 - 1);
  nal.Flag(subset.progressiveOnly);
  if (!subset.progressiveOnly) nal.Flag(false);  // no adaptive frame and field macroblocks
  nal.Flag(true);                                // direct_8x8_inference_flag
  const uint32_t crops[] = {subset.croppingLeft, subset.croppingRight, subset.croppingTop, subset.croppingBottom};
  const bool cropped = std::ranges::any_of(crops, [](uint32_t crop) { return crop != 0; });
  nal.Flag(cropped);
  if (cropped) {
    for (uint32_t crop : crops) nal.Ue(crop);
  }
  nal.Flag(true);  // vui_parameters_present_flag
  WriteVuiParameters(nal, ReadVui(subset));
  nal.Flag(true);  // bitstream_restriction_flag
  nal.Flag(true);  // motion_vectors_over_pic_boundaries_flag
  nal.Ue(0);       // max_bytes_per_pic_denom
  nal.Ue(0);       // max_bits_per_mb_denom
  nal.Ue(16);      // log2_max_mv_length_horizontal
  nal.Ue(16);      // and vertical
  // No reordering: a decoder may output each picture once it is decoded.
  nal.Ue(0);       // max_num_reorder_frames
  nal.Ue(referenceFrames);
  nal.Trailing();
}

// GenerateSliceHeader depends on three values here: entropy_coding_mode_flag calls for
// cabac_init_idc in P slices, the default of one reference lets the override flag stay 0, and
// deblocking_filter_control_present_flag calls for the deblocking elements at the end.
void WritePps(NalWriter& nal, const SarnH264StaticSubset& subset) {
  nal.Ue(0);  // pic_parameter_set_id
  nal.Ue(0);  // seq_parameter_set_id
  nal.Flag(subset.enableCabac);
  nal.Flag(false);  // bottom_field_pic_order_in_frame_present_flag
  nal.Ue(0);        // one slice group
  nal.Ue(0);        // one reference in list 0
  nal.Ue(0);        // and in list 1
  nal.Flag(false);  // weighted_pred_flag
  constexpr uint32_t kImplicitBiPrediction = 2;
  const bool implicit = subset.maxNumConsecutiveBPictures != 0 && subset.bPictureWeightedPredictionMode == 2;
  nal.Bits(implicit ? kImplicitBiPrediction : 0, 2);
  nal.Se(0);       // pic_init_qp_minus26
  nal.Se(0);       // pic_init_qs_minus26
  nal.Se(0);       // chroma_qp_index_offset
  nal.Flag(true);  // deblocking_filter_control_present_flag
  nal.Flag(subset.constrainedIntraPredEnabled);
  nal.Flag(false);  // redundant_pic_cnt_present_flag
  nal.Trailing();
}

}  // namespace

SarnH264VuiGroups ReadVui(const SarnH264StaticSubset& subset) { return ReadVuiGroups<SarnH264VuiGroups>(subset); }

void WriteVui(SarnH264StaticSubset& subset, const SarnH264VuiGroups& groups) { WriteVuiGroups(subset, groups); }

SarnH264SliceSettings SliceSettingsOf(const SarnH264StaticSubset& subset) {
  return {.pocType0 = static_cast<uint8_t>(subset.picOrderCntType == 0 ? 1 : 0),
          .cabac = subset.enableCabac,
          .cabacInitIdc = subset.cabacInitIdc,
          .log2MaxPocLsbMinus4 = H264Log2MaxPocLsbMinus4(subset.maxNumConsecutiveBPictures),
          .deblockingDisabled = subset.deblockingFilterDisabled,
          .alphaOffset = static_cast<int32_t>(subset.alphaC0OffsetDiv2),
          .betaOffset = static_cast<int32_t>(subset.betaOffsetDiv2)};
}

// The settings overwrite whatever the request held in these seven fields, so a caller may leave
// them out.
SarnH264SliceHeaderRequest WithSliceSettings(SarnH264SliceHeaderRequest request,
                                             const SarnH264SliceSettings& settings) {
  request.pocType0 = settings.pocType0;
  request.cabac = settings.cabac;
  request.cabacInitIdc = settings.cabacInitIdc;
  request.log2MaxPocLsbMinus4 = settings.log2MaxPocLsbMinus4;
  request.deblockingDisabled = settings.deblockingDisabled;
  request.alphaOffset = settings.alphaOffset;
  request.betaOffset = settings.betaOffset;
  return request;
}

// Small values have fixed sizes: 0 gives 1, a POC of five bits, and 1 to 4 give 0, four bits.
// Above that, 5 gives 4 * 5 + 7 = 27, five bits wide, hence 1; 16 gives 71, seven bits, hence 3.
// The sum is at least 27 there, so bits - 4 cannot wrap.
uint32_t H264Log2MaxPocLsbMinus4(uint32_t pocSizing) {
  if (pocSizing == 0) return 1;
  if (pocSizing <= 4) return 0;
  const auto bits = static_cast<uint32_t>(std::bit_width(4 * uint64_t{pocSizing} + 7));
  return std::min(bits - 4, kMaxLog2PocLsbMinus4);
}

// Three layers with two long-term pictures need 2 + 2 = 4 slots. A layer count outside 1 to 4 adds
// no layer slots.
uint32_t H264DpbSize(uint32_t maxTemporalLayers, uint32_t longTermCount) {
  constexpr uint32_t kLayerSlots[] = {1, 1, 2, 4};
  const uint32_t layerSlots = maxTemporalLayers >= 1 && maxTemporalLayers <= 4 ? kLayerSlots[maxTemporalLayers - 1] : 0;
  return longTermCount + layerSlots;
}

uint32_t H264MaxReferenceFrames(const SarnH264StaticSubset& subset) {
  // Field coding keeps two frames: four field slots.
  constexpr uint32_t kFieldDpbFrames = 2;
  const uint32_t kept =
      subset.progressiveOnly ? H264DpbSize(subset.maxNumTemporalLayers, subset.maxNumLtrFrames) : kFieldDpbFrames;
  // A client that asks for 1 with four layers and two long-term pictures gets 4 + 2 = 6.
  return std::min(std::max(subset.maxNumReferenceFrames, kept), kMaxDpbFrames);
}

Status SarnH264PictureManagement::GenerateSPS(const SarnH264ParameterSubsets& subsets, void* pOutput, uint32_t* pSize,
                                              bool wordForm) {
  const auto write = [&](NalWriter& nal) { WriteSps(nal, subsets.staticSubset); };
  return GenerateHeaderUnit(kSpsHeader, 1, write, pOutput, pSize, wordForm);
}

Status SarnH264PictureManagement::GeneratePPS(const SarnH264ParameterSubsets& subsets, void* pOutput, uint32_t* pSize,
                                              bool wordForm) {
  const auto write = [&](NalWriter& nal) { WritePps(nal, subsets.staticSubset); };
  return GenerateHeaderUnit(kPpsHeader, 1, write, pOutput, pSize, wordForm);
}

// size goes in as the buffer's capacity in bytes, of which whole words are used, and comes out as
// the bytes written.
void SarnH264PictureManagement::GenerateAUD(uint32_t sliceKind, uint32_t* pOutput, uint32_t& size) {
  SarnDwordByteSink sink({pOutput, size / 4});
  sink.Reset();
  NalWriter nal(sink, kAudHeader, 1);
  nal.Bits(std::min(sliceKind, 3u) == 0 ? 0 : sliceKind <= 2 ? 1 : 2, 3);  // primary_pic_type: I, I and P, any
  nal.Trailing();
  size = (nal.GetTotalBits() + 7) / 8;
}

void SarnH264PictureManagement::GeneratePrefixNalu(bool idr, bool reference, uint32_t temporalId, uint32_t* pOutput,
                                                   uint32_t& size) {
  SarnDwordByteSink sink({pOutput, size / 4});
  sink.Reset();
  // Must equal the nal_ref_idc of the slices that the unit precedes: 0x65 carries 3, 0x41 carries
  // 2 and 0x01 carries 0.
  const uint32_t refIdc = idr ? 3 : reference ? 2 : 0;
  NalWriter nal(sink, refIdc << 5 | kPrefixUnitType, 1);
  nal.Flag(true);  // svc_extension_flag
  nal.Flag(idr);   // idr_flag
  nal.Bits(0, 6);  // priority_id
  nal.Flag(true);  // no_inter_layer_pred_flag
  nal.Bits(0, 3);  // dependency_id
  nal.Bits(0, 4);  // quality_id
  nal.Bits(temporalId, 3);
  nal.Bits(0, 2);  // use_ref_base_pic_flag, discardable_flag
  nal.Flag(true);  // output_flag
  nal.Bits(3, 2);  // reserved_three_2bits
  // A non-reference prefix unit has an empty payload: its 24 extension bits already end on a byte,
  // so it takes no trailing bits.
  if (refIdc != 0) {
    nal.Bits(0, 2);  // store_ref_base_pic_flag, additional_prefix_nal_unit_extension_flag
    nal.Trailing();
  }
  size = (nal.GetTotalBits() + 7) / 8;
}

// Builds the header as three copied segments and leaves two elements to the firmware:
// first_mb_in_slice after the NAL header and slice_qp_delta before the deblocking elements. Each
// CloseSegment gives the bit count of its copy entry, so an element must be written before its
// segment is closed. A null pointer leaves the template untouched.
void SarnH264PictureManagement::GenerateSliceHeader(const SarnH264SliceHeaderRequest* pRequest,
                                                    SarnH264SliceHeaderTemplate* pTemplate) {
  if (!ZYL_CHECK(pRequest && pTemplate, "Invalid pointer")) return;
  const SarnH264SliceHeaderRequest& request = *pRequest;
  using Template = SarnH264SliceHeaderTemplate;
  *pTemplate = {};
  SarnDwordByteSink sink(pTemplate->bits);
  TemplateWriter bits(sink);

  constexpr uint32_t kIdrHeader = 0x65, kNonReferenceHeader = 0x01, kReferenceHeader = 0x41;
  bits.Bits(request.idr ? kIdrHeader : request.reference ? kReferenceHeader : kNonReferenceHeader, 8);
  pTemplate->entries[0] = {Template::kCopyBits, bits.CloseSegment()};
  pTemplate->entries[1] = {Template::kFirstMbInSlice, 0};

  const bool intra = request.sliceKind == 0;
  constexpr uint32_t kAllI = 7, kAllP = 5;
  // Types 7 and 5 promise that all slices of the picture are of that type.
  bits.Ue(intra ? kAllI : kAllP);
  bits.Ue(0);  // pic_parameter_set_id
  bits.Bits(request.frameNum % 16, 4);
  if (request.pictureStructure != 0) {
    bits.Flag(true);  // field_pic_flag
    bits.Flag(request.pictureStructure == 2);
  }
  if (request.idr) bits.Ue(request.idrPicId);
  if (request.pocType0) {
    const uint32_t lsbBits = request.log2MaxPocLsbMinus4 + 4;
    // With five bits, POC 34 goes out as 34 & 31 = 2.
    bits.Bits(request.poc & ((uint64_t{1} << lsbBits) - 1), lsbBits);
  }
  if (!intra) {
    bits.Flag(false);  // num_ref_idx_active_override_flag
    constexpr uint32_t kSubtract = 0, kLongTerm = 2, kEndOfList = 3;
    // Long-term reordering wins if both are asked for. A short-term value of 0 would name the
    // frame just before, which already heads the default list, so 0 can stand for no reordering.
    if (request.longTermReordering) {
      bits.Flag(true);
      bits.Ue(kLongTerm);
      bits.Ue(request.longTermPicNum);
      bits.Ue(kEndOfList);
    } else if (request.shortTermReordering != 0) {
      bits.Flag(true);
      bits.Ue(kSubtract);
      bits.Ue(request.shortTermReordering);
      bits.Ue(kEndOfList);
    } else {
      bits.Flag(false);
    }
  }
  // An IDR empties the decoder's references by itself, so it takes two flags in place of marking
  // operations.
  if (request.idr) {
    bits.Flag(false);  // no_output_of_prior_pics_flag
    bits.Flag(request.markLongTerm);
  } else if (request.reference) {
    const bool unmark = request.shortTermUnmark >= 0;
    bits.Flag(unmark || request.markLongTerm);  // adaptive_ref_pic_marking_mode_flag
    // The order matters: MMCO 4 must raise the limit before MMCO 6 uses an index below it, and
    // operation 0 closes the list only if the adaptive flag opened one.
    constexpr uint32_t kUnmarkShortTerm = 1, kLimitLongTerm = 4, kMarkLongTerm = 6, kEndOfOperations = 0;
    if (unmark) {
      bits.Ue(kUnmarkShortTerm);
      bits.Ue(static_cast<uint32_t>(request.shortTermUnmark));
    }
    if (request.markLongTerm) {
      if (request.longTermIndexLimit != 0) {
        bits.Ue(kLimitLongTerm);
        bits.Ue(request.longTermIndexLimit);
      }
      bits.Ue(kMarkLongTerm);
      bits.Ue(request.longTermIndex);
    }
    if (unmark || request.markLongTerm) bits.Ue(kEndOfOperations);
  }
  if (!intra && request.cabac) bits.Ue(request.cabacInitIdc);
  pTemplate->entries[2] = {Template::kCopyBits, bits.CloseSegment()};
  pTemplate->entries[3] = {Template::kSliceQpDelta, 0};

  // The value 1 turns the filter off, and then the offsets must be absent.
  bits.Ue(request.deblockingDisabled ? 1 : 0);
  if (!request.deblockingDisabled) {
    bits.Se(request.alphaOffset);
    bits.Se(request.betaOffset);
  }
  pTemplate->entries[4] = {Template::kCopyBits, bits.CloseSegment()};
  pTemplate->entries[5] = {Template::kEnd, 0};
}

}  // namespace zyl
