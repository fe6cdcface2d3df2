#include "vp/filters/base/tuning.h"

#include "core/adapter/pavo_manager.h"
#include "core/adapter/tweaking_params.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/surface/surface.h"

namespace zyl {

std::optional<uint64_t> GetModesVersion(const Device& device) {
  if (device.GetTweakingParams().IsAttached()) return std::nullopt;
  return device.GetCapManager().GetCurrentModesVersion();
}

float GetStaticGammaExponent(const Device& device, GammaTweak tweaked) {
  if (!HasMode(device, Capability::StaticGamma)) return 1;

  const float slider = device.GetPavoManager().GetStaticGamma();
  if (tweaked == GammaTweak::Exponent) return Tweak(device, tweak::kGammaExponent, GammaExponentOf(slider));
  return GammaExponentOf(Tweak(device, tweak::kStaticGamma, slider));
}

bool IsProcessed(const Surface& surface) { return surface.Records().Get<VpOutputRecord>().processed; }

}  // namespace zyl
