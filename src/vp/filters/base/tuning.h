// What filters ask on every frame: the feature manager's current modes, and the tuning tool's overrides.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/adapter/tweaking_params.h"
#include "core/caps/cap_manager.h"
#include "core/caps/capabilities.h"
#include "core/device.h"
#include "core/geometry.h"

namespace zyl {

class Surface;

// The form in which a feature is to run now: bits of `mode::`. Filters ask many times a frame, so these are inline.
inline uint32_t CurrentMode(const Device& device, Capability capability) {
  return device.GetCapManager().QueryCurrent(capability);
}
inline bool HasMode(const Device& device, Capability capability, uint32_t bits = mode::kOn) {
  return CurrentMode(device, capability) & bits;
}

// A value that changes whenever an answer of CurrentMode or Tweak may have, so that what is decided from them can be
// kept while it stays the same. None while the tuning tool or a capability hook may change them at any question.
std::optional<uint64_t> GetModesVersion(const Device& device);

// `computed`, unless the tuning tool has set a value of that name.
inline bool Tweak(const Device& device, std::string_view name, bool computed) {
  return device.GetTweakingParams().GetBool(name, computed);
}
inline int32_t Tweak(const Device& device, std::string_view name, int32_t computed) {
  return device.GetTweakingParams().GetInt(name, computed);
}
inline uint32_t Tweak(const Device& device, std::string_view name, uint32_t computed) {
  return device.GetTweakingParams().GetUInt(name, computed);
}
inline float Tweak(const Device& device, std::string_view name, float computed) {
  return device.GetTweakingParams().GetFloat(name, computed);
}

// The names that more than one filter reads.
namespace tweak {
inline constexpr std::string_view kStaticGamma = "StaticGamma";
inline constexpr std::string_view kGammaDenominator = "GammaDenominator";
inline constexpr std::string_view kNoiseAdaptive = "NoiseAdaptive";
inline constexpr std::string_view kMotionCompDenoise = "MotionCompDenoise";
inline constexpr std::string_view kConsolidatedPass = "ConsolidatedPass";
inline constexpr std::string_view kScalingMode = "ScalingMode";
inline constexpr std::string_view kReportThreeTwo = "ReportThreeTwoCadence";
inline constexpr std::string_view kReportTwoTwo = "ReportTwoTwoCadence";
inline constexpr std::string_view kDisplayGamma = "DisplayGamma";
inline constexpr std::string_view kHalveExactly = "HalveExactly";  // the 2:1 kernels for a source of twice the size
}  // namespace tweak

// The exponent for a position of the static-gamma slider is 1 / g, with g this.
constexpr float GammaDenominatorOf(float slider) { return 3 * slider + 0.5f; }
constexpr float GammaExponentOf(float slider) { return 1 / GammaDenominatorOf(slider); }

// Whether the tuning tool overrides the slider, or g itself: g is 1 while static gamma is off, and the tool may still
// give another.
enum class GammaTweak { Slider, Denominator };
// 1 while static gamma is off and the tool gives no g.
float GetStaticGammaExponent(const Device& device, GammaTweak tweaked = GammaTweak::Slider);

// Larger than standard definition, and at most 1920 x 1088.
constexpr bool IsHighDefinition(Size size) {
  return size.Area() > kStandardDefinitionArea && size.Area() <= 1920 * 1088;
}

// Whether the picture came out of a video-process blit, and so must not be enhanced again.
bool IsProcessed(const Surface& surface);

}  // namespace zyl
