/*
 * Turns a parsed AV1 picture, described by a VdpPictureInfoAV1, into the parameters, tile records
 * and bitstream of a DXVA decoder. SeePacket gathers the raw packets and notes the largest frame
 * size from their sequence headers. Map then fills the parameters group by group, takes over the
 * gathered bytes and has MapTiles look up the tiles in them. The packets that hold a picture must
 * therefore be seen before it is mapped.
 */
#include <dav1d/dav1d.h>

#include <utility>

#include "sim/media/dxva/mapping.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva_av1.h"

namespace zyl::sim {
namespace {

constexpr uint8_t kUnscaledDenominator = 8;
constexpr uint8_t kSmallestDenominator = 9;
// Restoration unit sizes arrive as a logarithm counted from 32 samples: a code of 3 becomes 3 + 5
// = 8, a unit of 256.
constexpr uint16_t kLog2SmallestRestorationUnit = 5;
constexpr size_t kMostTiles = 256;

dxva::Av1CodingTools MapTools(const VdpPictureInfoAV1& info) {
  dxva::Av1CodingTools tools{};
  tools.use128x128Superblock = info.use_128x128_superblock;
  tools.intraEdgeFilter = info.enable_intra_edge_filter;
  tools.interintraCompound = info.enable_interintra_compound;
  tools.maskedCompound = info.enable_masked_compound;
  tools.warpedMotion = info.allow_warped_motion;
  tools.dualFilter = info.enable_dual_filter;
  tools.jntComp = info.enable_jnt_comp;
  tools.screenContentTools = info.allow_screen_content_tools;
  tools.integerMv = info.force_integer_mv;
  tools.cdef = info.enable_cdef;
  tools.restoration = info.enable_restoration;
  tools.filmGrain = info.enable_fgs;
  tools.intrabc = info.allow_intrabc;
  tools.highPrecisionMv = info.allow_high_precision_mv;
  tools.switchableMotionMode = info.switchable_motion_mode;
  tools.filterIntra = info.enable_filter_intra;
  tools.disableFrameEndUpdateCdf = info.disable_frame_end_update_cdf;
  tools.disableCdfUpdate = info.disable_cdf_update;
  tools.referenceMode = info.reference_mode;
  tools.skipMode = info.skip_mode;
  tools.reducedTxSet = info.reduced_tx_set;
  tools.superres = info.use_superres;
  tools.txMode = info.tx_mode;
  tools.useRefFrameMvs = info.use_ref_frame_mvs;
  tools.enableRefFrameMvs = info.enable_order_hint;  // not reported; order hints are what it rests on
  tools.referenceFrameUpdate = true;
  return tools;
}

void MapFrame(dxva::PicParamsAv1& picture, const VdpPictureInfoAV1& info) {
  picture.width = info.width;
  picture.height = info.height;
  // AV1 scales the coded width by 8 / denominator. A coded value of 3 gives 12, so the frame is
  // coded at two thirds of its width; 8 means no scaling.
  picture.superresDenom = info.use_superres ? info.coded_denom + kSmallestDenominator : kUnscaledDenominator;
  picture.bitDepth = info.bit_depth_minus8 + 8;
  picture.seqProfile = info.profile;
  picture.coding = MapTools(info);
  picture.format.frameType = info.frame_type;
  picture.format.showFrame = info.show_frame;
  picture.format.subsamplingX = info.subsampling_x;
  picture.format.subsamplingY = info.subsampling_y;
  picture.format.monoChrome = info.mono_chrome;
  picture.orderHint = info.frame_offset;
  // The minus-one field cannot express zero, so the flag decides: a field of 6 gives 7 bits when
  // order hints are on, and 0 bits when they are off.
  picture.orderHintBits = info.enable_order_hint ? info.order_hint_bits_minus1 + 1 : 0;
  picture.interpFilter = info.interp_filter;
  picture.tiles.cols = info.num_tile_cols;
  picture.tiles.rows = info.num_tile_rows;
  picture.tiles.contextUpdateId = info.context_update_tile_id;
  CopyElements(picture.tiles.widths, info.tile_widths);
  CopyElements(picture.tiles.heights, info.tile_heights);
}

// The two sides name references differently. The parser gives a picture for each reference,
// whereas DXVA wants the number of the slot in the reference map, and the map in turn names the
// pictures.
void MapReferences(dxva::PicParamsAv1& picture, const VdpPictureInfoAV1& info) {
  std::ranges::transform(info.ref_frame_map, picture.refFrameMapTextureIndex, HeaderParser::IndexOf);
  // One past the last valid index; it stays when the loop finds no match.
  picture.primaryRefFrame = std::size(picture.frameRefs);  // none
  for (size_t i = 0; i < std::size(picture.frameRefs); ++i) {
    // Without the first test, a frame that has no primary reference would match a reference that
    // is missing too. When several references name the same picture the last one stays: of 0 and
    // 3, it is 3.
    if (info.primary_ref_frame != VDP_INVALID_HANDLE && info.primary_ref_frame == info.ref_frame[i].index)
      picture.primaryRefFrame = i;
    dxva::PicEntryAv1& reference = picture.frameRefs[i];
    const auto* pSlot = std::ranges::find(info.ref_frame_map, info.ref_frame[i].index);
    // A picture may fill several slots, and the first one found serves, since they hold the same
    // picture. A reference found in no slot is marked as no picture.
    reference.index = pSlot == std::end(info.ref_frame_map) ? dxva::kNoPicture : pSlot - info.ref_frame_map;
    reference.width = info.ref_frame[i].width;
    reference.height = info.ref_frame[i].height;
    reference.wmInvalid = info.global_motion[i].invalid;
    reference.wmType = info.global_motion[i].wmtype;
    CopyElements(reference.wmMat, info.global_motion[i].wmmat);
  }
}

void MapFilters(dxva::Av1LoopFilter& loop, dxva::Av1Cdef& cdef, const VdpPictureInfoAV1& info) {
  CopyElements(loop.filterLevel, info.loop_filter_level);
  loop.filterLevelU = info.loop_filter_level_u;
  loop.filterLevelV = info.loop_filter_level_v;
  loop.sharpnessLevel = info.loop_filter_sharpness;
  loop.modeRefDeltaEnabled = info.loop_filter_delta_enabled;
  loop.modeRefDeltaUpdate = info.loop_filter_delta_update;
  loop.deltaLfMulti = info.delta_lf_multi;
  loop.deltaLfPresent = info.delta_lf_present;
  loop.deltaLfRes = info.delta_lf_res;
  CopyElements(loop.refDeltas, info.loop_filter_ref_deltas);
  CopyElements(loop.modeDeltas, info.loop_filter_mode_deltas);
  CopyElements(loop.frameRestorationType, info.lr_type);
  std::ranges::transform(info.lr_unit_size, loop.log2RestorationUnitSize,
                         [](uint8_t size) { return size + kLog2SmallestRestorationUnit; });

  // Both CDEF strengths share a byte, the first in the low four bits and the second in the two
  // above them: 0x25 splits into 5 and 2.
  const auto strength = [](uint8_t both) { return dxva::Av1CdefStrength{uint8_t(both & 0xF), uint8_t(both >> 4 & 3)}; };
  cdef.dampingMinus3 = info.cdef_damping_minus_3;
  cdef.bits = info.cdef_bits;
  std::ranges::transform(info.cdef_y_strength, cdef.yStrengths, strength);
  std::ranges::transform(info.cdef_uv_strength, cdef.uvStrengths, strength);
}

void MapQuantiser(dxva::Av1Quantization& quantiser, dxva::Av1Segmentation& segments, const VdpPictureInfoAV1& info) {
  quantiser.deltaQPresent = info.delta_q_present;
  quantiser.deltaQRes = info.delta_q_res;
  quantiser.baseQIndex = info.base_qindex;
  // Copied by position, so the order matters: the DC offsets of Y, U and V, then the AC offsets of
  // U and V.
  CopyElements(quantiser.deltaQ, std::array{info.qp_y_dc_delta_q, info.qp_u_dc_delta_q, info.qp_v_dc_delta_q,
                                            info.qp_u_ac_delta_q, info.qp_v_ac_delta_q});
  CopyElements(quantiser.qm, std::array{info.qm_y, info.qm_u, info.qm_v});
  // Must follow the copy, which would otherwise put levels back. AV1's matrix levels fit in four
  // bits, so UINT8_MAX cannot be mistaken for one.
  if (!info.using_qmatrix) std::ranges::fill(quantiser.qm, UINT8_MAX);

  segments.enabled = info.segmentation_enabled;
  segments.updateMap = info.segmentation_update_map;
  segments.updateData = info.segmentation_update_data;
  segments.temporalUpdate = info.segmentation_temporal_update;
  CopyElements(segments.featureMask, info.segmentation_feature_mask);
  // A plain copy of the whole table, which relies on both sides having the same element type and
  // the same order of segments and features.
  std::memcpy(segments.featureData, info.segmentation_feature_data, sizeof(segments.featureData));
}

// Called only for pictures that apply grain; for others the structure keeps the zeros it was made
// with.
void MapFilmGrain(dxva::Av1FilmGrain& grain, const VdpPictureInfoAV1& info) {
  grain.applyGrain = true;
  grain.scalingShiftMinus8 = info.scaling_shift_minus8;
  grain.chromaScalingFromLuma = info.chroma_scaling_from_luma;
  grain.arCoeffLag = info.ar_coeff_lag;
  grain.arCoeffShiftMinus6 = info.ar_coeff_shift_minus6;
  grain.grainScaleShift = info.grain_scale_shift;
  grain.overlapFlag = info.overlap_flag;
  grain.clipToRestrictedRange = info.clip_to_restricted_range;
  grain.grainSeed = info.random_seed;
  grain.numYPoints = info.num_y_points;
  grain.numCbPoints = info.num_cb_points;
  grain.numCrPoints = info.num_cr_points;
  // The whole tables are copied, used or not; the point counts above say how many entries hold.
  std::memcpy(grain.scalingPointsY, info.scaling_points_y, sizeof(grain.scalingPointsY));
  std::memcpy(grain.scalingPointsCb, info.scaling_points_cb, sizeof(grain.scalingPointsCb));
  std::memcpy(grain.scalingPointsCr, info.scaling_points_cr, sizeof(grain.scalingPointsCr));
  // The target stores signed coefficients with a bias of 128, so that -128 to 127 becomes 0 to
  // 255: -5 is stored as 123.
  const auto plus128 = [](short coefficient) { return coefficient + 128; };
  std::ranges::transform(info.ar_coeffs_y, grain.arCoeffsYPlus128, plus128);
  std::ranges::transform(info.ar_coeffs_cb, grain.arCoeffsCbPlus128, plus128);
  std::ranges::transform(info.ar_coeffs_cr, grain.arCoeffsCrPlus128, plus128);
  grain.cbMult = info.cb_mult;
  grain.cbLumaMult = info.cb_luma_mult;
  grain.cbOffset = info.cb_offset;
  grain.crMult = info.cr_mult;
  grain.crLumaMult = info.cr_luma_mult;
  grain.crOffset = info.cr_offset;
}

// The parser counts a tile's place as if the tile groups lay end to end, without the headers between them.
void MapTiles(DxvaPicture& picture, const ParsedPicture& parsed) {
  const auto& info = parsed.As<VdpPictureInfoAV1>();
  const size_t tileCount = size_t{info.num_tile_cols} * info.num_tile_rows;
  if (tileCount > kMostTiles) throw std::runtime_error("no chip decodes AV1 with more than 256 tiles");

  // Both counters run on across the groups. tile_info holds a start and an end for each tile,
  // counted over the joined groups.
  size_t tile = 0;
  size_t bytesBefore = 0;
  for (const ByteView group : parsed.data) {
    // The bitstream also holds headers and perhaps older bytes, so the group is found by its
    // content. The last match is taken, which is the most recent one.
    const size_t groupStart = std::ranges::find_end(picture.bitstream, group).begin() - picture.bitstream.begin();
    // Stops at the first tile that ends beyond this group and leaves it to the next. Take groups
    // of 1000 and 500 bytes and a tile from 1010 to 1400: the first group passes it over. If the
    // second lies at 1040 in the bitstream, the tile starts at 1040 + 1010 - 1000 = 1050 and has
    // 390 bytes.
    for (; tile < tileCount && info.tile_info[2 * tile + 1] <= bytesBefore + group.size(); ++tile) {
      const uint32_t start = info.tile_info[2 * tile];
      AppendRecord(picture.slices, dxva::TileAv1{.dataOffset = static_cast<uint32_t>(groupStart + start - bytesBefore),
                                                 .dataSize = info.tile_info[2 * tile + 1] - start,
                                                 .row = static_cast<uint16_t>(tile / info.num_tile_cols),
                                                 .column = static_cast<uint16_t>(tile % info.num_tile_cols),
                                                 .anchorFrame = dxva::kNoPicture});
    }
    bytesBefore += group.size();
  }
}

// The simulated engine needs the real headers, so a picture's data is all that came since the picture before.
class Av1Mapping : public CodecMapping {
 public:
  // Any frame may have the sequence's largest size, which the parser does not report. The decoder is made for that.
  void SeePacket(ByteView packet) override {
    Append(m_unsent, packet);
    // The parse succeeds only when the packet holds a sequence header; otherwise the size from an
    // earlier one stays in force.
    if (Dav1dSequenceHeader sequence; dav1d_parse_sequence_header(&sequence, packet.data(), packet.size()) == 0) {
      m_maxWidth = sequence.max_width;
      m_maxHeight = sequence.max_height;
    }
  }

