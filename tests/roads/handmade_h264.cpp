#include "roads/handmade_h264.h"

#include <optional>
#include <random>

// Every macroblock is either noise in PCM or skipped. A skipped one copies the first reference, or in a B picture mixes
// two with weights that follow from the order counts, so that each mistake about references or order shows.

namespace zyl::test {
namespace {

using sim::BitWriter;

enum SliceType : uint32_t { kP = 0, kB = 1, kI = 2 };
enum class Marking { Sliding, KeepPrevious, DropEarlier, Reset };

struct Frame {
  SliceType type;
  uint32_t number;
  int32_t order;
  Marking marking = Marking::Sliding;
  bool fromLongTerm = false;
  uint32_t pictureSet = 0;
};

constexpr uint32_t kOtherPictureSet = 200;  // has redundant slices, and states the bottom field's order
constexpr uint32_t kColumns = 3;
constexpr uint32_t kRows = 4;
constexpr int32_t kOrderCycle = 6;
constexpr int32_t kNonReferenceOffset = -3;

constexpr Frame kFrames[] = {
    {kI, 0, 0},
    {kP, 1, 8, Marking::KeepPrevious},
    {kP, 2, 20, Marking::Sliding, false, kOtherPictureSet},
    {kB, 3, 12},
    {kP, 3, 26, Marking::DropEarlier, true},
    {kB, 4, 22, Marking::Sliding, false, kOtherPictureSet},
    {kP, 6, 48},
    {kP, 7, 56, Marking::Sliding, true, kOtherPictureSet},
    {kP, 8, 64, Marking::Reset},
    {kP, 1, 70},
};

class Writer {
 public:
  Writer(uint32_t orderType, bool fields) : m_orderType(orderType), m_fields(fields) {
    WriteSequenceSet();
    for (const uint32_t id : {0u, kOtherPictureSet}) WritePictureSet(id);
    for (const Frame& frame : kFrames) {
      if (frame.marking == Marking::Reset && fields) break;
      if (frame.type == kB && orderType == 2) continue;  // that type cannot reorder
      if (fields) {
        for (const uint32_t field : {0, 1}) WritePicture(frame, field);
      } else {
        WritePicture(frame, std::nullopt);
      }
    }
  }

  sim::ByteVector stream;

 private:
  void End(BitWriter& unit) { sim::AppendNalUnit(stream, unit.Flag(true).Bytes()); }

  void WriteSequenceSet() {
    constexpr uint32_t kMainProfile = 77;
    BitWriter set;
    set.Bits(8, 0x67).Bits(8, kMainProfile).Bits(8, 0).Bits(8, 30).Unsigned(3).Unsigned(1).Unsigned(m_orderType);
    if (m_orderType == 0) set.Unsigned(4);
    if (m_orderType == 1) set.Flag(false).Signed(kNonReferenceOffset).Signed(1).Unsigned(1).Signed(kOrderCycle);
    set.Unsigned(5).Flag(true).Unsigned(kColumns - 1).Unsigned(kRows / 2 - 1).Flag(false).Flag(false).Flag(true);
    set.Flag(true).Unsigned(1).Unsigned(2).Unsigned(1).Unsigned(1);  // cropping
    set.Flag(true).Bits(8, 0).Flag(true).Flag(true).Unsigned(0).Unsigned(0).Unsigned(9).Unsigned(9);
    set.Unsigned(1).Unsigned(5);  // one frame is reordered
    End(set);
  }

  void WritePictureSet(uint32_t id) {
    constexpr uint32_t kImplicitWeights = 2;
    const bool other = id == kOtherPictureSet;
    BitWriter set;
    set.Bits(8, 0x68).Unsigned(id).Unsigned(3).Flag(false).Flag(other).Unsigned(0).Unsigned(0).Unsigned(0);
    set.Flag(false).Bits(2, kImplicitWeights).Signed(other ? 22 : 4).Signed(0).Signed(other ? 5 : 0);
    End(set.Flag(false).Flag(false).Flag(other));
  }

  void WritePicture(const Frame& frame, std::optional<uint32_t> field) {
    const uint32_t count = kColumns * kRows / (field ? 2 : 1);
    WriteSlice(frame, field, 0, 4, 0);
    WriteSlice(frame, field, 4, count, 0);
    if (frame.pictureSet == kOtherPictureSet && !field) WriteSlice(frame, field, 4, count, 1);
  }

