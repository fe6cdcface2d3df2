#include "sim/engines/codecs/h264_stream.h"

#include <set>

// A message has the picture's order counts, but not the tables from which a stream may derive them. So the parameter
// sets written here always use picture-order type 1 with all offsets zero, under which a slice states its counts
// outright, and the start of every slice header is written anew.
//
// The rest of a slice must keep its place within the byte, because CABAC data and PCM samples are byte-aligned. Two
// fields take up the difference: the parameter set's id, whose code grows two bits at a time, and a redundant-picture
// count of one bit.

namespace zyl::sim {
namespace {

using engine::H264Part;

enum NalType : uint8_t { kSlice = 1, kIdrSlice = 5, kSequenceSet = 7, kPictureSet = 8 };

constexpr uint32_t kHighProfile = 100;
constexpr uint32_t kHighestLevel = 52;  // the message's is only a guess, and a level changes no picture
constexpr uint32_t kMaxLog2Minus4 = 12;

struct PictureSet {
  uint32_t id;
  bool hasRedundantCount;

  auto operator<=>(const PictureSet&) const = default;
};

// One for each of the eight lengths that the two fields can have within a byte.
constexpr PictureSet kPictureSets[] = {{1, false}, {2, true}, {3, false},  {4, true},
                                       {7, false}, {8, true}, {15, false}, {16, true}};

BitWriter BeginUnit(NalType type) {
  constexpr uint32_t kHighestPriority = 3;
  return BitWriter().Bits(3, kHighestPriority).Bits(5, type);
}

void EndUnit(ByteVector& stream, BitWriter& unit) { AppendNalUnit(stream, unit.Flag(true).Bytes()); }

void WriteSequenceSet(ByteVector& stream, const H264Part& part, uint32_t width, uint32_t height) {
  const uint32_t mapUnitHeight = part.sequence.frameMbsOnly ? kMacroblockSize : 2 * kMacroblockSize;
  BitWriter set = BeginUnit(kSequenceSet);
  set.Bits(8, kHighProfile).Bits(8, 0).Bits(8, kHighestLevel).Unsigned(0);
  set.Unsigned(part.chromaFormatIdc).Unsigned(part.bitDepthLumaMinus8).Unsigned(part.bitDepthChromaMinus8);
  set.Flag(false).Flag(false);  // no transform bypass; the scaling lists are the picture's
  set.Unsigned(part.log2MaxFrameNumMinus4);
  set.Unsigned(1).Flag(false).Signed(0).Signed(0).Unsigned(0);  // the picture-order type and its offsets
  set.Unsigned(part.numRefFrames).Flag(true);                   // frame numbers may have gaps
  set.Unsigned(width / kMacroblockSize - 1).Unsigned((height - 1) / mapUnitHeight);
  set.Flag(part.sequence.frameMbsOnly);
  if (!part.sequence.frameMbsOnly) set.Flag(part.sequence.mbaffFrame);
  set.Flag(part.sequence.direct8x8Inference).Flag(false).Flag(false);  // no cropping, no display information
  EndUnit(stream, set);
}

template <size_t Size>
void WriteScalingList(BitWriter& set, const uint8_t (&raster)[Size]) {
  uint8_t list[Size];
  ToZigZagOrder(list, raster);
  set.Flag(true);
  uint8_t previous = 8;
  for (const uint8_t factor : list) {
    set.Signed(static_cast<int8_t>(factor - previous));
    if (factor == 0) return;  // no stream has such a factor: its code ends a list
    previous = factor;
  }
}

void WritePictureSet(ByteVector& stream, const H264Part& part, PictureSet variant) {
  const engine::H264PictureFlags flags = part.picture;
  BitWriter set = BeginUnit(kPictureSet);
  set.Unsigned(variant.id).Unsigned(0).Flag(flags.entropyCodingMode);
  set.Flag(true).Unsigned(0);  // a frame states its bottom field's count; one slice group
  set.Unsigned(part.numRefIdxL0ActiveMinus1).Unsigned(part.numRefIdxL1ActiveMinus1);
  set.Flag(flags.weightedPred).Bits(2, flags.weightedBipredIdc);
  set.Signed(part.picInitQpMinus26).Signed(part.picInitQsMinus26).Signed(part.chromaQpIndexOffset);
  set.Flag(flags.deblockingFilterControlPresent).Flag(flags.constrainedIntraPred).Flag(variant.hasRedundantCount);
  set.Flag(flags.transform8x8Mode).Flag(true);
  for (const auto& list : part.scalingLists.lists4x4) WriteScalingList(set, list);
  for (const auto& list : part.scalingLists.lists8x8) {
    if (flags.transform8x8Mode) WriteScalingList(set, list);
  }
  set.Signed(part.secondChromaQpIndexOffset);
  EndUnit(stream, set);
}

// A slice header as far as its redundant-picture count.
struct SliceStart {
  uint8_t nalHeader = 0;
  uint32_t firstMacroblock = 0;
  uint32_t type = 0;
  std::optional<uint32_t> field;
  std::optional<uint32_t> idrPictureId;
  size_t bits = 0;
};

void SkipOrderCounts(BitReader& slice, const H264Part& part, bool isField) {
  if (part.picOrderCntType == 0) {
    slice.Bits(part.log2MaxPicOrderCntLsbMinus4 + 4);
  } else if (part.picOrderCntType == 1 && !part.sequence.deltaPicOrderAlwaysZero) {
    slice.Unsigned();
  } else {
    return;
  }
  if (part.picture.picOrderPresent && !isField) slice.Unsigned();
}

// Nothing for what is not a slice of the primary picture.
std::optional<SliceStart> ReadSliceStart(ByteView payload, const H264Part& part) {
  BitReader slice(payload);
  SliceStart start{.nalHeader = static_cast<uint8_t>(slice.Bits(8))};
  const uint8_t nalType = start.nalHeader & 0x1F;
  if (nalType != kSlice && nalType != kIdrSlice) return std::nullopt;
  start.firstMacroblock = slice.Unsigned();
  start.type = slice.Unsigned();
  slice.Unsigned();  // the parameter set's id
  slice.Bits(part.log2MaxFrameNumMinus4 + 4);
  if (!part.sequence.frameMbsOnly && slice.Flag()) start.field = slice.Bits(1);
  if (nalType == kIdrSlice) start.idrPictureId = slice.Unsigned();
  SkipOrderCounts(slice, part, start.field.has_value());
  if (part.picture.redundantPicCntPresent && slice.Unsigned() != 0) return std::nullopt;
  start.bits = slice.Position();
  return slice.Overran() ? std::nullopt : std::optional(start);
}

BitWriter WriteSliceStart(const SliceStart& start, const H264Part& part, PictureSet set) {
  BitWriter slice;
  slice.Bits(8, start.nalHeader).Unsigned(start.firstMacroblock).Unsigned(start.type).Unsigned(set.id);
  slice.Bits(part.log2MaxFrameNumMinus4 + 4, part.frameNum);
  if (!part.sequence.frameMbsOnly) slice.Flag(start.field.has_value());
  if (start.field) slice.Bits(1, *start.field);
  if (start.idrPictureId) slice.Unsigned(*start.idrPictureId);
  slice.Signed(part.currFieldOrderCnt[start.field.value_or(0)]);
  if (!start.field) slice.Signed(int64_t{part.currFieldOrderCnt[1]} - part.currFieldOrderCnt[0]);
  if (set.hasRedundantCount) slice.Unsigned(0);
  return slice;
}

// Gives the parameter set that the slice now names.
PictureSet RewriteSlice(ByteVector& payload, const SliceStart& start, const H264Part& part) {
  const size_t shortest = WriteSliceStart(start, part, kPictureSets[0]).Position();
  const PictureSet set = kPictureSets[(start.bits - shortest) % 8];
  BitWriter header = WriteSliceStart(start, part, set);
  const size_t replaced = (start.bits + 7) / 8;
  header.Bits(static_cast<unsigned>(8 * replaced - start.bits), payload[replaced - 1]);
  payload.erase(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(replaced));
  payload.insert(payload.begin(), header.Bytes().begin(), header.Bytes().end());
  return set;
}

bool IsDecodable(const H264Part& part, uint32_t width, uint32_t height) {
  return width >= kMacroblockSize && height >= kMacroblockSize && part.numSliceGroupsMinus1 == 0 &&
         part.chromaFormatIdc <= 1 && part.bitDepthLumaMinus8 == 0 && part.log2MaxFrameNumMinus4 <= kMaxLog2Minus4 &&
         part.log2MaxPicOrderCntLsbMinus4 <= kMaxLog2Minus4;
}

}  // namespace

RebuiltPicture RebuildH264Picture(const H264Part& part, uint32_t width, uint32_t height, ByteView slices) {
  RebuiltPicture picture;
  if (!IsDecodable(part, width, height)) return picture;

  ByteVector rewritten;
  std::set<PictureSet> usedSets;
  for (const ByteView unit : SplitAtStartCodes(slices)) {
    ByteVector payload = Unescape(WithoutTrailingZeros(unit));
    const std::optional<SliceStart> start = ReadSliceStart(payload, part);
    if (!start) continue;
    picture.field = start->field;
    usedSets.insert(RewriteSlice(payload, *start, part));
    AppendNalUnit(rewritten, payload);
  }
  if (rewritten.empty()) return picture;

  WriteSequenceSet(picture.stream, part, width, height);
  for (const PictureSet set : usedSets) WritePictureSet(picture.stream, part, set);
  Append(picture.stream, rewritten);
  return picture;
}

}  // namespace zyl::sim
