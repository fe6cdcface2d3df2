// The settings manager for the classic control centre, which has a control for every filter. Features that have no
// place in its lists come from the legacy settings, as all do when there are no lists.
#pragma once

#include "host/common/control_centre/control_centre_manager.h"

namespace zyl {

// LoadSettings must run before the feature states are updated or the battery state is read, as
// both depend on m_powerSaving. The getters work out their answers on each call from the lists,
// the legacy settings and the registry, so a change to any of these shows in the next call.
class PAVOManagerVista final : public ControlCentreManager {
 public:
  explicit PAVOManagerVista(const Registry& registry) : ControlCentreManager(registry) {}

  Status LoadSettings(int32_t capabilityClass) override;
  // Replaces the legacy settings as a whole and leaves the lists alone, so getters that find their
  // feature in the lists do not notice.
  void SetPavoSettings(const LegacyVideoSettings& settings) override { m_legacy.Store(settings); }
  // Fails when there are no lists to fill.
  Status ReadFeatureValues(Device& device) override { return m_lists.ReadValues(device); }
  Status ReportVideoCaps(Device& device) override;
  void SetMotionDetectStatus(Device& device, bool moving) override;

  DynamicRangeMode GetDynamicRangeMode() const override { return ToDynamicRangeMode(m_legacy.Get(&L::dynamicRange)); }
  float GetBrightness() const override { return static_cast<float>(m_legacy.Get(&L::brightness)); }
  // The conversion comes before the division to keep the fraction: 150 gives 1.5, not 1.
  float GetContrast() const override { return static_cast<float>(m_legacy.Get(&L::contrast)) / 100; }
  // Stored in tenths, so 45 gives 4.5.
  float GetHue() const override { return static_cast<float>(m_legacy.Get(&L::tint)) / 10; }
  float GetSaturation() const override { return static_cast<float>(m_legacy.Get(&L::saturation)) / 100; }
  // Only exactly 1 counts as yes; an unset or other value means no.
  bool UsesApplicationProcAmp() const override { return m_legacy.Get(&L::useApplicationColors) == 1; }
  bool IsOverridePAOn() const override { return IsLegacyOn(L::kOverridePA); }

  bool IsDeintAutoDetectOn() const override;
  bool IsDeintPullDownOn() const override;
  // Either set of denoise controls can switch the filter on. Without lists the second test is
  // false and the legacy bit alone decides.
  bool IsDenoiseOn() const override { return IsOn(F::DeNoise, L::kDenoise) || m_lists.IsOn(F::SRDeNoise); }
  bool IsDenoiseAuto() const override;
  // The super-resolution switch counts here whether or not it drives plain detail enhancement.
  bool IsDetailOn() const override { return IsOn(F::EdgeEnhancement, L::kDetail) || m_lists.IsOn(F::SuperResolution); }
  bool IsColorVibranceOn() const override { return IsOn(F::ColorVibrance, L::kColorVibrance); }
  bool IsFleshtoneOn() const override { return IsLegacyOn(L::kFleshtone); }
  bool IsDynamicContrastOn() const override { return IsOn(F::DynamicContrast, L::kDynamicContrast); }
  bool IsStaticGammaOn() const override { return IsLegacyOn(L::kStaticGamma); }
  bool IsBlueStretchOn() const override { return IsLegacyOn(L::kBlueStretch); }
  bool IsMosquitoNROn() const override { return IsOn(F::MosquitoNoise, L::kMosquitoNoise); }
  // Without lists this is false, since there is no legacy counterpart for the automatic switch.
  bool IsMosquitoNRAuto() const override { return IsAutomatic(F::MosquitoNoise, F::AutomaticMNR); }
  bool IsDeblockingOn() const override { return IsOn(F::DeBlocking, L::kDeblocking); }
  bool IsDeblockingAuto() const override { return IsAutomatic(F::DeBlocking, F::AutomaticDB); }
  bool IsInternetVideoOn() const override { return IsLegacyOn(L::kInternetVideo); }
  // The camera-shake getters have no legacy fallback: without lists they answer off.
  bool IsCameraShakeOn() const override { return m_lists.IsOn(F::CameraShake); }
  bool IsCameraShakeSideBySideOn() const override { return m_lists.IsOn(F::CS2SideBySide); }
  bool IsCameraShakeLogoOn() const override { return m_lists.IsOn(F::CS2DispLogo); }
  bool IsCameraShakeMotionDetectOn() const override { return m_lists.IsOn(F::CS2MvDect); }
  bool IsFalseContourOn() const override { return m_lists.IsOn(F::FalseContour); }
  bool IsUpscaleArtifactOn() const override { return m_lists.IsOn(F::UpscaleArtifact); }
  bool IsColorStretchOn() const override;
  // When the super-resolution controls merely drive plain detail enhancement and denoising, super
  // resolution itself must stay off, though its switch is on.
  bool IsSuperResolutionOn() const override { return m_lists.IsOn(F::SuperResolution) && !m_superResolutionIsDetail; }
  bool IsChromaCorrectorOn() const override;
  bool IsFrameRateConvOn() const override { return m_lists.IsOn(F::FrameRateConv); }
  // Looks at enabled and available but not at supported, so it can be true before
  // UpdateFeatureStates has run.
  bool IsVideoOnDx11On() const override { return m_lists.IsEnabled(F::VQOnDX11) && m_lists.IsAvailable(F::VQOnDX11); }

