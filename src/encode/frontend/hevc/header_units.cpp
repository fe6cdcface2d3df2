/*
 * Writes HEVC parameter sets, SEI messages and access unit delimiters bit by bit, and builds the
 * template of the slice header. For parameter sets, the public methods gather facts from the
 * subsets, a Write function emits the syntax elements in the order of the standard, and
 * GenerateHeaderUnit is given that function, the unit header and the caller's buffer. The
 * bitstream carries no field names, so a missing, extra or moved element shifts everything after
 * it. What the SPS and PPS declare also decides which fields a slice header has, so
 * GenerateSliceHeader must change together with WriteSps and WritePps.
 */
#include "encode/frontend/hevc/header_units.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encode/frontend/hevc/picture_management.h"
#include "encode/frontend/hevc/temporal_patterns.h"
#include "encode/frontend/nal_writer.h"
#include "runtime/check.h"

namespace zyl {
namespace {

// The two-byte unit headers: type, layer 0, nuh_temporal_id_plus1 1.
constexpr uint32_t UnitHeader(uint32_t type, uint32_t temporalId = 0) { return type << 9 | (temporalId + 1); }
// UnitHeader shifts these past the layer and temporal fields: 32 << 9 | 1 gives 0x4001 for the
// VPS, and 33 gives 0x4201 for the SPS.
constexpr uint32_t kVpsType = 32, kSpsType = 33, kPpsType = 34, kAudType = 35, kPrefixSeiType = 39;
constexpr uint32_t kMain10BitDepthSelector = 1;

uint32_t Log2(uint32_t value) { return value == 0 ? 0 : static_cast<uint32_t>(std::bit_width(value)) - 1; }

uint32_t MaxSubLayersMinus1(const SarnHevcStaticSubset& subset) {
  return std::clamp(subset.maxNumTemporalLayers, 1u, kHevcMaxTemporalLayers) - 1;
}

void WriteProfileTierLevel(NalWriter& nal, const HevcSequenceHeaderFacts& facts) {
  nal.Bits(0, 2);  // general_profile_space
  nal.Bits(facts.tier, 1);
  constexpr uint32_t kMain = 1, kMain10 = 2;
  nal.Bits(facts.main10 ? kMain10 : kMain, 5);
  // Main 10 is compatible with itself alone, Main with both.
  nal.Bits(facts.main10 ? 0x20000000 : 0x60000000, 32);
  // Progressive, non-packed, frame only; then the 43 reserved bits and general_inbld_flag.
  nal.Bits(0xB0000000, 32);
  nal.Bits(0, 16);
  nal.Bits(facts.level, 8);
  const uint32_t subLayers = facts.maxSubLayersMinus1;
  if (subLayers > 0) {
    // Two presence flags per sub-layer plus the padding make 16 bits whatever the count: a value
    // of 3 gives 6 and 10.
    nal.Bits(0, 2 * subLayers);        // no sub-layer profile or level
    nal.Bits(0, 2 * (8 - subLayers));  // reserved_zero_2bits up to eight
  }
}

void WriteSubLayerOrdering(NalWriter& nal, const HevcSequenceHeaderFacts& facts) {
  nal.Flag(false);  // one ordering for every sub-layer
  nal.Ue(facts.maxDecPicBufferingMinus1);
  nal.Ue(0);  // max_num_reorder_pics
  nal.Ue(0);  // max_latency_increase_plus1
}

void WriteVps(NalWriter& nal, const HevcSequenceHeaderFacts& facts) {
  nal.Bits(0, 4);  // vps_video_parameter_set_id
  nal.Bits(3, 2);  // base layer internal and available
  nal.Bits(0, 6);  // vps_max_layers_minus1
  nal.Bits(facts.maxSubLayersMinus1, 3);
  nal.Flag(true);  // vps_temporal_id_nesting_flag
  nal.Bits(0xFFFF, 16);
  WriteProfileTierLevel(nal, facts);
  WriteSubLayerOrdering(nal, facts);
  nal.Bits(0, 6);   // vps_max_layer_id
  nal.Ue(0);        // vps_num_layer_sets_minus1
  nal.Flag(false);  // vps_timing_info_present_flag
  nal.Flag(false);  // vps_extension_flag
  nal.Trailing();
}
void WriteShortTermRps(NalWriter& nal, const SarnHevcShortTermRps& set, uint32_t index) {
  // The first set has no earlier one to be predicted from, so the standard leaves the flag out at
  // index 0; writing it there would shift the whole set.
  if (index > 0) nal.Flag(false);  // inter_ref_pic_set_prediction_flag
  nal.Ue(set.negativeCount);
  nal.Ue(0);  // num_positive_pics
  for (uint32_t i = 0; i < set.negativeCount; ++i) {
    // Each distance counts from the entry before, the first from the current picture: stored
    // values 0 and 1 name the pictures 1 and 3 back in picture order count.
    nal.Ue(set.negatives[i].deltaPocMinus1);
    nal.Flag(set.negatives[i].used);
  }
}

void WriteVuiParameters(NalWriter& nal, const SarnHevcVuiGroups& vui) {
  WriteSharedVuiStart(nal, vui);
  nal.Bits(0, 3);  // neutral_chroma_indication_flag, field_seq_flag, frame_field_info_present_flag
  const auto& window = vui.displayWindow;
  nal.Flag(window.present);
  if (window.present) {
    for (uint32_t offset : {window.words.left, window.words.right, window.words.top, window.words.bottom})
      nal.Ue(offset);
  }
  const auto& timing = vui.timing;
  nal.Flag(timing.present);
  if (timing.present) {
    nal.Bits(timing.words.numUnitsInTick, 32);
    nal.Bits(timing.words.timeScale, 32);
    nal.Flag(timing.words.pocProportionalToTiming);
    if (timing.words.pocProportionalToTiming) nal.Ue(timing.words.numTicksPocDiffOneMinus1);
    nal.Flag(false);  // vui_hrd_parameters_present_flag
  }
  nal.Flag(false);  // bitstream_restriction_flag
}

// WriteSps asks this so that an SPS with no group present carries just a 0 flag and no VUI. A new
// group must be added here too, or it is lost when it is the only one present.
bool AnyVuiGroup(const SarnHevcVuiGroups& vui) {
  return vui.aspectRatio.present || vui.overscan.present || vui.videoSignal.present || vui.chromaLocation.present ||
         vui.displayWindow.present || vui.timing.present;
}

void WriteSps(NalWriter& nal, const HevcSequenceHeaderFacts& facts) {
  nal.Bits(0, 4);  // sps_video_parameter_set_id
  nal.Bits(facts.maxSubLayersMinus1, 3);
  nal.Flag(true);  // sps_temporal_id_nesting_flag
  WriteProfileTierLevel(nal, facts);
  nal.Ue(0);  // sps_seq_parameter_set_id
  nal.Ue(1);  // 4:2:0
  nal.Ue(facts.width);
  nal.Ue(facts.height);
  // Offsets count chroma units, two luma samples each in 4:2:0, and are written as stored: a
  // height of 1088 with a bottom offset of 4 shows 1080 lines.
  const bool cropped = std::ranges::any_of(facts.window, [](uint32_t offset) { return offset != 0; });
  nal.Flag(cropped);
  if (cropped) {
    for (uint32_t offset : facts.window) nal.Ue(offset);
  }
  const uint32_t bitDepthMinus8 = facts.main10 ? 2 : 0;
  nal.Ue(bitDepthMinus8);  // luma
  nal.Ue(bitDepthMinus8);  // chroma
  // The syntax element starts at 4, so log2PocLsbModulus must be at least 4; HevcLog2PocLsbModulus
  // gives 4 or 5.
  nal.Ue(facts.log2PocLsbModulus - 4);
  WriteSubLayerOrdering(nal, facts);

  // Both sizes must be powers of two, with the smallest coding block at least 8 and no larger than
  // the tree block, since the subtractions are unsigned. With a tree block of 32 and a smallest
  // block of 8 the logs are 5 and 3 and depth is 2, so 0 and 2 are written, then 0 and 2 again for
  // transforms from 4 to 16, and hierarchy depths of 3.
  const uint32_t log2Ctb = Log2(facts.ctbSize), log2MinCb = Log2(facts.minimumCuSize);
  const uint32_t depth = log2Ctb - log2MinCb;
  nal.Ue(log2MinCb - 3);
  nal.Ue(depth);
  nal.Ue(log2MinCb - 3);  // transform blocks from half the smallest coding block
  nal.Ue(depth);          // up to half the coding tree block
  nal.Ue(depth + 1);      // max_transform_hierarchy_depth_inter
  nal.Ue(depth + 1);      // and intra
  nal.Flag(false);        // scaling_list_enabled_flag
  nal.Flag(facts.amp);
  nal.Flag(facts.sao);
  nal.Flag(false);  // pcm_enabled_flag

  // Without a pattern the one-layer pattern stands in. The count and order of the sets written
  // here are what rpsCount and rpsIndex of a slice header request refer to.
  const SarnHevcTemporalLayerPattern& pattern = facts.pPattern ? *facts.pPattern : HevcTemporalLayerPattern(1);
  nal.Ue(pattern.rpsCount);
  for (uint32_t i = 0; i < pattern.rpsCount; ++i) WriteShortTermRps(nal, pattern.rps[i], i);
  nal.Flag(facts.longTermPictures);
  if (facts.longTermPictures) nal.Ue(0);  // the slice headers name every long-term picture
  // With temporal motion vector prediction off, slice headers have no flag for it, and
  // GenerateSliceHeader writes none.
  nal.Flag(false);                        // sps_temporal_mvp_enabled_flag
  nal.Flag(facts.strongIntraSmoothing);
  const bool vui = facts.pVui && AnyVuiGroup(*facts.pVui);
  nal.Flag(vui);
  if (vui) WriteVuiParameters(nal, *facts.pVui);
  nal.Flag(false);  // sps_extension_present_flag
  nal.Trailing();
}

void WritePps(NalWriter& nal, const HevcPictureHeaderFacts& facts) {
  nal.Ue(0);        // pps_pic_parameter_set_id
  nal.Ue(0);        // pps_seq_parameter_set_id
  nal.Flag(true);   // dependent_slice_segments_enabled_flag
  nal.Flag(false);  // output_flag_present_flag
  nal.Bits(0, 3);   // num_extra_slice_header_bits
  nal.Flag(false);  // sign_data_hiding_enabled_flag
  // This puts cabac_init_flag into the header of slices other than I, where GenerateSliceHeader
  // writes it.
  nal.Flag(true);   // cabac_init_present_flag
  nal.Ue(0);        // num_ref_idx_l0_default_active_minus1
  nal.Ue(0);        // and l1
  nal.Se(0);        // init_qp_minus26
  nal.Flag(facts.constrainedIntra);
  nal.Flag(facts.transformSkip);
  nal.Flag(facts.cuQpDelta);
  if (facts.cuQpDelta) nal.Ue(0);  // diff_cu_qp_delta_depth: one delta per coding tree block
  nal.Se(facts.cbQpOffset);
  nal.Se(facts.crQpOffset);
  nal.Flag(false);  // pps_slice_chroma_qp_offsets_present_flag
  nal.Flag(false);  // weighted_pred_flag
  nal.Flag(false);  // weighted_bipred_flag
  nal.Flag(false);  // transquant_bypass_enabled_flag
  nal.Flag(false);  // tiles_enabled_flag
  nal.Flag(false);  // entropy_coding_sync_enabled_flag
  nal.Flag(facts.loopFilterAcrossSlices);
  nal.Flag(true);   // deblocking_filter_control_present_flag
  // With the override off, slice headers have no deblocking fields, so the values below hold for
  // every slice that uses this PPS.
  nal.Flag(false);  // deblocking_filter_override_enabled_flag
  nal.Flag(facts.deblockingDisabled);
  if (!facts.deblockingDisabled) {
    nal.Se(facts.betaOffsetDiv2);
    nal.Se(facts.tcOffsetDiv2);
  }
  nal.Flag(false);  // pps_scaling_list_data_present_flag
  nal.Flag(false);  // lists_modification_present_flag
  nal.Ue(facts.log2ParallelMergeLevelMinus2);
  nal.Flag(false);  // slice_segment_header_extension_present_flag
  nal.Flag(false);  // pps_extension_present_flag
  nal.Trailing();
}

// The front end's facts, from its subsets.
HevcSequenceHeaderFacts SequenceFacts(const SarnHevcStaticSubset& subset, const SarnHevcVuiGroups& vui) {
  // pVui points at the caller's groups rather than at a copy, so they must outlive the facts;
  // GenerateVPS and GenerateSPS hold them in a local until the unit is written.
  return {.tier = subset.tier,
          .level = subset.level,
          .main10 = subset.outputColorBitDepth == kMain10BitDepthSelector,
          .maxSubLayersMinus1 = MaxSubLayersMinus1(subset),
          .width = subset.alignedWidth,
          .height = subset.alignedHeight,
          .window = {subset.confirmanceWindowLeft, subset.confirmanceWindowRight, subset.confirmanceWindowTop,
                     subset.confirmanceWindowBottom},
          .log2PocLsbModulus = HevcLog2PocLsbModulus(subset.maxNumTemporalLayers),
          .maxDecPicBufferingMinus1 = HevcMaxDecPicBufferingMinus1(subset),
          .ctbSize = subset.ctbSize,
          .minimumCuSize = subset.minimumCUSize,
          .amp = subset.ampEnabled != 0,
          .sao = !subset.saoDisabled,
          .strongIntraSmoothing = subset.strongIntraSmoothingEnabled != 0,
          .longTermPictures = subset.maxNumLtrFrames > 0,
          .pPattern = &HevcTemporalLayerPattern(subset.maxNumTemporalLayers),
          .pVui = &vui};
}

void WriteSeiPayloadHeader(NalWriter& nal, uint32_t type, uint32_t size) {
  nal.Bits(type, 8);
  nal.Bits(size, 8);
}

}  // namespace

SarnHevcVuiGroups ReadVui(const SarnHevcStaticSubset& subset) { return ReadVuiGroups<SarnHevcVuiGroups>(subset); }

void WriteVui(SarnHevcStaticSubset& subset, const SarnHevcVuiGroups& groups) { WriteVuiGroups(subset, groups); }

uint32_t HevcNalUnitType(NalKind kind) {
  switch (kind) {
    case NalKind::Idr: return 20;  // IDR_N_LP
    case NalKind::Cra: return 21;
    case NalKind::NonReferenceSubLayer: return 2;  // TSA_N
    case NalKind::ReferenceSubLayer: return 3;     // TSA_R
    case NalKind::NonReferenceBaseLayer: return 0;
    case NalKind::BaseLayer: return 1;  // TRAIL_R
  }
  return 0;
}

// Four layers get a modulus of 32, other counts 16. The SPS and the slice headers must use the
// same width, because the decoder reads the low bits with the one from the SPS.
uint32_t HevcLog2PocLsbModulus(uint32_t maxTemporalLayers) { return maxTemporalLayers == 4 ? 5 : 4; }

uint32_t HevcMaxDecPicBufferingMinus1(const SarnHevcStaticSubset& subset) {
  return HevcDpbSize(subset.maxNumTemporalLayers, subset.maxNumLtrFrames) - 1;
}

Status GenerateHevcVps(const HevcSequenceHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm) {
  const auto write = [&](NalWriter& nal) { WriteVps(nal, facts); };
  return GenerateHeaderUnit(UnitHeader(kVpsType), 2, write, pOutput, pSize, wordForm);
}

Status GenerateHevcSps(const HevcSequenceHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm) {
  const auto write = [&](NalWriter& nal) { WriteSps(nal, facts); };
  return GenerateHeaderUnit(UnitHeader(kSpsType), 2, write, pOutput, pSize, wordForm);
}

Status GenerateHevcPps(const HevcPictureHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm) {
  const auto write = [&](NalWriter& nal) { WritePps(nal, facts); };
  return GenerateHeaderUnit(UnitHeader(kPpsType), 2, write, pOutput, pSize, wordForm);
}

Status SarnHevcPictureManagement::GenerateVPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize,
                                              bool wordForm) {
  const SarnHevcVuiGroups vui = ReadVui(subsets.staticSubset);
  return GenerateHevcVps(SequenceFacts(subsets.staticSubset, vui), pOutput, pSize, wordForm);
}