  DxvaPicture Map(const ParsedPicture& parsed, uint32_t feedbackNumber) override {
    const auto& info = parsed.As<VdpPictureInfoAV1>();
    dxva::PicParamsAv1 parameters{};
    parameters.currPicTextureIndex = parsed.index;
    parameters.statusReportFeedbackNumber = feedbackNumber;
    // Never less than the picture's own size, which also covers the case that no sequence header
    // has been seen and the stored maximum is still 0.
    parameters.maxWidth = std::max(m_maxWidth, info.width);
    parameters.maxHeight = std::max(m_maxHeight, info.height);
    MapFrame(parameters, info);
    MapReferences(parameters, info);
    MapFilters(parameters.loopFilter, parameters.cdef, info);
    MapQuantiser(parameters.quantization, parameters.segmentation, info);
    if (info.apply_grain) MapFilmGrain(parameters.filmGrain, info);

    // Depths above 8 bits take the 16-bit P010 surfaces. Taking m_unsent leaves it empty, so that
    // the same bytes are not sent again with the next picture.
    DxvaPicture picture{.decoder = {profile::kAv1Profile0, parameters.maxWidth, parameters.maxHeight,
                                    info.bit_depth_minus8 ? Format::P010 : Format::Nv12},
                        .fitsLargerDecoder = true,
                        .statusSize = sizeof(dxva::StatusAv1),
                        .bitstream = std::exchange(m_unsent, {})};
    AppendRecord(picture.parameters, parameters);
    // Comes after the bitstream has been moved in, because the tile offsets are searched for
    // there.
    MapTiles(picture, parsed);
    return picture;
  }

 private:
  // Whole packets in the order they were seen, headers included, since the last call to Map.
  ByteVector m_unsent;
  uint32_t m_maxWidth = 0;
  uint32_t m_maxHeight = 0;
};

}  // namespace

std::unique_ptr<CodecMapping> MakeAv1Mapping() { return std::make_unique<Av1Mapping>(); }

}  // namespace zyl::sim
