// The stand-in encode engine's H.264 coder: it writes the slice data of a picture under the caller's headers, and
// keeps the reconstruction that a decoder of the stream must reproduce bit for bit.
//
// What it codes: I_16x16 with its four prediction modes, intra chroma (DC, horizontal, vertical, plane), P_L0_16x16
// with one reference picture (ref_idx implied) and quarter-sample vectors, P_Skip, B_L0_16x16, B_L1_16x16 and
// B_Bi_16x16 with one picture in each list and the default weighted average of the two predictions, the 4x4 integer
// transform with the luma and chroma DC transforms, flat dead-zone quantisation at any QP from 0 to 51 (levels kept
// within what CAVLC codes), CAVLC or CABAC, the in-loop deblocking filter, frame or field pictures, and I_PCM for a
// macroblock whose coded form would exceed 3200 bits. One QP throughout each slice, unless the picture gives each
// macroblock an offset from it, which mb_qp_delta then carries.
//
// How it chooses: a whole-sample diamond search from the median prediction, the skip vector, zero and the neighbours'
// vectors, within [-64, 63] samples, by the sum of absolute differences plus a weight per bit of the vector
// difference, then half and quarter samples around the best, in each list of a B slice, whose bi-prediction starts
// from the two lists' best and searches list 0's vector again against list 1's prediction. Between the skip, the
// vector found with and without its levels, the predicted vector, and the intra modes, it keeps the one of least
// distortion (the sum of squared differences of the reconstruction) plus lambda times its bits, lambda
// 0.85 x 2^((QP - 12) / 3), after the levels of inter blocks that are not worth their bits (lone ones) have been
// dropped. Only the luma mode of least SATD is coded so far, and up to two more whose SATD is within a quarter of its,
// under the chroma mode of least SATD; in a P slice, none where the best luma mode's SATD exceeds the found vector's.
// The slice may ask for the lambdas of a QP some steps above its own.
//
// Under constrained intra prediction, an intra macroblock predicts only from intra neighbours: the others count as
// unavailable, as they do across a slice edge.
//
// What it does not: Intra_4x4 or 8x8 modes, partitions below 16x16, more than one reference in a list, B_Skip or
// B_Direct_16x16 (so that direct prediction never matters), weighted prediction, scaling matrices, MBAFF, 4:2:2,
// depths above 8 bits, or any header of its own.
//
// What the caller's headers must say, since the slice data follows from them: no MBAFF; transform_8x8_mode_flag 0;
// one active reference in each list (num_ref_idx_l0_active_minus1 and num_ref_idx_l1_active_minus1 0), the pictures
// that the settings name; no weighted prediction (weighted_pred_flag 0, weighted_bipred_idc 0);
// and disable_deblocking_filter_idc, entropy_coding_mode_flag, cabac_init_idc,
// the slice QP, chroma_qp_index_offset, constrained_intra_pred_flag and the filter offsets as the settings give them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "sim/engines/encode/picture_coder.h"

namespace zyl::sim::h264 {

// An 8-bit 4:2:0 picture of whole frames: a luma plane, and a chroma plane with Cb and Cr interleaved, as NV12 has
// them. Field pictures read and write every second row of it, unless the source says that it holds the field alone.
using Planes = CoderPlanes;
using ConstPlanes = ConstCoderPlanes;

enum class Structure : uint8_t { Frame, TopField, BottomField };
enum class Entropy : uint8_t { Cavlc, Cabac };
// The values of slice_type % 5.
enum class SliceType : uint8_t { P = 0, B = 1, I = 2 };

struct PictureSettings {
  // Of the coded picture: a field is half as high as its frame, and the planes then hold the frame.
  uint32_t widthInMbs = 0;
  uint32_t heightInMbs = 0;
  Structure structure = Structure::Frame;
  ConstPlanes source;
  // For a field picture: the source planes hold only this field's rows (fields stacked, not interleaved).
  bool sourceFieldOnly = false;
  // Written as each macroblock is coded, then filtered by EndPicture.
  Planes reconstruction;
  // The reconstruction of an earlier picture, after its EndPicture, for P slices; a field picture predicts from one
  // field of it, which may be the first field of the frame being coded.
  std::optional<ConstPlanes> reference;
  Structure referenceField = Structure::TopField;
  // For B slices, which predict from `reference` as list 0 and from this as list 1: another picture (of a field, a
  // field of another frame), since the deblocking filter tells blocks of the two lists apart as blocks of two
  // pictures.
  std::optional<ConstPlanes> reference1;
  Structure referenceField1 = Structure::TopField;
  // For a field picture: the reconstruction and the references each hold that one field alone, not its frame.
  bool fieldsStoredApart = false;
  // None, or one offset for each macroblock of the picture in raster order: a macroblock's QP is then the slice QP
  // plus its offset, held to 0 to 51. A macroblock that carries no mb_qp_delta (a skipped one, or one without levels)
  // keeps the QP of the macroblock before it, as a decoder does.
  std::span<const int8_t> qpOffsets;
};

inline constexpr int kMaxDecisionSteps = 6;  // four times the lambda of QP 51

struct SliceSettings {
  Entropy entropy = Entropy::Cavlc;
  uint8_t cabacInitIdc = 0;  // 0 to 2, P slices under CABAC only
  SliceType type = SliceType::I;
  int qp = 26;  // SliceQPY, 0 to 51
  // Steps coarser than the QP at which the choices weigh bits against distortion, 0 to kMaxDecisionSteps: for a rate
  // below what QP 51 codes, the levels stay at QP 51 and more macroblocks skip or lose their levels.
  int decisionSteps = 0;
  int chromaQpIndexOffset = 0;
  bool constrainedIntra = false;  // constrained_intra_pred_flag
  bool deblock = true;            // disable_deblocking_filter_idc 0 or 2, else 1
  bool filterSliceEdges = true;   // with deblock: 0, else 2, which leaves the edges with other slices
  int filterOffsetA = 0;          // slice_alpha_c0_offset_div2 << 1
  int filterOffsetB = 0;          // slice_beta_offset_div2 << 1
  uint32_t firstMb = 0;           // first_mb_in_slice
  uint32_t mbCount = 0;
};

// What a slice came to, for the engine's statistics.
struct SliceSummary {
  uint32_t intraMbs = 0;
  uint32_t interMbs = 0;
  uint32_t skippedMbs = 0;
  uint32_t pcmMbs = 0;
};

// BeginPicture refuses a size of zero or above 1024 macroblocks, or missing planes. The planes must hold whole
// macroblocks: a field picture's frame has twice its rows.
// CodeSlice writes slice_data() and rbsp_slice_trailing_bits(), the CABAC alignment bits included. It refuses
// macroblocks that run outside the picture or overlap a slice already coded, a P slice without a reference, a B
// slice that lacks either reference, and a value out of its range.
// EndPicture leaves the macroblocks that no slice coded as they were.
struct PictureCoderState;
using PictureCoder = BasicPictureCoder<PictureSettings, SliceSettings, SliceSummary, PictureCoderState>;

}  // namespace zyl::sim::h264

namespace zyl::sim {
extern template class BasicPictureCoder<h264::PictureSettings, h264::SliceSettings, h264::SliceSummary,
                                        h264::PictureCoderState>;
}  // namespace zyl::sim