Status SarnHevcPictureManagement::GenerateSPS(const SarnHevcParameterSubsets& subsets, void* pOutput, uint32_t* pSize,
                                              bool wordForm) {
  const SarnHevcVuiGroups vui = ReadVui(subsets.staticSubset);
  return GenerateHevcSps(SequenceFacts(subsets.staticSubset, vui), pOutput, pSize, wordForm);
}

Status SarnHevcPictureManagement::GeneratePPS(const SarnHevcParameterSubsets& subsets,
                                              const SarnHevcRateControlSessionInit& rateControl, bool transformSkip,
                                              void* pOutput, uint32_t* pSize, bool wordForm) {
  const SarnHevcStaticSubset& subset = subsets.staticSubset;
  // Any of three causes turns on QP changes per block: a rate control method other than 0, a QP
  // map, or parameter57 equal to 1. The casts restore the sign, so 0xFFFFFFFD in a 32-bit field is
  // written as -3.
  const HevcPictureHeaderFacts facts{
      .constrainedIntra = subset.constrainedIntraPredEnabled != 0,
      .transformSkip = transformSkip,
      .cuQpDelta = rateControl.rateControlMethod != 0 || subset.qpMapEnabled || rateControl.parameter57 == 1,
      .cbQpOffset = static_cast<int32_t>(subset.cbQpOffset),
      .crQpOffset = static_cast<int32_t>(subset.crQpOffset),
      .loopFilterAcrossSlices = subset.loopFilterAcrossSlicesEnabled != 0,
      .deblockingDisabled = subset.deblockingFilterDisabled != 0,
      .betaOffsetDiv2 = static_cast<int32_t>(subset.betaOffsetDiv2),
      .tcOffsetDiv2 = static_cast<int32_t>(subset.tcOffsetDiv2),
      .log2ParallelMergeLevelMinus2 = subset.log2ParallelMergeLevelMinus2};
  return GenerateHevcPps(facts, pOutput, pSize, wordForm);
}

