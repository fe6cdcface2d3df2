#include "vp/filters/base/shared_filters.h"

#include <utility>

#include "core/device.h"
#include "core/factory.h"

namespace zyl {

DetailEnhanceFilter* FilterManager::GetDetailFilter(Device& device) {
  return m_detail.GetFilter(device, [&] { return device.GetFactory().CreateDetailEnhanceFilter(); });
}

DenoiseFilter* FilterManager::GetDenoiseFilter(Device& device) {
  return m_denoise.GetFilter(device, [&] { return device.GetFactory().CreateDenoiseFilter(device); });
}

BltFilter* FilterManager::GetBltFilter(Device& device) {
  return m_blt.GetFilter(device, [&] { return device.GetFactory().CreateBltFilter(device); });
}

NoiseEstimationFilter* VpSharedServices::GetNoiseEstimationFilter(Device& device) {
  auto* filter = m_noiseEstimation.GetOrCreate([&] { return device.GetFactory().CreateNoiseEstimationFilter(); });
  // Its users ask on every frame.
  if (!filter && !std::exchange(m_absenceReported, true)) ZYL_REPORT("Noise Estimation filter creation failed");
  return filter;
}

}  // namespace zyl