  void WriteSlice(const Frame& frame, std::optional<uint32_t> field, uint32_t first, uint32_t end,
                  uint32_t redundancy) {
    const bool idr = frame.type == kI && field != 1;
    BitWriter slice;
    slice.Bits(3, frame.type != kB).Bits(5, idr ? 5 : 1);
    slice.Unsigned(first).Unsigned(frame.type).Unsigned(frame.pictureSet).Bits(5, frame.number).Flag(field.has_value());
    if (field) slice.Flag(*field);
    if (idr) slice.Unsigned(0);
    WriteOrder(slice, frame, field);
    if (frame.pictureSet == kOtherPictureSet) slice.Unsigned(redundancy);
    if (frame.type != kI) WriteReferenceLists(slice, frame);
    if (frame.type != kB) WriteMarking(slice, frame, idr);
    slice.Signed(0);
    WriteMacroblocks(slice, frame.type, end - first);
    End(slice);
  }

  void WriteOrder(BitWriter& slice, const Frame& frame, std::optional<uint32_t> field) const {
    const auto number = static_cast<int32_t>(frame.number);
    const int32_t expected = frame.type == kB ? (number - 1) * kOrderCycle + kNonReferenceOffset : number * kOrderCycle;
    if (m_orderType == 0) slice.Bits(8, frame.order + field.value_or(0));
    if (m_orderType == 1) slice.Signed(frame.order - expected);
    if (m_orderType != 2 && frame.pictureSet == kOtherPictureSet && !field) slice.Signed(-1);
  }

  void WriteReferenceLists(BitWriter& slice, const Frame& frame) const {
    enum Modification { kLongTermPicture = 2, kEnd = 3 };
    if (frame.type == kB) slice.Flag(true);  // spatial direct prediction
    slice.Flag(false).Flag(frame.fromLongTerm);
    if (frame.fromLongTerm) slice.Unsigned(kLongTermPicture).Unsigned(m_fields).Unsigned(kEnd);
    if (frame.type == kB) slice.Flag(false);
  }

  void WriteMarking(BitWriter& slice, const Frame& frame, bool idr) const {
    enum Command { kEnd = 0, kDropShortTerm = 1, kMakeLongTerm = 3, kLimitLongTerm = 4, kReset = 5 };
    if (idr) slice.Flag(false);
    slice.Flag(frame.marking != Marking::Sliding);
    if (frame.marking == Marking::Sliding) return;
    if (frame.marking == Marking::KeepPrevious) {
      slice.Unsigned(kLimitLongTerm).Unsigned(1).Unsigned(kMakeLongTerm).Unsigned(m_fields).Unsigned(0);
    }
    if (frame.marking == Marking::DropEarlier) slice.Unsigned(kDropShortTerm).Unsigned(m_fields ? 3 : 1);
    if (frame.marking == Marking::Reset) slice.Unsigned(kReset);
    slice.Unsigned(kEnd);
  }

  void WriteMacroblocks(BitWriter& slice, SliceType type, uint32_t count) {
    constexpr uint32_t kPcmType[] = {30, 48, 25};
    constexpr int kPcmSamples = 384;
    uint32_t skipped = 0;
    for (; count > 0; --count) {
      if (type != kI && m_random() % 3 != 0) {
        ++skipped;
        continue;
      }
      if (type != kI) slice.Unsigned(skipped);
      skipped = 0;
      slice.Unsigned(kPcmType[type]);
      slice.Bits(-slice.Position() % 8, 0);
      // The runs of zeros have to be escaped.
      for (int i = 0; i < kPcmSamples; ++i) slice.Bits(8, i % 97 < 5 ? 0 : 100 + m_random() % 40);
    }
    if (skipped != 0) slice.Unsigned(skipped);
  }

  uint32_t m_orderType;
  bool m_fields;
  std::minstd_rand m_random;
};

}  // namespace

sim::ByteVector HandmadeH264(uint32_t pictureOrderType, bool fields) { return Writer(pictureOrderType, fields).stream; }

}  // namespace zyl::test
