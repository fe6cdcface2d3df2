// The stream configuration of an encoder of the older engine: one 2,140-byte record of twenty sections, each valid
// or changed where its bit is set in the first word. Clients read and change it through the function parser; a
// configuration task carries the changed sections to the engine in buffer slots.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/config/lanth_hardware_config.h"

namespace zyl {

inline constexpr uint32_t kLanthLayerSlots = 8;  // 2 x temporal layer + spatial index

// Macroblocks across a number of pixels.
constexpr uint32_t LanthMacroblocks(uint32_t pixels) { return (pixels + 15) / 16; }

struct LanthConfiguration {
  uint32_t sections = 0;  // bits 0 to 19
  std::array<uint32_t, 33> pictureControl{};
  std::array<uint32_t, 16> layers{};
  std::array<std::array<uint32_t, 26>, kLanthLayerSlots> rates{};
  std::array<uint32_t, 24> motionSearch{};
  std::array<uint32_t, 13> section11{};
  uint32_t section12 = 0;
  std::array<uint32_t, 134> vui{};
  std::array<uint32_t, 67> bufferingPeriod{};
  std::array<uint32_t, 16> pictureTiming{};
  std::array<uint32_t, 18> regions{};
  std::array<uint32_t, 2> section17{};
  uint32_t audio = 0;
  uint32_t section19 = 0;
};
static_assert(sizeof(LanthConfiguration) == 2140);
static_assert(offsetof(LanthConfiguration, layers) == 136);
static_assert(offsetof(LanthConfiguration, rates) == 200);
static_assert(offsetof(LanthConfiguration, motionSearch) == 1032);
static_assert(offsetof(LanthConfiguration, vui) == 1184);
static_assert(offsetof(LanthConfiguration, bufferingPeriod) == 1720);
static_assert(offsetof(LanthConfiguration, pictureTiming) == 1988);
static_assert(offsetof(LanthConfiguration, regions) == 2052);
static_assert(offsetof(LanthConfiguration, section19) == 2136);

// The section bits of the first word.
namespace lanth_section {
inline constexpr uint32_t kPictureControl = 1u << 0;
inline constexpr uint32_t kLayers = 1u << 1;
constexpr uint32_t Rates(uint32_t layer) { return 1u << (2 + layer); }
inline constexpr uint32_t kMotionSearch = 1u << 10;
inline constexpr uint32_t kSection11 = 1u << 11;
inline constexpr uint32_t kSection12 = 1u << 12;
inline constexpr uint32_t kVui = 1u << 13;
inline constexpr uint32_t kBufferingPeriod = 1u << 14;
inline constexpr uint32_t kPictureTiming = 1u << 15;
inline constexpr uint32_t kRegions = 1u << 16;
inline constexpr uint32_t kSection17 = 1u << 17;
inline constexpr uint32_t kAudio = 1u << 18;
inline constexpr uint32_t kSection19 = 1u << 19;
inline constexpr uint32_t kAll = 0xFFFFF;
}  // namespace lanth_section

// Words of the picture control.
namespace picture_control {
inline constexpr uint32_t kEntropy = 1;
inline constexpr uint32_t kKeyFramePeriod = 6;
inline constexpr uint32_t kSliceSize = 13;
inline constexpr uint32_t kRefreshSize = 14;
inline constexpr uint32_t kRefreshMode = 15;
inline constexpr uint32_t kWord20 = 20;
inline constexpr uint32_t kWord21 = 21;
inline constexpr uint32_t kWord23 = 23;
inline constexpr uint32_t kBPictures = 24;
inline constexpr uint32_t kPictureOption = 31;  // 2 forbids B pictures
}  // namespace picture_control

// Words of the layer structure.
namespace layer_structure {
inline constexpr uint32_t kSpatialIndex = 0;   // the highest spatial layer
inline constexpr uint32_t kTemporalIndex = 1;  // the highest temporal layer
// What the scalable reference manager takes: the unit of the IDR and I periods, 2^(M - 1) pictures for M here, or a
// whole pattern when the companion word is 0; the layer mode, and of mode 2 its refresh period in pictures; and from
// word 9 the four layers' counting periods after a reset.
inline constexpr uint32_t kUnitExponent = 2;
inline constexpr uint32_t kUnitCompanion = 3;
inline constexpr uint32_t kLayerMode = 4;
inline constexpr uint32_t kRefreshPeriod = 5;
inline constexpr uint32_t kLayerRefresh = 9;
}  // namespace layer_structure

// Words of a layer's rate control.
namespace layer_rates {
inline constexpr uint32_t kMethod = 0;
inline constexpr uint32_t kTarget = 1;
inline constexpr uint32_t kPeak = 2;
inline constexpr uint32_t kNumerator = 3;
inline constexpr uint32_t kGroupSize = 4;
inline constexpr uint32_t kQpI = 5;
inline constexpr uint32_t kQpP = 6;
inline constexpr uint32_t kQpB = 7;
inline constexpr uint32_t kBufferSize = 8;
inline constexpr uint32_t kDenominator = 9;
inline constexpr uint32_t kFullness = 10;  // in 64ths
inline constexpr uint32_t kTargetPerFrame = 13;
inline constexpr uint32_t kPeakPerFrame = 14;
inline constexpr uint32_t kPeakFraction = 15;
inline constexpr uint32_t kWord16 = 16;
inline constexpr uint32_t kMaxQp = 17;
inline constexpr uint32_t kOffsetA = 21;
inline constexpr uint32_t kOffsetB = 22;
inline constexpr uint32_t kPerFrameOff = 23;
}  // namespace layer_rates

// Words of the video usability information.
namespace lanth_vui {
inline constexpr uint32_t kNumUnitsInTick = 17;
inline constexpr uint32_t kTimeScale = 18;
inline constexpr uint32_t kFixedFrameRate = 19;
inline constexpr uint32_t kCpbCount = 21;  // cpb_cnt_minus1
inline constexpr uint32_t kBitRateScale = 22;
inline constexpr uint32_t kCpbSizeScale = 23;
inline constexpr uint32_t kBitRates = 24;
inline constexpr uint32_t kCpbSizes = 56;
inline constexpr uint32_t kCbr = 88;
inline constexpr uint32_t kDelayLengths = 120;
inline constexpr uint32_t kLowDelay = 124;
inline constexpr uint32_t kRestrictions = 127;
inline constexpr uint32_t kReorderFrames = 132;
inline constexpr uint32_t kDecodeBuffering = 133;
}  // namespace lanth_vui

// What the defaults are made for.
struct LanthSessionValues {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t profile = 0;
  uint32_t level = 0;
  uint32_t numerator = 0;
  uint32_t denominator = 0;
  uint32_t preset = 5;  // 1 speed, 5 balanced, 10 quality
};

// The configuration as clients read it back: the sections marked are those committed so far.
inline LanthConfiguration CommittedConfiguration(const LanthConfiguration& configuration, uint32_t committedSections) {
  LanthConfiguration committed = configuration;
  committed.sections = committedSections;
  return committed;
}

// H.264 Table A-1 in bits: MaxBR and MaxCPB. False, with 10 Mbit for both, for a level that it lacks.
bool GetLevelBitRates(uint32_t level, uint32_t& maxBitRate, uint32_t& maxBufferSize);

// The defaults of the full encoder. False for a preset other than 1, 5 or 10.
bool FillFullDefaults(LanthConfiguration& configuration, const LanthSessionValues& values, uint32_t referenceFrames,
                      bool hasReferenceManager);

// The buffering period's and the sequence header's timing from layer 0's rate control. False for a rate without
// a numerator or denominator.
bool UpdateTimingConfig(LanthConfiguration& configuration, const LanthConfiguration& current, bool h264,
                        uint32_t& changed);

// Layer n's bits per frame, as the engine takes them.
void UpdatePerFrameBits(std::array<uint32_t, 26>& rates);

// What a rate control is checked against besides the mode's limits.
struct LanthRateRules {
  bool configurationPending = false;  // a first configuration went out
  bool clampB = true;                 // method 0 clamps the B picture's QP too
  bool usageOne = false;              // the buffer holds five frames' worth, and a variable rate gets word 16 = 20
  bool handlesPeaks = true;           // else method 6 keeps its target a tenth under the peak
};

// Layer 0's rate control as the engine takes it, corrected in place: methods 1 and 2 become 3 and 4, fullness at most
// 64. False for what the mode cannot do. Method 0 clamps the QPs to 51.
bool ValidateBaseRates(std::array<uint32_t, 26>& rates, const LanthModeCaps& caps, const LanthRateRules& rules);

// Copies the sections from motion search on (the audio word aside) that `asked` marks; answers their bits.
uint32_t MergeLaterSections(LanthConfiguration& to, const LanthConfiguration& from, uint32_t asked);

// The two bytes of the session record that tell the engine how the device tiles its reference pictures.
constexpr uint32_t ReferenceTilingBytes(uint32_t tilingFormat) {
  const uint32_t first = tilingFormat == 1 || tilingFormat >= 4 ? 1 : 0;
  const uint32_t second = tilingFormat == 0 || tilingFormat == 2 ? 0 : 2;
  return first | second << 8;
}

// What the picture control's package takes from the reference manager, or {0, 1, 1} without one.
struct LanthReferenceAnswers {
  uint32_t bPictures = 0;  // its answer for the B-picture count
  uint32_t temporalLayers = 1;
  uint32_t spatialLayers = 1;
};

// The picture control, the layer structure and section 11 as their packages carry them. The refresh mode must be 0
// to 2.
std::array<uint32_t, 27> PackPictureControl(const std::array<uint32_t, 33>& p, uint32_t referenceFrames,
                                            const LanthReferenceAnswers& answers);
std::array<uint32_t, 11> PackLayerStructure(const std::array<uint32_t, 16>& layers);
std::array<uint32_t, 17> PackSection11(const std::array<uint32_t, 13>& section11);

}  // namespace zyl
