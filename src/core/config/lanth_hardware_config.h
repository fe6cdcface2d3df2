// What a chip's older encode engine supports: picture sizes, profiles, rate control and power states.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/adapter/adapter_description.h"
#include "core/geometry.h"

namespace zyl {

class ResourceCollector;

// The ways in which the engine encodes H.264.
namespace lanth_mode {
inline constexpr uint32_t kFull = 0x1;
inline constexpr uint32_t kSvc = 0x2;
inline constexpr uint32_t kEntropy = 0x4;
inline constexpr uint32_t kDisplay = 0x8;
inline constexpr uint32_t kAll = 0xF;
}  // namespace lanth_mode

namespace lanth_feature {
inline constexpr uint32_t kNoEngine = 1 << 0;
inline constexpr uint32_t kFixedClocks = 1 << 1;
inline constexpr uint32_t kTwoPipes = 1 << 2;
inline constexpr uint32_t kClockTable = 1 << 3;
inline constexpr uint32_t kMacroblockOffloading = 1 << 4;
inline constexpr uint32_t kReservedVmCache = 1 << 5;
inline constexpr uint32_t kTiledReferences = 1 << 6;
inline constexpr uint32_t kTwoInstances = 1 << 8;
inline constexpr uint32_t kSharedMemory = 1 << 11;
inline constexpr uint32_t kVirtualFunction = 1 << 12;
inline constexpr uint32_t kLowPower = 1 << 13;
}  // namespace lanth_feature

enum class LanthGeneration { Moravel, Sindrel, Ruskel, RuskelLate, Ostvald };

// What tells one chip's engine from another's.
struct LanthVariant {
  LanthGeneration generation = LanthGeneration::Sindrel;
  uint32_t version = 2;
  uint32_t features = lanth_feature::kClockTable;
  bool bFrames = false;
  ClockLevel defaultClocks{};
  uint32_t multiplexerVariant = 0;  // of the display mode's transport multiplexer
};

// How many outputs and feedback slots each mode keeps ready.
struct LanthQueueDepths {
  uint32_t minOutputsFull = 3;
  uint32_t feedbacksFull = 16;
  uint32_t minOutputsEntropy = 12;
  uint32_t feedbacksEntropy = 64;
  uint32_t minOutputsDisplay = 3;
  uint32_t feedbacksDisplay = 16;
  uint32_t tasksDisplay = 6;
};

// The limits of one mode.
struct LanthModeCaps {
  struct Throughput {
    uint32_t clock = 0;
    uint32_t macroblocksPerSecond = 0;
  };

  Size minSize{};
  Size maxSize{};
  uint32_t maxBitRate = 0;
  uint32_t maxReferenceFrames = 0;
  uint32_t maxTemporalLayers = 0;
  uint32_t maxSpatialLayers = 1;
  bool bFrames = false;
  std::span<const uint32_t> profiles{};  // profile_idc
  std::span<const uint32_t> levels{};    // level_idc
  std::span<const uint32_t> rateControlMethods{};
  std::span<const uint32_t> sliceModes{};
  std::array<Throughput, 3> throughput{};  // from the fastest preset to the best
  // The six feature flags of the H.264 record's word 68: flag 1 enables the encoder's usage-1 mode, flag 5 refresh
  // mode 2 and the picture option.
  std::array<uint8_t, 6> featureFlags{};
};

namespace lanth_feature_flag {
inline constexpr uint32_t kUsageOne = 1;
inline constexpr uint32_t kRefreshModeTwo = 5;
}  // namespace lanth_feature_flag

// Bits of the engine's feature byte, as the scalable encoder reads it.
namespace lanth_feature_byte {
inline constexpr uint8_t kFirstControl = 0x1;   // the picture's first speed control may stand
inline constexpr uint8_t kSecondControl = 0x2;  // and its second
inline constexpr uint8_t kDirectInput = 0x4;    // the picture may ask to be read in place
}  // namespace lanth_feature_byte

class LANTHEncoderHardwareConfig {
 public:
  explicit LANTHEncoderHardwareConfig(const LanthVariant& variant) : m_variant(variant) {}

  void Init(const ResourceCollector& collector);

  const LanthVariant& GetVariant() const { return m_variant; }
  bool Has(uint32_t feature) const { return m_variant.features & feature; }
  // Without it the engine holds a variable rate's peak only with a target a tenth below it.
  bool HandlesPeaks() const { return m_variant.generation == LanthGeneration::Ostvald; }
  uint8_t GetFeatureByte() const;
  bool IsModeSupported(uint32_t modes) const { return modes & lanth_mode::kAll; }
  // Of the lowest mode in the mask, or of the full mode when there is none.
  const LanthModeCaps& GetModeCaps(uint32_t modes) const;

  uint32_t AlignWidth(uint32_t width, bool half) const;
  uint32_t AlignHeight(uint32_t height, bool half) const;
  uint32_t AlignPitch(uint32_t pitch) const;

  // Fills as many as fit and answers how many those are; with no room at all, how many there are.
  uint32_t GetPowerStates(uint32_t clockMode, std::span<uint32_t> states) const;

 private:
  bool IsFirstGeneration() const { return m_variant.generation == LanthGeneration::Moravel; }
  LanthModeCaps DescribeFullMode(Size maxSize) const;

  LanthVariant m_variant;
  std::array<LanthModeCaps, 4> m_modeCaps{};
};

}  // namespace zyl
