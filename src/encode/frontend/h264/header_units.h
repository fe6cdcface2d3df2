// What the H.264 header units are made from: the VUI groups as stored, the request and the template of a picture's
// slice headers, and the rules that the parameter sets and slice headers share. The writers are picture
// management's (picture_management.h).
#pragma once

#include <array>
#include <cstdint>

#include "encode/framework/subset_records.h"
#include "encode/frontend/vui_groups.h"
#include "runtime/status.h"
#include "zyl/h264_encode.h"

namespace zyl {

// The VUI groups as SetVui stores them in the static subset.
struct SarnH264VuiGroups : SharedVuiGroups {
  StoredVuiGroup<h264_encode::VuiTiming> timing;
};
ZYL_SIZE(SarnH264VuiGroups, sizeof(SarnH264StaticSubset::vui));

SarnH264VuiGroups ReadVui(const SarnH264StaticSubset& subset);
void WriteVui(SarnH264StaticSubset& subset, const SarnH264VuiGroups& groups);

// What picture management knows of one picture, from which the slice-header template is built.
struct SarnH264SliceHeaderRequest {
  uint8_t pocType0;  // pic_order_cnt_lsb is written
  uint8_t cabac;
  uint32_t cabacInitIdc;
  uint32_t sliceKind;         // 0 I, 1 and 2 P
  uint32_t pictureStructure;  // 0 frame, 1 top field, 2 bottom field
  uint8_t idr;
  uint8_t reference;
  uint32_t frameNum;  // written modulo 16
  uint16_t idrPicId;
  uint32_t log2MaxPocLsbMinus4;
  uint32_t poc;
  uint8_t longTermReordering;  // long_term_pic_num goes to the front of list 0
  uint32_t longTermPicNum;
  uint32_t shortTermReordering;  // abs_diff_pic_num_minus1 of a subtracting reordering; 0 for none
  int32_t shortTermUnmark;       // difference_of_pic_nums_minus1 of MMCO 1; negative for none
  uint8_t markLongTerm;
  uint32_t longTermIndexLimit;  // max_long_term_frame_idx_plus1 of MMCO 4; 0 sends none
  uint32_t longTermIndex;       // long_term_frame_idx of MMCO 6
  uint8_t deblockingDisabled;
  int32_t alphaOffset;
  int32_t betaOffset;
};

// What every slice header of the stream says alike: the POC's form and size, the entropy coder and deblocking.
struct SarnH264SliceSettings {
  uint8_t pocType0 = 1;
  uint8_t cabac = 0;
  uint32_t cabacInitIdc = 0;
  uint32_t log2MaxPocLsbMinus4 = 0;
  uint8_t deblockingDisabled = 0;
  int32_t alphaOffset = 0;
  int32_t betaOffset = 0;
};
SarnH264SliceSettings SliceSettingsOf(const SarnH264StaticSubset& subset);
// A picture's request, which holds its own values, with the stream's settings.
SarnH264SliceHeaderRequest WithSliceSettings(SarnH264SliceHeaderRequest request, const SarnH264SliceSettings& settings);

// Read by the firmware: the fixed bits of a slice header in word-aligned segments, and where it inserts its own.
struct SarnH264SliceHeaderTemplate {
  static constexpr uint32_t kMaxOperations = 16;
  enum Operation : uint32_t { kEnd = 0, kCopyBits = 1, kFirstMbInSlice = 2, kSliceQpDelta = 3 };
  struct Entry {
    uint32_t operation = kEnd;
    uint32_t bitCount = 0;  // of a copy
  };

  std::array<uint32_t, 16> bits{};  // four bytes to a word, the first bit in bit 31 of word 0
  std::array<Entry, kMaxOperations> entries{};
};
ZYL_SIZE(SarnH264SliceHeaderTemplate, 192);

// log2_max_pic_order_cnt_lsb_minus4 for a POC sizing value; the same in the SPS and every slice header.
uint32_t H264Log2MaxPocLsbMinus4(uint32_t pocSizing);
// The frames that the stream's decoder must hold: what the client asked for, but no fewer than the encoder keeps.
uint32_t H264MaxReferenceFrames(const SarnH264StaticSubset& subset);
// The reference slots that picture management keeps for these layers and long-term pictures.
uint32_t H264DpbSize(uint32_t maxTemporalLayers, uint32_t longTermCount);

}  // namespace zyl
