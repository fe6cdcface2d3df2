/*
 * Translates the load of the registered decode streams into requests to the power interface.
 * CMCore asks for one of the engine's power states and, on one chip family, for clock limits as
 * well; AFSCore asks for a clock and remembers it so as not to ask twice. Both read the load from
 * FeatureCore::GetDecodeLoad at the time of the call, so a change of the streams takes effect with
 * the next UpdatePerformanceMode.
 */
#include "capability/cm_cores.h"

#include "core/caps/cm_context.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

// The loads not named here, Idle and StandardDefinition, share the light clock. No load gives 0,
// which AFSCore takes as the sign to release its request.
uint32_t DecodeClockFor(KestoPowerState load) {
  constexpr uint32_t kLightMegahertz = 300;
  constexpr uint32_t kHighDefinitionMegahertz = 380;
  constexpr uint32_t kDualStreamMegahertz = 600;
  if (load == KestoPowerState::None) return 0;
  const uint32_t megahertz = load == KestoPowerState::DualStream       ? kDualStreamMegahertz
                             : load == KestoPowerState::HighDefinition ? kHighDefinitionMegahertz
                                                                       : kLightMegahertz;
  return megahertz * kClockUnitsPerMegahertz;
}

ClockRequestKind RequireIf(bool needed) { return needed ? ClockRequestKind::Require : ClockRequestKind::Release; }

bool MayRequestClocks(const Device& device) { return !device.GetRegistry().IsOn(Setting::Cm_DisableClockRequests); }

}  // namespace

bool CMCore::IsPlatformSupported() const {
  return GetAdapter().GetCmAdapterContext().GetCapabilityClass() >= CMAdapterContext::kFirstManagedClass;
}

void CMCore::UpdatePerformanceMode(Device& device) {
  const KestoPowerState load = GetDecodeLoad();
  const uint32_t delaySeconds = device.GetRegistry().GetOr(Setting::Cm_PStateDelay, 0);
  // The engine's first state is no lowering, whichever it is.
  VoltraneInterface& power = GetAdapter().GetPowerInterface();
  // Only an engine that already runs gets the configured delay; for one in the None state the
  // request goes out with a delay of 0.
  const bool running = power.GetKestoPowerState() != KestoPowerState::None;
  const Status status = power.RequestKestoPowerState(device, load, running ? delaySeconds : 0, false);
  ZYL_CHECK(status == Status::Ok, "Failed to change KESTO power state.");

  if (device.GetResourceCollector().GetFamilyId() == family::kJorvale && MayRequestClocks(device) &&
      device.GetRegistry().IsOn(Setting::Cm_ApplyJorvalePowerFloor))
    LimitJorvaleClocks(device, load != KestoPowerState::None);
}

// These chips share one power budget between the shaders and the video engines.
void CMCore::LimitJorvaleClocks(Device& device, bool decoding) {
  // A setting that is absent gives a limit of 0. The limits are filled in for a release just as
  // for a demand.
  const Registry& registry = device.GetRegistry();
  const ClockLimits limits{.engineFloor = registry.GetOr(Setting::Cm_SclkFloor, 0) * kClockUnitsPerMegahertz,
                           .computeUnitFloor = static_cast<uint8_t>(registry.GetOr(Setting::Cm_CuFloor, 0)),
                           .videoCeiling = registry.GetOr(Setting::Cm_VclkCeiling, 0) * kClockUnitsPerMegahertz,
                           .decodeCeiling = registry.GetOr(Setting::Cm_DclkCeiling, 0) * kClockUnitsPerMegahertz};
  static_cast<void>(device.GetAdapter().GetPowerInterface().RequestHardwareFloorAndCeilingJorvale(
      device, limits, RequireIf(decoding), Engine::Graphics));
}

Status AFSCore::Create(Adapter& adapter) {
  // The value is read as signed, so 0 and any value with the top bit set leave the mask as it is.
  if (const auto mask = static_cast<int32_t>(adapter.GetRegistry().Raw(Setting::AFS_DebugPrintRelease)); mask > 0)
    SetDebugPrintMask(static_cast<uint32_t>(mask));
  return FeatureCore::Create(adapter);
}

// A refused request leaves the clocks to the kernel-mode driver, which only costs power or speed.
void AFSCore::UpdatePerformanceMode(Device& device) {
  const uint32_t clock = DecodeClockFor(GetDecodeLoad());
  // The setting is tested first, so that a clock never asked for is not remembered as asked for.
  // The exchange then lets one caller through per change: going from one small stream to two stays
  // at 300 MHz and sends nothing.
  if (!MayRequestClocks(device) || m_decodeClock.exchange(clock) == clock) return;

  ClockRequest request;
  (device.GetResourceCollector().GetFamilyId() < family::kCorvash ? request.decodeA : request.decodeB) = clock;
  static_cast<void>(GetAdapter().GetPowerInterface().RequestHardwareClocksKqExt(device, request, RequireIf(clock != 0),
                                                                                Engine::Graphics, true));
}

}  // namespace zyl
