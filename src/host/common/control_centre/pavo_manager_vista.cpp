/*
 * Decides which video-quality controls the classic control centre offers on this device, and turns
 * what the user chose there into filter settings. LoadSettings builds the lists and picks the pair
 * of power-saving switches; UpdateFeatureStates then narrows the lists to what the capabilities
 * offer. The getters read the result, and several fall back on the legacy settings when there are
 * no lists. UpdateFeatureStates and the battery state both need the pair that LoadSettings picks.
 */
#include "host/common/control_centre/pavo_manager_vista.h"

#include <bit>

#include "core/caps/cap_manager.h"
#include "core/caps/cm_context.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "host/common/control_centre/app_profile.h"
#include "runtime/check.h"

namespace zyl {

Status PAVOManagerVista::LoadSettings(int32_t capabilityClass) {
  constexpr int32_t kFirstClassWithPowerOverride = 58;
  constexpr PowerSavingSwitches kBatteryState{F::BSCalmfrOnly, F::BSAllFeatures};
  constexpr PowerSavingSwitches kPowerOverride{F::OPCalmfrOnly, F::OPAllFeatures};

  m_legacy.Store(ReadRegistrySettings());
  // The range stops at KXProfile4, so DemoMode and the features after it in the enum are not
  // listed.
  m_lists.BuildFeatureLists(m_registry, {F::SuperResolution, F::KXProfile4}, FeatureLists::Integers::AsFloats);

  // Class 58 gets the override switches unless the classic settings are forced; class 57 gets the
  // battery-state ones.
  const bool overrides =
      !m_registry.IsOn(Setting::CmForceClassicGlobalVqSettings) && capabilityClass >= kFirstClassWithPowerOverride;
  m_powerSaving = overrides ? kPowerOverride : kBatteryState;
  const PowerSavingSwitches hidden = overrides ? kBatteryState : kPowerOverride;
  // The all-features switch goes first because it precedes the other in the enum; the other way
  // round, the range would be empty and both would stay available.
  m_lists.SetAvailable({hidden.allFeatures, hidden.stabilizationOnly}, false);
  return Status::Ok;
}

Status PAVOManagerVista::ReportVideoCaps(Device& device) {
  using Record = VideoCapabilityRecord;
  const CapManager& caps = device.GetCapManager();
  // Where power settings are in use, an offered capability is reported through bitIf only if it is
  // also on. Overdrive and colour vibrance are tested without bitIf and so are reported on the
  // offer alone.
  const bool mustBeRunning = device.GetCmDeviceContext().UsesPowerSettings();
  const auto bitIf = [&](Capability capability, uint32_t bit, uint32_t form = mode::kOn) {
    return (caps.QueryOffered(capability) & form) && (!mustBeRunning || caps.IsOn(capability)) ? bit : 0;
  };

  Record record;
  if (caps.QueryOffered(Capability::LcdOverdrive) & mode::kOn) record.pictureFeatures |= Record::kLcdOverdrive;
  record.pictureFeatures |= bitIf(Capability::StaticGamma, Record::kStaticGamma);
  if ((caps.QueryOffered(Capability::ColorVibrance) & mode::kOn) && !IsColorStretchOn())
    record.colorFeatures |= Record::kColorVibrance;
  record.colorFeatures |= bitIf(Capability::Fleshtone, Record::kFleshtone) |
                          bitIf(Capability::ColorCorrection, Record::kColorCorrection) |
                          bitIf(Capability::BlueStretch, Record::kBlueStretch);
  record.colorRange = bitIf(Capability::ColorRange, 1);
  record.demoModes |= bitIf(Capability::DemoMode, Record::kDemoFullScreen) |
                      bitIf(Capability::DemoMode, Record::kDemoSplitScreen, mode::kDemoSplit);
  // The outcome is kept until the end so that the feature lists are still reported when this query
  // fails.
  const bool sent = device.Query(record).has_value();
  ZYL_TRY(ReportFeatureLists(device));
  return ToStatus(sent);
}

void PAVOManagerVista::SetMotionDetectStatus(Device& device, bool moving) {
  if (!m_lists.Exist()) return;
  // The new status is stored before it is sent, as SendValue takes its entry from the list. A
  // failed send is ignored, and the list keeps the new status.
  m_lists.UpdateValue(F::CS2MVStatus, [=](FeatureValue& value) { value.enabled = moving; });
  (void)m_lists.SendValue(device, F::CS2MVStatus);
}

// Supported is worked out afresh on each call, but available is only ever cleared here. A feature
// whose capability was missing once therefore stays unavailable after the capability returns.
void PAVOManagerVista::UpdateFeatureStates(Device& device) {
  if (!ZYL_CHECK(m_powerSaving)) return;
  const CapManager& caps = device.GetCapManager();
  const auto offered = [&caps](Capability capability) { return caps.QueryOffered(capability); };
  const auto has = [&](Capability capability, uint32_t forms = mode::kOn) {
    return (offered(capability) & forms) != 0;
  };
  constexpr uint32_t kAnyForm = ~0u;

  // Denoising and detail each have two sets of controls, of which one is shown.
  const bool superResolution = has(Capability::DetailEnhance, kAnyForm) && m_lists.IsAvailable(F::SuperResolution);
  // Motion-compensated denoising brings up the super-resolution denoise controls even if SRDeNoise
  // is marked unavailable; ordinary denoising needs it to be available, and otherwise gets the
  // plain controls.
  const bool compensatedDenoise = has(Capability::Denoise, mode::kDenoiseMotionCompensated);
  const bool superDenoise = compensatedDenoise || (has(Capability::Denoise) && m_lists.IsAvailable(F::SRDeNoise));
  const bool plainDenoise = has(Capability::Denoise) && !superDenoise;
  const bool automatic = has(Capability::HolisticAdapt);
  const bool mosquito = has(Capability::MosquitoNR, kAnyForm);

  // Order matters, because a later rule overrides an earlier one for the same feature.
  // SRAutomaticDN lies inside the range from SRDeNoise to SRDNStrength, so without HolisticAdapt
  // it is first marked supported with its neighbours and then switched off by its own rule.
  const std::pair<FeatureRange, bool> rules[] = {
      {{F::SuperResolution, F::SRDEStrength}, superResolution},
      {{F::SRDeNoise, F::SRDNStrength}, superDenoise},
      {F::SRAutomaticDN, superDenoise && automatic},
      {{F::CameraShake, F::CSZoom}, has(Capability::CameraShake, mode::kOn | mode::kCameraShakeVer2)},
      {{F::CS2Simple, F::CS2MvDect}, has(Capability::CameraShake, mode::kCameraShakeVer2)},
      {{F::EdgeEnhancement, F::EEStrength}, has(Capability::DetailEnhance, kAnyForm) && !superResolution},
      {{F::DeNoise, F::DNStrength}, plainDenoise},
      {F::AutomaticDN, plainDenoise && automatic},
      {{F::MosquitoNoise, F::MNRStrength}, mosquito},
      {F::AutomaticMNR, mosquito && automatic},
      {{F::DeBlocking, F::DBStrength}, has(Capability::Deblocking)},
      {F::AutomaticDB, has(Capability::Deblocking) && automatic},
      {{F::FalseContour, F::FCStrength}, has(Capability::FalseContour, kAnyForm)},
      {F::DynamicContrast, has(Capability::DynamicContrast, kAnyForm)},
      {F::UpscaleArtifact, has(Capability::CompressionArtifacts)},
      {{F::DeintAutoDetect, F::DeintPullDown}, has(Capability::Deinterlace)},
      {{F::EnforceSmooth, F::VQOnDX11}, true},
      {{F::ColorStretchAdv, F::ColStretchGain}, has(Capability::ColorStretch)},
      {{F::ColorVibrance, F::CVStrength}, has(Capability::ColorVibrance)},
      {{F::ChromaCorrector, F::CCStrength}, m_registry.Raw(Setting::ChromaCorrector_NA) == 0},
      {{F::FrameRateConv, F::FRCStrength}, has(Capability::FrameRateConversion, mode::kFrcVer2)},
      {m_powerSaving->allFeatures, true},
  };
  for (const auto& [features, present] : rules) {
    m_lists.SetSupported(features, present);
    if (!present) m_lists.SetAvailable(features, false);
  }
  // VQOnDX11 is left out of this range, so it keeps the availability it was built with.
  m_lists.SetAvailable({F::EnforceSmooth, F::InternetVideo}, false);
  // This has to be settled before the battery state is asked for below, since a switch counts
  // there only while it is supported.
  m_lists.SetSupported(m_powerSaving->stabilizationOnly, caps.GetFeatureFlags() & 1);

  // On battery, stabilisation needs the user's leave. It stays available for when the mains come back.
  if (!device.GetAdapter().GetPowerInterface().IsOnMainsPower(device) && GetPavoVqBatteryState() == VqBatteryState::Off)
    m_lists.SetSupported({F::CameraShake, F::CS2MvDect}, false);
  // From here on IsSuperResolutionOn answers false, while IsDetailOn still counts the
  // super-resolution switch.
  m_superResolutionIsDetail = has(Capability::DetailEnhance, mode::kOn | mode::kDetailVer2) && compensatedDenoise;
  UpdateDeinterlaceMethods(offered(Capability::Deinterlace));
}

// The choices are weave and then the deinterlacers up to the best on offer, which is the default.
void PAVOManagerVista::UpdateDeinterlaceMethods(uint32_t offered) {
  constexpr uint32_t kDeinterlacers[] = {mode::kDeinterlaceBob, mode::kDeinterlaceAdaptive,
                                         mode::kDeinterlaceMotionAdaptive, mode::kDeinterlaceDirMotionAdaptive,
                                         mode::kDeinterlaceDirectional};
  uint32_t best = 1;
  // The last match wins, so the table must run from the least to the best. With bob and
  // motion-adaptive on offer, i ends at 2 and best is 8.
  for (uint32_t i = 0; i < std::size(kDeinterlacers); ++i)
    if (offered & kDeinterlacers[i]) best = 2u << i;
  m_lists.UpdateCapability(F::DeintMethod, [best](FeatureCapability& capability) {
    // A best of 8 gives a mask of 15, which is weave and the first three deinterlacers, even if
    // one of those is not itself on offer. With none on offer, only weave remains.
    capability.allowedChoices = 2 * best - 1;
    capability.integer = best;
  });
}

Status PAVOManagerVista::LoadProfile(Device& device, AppProfileVista& profile) {
  Status status = Status::Fail;
  // The profile may change both the lists and the legacy settings, so it is loaded inside the
  // update of the latter. The status is carried out by reference.
  m_legacy.Update([&](LegacyVideoSettings& legacy) { status = profile.LoadProfile(device, m_lists, legacy); });
  return status;
}

bool PAVOManagerVista::IsDeintAutoDetectOn() const {
  // In the legacy settings, automatic detection has no switch of its own: it is on when no method
  // has been set.
  return m_lists.Exist() ? m_lists.IsEnabled(F::DeintAutoDetect) : m_legacy.Get(&L::deinterlaceMethod) == kSettingUnset;
}

bool PAVOManagerVista::IsDeintPullDownOn() const {
  return m_lists.Exist() ? m_lists.IsEnabled(F::DeintPullDown) : m_legacy.Get(&L::pullDown) == 1;
}

bool PAVOManagerVista::IsDenoiseAuto() const {
  return IsAutomatic(F::DeNoise, F::AutomaticDN) || IsAutomatic(F::SRDeNoise, F::SRAutomaticDN);
}

bool PAVOManagerVista::IsColorStretchOn() const {
  // The same setting decides in ControlFlagsOf which of the two controls is shown, so the switch
  // read here is the one the user sees.
  return m_lists.IsOn(m_registry.Raw(Setting::ColorUseAdvancedControls) ? F::ColorStretchAdv : F::ColorStretchStd);
}

bool PAVOManagerVista::IsChromaCorrectorOn() const {
  // Availability is taken from the registry and not from the list, and the supported flag is not
  // consulted.
  return m_registry.Raw(Setting::ChromaCorrector_NA) == 0 && m_lists.IsEnabled(F::ChromaCorrector);
}

VqBatteryState PAVOManagerVista::GetPavoVqBatteryState() const {
  if (!ZYL_CHECK(m_powerSaving)) return VqBatteryState::Off;
  // If both switches are on, all features wins over stabilisation alone.
  if (m_lists.IsOn(m_powerSaving->allFeatures)) return VqBatteryState::AllFeatures;
  return m_lists.IsOn(m_powerSaving->stabilizationOnly) ? VqBatteryState::StabilizationOnly : VqBatteryState::Off;
}

uint32_t PAVOManagerVista::GetDemoMode() const {
  constexpr uint32_t kLastDemoMode = 3;
  const uint32_t demoMode = m_legacy.Get(&L::demoMode);
  return demoMode <= kLastDemoMode ? demoMode : 0;
}

uint32_t PAVOManagerVista::GetDeintMethod() const {
  constexpr uint32_t kMethods = 6;
  // The choice is a single bit and the method is its position: 8 gives 3. With no bit set the
  // count is the full width of the type, which is out of range and becomes 0.
  const auto method = static_cast<uint32_t>(std::countr_zero(m_lists.GetValue(F::DeintMethod).choice));
  return method < kMethods ? method : 0;
}

ColorStretchRegions PAVOManagerVista::GetColorStretch() const {
  ColorStretchRegions regions;
  if (m_registry.Raw(Setting::ColorUseAdvancedControls)) {
    // Gain and angle alternate in the enum, so a step of 2 reaches the next region: i = 2 reads
    // ColStretchAngl3 and ColStretchGain3. Reordering those ids would break this.
    for (uint32_t i = 0; i < regions.size(); ++i)
      regions[i] = {Clamped(F::ColStretchAngl1 + 2 * i), Clamped(F::ColStretchGain1 + 2 * i)};
  } else {
    // The signed step keeps a negative angle negative. All regions then share this angle and one
    // gain.
    const auto angle = static_cast<int32_t>(m_registry.Raw(Setting::ColorStretchAngle_DEF));
    regions.fill({static_cast<float>(angle), Clamped(F::ColStretchGain)});
  }
  return regions;
}

float PAVOManagerVista::GetFrameRateConvFactor() const {
  const uint32_t choice = m_lists.GetValue(F::FRCStrength).choice;
  // A choice of 2 gives 0.5 and 4 gives 1.0. No choice, or any with the lowest bit set, such as 3,
  // gives 0.25.
  if (choice == 0 || (choice & 1)) return 0.25f;
  return (choice & 2) ? 0.5f : 1.0f;
}

float PAVOManagerVista::GetDetailRaw() const {
  constexpr float kStepsPerSuperResolutionStep = 10;
  if (!m_lists.Exist()) return static_cast<float>(m_legacy.Get(&L::detail));
  if (m_lists.IsUsable(F::EdgeEnhancement)) return Clamped(F::EEStrength);
  // Super-resolution strength has coarser steps, so 3 there comes out as 30. UpdateFeatureStates
  // never leaves both controls supported, so the order of the two tests does not favour either.
  return m_lists.IsUsable(F::SuperResolution) ? Clamped(F::SRDEStrength) * kStepsPerSuperResolutionStep : 0;
}

float PAVOManagerVista::GetDenoiseRaw() const {
  // The legacy strength counts only when there are no lists, unlike in Strength, which also uses
  // it when the filter is listed but not usable.
  if (!m_lists.Exist()) return static_cast<float>(m_legacy.Get(&L::denoise));
  if (m_lists.IsUsable(F::DeNoise)) return Clamped(F::DNStrength);
  // With neither, denoising is off; the switch's own value, 0 or 1, comes out as no strength.
  return m_lists.IsUsable(F::SRDeNoise) ? Clamped(F::SRDNStrength) : m_lists.GetValue(F::DeNoise).value;
}

}  // namespace zyl
