// The 47 numbered buffer slots through which the older encode engine's tasks carry their records and surfaces, and
// the firmware package that each becomes. One table serves the command that writes the packages, the tasks that keep
// copies of the records, and the configuration that fills them, so that their sizes agree.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace zyl {

class LANTHPicture;
class Surface;

inline constexpr uint32_t kLanthBufferSlots = 47;

// The slots that the code names; the others are known by their place in the table.
namespace lanth_slot {
inline constexpr uint32_t kSession = 0;
inline constexpr uint32_t kSessionSmall = 1;
inline constexpr uint32_t kLayers = 2;
inline constexpr uint32_t kStreamMode = 3;
inline constexpr uint32_t kBufferDescription = 6;
inline constexpr uint32_t kPicture = 7;
inline constexpr uint32_t kStart = 9;
inline constexpr uint32_t kPictureWithPackage = 10;
inline constexpr uint32_t kPictureWithPackageLuma = 11;
inline constexpr uint32_t kInputPicture = 12;  // a `LANTHPicture`
inline constexpr uint32_t kOutputSurface = 13;
inline constexpr uint32_t kOutputLayout = 14;
inline constexpr uint32_t kConvertedLayout = 15;
inline constexpr uint32_t kConvertedInput = 16;
inline constexpr uint32_t kConvertedSecondInput = 17;
inline constexpr uint32_t kFirstSurface = 18;
inline constexpr uint32_t kSecondSurface = 19;
inline constexpr uint32_t kReferenceBuffer = 20;
inline constexpr uint32_t kBitstreamBuffer = 21;
inline constexpr uint32_t kSessionBuffer = 22;
inline constexpr uint32_t kFeedbackBuffer = 23;
inline constexpr uint32_t kMultiplexer = 24;
inline constexpr uint32_t kPictureControl = 25;
inline constexpr uint32_t kLayerStructure = 26;
inline constexpr uint32_t kKeyFrames = 27;
inline constexpr uint32_t kFirstLayerRates = 28;
inline constexpr uint32_t kLastLayerRates = 35;
inline constexpr uint32_t kMotionSearch = 36;
inline constexpr uint32_t kSection11 = 37;
inline constexpr uint32_t kSection12 = 38;
inline constexpr uint32_t kVui = 39;
inline constexpr uint32_t kBufferingPeriod = 40;
inline constexpr uint32_t kPictureTiming = 41;
inline constexpr uint32_t kRegions = 42;
inline constexpr uint32_t kSection17 = 43;
inline constexpr uint32_t kStatistics = 44;
inline constexpr uint32_t kStreamExtra = 45;
inline constexpr uint32_t kLastConfiguration = 46;
}  // namespace lanth_slot

// What a slot's pointer points at.
enum class LanthSlotContent : uint8_t { Unused, Record, Surface, Picture };

// Which tasks keep their own copy of the slot's record.
namespace lanth_copy {
inline constexpr uint8_t kFull = 0x1;
inline constexpr uint8_t kScalable = 0x2;
inline constexpr uint8_t kDisplay = 0x4;
inline constexpr uint8_t kGeneral = kFull | kScalable;
inline constexpr uint8_t kAll = kFull | kScalable | kDisplay;
}  // namespace lanth_copy

struct LanthSlotRule {
  LanthSlotContent content = LanthSlotContent::Unused;
  uint32_t packageId = 0;    // of the package that copies the record, or that names the surface
  uint16_t recordBytes = 0;  // copied into the package; the package is 8 bytes longer
  uint8_t copiedBy = 0;
};

