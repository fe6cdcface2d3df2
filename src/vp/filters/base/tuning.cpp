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
  const bool on = HasMode(device, Capability::StaticGamma);
  if (tweaked == GammaTweak::Denominator) {
    const float g = on ? GammaDenominatorOf(device.GetPavoManager().GetStaticGamma()) : 1;
    return 1 / Tweak(device, tweak::kGammaDenominator, g);
  }
  if (!on) return 1;
  return GammaExponentOf(Tweak(device, tweak::kStaticGamma, device.GetPavoManager().GetStaticGamma()));
}

bool IsProcessed(const Surface& surface) { return surface.Records().Get<VpOutputRecord>().processed; }

}  // namespace zyl
