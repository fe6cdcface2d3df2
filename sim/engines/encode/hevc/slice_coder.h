// The stand-in encode engine's HEVC coder: it writes the slice segment data of a picture under the caller's parameter
// sets and slice segment headers, and keeps the reconstruction that a decoder of the stream must reproduce bit for bit.
//
// What it codes: coding tree units split down to 16 x 16 coding units (smaller only where the picture's edge forces a
// split, down to the minimum size), all 2N x 2N; intra by planar or DC, both always among the most probable modes, with
// the chroma mode derived from luma (intra_chroma_pred_mode 4); in P slices skip or merge with merge_idx 0, or a vector
// of its own against the predictor of mvp_l0_flag, to the quarter luma sample (the standard's interpolation filters, 8
// taps for luma and 4 for chroma), and intra where it costs less; transform units of 16 x 16 or 8 x 8 luma samples
// (chroma half that), with flat quantisation at the slice QP; residual coding with every coefficient's sign sent;
// cu_qp_delta_abs of 0 in each quantisation group's first coded unit when the caller's PPS enables it; the deblocking
// filter, unless a slice disables it. Depths of 8 bits (NV12 planes) or 10 bits (P010 planes).
//
// How it chooses: the intra mode by the sum of absolute differences; a vector by a search in steps of four samples
// within sixteen of the best predictor, then of two and of one, by the sum of absolute differences, then of half and a
// quarter of a sample by the sum of absolute transformed differences from the interpolated prediction, each plus a
// weight per bit of the vector's difference; then skip, merge, inter or intra, each with one 16 x 16 transform unit or
// four of 8 x 8, by coding each for real and weighing distortion against bits.
//
// What it does not: partitions other than 2N x 2N, merge_idx other than 0, angular intra modes, transform skip, 32 x 32
// transform units, sign data hiding, PCM, transquant bypass, SAO, tiles, wavefront entry points, dependent slice
// segments, weighted prediction, scaling lists, more than one reference, B slices, or any header of its own.
//
// What the caller's headers must say, since the slice data follows from them: chroma_format_idc 1; the bit depth and
// picture size given here (a multiple of the minimum coding block; crop with the conformance window); CTBs of 16 to
// 64 samples; a minimum coding block of 8 or 16; transform blocks from 8 (or less) to 16 (or more) with
// max_transform_hierarchy_depth_intra and _inter as given here; amp_enabled_flag 0, pcm_enabled_flag 0,
// scaling_list_enabled_flag 0, sign_data_hiding_enabled_flag 0, transquant_bypass_enabled_flag 0, tiles and
// entropy_coding_sync off, weighted_pred_flag 0, no range extensions; cu_qp_delta_enabled_flag,
// diff_cu_qp_delta_depth, the chroma QP offsets, log2_parallel_merge_level_minus2 (any, where the level is not given),
// constrained_intra_pred_flag and
// cabac_init_flag as given here; slice_sao_luma_flag and slice_sao_chroma_flag 0; slice_temporal_mvp_enabled_flag 0;
// for P slices one active reference, the picture given here, and five_minus_max_num_merge_cand as given here;
// slice_qp_delta, slice_deblocking_filter_disabled_flag, the filter offsets and
// slice_loop_filter_across_slices_enabled_flag as given here; each slice segment independent, starting at the CTU
// given here.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/engines/encode/picture_coder.h"

namespace zyl::sim::hevc {

// A 4:2:0 picture: a luma plane and a chroma plane with Cb and Cr interleaved. At 8 bits a sample is a byte (NV12);
// at 10 bits it is a little-endian 16-bit word with the value in its upper 10 bits (P010). Pitches are in bytes.
using Planes = CoderPlanes;
using ConstPlanes = ConstCoderPlanes;

enum class SliceType : uint8_t { P = 1, I = 2 };  // slice_type

// A run of CTB columns or rows: the first and how many.
struct CtbSpan {
  uint32_t first = 0;
  uint32_t count = 0;
  bool Holds(uint32_t index) const { return index >= first && index - first < count; }
};

struct PictureSettings {
  // pic_width_in_luma_samples and pic_height_in_luma_samples; the planes hold this much.
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 8;  // 8 or 10, luma and chroma alike
  int log2CtbSize = 6;
  int log2MinCbSize = 4;  // 3 or 4
  int log2MinTbSize = 2;  // at most 3, and below log2MinCbSize
  int log2MaxTbSize = 5;  // at least 4
  int maxTransformHierarchyDepthIntra = 1;
  int maxTransformHierarchyDepthInter = 1;
  bool cuQpDeltaEnabled = false;
  int diffCuQpDeltaDepth = 0;
  int cbQpOffset = 0;  // pps_cb_qp_offset
  int crQpOffset = 0;
  bool transformSkipEnabled = false;  // transform_skip_enabled_flag: every 4 x 4 block says it is transformed
  // Log2ParMrgLevel: 2 to log2CtbSize. 0 where the coder is not told the level that the headers give: a unit then
  // merges only with a candidate that every level would give it alike.
  int log2ParallelMergeLevel = 2;
  // Coding tree blocks that are coded intra whatever inter prediction would cost: columns and rows of CTBs, as an
  // intra refresh asks. Those outside the picture are ignored.
  CtbSpan intraColumns;
  CtbSpan intraRows;
  ConstPlanes source;
  // Written by EndPicture, filtered.
  Planes reconstruction;
  // The reconstruction of an earlier picture, after its EndPicture, for P slices.
  std::optional<ConstPlanes> reference;
};

struct SliceSettings {
  SliceType type = SliceType::I;
  int qp = 26;         // SliceQpY, -QpBdOffsetY to 51
  int cbQpOffset = 0;  // slice_cb_qp_offset
  int crQpOffset = 0;
  bool cabacInitFlag = false;
  // constrained_intra_pred_flag: intra prediction takes no sample of an inter coding unit, and substitutes for it.
  bool constrainedIntra = false;
  int maxNumMergeCand = 5;         // 5 - five_minus_max_num_merge_cand
  bool deblock = true;             // !slice_deblocking_filter_disabled_flag
  bool filterAcrossSlices = true;  // slice_loop_filter_across_slices_enabled_flag
  int betaOffsetDiv2 = 0;
  int tcOffsetDiv2 = 0;
  uint32_t firstCtu = 0;  // slice_segment_address
  uint32_t ctuCount = 0;
};

// What a slice came to, for the engine's statistics, in coding units.
struct SliceSummary {
  uint32_t intraCus = 0;
  uint32_t interCus = 0;
  uint32_t skippedCus = 0;
};

// BeginPicture refuses a size of zero, not a multiple of the minimum coding block, or above 8192 in either direction,
// sizes outside the ranges above, and missing planes.
// CodeSlice writes slice_segment_data() and rbsp_slice_segment_trailing_bits() after the slice segment header. It
// refuses CTUs that run outside the picture or overlap a slice already coded, a P slice without a reference, and a
// value out of its range.
// EndPicture writes the filtered reconstruction to the caller's planes.
struct PictureCoderState;
using PictureCoder = BasicPictureCoder<PictureSettings, SliceSettings, SliceSummary, PictureCoderState>;

}  // namespace zyl::sim::hevc

namespace zyl::sim {
extern template class BasicPictureCoder<hevc::PictureSettings, hevc::SliceSettings, hevc::SliceSummary,
                                        hevc::PictureCoderState>;
}  // namespace zyl::sim
