/*
 * Builds the encoder settings of a device in layers. Facts from the kernel-mode driver and the
 * hardware come first, then the choice of optimisations, and registry settings last, so that they
 * can override what was detected. All layers write to `m_settings`, and later ones read what
 * earlier ones left there, so the order of the calls in `Init` matters.
 */
#include "core/config/device_caps_info.h"

#include <utility>

#include "core/config/setting_overrides.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "zyl/escape_power.h"

namespace zyl {
namespace {

// A kernel-mode driver that does not answer has one instance.
uint32_t QueryInstanceCount(Device& device) {
  // With cached clocks the driver is not asked at all.
  if (device.UsesCachedClocks()) return 1;
  const auto reply = device.Query(ClockInformationQuery{});
  return reply && (reply->flags & ClockInformationQuery::Reply::kTwoInstances) ? 2 : 1;
}

}  // namespace

void DeviceCapsInfo::Init(Device& device) {
  m_settings.instanceCount = QueryInstanceCount(device);
  // Must come before the two steps below, which read the features that this fills in.
  m_pHardware->Init(device.GetResourceCollector());
  TakeHardwareFacts();
  ChooseOptimizations(device);
  ApplyModeSettings(device.GetRegistry());
  ApplySettings(device.GetRegistry());
}

void DeviceCapsInfo::TakeHardwareFacts() {
  const LANTHEncoderHardwareConfig& hardware = *m_pHardware;
  m_settings.defaultClocks = hardware.GetVariant().defaultClocks;
  // Only a starting value: `ApplySettings` can replace it from the registry.
  m_settings.refTilingFormat = hardware.Has(lanth_feature::kTiledReferences) ? 2 : 1;
  m_settings.usesClockTable = hardware.Has(lanth_feature::kClockTable);
  m_settings.fixedClocks = hardware.Has(lanth_feature::kFixedClocks);
  // The hardware reports what it has, while these settings say what is off, hence the negation.
  // `ApplySettings` can later turn more of them off.
  m_settings.twoPipeModeDisabled = !hardware.Has(lanth_feature::kTwoPipes);
  m_settings.macroblockOffloadingDisabled = !hardware.Has(lanth_feature::kMacroblockOffloading);
  m_settings.reservedVmCacheDisabled = !hardware.Has(lanth_feature::kReservedVmCache);
  m_settings.virtualFunction = hardware.Has(lanth_feature::kVirtualFunction);
  m_settings.displayBlocked = m_settings.virtualFunction;
  m_settings.bufferDescription = hardware.Has(lanth_feature::kSharedMemory);
}

// Both optimisations are on unless their setting is 0.
void DeviceCapsInfo::ChooseOptimizations(const Device& device) {
  constexpr uint32_t kFirstCapableYear = 2016;
  constexpr uint32_t kSinglePipeOptimizations = 3;
  constexpr uint32_t kAllOptimizations = 7;

  const ResourceCollector& collector = device.GetResourceCollector();
  // With an older driver both settings keep the values they had.
  if (collector.GetDriverYear() < kFirstCapableYear) return;
  // The second-pass optimisation also needs sync objects, whatever its setting says.
  m_settings.secondPassOptimization =
      device.GetRegistryValue(Setting::LANTHBigSWSkypeOptimizationP2Enable) != 0 && collector.SupportsSyncObjects();
  // A setting of 0 does not always mean no optimisation: an engine without two pipes still gets
  // the reduced mode 3. One with two pipes keeps the mode it had.
  if (device.GetRegistryValue(Setting::LANTHBigSWSkypeOptimizationEnable) != 0)
    m_settings.optimizationMode = kAllOptimizations;
  else if (!m_pHardware->Has(lanth_feature::kTwoPipes))
    m_settings.optimizationMode = kSinglePipeOptimizations;
}

void DeviceCapsInfo::ApplyModeSettings(const Registry& registry) {
  constexpr std::pair<Setting, uint32_t> kModeSettings[] = {{Setting::LANTHForceH264Full, lanth_mode::kFull},
                                                            {Setting::LANTHForceH264SVC, lanth_mode::kSvc},
                                                            {Setting::LANTHForceH264Entropy, lanth_mode::kEntropy},
                                                            {Setting::LANTHForceH264Display, lanth_mode::kDisplay}};
  for (auto [setting, mode] : kModeSettings) {
    // Three cases: a setting that is absent leaves the mode as it was, a nonzero one adds its bit
    // and 0 removes it. The other modes are not touched.
    if (const auto on = registry.Get(setting))
      m_settings.modes = *on ? m_settings.modes | mode : m_settings.modes & ~mode;
  }
  OverrideUpTo(registry, Setting::LANTHForceNumInstances, 2, m_settings.instanceCount);
  // The query gives 1 or 2, so 0 can only come from the override above. The test stands after the
  // loop so that modes forced on by a setting are dropped too.
  if (m_settings.instanceCount == 0) m_settings.modes = 0;
}

void DeviceCapsInfo::ApplySettings(const Registry& registry) {
  LanthSettings& s = m_settings;
  // Writes straight into `m_settings` through `s`. The lines after it depend on the overridden
  // values, so they must stay below.
  ApplyOverrides(registry, {{Setting::LANTHDisableTaskSubmission, s.taskSubmissionDisabled},
                            {Setting::LANTHMinNumOutputsH264Full, s.depths.minOutputsFull},
                            {Setting::LANTHNumFeedbackH264Full, s.depths.feedbacksFull},
                            {Setting::LANTHMinNumOutputsH264Entropy, s.depths.minOutputsEntropy},
                            {Setting::LANTHNumFeedbackH264Entropy, s.depths.feedbacksEntropy},
                            {Setting::LANTHMinNumOutputsH264Display, s.depths.minOutputsDisplay},
                            {Setting::LANTHNumFeedbackH264Display, s.depths.feedbacksDisplay},
                            {Setting::LANTHNumTasksH264Display, s.depths.tasksDisplay},
                            {Setting::LANTHRefTilingFormat, s.refTilingFormat},
                            {Setting::LANTHExtraFeedbackSize, s.extraFeedbackSize},
                            {Setting::LANTHEnableIBPlayback, s.commandPlayback},
                            {Setting::LANTHDEMEnforceHRD, s.enforceHrd},
                            {Setting::LANTHEnableYUVCopy, s.yuvCopy},
                            {Setting::LANTHEnableContextBasedPowerManagement, s.contextBasedPowerManagement},
                            {Setting::LANTHDisableVoltrane, s.powerManagementDisabled},
                            {Setting::LANTHEnableASW, s.asw}});
  // Records that the setting is present, whatever its value, which the number in `depths` alone
  // cannot show when it equals the default.
  s.displayFeedbacksSet = registry.Get(Setting::LANTHNumFeedbackH264Display).has_value();
  // Forcing the copy has no effect unless the copy itself is enabled.
  s.yuvCopyForced = s.yuvCopy && registry.IsOn(Setting::LANTHForceYUVCopyEnable);
  // Playback wins: with both settings on, nothing is dumped.
  s.commandDumping = !s.commandPlayback && registry.IsOn(Setting::LANTHEnableIBDumping);
  // Turns off the clock table even where the hardware has one, so it has to follow
  // `TakeHardwareFacts`.
  if (s.powerManagementDisabled) s.usesClockTable = false;

  // These can take a feature away, but cannot give one that the engine lacks.
  s.twoPipeModeDisabled |= registry.IsOn(Setting::LANTHForceTwoPipeModeDisabled);
  // With `|=`, a setting of 0 leaves a feature off that the hardware lacks: true | false stays
  // true.
  s.macroblockOffloadingDisabled |= registry.IsOn(Setting::LANTHForceMBOffloadingDisabled);
  s.reservedVmCacheDisabled |= registry.IsOn(Setting::LANTHForceReservedVMCacheDisabled);

  m_tossPoints = registry.GetOr(Setting::LANTHTossPoints, 0);
  s.firmwareStatsPath = registry.GetString(StringSetting::LANTHFWStatsDumpPath).value_or("");
}

}  // namespace zyl
