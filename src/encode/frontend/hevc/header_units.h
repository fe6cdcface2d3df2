// What the HEVC header units are made from: the VUI groups as stored, the HDR metadata that the SEI messages carry,
// and the request and template of a picture's slice segment headers. The writers are picture management's
// (picture_management.h).
#pragma once

#include <array>
#include <cstdint>

#include "encode/framework/subset_records.h"
#include "encode/frontend/hevc/temporal_patterns.h"
#include "encode/frontend/vui_groups.h"
#include "runtime/status.h"
#include "zyl/hevc_encode.h"

namespace zyl {

using SarnHevcVuiDisplayWindow = hevc_encode::VuiDisplayWindow;
using SarnHevcVuiTiming = hevc_encode::VuiTiming;

// The VUI groups as SetVui stores them in the static subset.
struct SarnHevcVuiGroups : SharedVuiGroups {
  StoredVuiGroup<SarnHevcVuiDisplayWindow> displayWindow;
  StoredVuiGroup<SarnHevcVuiTiming> timing;
};
ZYL_SIZE(SarnHevcVuiGroups, sizeof(SarnHevcStaticSubset::vui));

SarnHevcVuiGroups ReadVui(const SarnHevcStaticSubset& subset);
void WriteVui(SarnHevcStaticSubset& subset, const SarnHevcVuiGroups& groups);

// The HDR metadata of a task, from what SetSei stored. Modes: 0 none, 1 with the next picture, 2 with the next IDR.
struct SarnHevcHdrMetadata {
  uint32_t colorVolumeMode;
  std::array<uint32_t, 3> displayPrimariesX;
  std::array<uint32_t, 3> displayPrimariesY;
  uint32_t whitePointX;
  uint32_t whitePointY;
  uint32_t maxDisplayMasteringLuminance;
  uint32_t minDisplayMasteringLuminance;
  uint32_t lightLevelMode;
  uint32_t maxContentLightLevel;
  uint32_t maxPictureAverageLightLevel;
};
ZYL_SIZE(SarnHevcHdrMetadata, 56);

enum class NalKind : uint32_t {
  Idr = 0,
  Cra = 1,
  NonReferenceSubLayer = 2,
  ReferenceSubLayer = 3,
  NonReferenceBaseLayer = 4,
  BaseLayer = 5,
};

// What picture management knows of one picture, from which the slice segment header template is built.
struct SarnHevcSliceHeaderRequest {
  struct LongTermEntry {
    uint32_t pocLsb;
    uint8_t msbPresent;
    uint32_t msbCycleDelta;
    uint8_t usedByCurrent;
  };
  static constexpr uint32_t kMaxLongTermEntries = 16;

  uint32_t pictureType;  // 0 intra, 1 and 2 inter, 3 bi-predictive
  NalKind nalKind;
  uint32_t temporalId;
  uint32_t pocLsb;
  uint32_t rpsCount;           // short-term sets in the SPS
  int32_t rpsIndex;            // -1 writes an empty set of its own
  uint32_t longTermSlotCount;  // 0: the SPS has no long-term pictures
  uint32_t log2PocLsbModulus;
  std::array<LongTermEntry, kMaxLongTermEntries> longTermEntries;
  uint32_t longTermEntryCount;
  uint32_t cabacInitFlag;
  uint32_t maxMergeCandidates;  // 1 to 5
  uint8_t loopFilterAcrossSlices;
  uint8_t deblockingDisabled;
  uint8_t saoEnabled;
};

// Read by the firmware: the fixed bits of a slice segment header in byte-aligned segments, and where it inserts its
// own fields.
struct SarnHevcSliceHeaderTemplate {
  static constexpr uint32_t kMaxOperations = 16;
  enum Operation : uint32_t {
    kEnd = 0,
    kIndependentFields = 1,  // where the fields of independent slice segments begin
    kCopyBits = 2,
    kFirstSliceSegmentInPic = 3,
    kSliceSegmentAddress = 4,  // with dependent_slice_segment_flag
    kSliceQpDelta = 5,
    kSaoFlags = 6,
    kLoopFilterAcrossSlices = 7,
  };
  struct Entry {
    uint32_t operation = kEnd;
    uint32_t bitCount = 0;  // of a copy
  };

  std::array<uint32_t, 16> bits{};  // four bytes to a word, the first bit in bit 31 of word 0
  std::array<Entry, kMaxOperations> entries{};
};
ZYL_SIZE(SarnHevcSliceHeaderTemplate, 192);

// What the VPS and SPS say, whichever encoder writes them.
struct HevcSequenceHeaderFacts {
  uint32_t tier = 0;
  uint32_t level = 0;
  bool main10 = false;
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t width = 0;  // pic_width_in_luma_samples
  uint32_t height = 0;
  std::array<uint32_t, 4> window{};  // conformance window: left, right, top, bottom
  uint32_t log2PocLsbModulus = 4;
  uint32_t maxDecPicBufferingMinus1 = 0;
  uint32_t ctbSize = 64;
  uint32_t minimumCuSize = 8;
  bool amp = false;
  bool sao = false;
  bool strongIntraSmoothing = false;
  bool longTermPictures = false;
  const SarnHevcTemporalLayerPattern* pPattern = nullptr;  // its short-term sets
  const SarnHevcVuiGroups* pVui = nullptr;                 // null or no group present: no VUI
};

// What the PPS says.
struct HevcPictureHeaderFacts {
  bool constrainedIntra = false;
  bool transformSkip = false;
  bool cuQpDelta = false;  // with diff_cu_qp_delta_depth 0
  int32_t cbQpOffset = 0;
  int32_t crQpOffset = 0;
  bool loopFilterAcrossSlices = false;
  bool deblockingDisabled = false;
  int32_t betaOffsetDiv2 = 0;
  int32_t tcOffsetDiv2 = 0;
  uint32_t log2ParallelMergeLevelMinus2 = 0;
};

// The units themselves, as GenerateHeaderUnit hands them out.
Status GenerateHevcVps(const HevcSequenceHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm);
Status GenerateHevcSps(const HevcSequenceHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm);
Status GenerateHevcPps(const HevcPictureHeaderFacts& facts, void* pOutput, uint32_t* pSize, bool wordForm);

// nal_unit_type of a kind of picture.
uint32_t HevcNalUnitType(NalKind kind);
// log2_max_pic_order_cnt_lsb: 5 with four temporal layers, else 4.
uint32_t HevcLog2PocLsbModulus(uint32_t maxTemporalLayers);
// sps_max_dec_pic_buffering_minus1: the long-term pictures and what the pattern keeps.
uint32_t HevcMaxDecPicBufferingMinus1(const SarnHevcStaticSubset& subset);

}  // namespace zyl