Status SarnHevcPictureManagement::GenerateSEIDisplayColorVolume(const SarnHevcHdrMetadata& hdr, void* pOutput,
                                                                uint32_t* pSize) {
  const auto write = [&](NalWriter& nal) {
    // Three primaries of two 16-bit coordinates, a white point of two, and two 32-bit luminances
    // make 12 + 4 + 8 = 24 bytes. A change to the fields needs kPayloadBytes changed with it.
    constexpr uint32_t kMasteringDisplayColourVolume = 137, kPayloadBytes = 24;
    WriteSeiPayloadHeader(nal, kMasteringDisplayColourVolume, kPayloadBytes);
    for (uint32_t c = 0; c < 3; ++c) {
      nal.Bits(hdr.displayPrimariesX[c] & 0xFFFF, 16);
      nal.Bits(hdr.displayPrimariesY[c] & 0xFFFF, 16);
    }
    nal.Bits(hdr.whitePointX & 0xFFFF, 16);
    nal.Bits(hdr.whitePointY & 0xFFFF, 16);
    nal.Bits(hdr.maxDisplayMasteringLuminance, 32);
    nal.Bits(hdr.minDisplayMasteringLuminance, 32);
    nal.Trailing();
  };
  return GenerateHeaderUnit(UnitHeader(kPrefixSeiType), 2, write, pOutput, pSize, true);
}

