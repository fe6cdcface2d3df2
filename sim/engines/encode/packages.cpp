/*
 * Turns a chip into its encode generation, and a package id within that generation into the
 * operation, name and payload size expected of it. Three tables hold the ids of particular
 * generations, and a fourth holds those that the video-core generations share. FindPackage picks
 * the table and the size column from the generation, and Take does the lookup for each table. The
 * tables are constant and nothing is kept between calls, so the functions may be called in any
 * order.
 */
#include "sim/engines/encode/packages.h"

#include <algorithm>
#include <array>

namespace zyl::sim::encode {
namespace {

using enum Operation;

// Sizes by generation: first, second, third.
struct Row {
  // The search key, unique within a table because Take stops at the first match. Across tables the
  // same number may differ: 16 is the feedback ring in kFirst, the picture-management values in
  // kLater and the encode context in kDecodeEngine.
  uint32_t id;
  Operation operation;
  std::string_view name;
  // Indexed by the column that FindPackage works out. Entries that a row leaves out become 0,
  // which reads as a known package without payload, not as an absent one.
  std::array<uint32_t, 3> sizes;
  // Take passes this on beside the size, so that a caller can tell a row whose size is not the
  // whole answer.
  bool variable = false;
};

// Kept apart from 0, because 0 is a real size here: the close operation is known and has no
// payload. The session header carries this mark in the first column, so the first generation gets
// no rule for it.
constexpr uint32_t kAbsent = UINT32_MAX;

// Packages whose id is the same on every video-core generation.
constexpr Row kShared[] = {
    {0x30000001, SessionHeader, "the session header", {kAbsent, 8, 8}},
    {1, Session, "the session package", {16, 16, 12}},
    {2, TaskInfo, "the task information", {12, 12, 12}},
    {0x1000001, Initialize, "the initialize operation", {0, 0, 0}},
    {0x1000002, Close, "the close operation", {0, 0, 0}},
    {0x1000003, Encode, "the encode operation", {0, 0, 0}},
    {0x1000006, Preset, "the speed preset", {0, 0, 0}},
    {0x1000007, Preset, "the balanced preset", {0, 0, 0}},
    {0x1000008, Preset, "the quality preset", {0, 0, 0}},
    {3, SessionInit, "the session initialisation", {32, 32, 36}},
    {4, TemporalLayers, "the temporal layers", {8, 8, 8}},
    {5, LayerSelect, "the rate-control layer select", {4, 4, 4}},
    {0x200001, SliceControl, "the slice control", {8, 8, 8}},
    {0x200002, CodecTools, "the codec tools", {28, 28, 36}},
    {6, RateControlMethod, "the rate-control method", {8, 8, 8}},
    {7, LayerInit, "the rate-control layer values", {32, 32, 32}},
    {9, RateControlSession, "the rate-control session values", {16, 20, 20}},
    {8, PictureRateControl, "the per-picture rate control", {28, 28, 32}},
    {0x10000006, PreAnalysis, "the pre-analysis flag", {4, 4, 4}},
    {0x10000002, TuningMode, "the encode tuning mode", {16, 16, 16}},
    {0x10200001, TuningValues, "the encode tuning values", {64, 68, 76}},
    {0x200004, LoopFilter, "the loop filter", {20, 20, 20}},
    {0x200003, PictureLayout, "the picture layout", {16, 16, 72}},
    {0x10000003, ExtraOutputPicture, "the extra output picture", {24, 24, 24}},
    // HEVC's own.
    {0x100001, HevcSliceControl, "the HEVC slice control", {12, 12, 12}},
    {0x100002, HevcCodingTools, "the HEVC coding tools", {28, 32, 36}},
    {0x100003, HevcDeblocking, "the HEVC deblocking", {24, 28, 28}},
    {0x10100001, TuningValues, "the HEVC encode tuning values", {64, 64, 64}},
};

// The decode engine's encode path.
constexpr Row kDecodeEngine[] = {
    {1, Session, "the session package", {16}},
    {2, TaskInfo, "the task information", {12}},
    {0x8000001, Initialize, "the initialize operation", {0}},
    {0x8000002, Close, "the close operation", {0}},
    {0x8000003, Encode, "the encode operation", {0}},
    {0x8000006, Preset, "the speed preset", {0}},
    {0x8000007, Preset, "the balanced preset", {0}},
    {0x8000008, Preset, "the quality preset", {0}},
    {3, SessionInit, "the session initialisation", {24}},
    {4, TemporalLayers, "the temporal layers", {8}},
    {5, LayerSelect, "the rate-control layer select", {4}},
    {6, HevcSliceControl, "the slice control", {12}},
    {7, HevcCodingTools, "the coding tools", {28}},
    {8, RateControlMethod, "the rate-control method", {8}},
    {9, LayerInit, "the rate-control layer values", {32}},
    {10, PictureRateControl, "the per-picture rate control", {28}},
    {13, RateControlSession, "the rate-control session values", {12}},
    {14, HevcDeblocking, "the deblocking", {24}},
    {0x10000002, TuningMode, "the encode tuning", {108}},
    {16, EncodeContext, "the encode context buffer", {588}},
    {18, FeedbackRing, "the feedback ring", {20}},
    {20, StatisticsLayout, "the statistics layout", {256}},
    {17, Bitstream, "the bitstream buffer", {20}},
    {19, HeaderUnit, "a header unit", {8}, true},
    {11, SliceHeader, "the slice-header template", {192}},
    {12, EncodePicture, "the encode picture", {76}},
    {15, IntraRefresh, "the intra refresh", {12}},
    {0x10000003, ExtraOutputPicture, "the extra output picture", {24}},
    {21, EngineOption, "the engine option", {4}},
};

// Each row gives only the first column, so this table must be read with column 0 alone, as
// FindPackage does for the first generation.
constexpr Row kFirst[] = {
    {13, EncodeContext, "the encode context buffer", {588}},
    {16, FeedbackRing, "the feedback ring", {20}},
    {17, StatisticsLayout, "the statistics layout", {256}},
    {14, Bitstream, "the bitstream buffer", {20}},
    {32, HeaderUnit, "a header unit", {8}, true},
    {10, SliceHeader, "the slice-header template", {192}},
    {11, EncodePicture, "the encode picture", {44}},
    {12, IntraRefresh, "the picture-management values", {12}},
    {0x10000009, ExtraInputPicture, "the extra input picture", {24}},
    {15, ExtraInputBuffer, "the extra input buffer", {12}},
    {33, QpMap, "the QP map", {16}},
    {36, ExtraOutputBuffer, "the extra output buffer", {12}},
    {34, EngineOption, "the engine option", {4}},
};

// The second and third generations number these alike.
constexpr Row kLater[] = {
    {17, EncodeContext, "the encode context buffer", {0, 600, 604}},
    {21, FeedbackRing, "the feedback ring", {0, 20, 20}},
    {22, StatisticsLayout, "the statistics layout", {0, 256, 256}},
    {18, Bitstream, "the bitstream buffer", {0, 20, 20}},
    {14, Efc, "the conversion table", {0, 28, 28}},
    {10, HeaderUnit, "a header unit", {0, 8, 8}, true},
    {11, SliceHeader, "the slice-header template", {0, 192, 192}},
    {15, EncodePicture, "the encode picture", {0, 44, 44}},
    {16, IntraRefresh, "the picture-management values", {0, 12, 12}},
    {0x1000000a, ExtraInputPicture, "the extra input picture", {0, 24, 28}},
    {19, ExtraInputBuffer, "the extra input buffer", {0, 12, 12}},
    {20, QpMap, "the QP map", {0, 16, 16}},
    {25, ExtraOutputBuffer, "the extra output buffer", {0, 12, 12}},
    {24, EngineOption, "the engine option", {0, 4, 4}},
    {12, ConversionSetup, "the conversion set-up", {0, 28, 28}},
    {13, ColorSetup, "the colour set-up", {0, 28, 28}},
};

// The name in the rule is a view of a string literal, so it stays valid however long the caller
// keeps the rule.
std::optional<PackageRule> Take(std::span<const Row> rows, uint32_t id, size_t column) {
  const auto found = std::ranges::find(rows, id, &Row::id);
  // The end test has to come first, since `found` may only be dereferenced when a row matched. An
  // unknown id and one marked absent for this column give the same empty answer.
  if (found == rows.end() || found->sizes[column] == kAbsent) return std::nullopt;
  return PackageRule{found->id, found->operation, found->name, found->sizes[column], found->variable};
}

}  // namespace

// A family or revision outside the ranges below gives None, for which FindPackage then knows no
// package at all.
Generation GenerationOf(const Chip& chip) {
  const uint32_t family = chip.family;
  const uint32_t revision = chip.revision;
  // Revisions 131 to 144 lie between the two ranges and give None.
  if (family == 142)
    return revision <= 130 ? Generation::First : revision >= 145 ? Generation::Second : Generation::None;
  if (family == 143) {
    // Must stand before the test for the third generation, whose `revision < 70` also holds for
    // these low revisions: 20 is Second, while 40 to 69 fall through to Third.
    if (revision < 40 || (revision >= 208 && revision <= 223)) return Generation::Second;
    if (revision < 70 || (revision >= 192 && revision <= 207)) return Generation::Third;
    // Reached for revisions 70 to 191 and from 224 up.
    return Generation::None;
  }
  if (family == 146 || family == 149 || family == 151) return Generation::Third;
  // The revision bound applies to family 130 only; family 141 matches at every revision.
  if ((family == 130 && revision >= 80) || family == 141) return Generation::DecodeEngine;
  return Generation::None;
}

uint32_t InterfaceVersionOf(Generation generation) {
  // Without a default label, a compiler can warn when a new generation is not handled here.
  switch (generation) {
    case Generation::First: return 0x1000E;
    case Generation::Second: return 0x10014;
    case Generation::Third: return 0x1001A;
    case Generation::DecodeEngine: return 0x10003;
    case Generation::None: break;
  }
  return 0;
}

std::optional<PackageRule> FindPackage(Generation generation, uint32_t id) {
  // Has to come before the column is worked out: None is 0, and 0 less 1 would wrap to a huge
  // index into the sizes.
  if (generation == Generation::None) return std::nullopt;
  // Does not fall back to kShared, whose numbers mean other things there: 6 is the slice control
  // on this path but the rate-control method in the shared table.
  if (generation == Generation::DecodeEngine) return Take(kDecodeEngine, id, 0);
  // Relies on First, Second and Third being declared next to each other in this order, which gives
  // columns 0, 1 and 2.
  const size_t column = static_cast<size_t>(generation) - static_cast<size_t>(Generation::First);
  // The explicit span gives both branches one type, as the two arrays differ in length. The
  // generation's own table is asked first, so its row would win over a shared one with the same
  // id.
  if (auto rule = Take(generation == Generation::First ? std::span<const Row>(kFirst) : kLater, id, column))
    return rule;
  return Take(kShared, id, column);
}

}  // namespace zyl::sim::encode
