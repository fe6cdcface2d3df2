#include "vp/filters/base/tuning.h"

#include "core/adapter/pavo_manager.h"
#include "core/adapter/tweaking_params.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/surface/surface.h"

namespace zyl {

uint32_t CurrentMode(const Device& device, Capability capability) {
  return device.GetCapManager().QueryCurrent(capability);
}

std::optional<uint64_t> GetModesVersion(const Device& device) {
  if (device.GetTweakingParams().IsAttached()) return std::nullopt;
  return device.GetCapManager().GetCurrentModesVersion();
}

bool Tweak(const Device& device, std::string_view name, bool computed) {
  return device.GetTweakingParams().GetBool(name, computed);
}

int32_t Tweak(const Device& device, std::string_view name, int32_t computed) {
  return device.GetTweakingParams().GetInt(name, computed);
}

uint32_t Tweak(const Device& device, std::string_view name, uint32_t computed) {
  return device.GetTweakingParams().GetUInt(name, computed);
}

float Tweak(const Device& device, std::string_view name, float computed) {
  return device.GetTweakingParams().GetFloat(name, computed);
}

float GetStaticGammaExponent(const Device& device, GammaTweak tweaked) {
  if (!HasMode(device, Capability::StaticGamma)) return 1;

  const float slider = device.GetPavoManager().GetStaticGamma();
  if (tweaked == GammaTweak::Exponent) return Tweak(device, tweak::kGammaExponent, GammaExponentOf(slider));
  return GammaExponentOf(Tweak(device, tweak::kStaticGamma, slider));
}

bool IsProcessed(const Surface& surface) { return surface.Records().Get<VpOutputRecord>().processed; }

}  // namespace zyl