Status SarnHevcPictureManagement::GenerateSEIContentLightLevelInfo(const SarnHevcHdrMetadata& hdr, void* pOutput,
                                                                   uint32_t* pSize) {
  const auto write = [&](NalWriter& nal) {
    constexpr uint32_t kContentLightLevelInfo = 144, kPayloadBytes = 4;
    WriteSeiPayloadHeader(nal, kContentLightLevelInfo, kPayloadBytes);
    nal.Bits(hdr.maxContentLightLevel & 0xFFFF, 16);
    nal.Bits(hdr.maxPictureAverageLightLevel & 0xFFFF, 16);
    nal.Trailing();
  };
  return GenerateHeaderUnit(UnitHeader(kPrefixSeiType), 2, write, pOutput, pSize, true);
}

void SarnHevcPictureManagement::GenerateAUD(uint32_t pictureType, uint32_t temporalId, void* pOutput, uint32_t* pSize,
                                            bool wordForm) {
  if (!ZYL_CHECK(pSize && pOutput, "Invalid pointer")) return;
  // On entry pSize holds the size of the buffer, which is cleared in full; on return it holds the
  // bytes of the unit.
  std::memset(pOutput, 0, *pSize);
  SarnDwordByteSink wordSink({static_cast<uint32_t*>(pOutput), *pSize / 4});
  SarnByteArraySink byteSink({static_cast<uint8_t*>(pOutput), *pSize});
  NalWriter nal(wordForm ? static_cast<SarnByteSink&>(wordSink) : byteSink, UnitHeader(kAudType, temporalId & 7), 2);
  nal.Bits(pictureType == 0 ? 0 : pictureType <= 2 ? 1 : 2, 3);  // pic_type: I, I and P, any
  nal.Trailing();
  *pSize = (nal.GetTotalBits() + 7) / 8;
}

