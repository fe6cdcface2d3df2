#include "core/config/lanth_hardware_config.h"

#include <algorithm>
#include <bit>

#include "core/config/asic_caps.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kMacroblockSize = 16;
constexpr uint32_t kMaxBitRate = 100'000'000;
constexpr uint32_t kReferenceClock = 70'000;

constexpr uint32_t kProfiles[] = {66, 77, 100};
constexpr uint32_t kLevels[] = {10, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52};
constexpr uint32_t kRateControlMethods[] = {0, 3, 4, 5, 6};

constexpr uint32_t kDisplayLevels[] = {30, 31, 32, 40, 41, 42};
constexpr uint32_t kDisplayRateControlMethods[] = {0, 3, 1, 5, 4, 6};
constexpr uint32_t kDisplaySliceModes[] = {0, 1, 2};

constexpr LanthModeCaps kEntropyCaps = {.maxReferenceFrames = 16};
constexpr LanthModeCaps kDisplayCaps = {.minSize = {640, 480},
                                        .maxSize = {1920, 1088},
                                        .maxBitRate = kMaxBitRate,
                                        .maxReferenceFrames = 1,
                                        .maxTemporalLayers = 1,
                                        .profiles = kProfiles,
                                        .levels = kDisplayLevels,
                                        .rateControlMethods = kDisplayRateControlMethods,
                                        .sliceModes = kDisplaySliceModes};

struct MaxSizes {
  Size full;
  Size scalable;
};

constexpr MaxSizes GetMaxSizes(LanthGeneration generation) {
  if (generation < LanthGeneration::Ruskel) return {{1920, 1920}, {1920, 1920}};
  if (generation == LanthGeneration::Ruskel) return {{4096, 2160}, {1920, 1920}};
  return {{4096, 4096}, {4096, 4096}};
}

// The later generations' configuration writes 0x100 over the first two flags; the Ostvald engine sets the rest.
constexpr std::array<uint8_t, 6> FeatureFlagsOf(LanthGeneration generation) {
  if (generation == LanthGeneration::Moravel) return {};
  const uint8_t later = generation == LanthGeneration::Ostvald ? 1 : 0;
  return {0, 1, later, later, later, later};
}

}  // namespace

void LANTHEncoderHardwareConfig::Init(const ResourceCollector& collector) {
  const MaxSizes sizes = GetMaxSizes(m_variant.generation);
  LanthModeCaps scalable = DescribeFullMode(sizes.scalable);
  // The scalable mode codes temporal layers only: its record gives the highest spatial-layer index 0, which also
  // leaves temporal structure 1 unsupported, and no flag of structures 2 and 3.
  scalable.bFrames = false;
  m_modeCaps = {DescribeFullMode(sizes.full), scalable, kEntropyCaps, kDisplayCaps};

  if (m_variant.generation == LanthGeneration::Ostvald && collector.GetHardwareId() == kVirtualFunctionDeviceId)
    m_variant.features |= lanth_feature::kVirtualFunction;
}

LanthModeCaps LANTHEncoderHardwareConfig::DescribeFullMode(Size maxSize) const {
  const bool hasLevel52 = m_variant.generation >= LanthGeneration::Ruskel;
  const uint32_t fastest = IsFirstGeneration() ? 721'050 : 720'026;
  return {.minSize = {64, 64},
          .maxSize = maxSize,
          .maxBitRate = kMaxBitRate,
          .maxReferenceFrames = IsFirstGeneration() ? 1u : 2u,
          .maxTemporalLayers = IsFirstGeneration() ? 1u : 4u,
          .bFrames = m_variant.generation == LanthGeneration::Sindrel || m_variant.bFrames,
          .profiles = kProfiles,
          .levels = std::span(kLevels).first(std::size(kLevels) - (hasLevel52 ? 0 : 1)),
          .rateControlMethods = kRateControlMethods,
          .throughput = {{{kReferenceClock, fastest}, {kReferenceClock, 616'680}, {kReferenceClock, 326'700}}},
          .featureFlags = FeatureFlagsOf(m_variant.generation)};
}

uint8_t LANTHEncoderHardwareConfig::GetFeatureByte() const {
  using namespace lanth_feature_byte;
  return m_variant.generation == LanthGeneration::Ostvald ? kFirstControl | kSecondControl | kDirectInput : 0;
}

const LanthModeCaps& LANTHEncoderHardwareConfig::GetModeCaps(uint32_t modes) const {
  return m_modeCaps[IsModeSupported(modes) ? std::countr_zero(modes) : 0];
}

uint32_t LANTHEncoderHardwareConfig::AlignWidth(uint32_t width, bool half) const {
  return AlignUp(half ? width / 2 : width, kMacroblockSize);
}

uint32_t LANTHEncoderHardwareConfig::AlignHeight(uint32_t height, bool half) const {
  return AlignUp(half ? height / 2 : height, IsFirstGeneration() ? kMacroblockSize : 2);
}

uint32_t LANTHEncoderHardwareConfig::AlignPitch(uint32_t pitch) const {
  return AlignUp(pitch, IsFirstGeneration() ? kMacroblockSize : 8);
}

uint32_t LANTHEncoderHardwareConfig::GetPowerStates(uint32_t clockMode, std::span<uint32_t> states) const {
  constexpr uint32_t kClockModes = 5;
  if (!ZYL_CHECK(clockMode < kClockModes, "Invalid clock mode.")) return 0;
  const std::array<uint32_t, 2> all = {0, clockMode + 1};
  if (states.empty()) return all.size();
  const size_t count = std::min(states.size(), all.size());
  std::copy_n(all.begin(), count, states.begin());
  return static_cast<uint32_t>(count);
}

}  // namespace zyl
