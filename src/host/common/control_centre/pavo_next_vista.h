// The settings manager for the newer control centre, which offers presets: it turns them into the filters' settings.
#pragma once

#include "host/common/control_centre/control_centre_manager.h"
#include "host/common/control_centre/video_settings.h"

namespace zyl {

// Answers each question about a filter from one shared VideoSettings record, which the loading
// steps rewrite. Each getter makes its own read, so a switch and its strength fetched by two calls
// can come from different updates. The private getters ending in Raw hand the base class unscaled
// strengths.
class PAVONextVista final : public ControlCentreManager {
 public:
  explicit PAVONextVista(const Registry& registry) : ControlCentreManager(registry) {}

  Status LoadSettings(int32_t capabilityClass) override;
  Status ReadFeatureValues(Device& device) override;
  // m_listsAreCurrent starts out false, so a report made before the first ApplyValues passes true.
  Status ReportFeatureLists(Device& device) override { return UpdateAndReport(device, !m_listsAreCurrent); }
  // This control centre takes no capability record; the lists go out whether or not they have changed.
  Status ReportVideoCaps(Device& device) override { return UpdateAndReport(device, true); }
  void AcknowledgeVideoProbe(Device& device) override;

  DynamicRangeMode GetDynamicRangeMode() const override {
    return ToDynamicRangeMode(Get(&VideoSettings::dynamicRange));
  }
  // Passed on unscaled: a preset's -10 comes back as -10.
  float GetBrightness() const override { return Get(&VideoSettings::brightness); }
  // Percent to a factor, so a preset's 107 becomes 1.07; GetSaturation does the same.
  float GetContrast() const override { return Get(&VideoSettings::contrast) / 100; }
  // Tenths of a degree to degrees: 50 becomes 5.
  float GetHue() const override { return Get(&VideoSettings::tint) / 10; }
  float GetSaturation() const override { return Get(&VideoSettings::saturation) / 100; }
  // True for the application preset. A profile that sets any of the four basic color keys clears
  // it.
  bool UsesApplicationProcAmp() const override { return Get(&VideoSettings::useApplicationColors); }
  bool IsOverridePAOn() const override { return Get(&VideoSettings::overridePA); }

  // Neither LoadSettings nor ApplyValues writes this field; the profile key DeintAutoDetect does.
  bool IsDeintAutoDetectOn() const override { return Get(&VideoSettings::deinterlaceAutoDetect); }
  bool IsDeintPullDownOn() const override { return Get(&VideoSettings::pullDown); }
  bool IsDenoiseOn() const override { return Get(&VideoSettings::denoise).on; }
  bool IsDetailOn() const override { return Get(&VideoSettings::detail).on; }
  // Presets leave this filter alone, so its switch stays as the registry or a profile set it.
  bool IsColorVibranceOn() const override { return Get(&VideoSettings::colorVibrance).on; }
  bool IsFleshtoneOn() const override { return Get(&VideoSettings::fleshtone).on; }
  bool IsDynamicContrastOn() const override { return Get(&VideoSettings::dynamicContrast); }
  bool IsStaticGammaOn() const override { return Get(&VideoSettings::staticGamma).on; }
  bool IsMosquitoNROn() const override { return Get(&VideoSettings::mosquitoNoise).on; }
  bool IsDeblockingOn() const override { return Get(&VideoSettings::deblocking).on; }
  bool IsInternetVideoOn() const override { return Get(&VideoSettings::onInternetVideo); }
  // On for the one preset row that asks for stabilization, or under the custom choice when
  // Calmframe is enabled.
  bool IsCameraShakeOn() const override { return Get(&VideoSettings::stabilization); }
  bool IsFalseContourOn() const override { return Get(&VideoSettings::falseContour).on; }
  bool IsColorStretchOn() const override { return Get(&VideoSettings::colorStretch).on; }
  bool IsSuperResolutionOn() const override { return Get(&VideoSettings::superResolution).on; }
  bool IsFrameRateConvOn() const override { return Get(&VideoSettings::frameRateConversion); }
  bool IsVideoOnDx11On() const override { return Get(&VideoSettings::onDirect3D11); }

  // Reports just two states, since the record keeps only whether the battery choice is on.
  VqBatteryState GetPavoVqBatteryState() const override {
    return Get(&VideoSettings::onBattery) ? VqBatteryState::AllFeatures : VqBatteryState::Off;
  }
  uint32_t GetDemoMode() const override { return Get(&VideoSettings::demoMode); }
  uint32_t GetDeintMethod() const override { return Get(&VideoSettings::deinterlaceMethod); }
  float GetFalseContourStrength() const override { return StrengthOf(Get(&VideoSettings::falseContour)); }
  ColorStretchRegions GetColorStretch() const override;
  // The camera shake strength, delay and zoom are fixed, as is the frame rate factor; the record
  // only switches these filters on and off.
  float GetCameraShakeStrength() const override { return 1; }
  float GetCameraShakeDelay() const override { return 1; }
  float GetCameraShakeZoom() const override { return 95; }
  // Sharpness level 3 stores 60, which comes back as 6, while GetDetailRaw returns its own stored
  // value undivided.
  float GetSuperResolutionStrength() const override { return StrengthOf(Get(&VideoSettings::superResolution)) / 10; }
  float GetFrameRateConvFactor() const override { return 1; }
  // Comes from kColorLevels by way of ApplyValues and is already a fraction, such as 0.25 for
  // level 2, so it needs no scaling.
  float GetDynamicContrastStrength() const override { return Get(&VideoSettings::dynamicContrastStrength); }

 private:
  float GetDetailRaw() const override { return StrengthOf(Get(&VideoSettings::detail)); }
  float GetColorVibranceRaw() const override { return StrengthOf(Get(&VideoSettings::colorVibrance)); }
  // Fleshtone, deblocking and static gamma return constants here. The strengths stored for them in
  // the record do not change these results; their switches do take effect.
  float GetFleshtoneRaw() const override { return 0; }
  float GetDenoiseRaw() const override { return StrengthOf(Get(&VideoSettings::denoise)); }
  float GetMosquitoNRRaw() const override { return StrengthOf(Get(&VideoSettings::mosquitoNoise)); }
  float GetDeblockingRaw() const override { return 0; }
  float GetStaticGammaRaw() const override { return 100; }

  void UpdateFeatureStates(Device& device) override;
  Status LoadProfile(Device& device, AppProfileVista& profile) override;
  // Must run inside m_settings.Update, because it edits the record in place and needs its previous
  // onBattery for comparison.
  void ApplyValues(VideoSettings& settings);
  void TakeVideoSourceDefaults(VideoSettings& settings) const;
  // Loads the record itself, so it is called once the update has finished and not from inside it.
  void SendDisplayAdjustments(Device& device) const;

  // Every blit asks for a few of these, so each reads its own field.
  template <typename Field>
  Field Get(Field VideoSettings::*member) const {
    return m_settings.Get(member);
  }
  // Gives the stored strength whether or not the filter is on, so a caller has to ask for the
  // switch separately.
  static float StrengthOf(VideoSettings::Filter filter) { return static_cast<float>(filter.strength); }

  // Written by LoadSettings, ReadFeatureValues and LoadProfile, and read by the getters and
  // SendDisplayAdjustments.
  SharedRecord<VideoSettings> m_settings;
  std::atomic<bool> m_listsAreCurrent = false;  // only the battery choice changes what the lists say
  // Saved by LoadSettings for UpdateFeatureStates, which uses it to decide on the battery choice.
  // It stays 0 until then.
  int32_t m_capabilityClass = 0;
  bool m_inDesktopCompositor = false;
};

}  // namespace zyl