// Produces a list of operations: runs of fixed bits to copy, and between them markers for fields
// whose value is not known here, such as the slice address or the QP delta. Each close() ends the
// run so far, so it must come before the marker that follows those bits in the header.
void SarnHevcPictureManagement::GenerateSliceHeader(const SarnHevcSliceHeaderRequest* pRequest,
                                                    SarnHevcSliceHeaderTemplate* pTemplate, bool wordSegments) {
  if (!ZYL_CHECK(pRequest && pTemplate, "Invalid pointer")) return;
  const SarnHevcSliceHeaderRequest& request = *pRequest;
  using Template = SarnHevcSliceHeaderTemplate;
  *pTemplate = {};
  SarnDwordByteSink sink(pTemplate->bits);
  TemplateWriter bits(sink, wordSegments);
  uint32_t next = 0;
  const auto add = [&](Template::Operation operation, uint32_t bitCount = 0) {
    // Entries past the limit are dropped without a report. The longest path, with SAO and
    // filtering across slices both on, adds 13, the last being kEnd, so kMaxOperations must not be
    // less.
    if (next < Template::kMaxOperations) pTemplate->entries[next++] = {operation, bitCount};
  };
  const auto close = [&] { add(Template::kCopyBits, bits.CloseSegment()); };

  const uint32_t type = HevcNalUnitType(request.nalKind);
  const bool subLayer =
      request.nalKind == NalKind::NonReferenceSubLayer || request.nalKind == NalKind::ReferenceSubLayer;
  const bool known = static_cast<uint32_t>(request.nalKind) <= static_cast<uint32_t>(NalKind::BaseLayer);
  // A mismatch, such as an IDR with temporalId 1, is reported but the template is still built.
  // Kinds above BaseLayer are left out of the test; HevcNalUnitType maps them to 0.
  if (known && subLayer != (request.temporalId > 0)) ZYL_REPORT("Conflict between Nal type and temporal ID");
  bits.Bits(UnitHeader(type, request.temporalId & 7), 16);
  close();
  add(Template::kFirstSliceSegmentInPic);

  constexpr uint32_t kFirstIrapType = 16, kIdrNoLeadingType = 20;
  if (type >= kFirstIrapType) bits.Flag(false);  // no_output_of_prior_pics_flag
  bits.Ue(0);                                    // slice_pic_parameter_set_id
  close();
  add(Template::kSliceSegmentAddress);
  add(Template::kIndependentFields);

  constexpr uint32_t kP = 1, kI = 2, kB = 0;
  bits.Ue(request.pictureType == 0 ? kI : request.pictureType == 3 ? kB : kP);
  // IDR pictures carry no picture order count or reference sets, so the syntax leaves this whole
  // block out for them; CRA pictures keep it.
  if (type != kIdrNoLeadingType) {
    const uint32_t lsbBits = request.log2PocLsbModulus;
    bits.Bits(request.pocLsb & ((uint64_t{1} << lsbBits) - 1), lsbBits);
    // An rpsIndex below 0 sends an empty set in the slice header itself. The standard numbers it
    // after the SPS sets, so the prediction flag is there only when the SPS has any.
    if (request.rpsIndex < 0) {
      bits.Flag(false);                             // short_term_ref_pic_set_sps_flag
      if (request.rpsCount != 0) bits.Flag(false);  // inter_ref_pic_set_prediction_flag
      bits.Ue(0);                                   // num_negative_pics
      bits.Ue(0);                                   // num_positive_pics
    } else {
      bits.Flag(true);
      if (request.rpsCount > 1) {
        // Rounds log2 of the count up, as the standard asks: 3 sets need bit_width(2) = 2 bits,
        // and a single set needs none, hence the test above.
        const auto indexBits = static_cast<uint32_t>(std::bit_width(request.rpsCount - 1));
        bits.Bits(static_cast<uint32_t>(request.rpsIndex), indexBits);
      }
    }
    // longTermSlotCount must be above 0 exactly when the SPS set its long-term flag, as the
    // decoder then expects the count even if it is 0.
    if (request.longTermSlotCount > 0) {
      const uint32_t count = std::min(request.longTermEntryCount, SarnHevcSliceHeaderRequest::kMaxLongTermEntries);
      bits.Ue(count);  // num_long_term_pics; the SPS lists none
      for (uint32_t i = 0; i < count; ++i) {
        const auto& entry = request.longTermEntries[i];
        bits.Bits(entry.pocLsb & ((uint64_t{1} << lsbBits) - 1), lsbBits);
        bits.Flag(entry.usedByCurrent);
        bits.Flag(entry.msbPresent);
        if (entry.msbPresent) bits.Ue(entry.msbCycleDelta);
      }
    }
  }
  if (request.saoEnabled) {
    close();
    add(Template::kSaoFlags);
  }
  if (request.pictureType != 0) {
    bits.Flag(false);  // num_ref_idx_active_override_flag
    bits.Flag(request.cabacInitFlag != 0);
    // The element holds five minus the candidate count: 5 gives 0 and 1 gives 4. The clamp keeps
    // the unsigned subtraction from wrapping.
    bits.Ue(5 - std::clamp(request.maxMergeCandidates, 1u, 5u));
  }
  close();
  add(Template::kSliceQpDelta);

  if (request.loopFilterAcrossSlices) {
    // The syntax has this flag only if an in-loop filter applies to the slice. With SAO that can
    // depend on the slice's own SAO flags, so a marker is left; with deblocking alone the answer
    // is known and the bit is written at once.
    if (request.saoEnabled) {
      close();
      add(Template::kLoopFilterAcrossSlices);
    } else if (!request.deblockingDisabled) {
      bits.Flag(true);  // slice_loop_filter_across_slices_enabled_flag
    }
  }
  close();
  add(Template::kEnd);
}

}  // namespace zyl
