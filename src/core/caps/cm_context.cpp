/*
 * Answers questions about chip and power by asking the adapter's services at each call, and stores
 * none of the answers. Whether power settings count depends on the capability class, so an
 * override of that class changes this answer too, while the frame-rate conversion test looks at
 * the chip family alone.
 */
#include "core/caps/cm_context.h"

#include "core/adapter/host_services.h"
#include "core/adapter/tweaking_params.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"

namespace zyl {
namespace {

// From this class on the system's power settings have a say in video quality.
constexpr int32_t kFirstPowerSettingsClass = 58;

// The family ids are tested in ascending order, and the first bound above the id decides.
int32_t ClassOfFamily(uint32_t familyId) {
  if (familyId < family::kKq) return 48;
  if (familyId < family::kJorvale) return 52;
  if (familyId < family::kJx) return 54;
  if (familyId < family::kVennick) return 56;
  return familyId < family::kOstvald ? 58 : 60;
}

}  // namespace

int32_t CMAdapterContext::GetCapabilityClass() const {
  const int32_t own = ClassOfFamily(m_adapter.GetResourceCollector().GetFamilyId());
  // The family's class is the setting's fallback, and that result is the tweak's, so a tweak
  // outranks both.
  const auto set = static_cast<int32_t>(m_adapter.GetRegistry().GetOr(Setting::CapabilityClass, own));
  return m_adapter.GetTweakingParams().GetInt("CapabilityClass", set);
}

bool CMDeviceContext::IsOnMainsPower() const {
  return m_device.GetAdapter().GetPowerInterface().IsOnMainsPower(m_device);
}

uint32_t CMDeviceContext::GetPowerLevel() const { return m_device.GetAdapter().GetEvents().GetPowerLevel(); }

bool CMDeviceContext::UsesPowerSettings() const {
  return m_device.GetAdapter().GetCmAdapterContext().GetCapabilityClass() >= kFirstPowerSettingsClass;
}

bool CMDeviceContext::AllowsFrcVer2() const { return m_device.GetResourceCollector().GetFamilyId() >= family::kJx; }

}  // namespace zyl