namespace detail {

constexpr std::array<LanthSlotRule, kLanthBufferSlots> MakeSlotRules() {
  using enum LanthSlotContent;
  std::array<LanthSlotRule, kLanthBufferSlots> rules{};
  const auto record = [&](uint32_t slot, uint32_t id, uint16_t bytes, uint8_t copiedBy) {
    rules[slot] = {Record, id, bytes, copiedBy};
  };
  record(0, 0x01000001, 56, lanth_copy::kAll);
  record(1, 0x01000004, 12, 0);
  record(2, 0x01000002, 12, lanth_copy::kScalable);
  record(3, 0x01000003, 24, lanth_copy::kAll);
  record(4, 0x01000006, 16, 0);
  record(5, 0x01000007, 20, 0);
  record(6, 0x05000002, 64, lanth_copy::kAll);
  record(7, 0x03000001, 384, lanth_copy::kGeneral);
  record(9, 0x03000003, 384, lanth_copy::kDisplay);
  record(10, 0x03000006, 152, 0);
  rules[11] = {Surface, 0x03000006};
  rules[12] = {Picture, 0x03000001};
  rules[13] = {Surface, 0x05000006};
  record(14, 0x05000006, 20, lanth_copy::kGeneral);
  record(15, 0x0500000D, 48, lanth_copy::kGeneral);
  rules[16] = {Surface, 0x0500000D};
  rules[17] = {Surface, 0x0500000D};
  rules[18] = {Surface, 0x03000002};
  rules[19] = {Surface, 0x03000002};
  rules[20] = {Surface, 0x05000001};
  rules[21] = {Surface, 0x05000004};
  rules[22] = {Surface, 0x05000003};
  rules[23] = {Surface, 0x05000005};
  record(24, 0x01000005, 556, lanth_copy::kAll);
  record(25, 0x04000002, 108, lanth_copy::kAll);
  record(26, 0x04000004, 44, lanth_copy::kScalable);
  record(27, 0x04000003, 8, lanth_copy::kDisplay);
  record(28, 0x04000005, 104, lanth_copy::kAll);
  for (uint32_t slot = 29; slot <= 35; ++slot) record(slot, 0x04000005, 104, lanth_copy::kScalable);
  record(36, 0x04000007, 96, lanth_copy::kAll);
  record(37, 0x04000008, 68, lanth_copy::kAll);
  record(38, 0x04000001, 4, lanth_copy::kAll);
  record(39, 0x04000009, 536, lanth_copy::kAll);
  record(40, 0x0400000A, 268, lanth_copy::kGeneral);
  record(41, 0x0400000B, 64, lanth_copy::kGeneral);
  record(42, 0x0400000C, 72, lanth_copy::kGeneral);
  record(43, 0x0400000D, 8, lanth_copy::kGeneral);
  record(44, 0x0500000E, 12, lanth_copy::kGeneral);
  record(45, 0x0500000F, 4, lanth_copy::kGeneral);
  record(46, 0x05000010, 4, lanth_copy::kGeneral);
  return rules;
}

}  // namespace detail

inline constexpr std::array<LanthSlotRule, kLanthBufferSlots> kLanthSlotRules = detail::MakeSlotRules();

// The largest record of any slot.
inline constexpr uint32_t kLanthLargestRecord = 556;

// Where each slot's record lies in a task's copies: one after another in slot order.
inline constexpr std::array<uint32_t, kLanthBufferSlots + 1> kLanthRecordOffsets = [] {
  std::array<uint32_t, kLanthBufferSlots + 1> offsets{};
  for (uint32_t slot = 0; slot < kLanthBufferSlots; ++slot)
    offsets[slot + 1] =
        offsets[slot] +
        (kLanthSlotRules[slot].content == LanthSlotContent::Record ? kLanthSlotRules[slot].recordBytes : 0);
  return offsets;
}();

// One slot's entry: the record, surface or picture that its rule names, and a value that goes with it.
struct LanthBuffer {
  const void* pRecord = nullptr;
  Surface* pSurface = nullptr;
  LANTHPicture* pPicture = nullptr;
  uint32_t value = 0;

  bool IsPresent() const { return pRecord || pSurface || pPicture; }
};

}  // namespace zyl
