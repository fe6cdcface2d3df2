// What the older engine can do, as its encoders answer the function parser: the capability record of one codec,
// the engine's throughput for a preset, and the bounds of a session that a client describes in part.
#pragma once

#include <array>
#include <cstdint>

#include "encode/legacy/lanth_status.h"

namespace zyl {

class Device;

// The engine's capability record of one codec: 125 words, the rest of which are carried as they are.
struct LanthCapabilityRecord {
  std::array<uint32_t, 125> words{};

  uint8_t Byte(uint32_t offset) const { return static_cast<uint8_t>(words[offset / 4] >> (offset % 4 * 8)); }
  void SetByte(uint32_t offset, uint8_t value);
};
static_assert(sizeof(LanthCapabilityRecord) == 500);

// Words of the record.
namespace lanth_caps {
inline constexpr uint32_t kMaxWidth = 0, kMinWidth = 1, kMaxHeight = 2, kMinHeight = 3;
inline constexpr uint32_t kMaxBitRate = 4;
inline constexpr uint32_t kUsageCount = 5, kUsages = 6;        // up to ten
inline constexpr uint32_t kProfileCount = 16, kProfiles = 17;  // up to eight
inline constexpr uint32_t kLevelCount = 25, kLevels = 26;      // up to sixteen
inline constexpr uint32_t kBPicturesByte = 168;                // the first byte of word 42
// Of every record but the scalable one: the rate-control methods.
inline constexpr uint32_t kRateControlCount = 43, kRateControlMethods = 44;
// Of the scalable record: the highest layer indices, then its rate-control methods.
inline constexpr uint32_t kHighestTemporalLayer = 43, kHighestSpatialLayer = 44;
inline constexpr uint32_t kTemporalStructureThree = 45, kTemporalStructureTwo = 46;  // support flags
inline constexpr uint32_t kScalableRateControlCount = 47, kScalableRateControlMethods = 48;
inline constexpr uint32_t kMaxReferenceFrames = 60, kMinReferenceFrames = 61;
inline constexpr uint32_t kScalableMaxReferenceFrames = 64, kScalableMinReferenceFrames = 65;
// Pairs {reference clock, macroblocks a second} for the presets 1, 5 and 10.
inline constexpr uint32_t kThroughput = 62, kScalableThroughput = 66;
inline constexpr uint32_t kFeatureBytes = 272;  // six flags in word 68 of the first record
// Of the display record: the slice modes that a display stream may be cut into.
inline constexpr uint32_t kDisplaySliceModeCount = 60, kDisplaySliceModes = 61;  // up to eight
}  // namespace lanth_caps

// The record of the lowest codec of the mask (bit 0 H.264, 1 scalable, 2 the third mode, 3 display mode). Fails when
// the device lacks any codec of the mask.
LanthStatus GetEncoderCaps(Device& device, uint32_t mask, LanthCapabilityRecord& record);

struct LanthPerformanceQuery {
  uint32_t preset = 0;  // 1 speed, 5 balanced, 10 quality; 0 for any other
  uint32_t codec = 0;   // 1 H.264, 2 scalable
  uint32_t extraPass = 0;
};
// Macroblocks a second that the engine sustains.
LanthStatus EstimatePerformanceCaps(Device& device, const LanthPerformanceQuery& query, uint32_t& macroblocksPerSecond);

// A session that the client describes in part: what it gives, and the bounds of the rest.
struct LanthModeQuery {
  uint32_t codec = 0;  // 1 H.264, 2 scalable
  bool hasLevel = false;
  bool hasWidth = false;
  bool hasHeight = false;
  bool hasReferenceFrames = false;
  bool hasLongTerm = false;
  bool hasTemporalLayers = false;
  bool hasBPictures = false;
  uint32_t level = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t referenceFrames = 0;
  uint32_t longTerm = 0;
  uint32_t temporalLayers = 0;
  bool bPictures = false;
};
struct LanthModeAnswer {
  uint32_t level = 0;
  uint32_t highestLevel = 0;
  uint32_t width = 0;
  uint32_t highestWidth = 0;
  uint32_t height = 0;
  uint32_t highestHeight = 0;
  uint32_t fewestReferenceFrames = 0;
  uint32_t mostReferenceFrames = 0;
  uint32_t longTerm = 0;
  uint32_t mostLongTerm = 0;
  uint32_t fewestTemporalLayers = 0;
  uint32_t mostTemporalLayers = 0;
  bool bPictures = false;
};
// Whether the engine can meet the query; the answer holds the bounds when it can.
bool GetCapabilitiesForMode(Device& device, const LanthModeQuery& query, LanthModeAnswer& answer);

}  // namespace zyl
