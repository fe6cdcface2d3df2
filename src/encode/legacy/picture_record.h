// The 384-byte picture record of a picture-encode task, as the older engine's firmware reads it: what kind of picture
// to code, where its reconstruction goes in the reference buffer, the references of each list and the marking
// operations that the slice header carries. The engine writes the slice header from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zyl {

// The engine's picture types.
enum class LanthPictureType : uint32_t { P = 0, B = 1, I = 2, Idr = 3, NonReferenceP = 4 };

// One picture of the decoded-picture buffer, as a reference or as the reconstruction.
struct LanthPictureDescriptor {
  uint32_t structure = 0;  // 0 frame, 1 top field, 2 bottom field
  LanthPictureType type = LanthPictureType::P;
  uint32_t lumaOffset = 0;  // in the reference buffer
  uint32_t chromaOffset = 0;
  uint32_t frameNum = 0;
  uint32_t longTermIndex = UINT32_MAX;  // none: a short-term reference
};
static_assert(sizeof(LanthPictureDescriptor) == 24);

struct LanthReferenceEntry {
  uint32_t kind = 0;  // 0 ends the list; 1 short-term, 2 long-term
  uint32_t slot = 0;  // of the decoded-picture buffer
};

// memory_management_control_operation with its two operands.
struct LanthMarking {
  uint32_t operation = 0;  // 0 ends the list
  uint32_t first = 0;      // difference_of_pic_nums_minus1
  uint32_t second = 0;     // long_term_frame_idx or max_long_term_frame_idx_plus1
};

// Pictures of each type still to come in the group: IDR, I, P (with and without reference) and B.
struct LanthGroupCounts {
  uint32_t idr = 0;
  uint32_t i = 0;
  uint32_t p = 0;
  uint32_t b = 0;

  uint32_t Sum() const { return idr + i + p + b; }
  bool operator==(const LanthGroupCounts&) const = default;
};

namespace lanth_picture_flag {
inline constexpr uint32_t kSequenceHeaders = 0x1;  // the sequence and picture parameter sets come first
inline constexpr uint32_t kTimingHeaders = 0x10;   // buffering-period and picture-timing messages
}  // namespace lanth_picture_flag

// The memory-management operations of the slice header that the reference managers write.
namespace lanth_marking {
inline constexpr uint32_t kForgetShortTerm = 1;  // a short-term picture is no longer used
inline constexpr uint32_t kLongTermLimit = 4;    // max_long_term_frame_idx_plus1
inline constexpr uint32_t kMarkLongTerm = 6;     // the current picture becomes long-term
}  // namespace lanth_marking

struct LanthPictureRecord {
  uint32_t flags = 0;
  uint32_t structure = 0;  // 0 frame; of field coding 1 top, 2 bottom
  uint32_t bitstreamSize = 0;
  uint32_t reserved0 = 0;
  std::array<uint32_t, 3> controls{};
  std::array<uint32_t, 4> reserved1{};
  uint32_t chromaRows = 0;  // of the input: rows from the luma plane to the chroma plane
  uint32_t lumaPitch = 0;
  uint32_t chromaPitch = 0;
  uint8_t formatCode = 0;  // with the layout code, 0x0402 for the tiled NV12 kinds
  uint8_t layoutCode = 0;  // of an RGB picture read in place, its tile mode
  std::array<uint8_t, 2> contentFlags{};
  uint32_t tiling = 0;
  LanthPictureType type = LanthPictureType::P;
  uint32_t idr = 0;
  uint32_t idrPicId = 0;   // 16 bits
  uint32_t reference = 0;  // nal_ref_idc is non-zero
  uint32_t longTerm = 0;   // the picture is marked long-term, with the index of its descriptor
  uint32_t pictureOrder = 0;
  std::array<uint32_t, 3> reserved2{};
  std::array<LanthReferenceEntry, 4> list0{};
  std::array<LanthMarking, 4> markings{};
  std::array<LanthReferenceEntry, 4> list1{};
  LanthPictureDescriptor first{};   // list 0's first reference
  LanthPictureDescriptor second{};  // list 1's first reference
  uint32_t secondStructure = 0;
  LanthPictureType secondType = LanthPictureType::P;
  uint32_t frameNum = 0;
  uint32_t reconstructionSlot = 0;
  LanthPictureDescriptor reconstruction{};
  uint32_t log2MaxFrameNum = 0;
  uint32_t log2MaxPictureOrder = 0;
  uint32_t referenceCount = 0;  // num_ref_idx_l0_active
  uint32_t pictureCount = 0;    // of the collector
  uint32_t referenceCount1 = 0;
  LanthGroupCounts groupCounts{};
  uint32_t refreshCounter = 0;  // the picture's place in an intra-refresh sweep
  uint32_t hasCount = 0;        // a group count is above 0
  std::array<uint32_t, 9> reserved4{};
  uint32_t lastFlag = 0;
};
static_assert(sizeof(LanthPictureRecord) == 384);
static_assert(offsetof(LanthPictureRecord, type) == 64);
static_assert(offsetof(LanthPictureRecord, list0) == 100);
static_assert(offsetof(LanthPictureRecord, markings) == 132);
static_assert(offsetof(LanthPictureRecord, list1) == 180);
static_assert(offsetof(LanthPictureRecord, first) == 212);
static_assert(offsetof(LanthPictureRecord, second) == 236);
static_assert(offsetof(LanthPictureRecord, secondStructure) == 260);
static_assert(offsetof(LanthPictureRecord, pictureCount) == 312);
static_assert(offsetof(LanthPictureRecord, groupCounts) == 320);
static_assert(offsetof(LanthPictureRecord, hasCount) == 340);
static_assert(offsetof(LanthPictureRecord, lastFlag) == 380);

}  // namespace zyl