  VqBatteryState GetPavoVqBatteryState() const override;
  uint32_t GetDemoMode() const override;
  uint32_t GetSecondaryOverlayMode() const override { return m_legacy.Get(&L::secondaryOverlay); }
  uint32_t GetDeintMethod() const override;
  float GetChromaCorrectorStrength() const override { return Clamped(F::CCStrength); }
  float GetLrtcCoefficient() const override { return static_cast<float>(m_legacy.Get(&L::lrtcCoefficient)); }
  float GetFalseContourStrength() const override { return Clamped(F::FCStrength); }
  ColorStretchRegions GetColorStretch() const override;
  float GetCameraShakeStrength() const override { return Clamped(F::CSStrength); }
  float GetCameraShakeDelay() const override { return Clamped(F::CSDelay); }
  float GetCameraShakeZoom() const override { return Clamped(F::CSZoom); }
  float GetSuperResolutionStrength() const override { return Clamped(F::SRDEStrength); }
  float GetFrameRateConvFactor() const override;
  // A constant, as DynamicContrast has a switch but no strength control in the lists.
  float GetDynamicContrastStrength() const override { return 0.25f; }

 private:
  using F = FeatureId;
  using L = LegacyVideoSettings;

  // Filled by position, with the stabilisation switch first. The enum has them the other way
  // round, so a FeatureRange over the pair must begin with allFeatures.
  struct PowerSavingSwitches {
    FeatureId stabilizationOnly;
    FeatureId allFeatures;
  };

  float GetDetailRaw() const override;
  float GetColorVibranceRaw() const override { return Strength(F::ColorVibrance, F::CVStrength, &L::colorVibrance); }
  float GetFleshtoneRaw() const override { return static_cast<float>(m_legacy.Get(&L::fleshtone)); }
  float GetDenoiseRaw() const override;
  float GetMosquitoNRRaw() const override { return Strength(F::MosquitoNoise, F::MNRStrength, &L::mosquitoNoise); }
  float GetDeblockingRaw() const override { return Strength(F::DeBlocking, F::DBStrength, &L::deblocking); }
  float GetStaticGammaRaw() const override { return static_cast<float>(m_legacy.Get(&L::staticGamma)); }

  void UpdateFeatureStates(Device& device) override;
  void UpdateDeinterlaceMethods(uint32_t offered);
  Status LoadProfile(Device& device, AppProfileVista& profile) override;

  bool IsLegacyOn(uint32_t bit) const { return m_legacy.Get(&L::enabled) & bit; }
  // Once the lists exist they alone decide: a listed feature that is off stays off even if its
  // legacy bit is set.
  bool IsOn(FeatureId id, uint32_t legacyBit) const {
    return m_lists.Exist() ? m_lists.IsOn(id) : IsLegacyOn(legacyBit);
  }
  // The filter need only be enabled, but its automatic switch must also be available and
  // supported. On a device without HolisticAdapt, UpdateFeatureStates withdraws the automatic
  // switches, and this is then false.
  bool IsAutomatic(FeatureId filter, FeatureId automatic) const {
    return m_lists.IsEnabled(filter) && m_lists.IsOn(automatic);
  }
  float Clamped(FeatureId id) const { return m_lists.GetClampedValueFromFeatureList(id); }
  // Falls back on the legacy strength whenever the filter is not usable, even while the lists
  // exist. The strength's own flags are not looked at, only those of its filter.
  float Strength(FeatureId filter, FeatureId strength, uint32_t L::*legacy) const {
    return m_lists.IsUsable(filter) ? Clamped(strength) : static_cast<float>(m_legacy.Get(legacy));
  }

  // Getters fetch one field at a time, so two calls in a row may see settings from either side of
  // a Store on another thread.
  SharedRecord<LegacyVideoSettings> m_legacy;
  // Empty until LoadSettings has run; until then the battery state is reported as a failed check
  // and given as Off.
  std::optional<PowerSavingSwitches> m_powerSaving;
  // Where motion-compensated denoising goes with plain detail enhancement, the super-resolution controls drive those.
  std::atomic<bool> m_superResolutionIsDetail = false;
};

}  // namespace zyl
