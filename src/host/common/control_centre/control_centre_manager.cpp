#include "host/common/control_centre/control_centre_manager.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "host/common/control_centre/app_profile.h"
#include "runtime/check.h"

namespace zyl {
namespace {

using Legacy = LegacyVideoSettings;
using S = Setting;

struct RegistryValue {
  uint32_t Legacy::*field;
  Setting chosen;
  Setting fallback;
};

constexpr RegistryValue kRegistryValues[] = {
    {&Legacy::pullDown, S::Pulldown3to2, S::Pulldown3to2_DEF},
    {&Legacy::denoise, S::Denoise, S::Denoise_DEF},
    {&Legacy::detail, S::Detail, S::Detail_DEF},
    {&Legacy::colorVibrance, S::ColorVibrance, S::ColorVibrance_DEF},
    {&Legacy::fleshtone, S::Fleshtone, S::Fleshtone_DEF},
    {&Legacy::dynamicContrast, S::DynamicContrast_ENABLE, S::DynamicContrast_ENABLE_DEF},
    {&Legacy::staticGamma, S::StaticGamma, S::StaticGamma_DEF},
    {&Legacy::dynamicRange, S::DynamicRange, S::DynamicRange_DEF},
    {&Legacy::overridePA, S::OverridePA, S::OverridePA_DEF},
    {&Legacy::demoMode, S::DemoMode, S::DemoMode_DEF},
    {&Legacy::deblocking, S::Deblocking, S::Deblocking_DEF},
    {&Legacy::mosquitoNoise, S::MosquitoNoiseRemoval, S::MosquitoNoiseRemoval_DEF},
    {&Legacy::internetVideo, S::InternetVideo, S::InternetVideo_DEF},
};

struct RegistrySwitch {
  uint32_t bit;
  Setting chosen;
  Setting fallback;
};

constexpr RegistrySwitch kRegistrySwitches[] = {
    {Legacy::kDenoise, S::Denoise_ENABLE, S::Denoise_ENABLE_DEF},
    {Legacy::kDetail, S::Detail_ENABLE, S::Detail_ENABLE_DEF},
    {Legacy::kColorVibrance, S::ColorVibrance_ENABLE, S::ColorVibrance_ENABLE_DEF},
    {Legacy::kFleshtone, S::Fleshtone_ENABLE, S::Fleshtone_ENABLE_DEF},
    {Legacy::kDynamicContrast, S::DynamicContrast_ENABLE, S::DynamicContrast_ENABLE_DEF},
    {Legacy::kBlueStretch, S::BlueStretch, S::BlueStretch_DEF},
    {Legacy::kStaticGamma, S::StaticGamma_ENABLE, S::StaticGamma_ENABLE_DEF},
    {Legacy::kDeblocking, S::Deblocking_ENABLE, S::Deblocking_ENABLE_DEF},
    {Legacy::kMosquitoNoise, S::MosquitoNoiseRemoval_ENABLE, S::MosquitoNoiseRemoval_ENABLE_DEF},
    {Legacy::kInternetVideo, S::InternetVideo, S::InternetVideo_DEF},
};

}  // namespace

ControlCentreManager::~ControlCentreManager() { ZYL_CHECK(!m_lists.Exist()); }

Status ControlCentreManager::ReportFeatureLists(Device& device) { return UpdateAndReport(device, true); }

Status ControlCentreManager::UpdateAndReport(Device& device, bool send) {
  if (!m_lists.Exist()) return Status::Fail;
  send = send && !m_profileInForce;
  // The states hold whether the lists reach the kernel driver or not: the stages follow them.
  const Status named = send ? m_lists.SendNames(device) : Status::Ok;
  UpdateFeatureStates(device);
  ZYL_TRY(named);
  return send ? m_lists.SendCapabilities(device) : Status::Ok;
}

Status ControlCentreManager::QueryWebVideoProfile(Device& device) {
  if (!m_lists.IsEnabled(FeatureId::KXSupport)) return Status::Ok;
  AppProfileVista* profile = AppProfileVista::Of(device);
  if (!profile) return Status::Fail;
  const Status status = LoadProfile(device, *profile);
  m_profileInForce = profile->IsProfileEnabled();
  return status;
}

Status ControlCentreManager::RefreshWebVideoProfile(Device& device) {
  AppProfileVista* profile = AppProfileVista::Of(device);
  if (!profile || !m_lists.IsEnabled(FeatureId::KXSupport)) return Status::Ok;
  // An application without a profile is no failure, and the lists are due either way.
  (void)QueryWebVideoProfile(device);
  (void)ReportFeatureLists(device);
  device.GetCapManager().NotifyPavoEvent(device);
  return profile->RefreshProfile(device);
}

LegacyVideoSettings ControlCentreManager::ReadRegistrySettings() const {
  Legacy settings{.useApplicationColors = 1, .deinterlaceMethod = m_registry.Raw(S::DI_METHOD)};
  for (const auto& [field, chosen, fallback] : kRegistryValues)
    settings.*field = m_registry.GetDataWithFallback(chosen, fallback);
  for (const auto& [bit, chosen, fallback] : kRegistrySwitches)
    if (m_registry.GetDataWithFallback(chosen, fallback)) settings.enabled |= bit;
  if (m_registry.GetDataWithFallback(S::LRTCEnable, S::LRTCEnable_DEF))
    settings.lrtcCoefficient = m_registry.GetDataWithFallback(S::LRTCCoef, S::LRTCCoef_DEF);
  return settings;
}

DynamicRangeMode ControlCentreManager::ToDynamicRangeMode(uint32_t value) {
  return DynamicRangeMode{value} <= DynamicRangeMode::Studio ? DynamicRangeMode{value} : DynamicRangeMode::NotSet;
}

}  // namespace zyl
