// The settings manager for the newer control centre, which offers presets: it turns them into the filters' settings.
#pragma once

#include "host/common/control_centre/control_centre_manager.h"
#include "host/common/control_centre/video_settings.h"

namespace zyl {

class PAVONextVista final : public ControlCentreManager {
 public:
  explicit PAVONextVista(const Registry& registry) : ControlCentreManager(registry) {}

  Status LoadSettings(int32_t capabilityClass) override;
  Status ReadFeatureValues(Device& device) override;
  Status ReportFeatureLists(Device& device) override { return UpdateAndReport(device, !m_listsAreCurrent); }
  // This control centre takes no capability record; the lists go out whether or not they have changed.
  Status ReportVideoCaps(Device& device) override { return UpdateAndReport(device, true); }
  void AcknowledgeVideoProbe(Device& device) override;

  DynamicRangeMode GetDynamicRangeMode() const override { return ToDynamicRangeMode(Settings().dynamicRange); }
  float GetBrightness() const override { return Settings().brightness; }
  float GetContrast() const override { return Settings().contrast / 100; }
  float GetHue() const override { return Settings().tint / 10; }
  float GetSaturation() const override { return Settings().saturation / 100; }
  bool UsesApplicationProcAmp() const override { return Settings().useApplicationColors; }
  bool IsOverridePAOn() const override { return Settings().overridePA; }

  bool IsDeintAutoDetectOn() const override { return Settings().deinterlaceAutoDetect; }
  bool IsDeintPullDownOn() const override { return Settings().pullDown; }
  bool IsDenoiseOn() const override { return Settings().denoise.on; }
  bool IsDetailOn() const override { return Settings().detail.on; }
  bool IsColorVibranceOn() const override { return Settings().colorVibrance.on; }
  bool IsFleshtoneOn() const override { return Settings().fleshtone.on; }
  bool IsDynamicContrastOn() const override { return Settings().dynamicContrast; }
  bool IsStaticGammaOn() const override { return Settings().staticGamma.on; }
  bool IsMosquitoNROn() const override { return Settings().mosquitoNoise.on; }
  bool IsDeblockingOn() const override { return Settings().deblocking.on; }
  bool IsInternetVideoOn() const override { return Settings().onInternetVideo; }
  bool IsCameraShakeOn() const override { return Settings().stabilization; }
  bool IsFalseContourOn() const override { return Settings().falseContour.on; }
  bool IsColorStretchOn() const override { return Settings().colorStretch.on; }
  bool IsSuperResolutionOn() const override { return Settings().superResolution.on; }
  bool IsFrameRateConvOn() const override { return Settings().frameRateConversion; }
  bool IsVideoOnDx11On() const override { return Settings().onDirect3D11; }

  VqBatteryState GetPavoVqBatteryState() const override {
    return Settings().onBattery ? VqBatteryState::AllFeatures : VqBatteryState::Off;
  }
  uint32_t GetDemoMode() const override { return Settings().demoMode; }
  uint32_t GetDeintMethod() const override { return Settings().deinterlaceMethod; }
  float GetFalseContourStrength() const override { return StrengthOf(Settings().falseContour); }
  ColorStretchRegions GetColorStretch() const override;
  float GetCameraShakeStrength() const override { return 1; }
  float GetCameraShakeDelay() const override { return 1; }
  float GetCameraShakeZoom() const override { return 95; }
  float GetSuperResolutionStrength() const override { return StrengthOf(Settings().superResolution) / 10; }
  float GetFrameRateConvFactor() const override { return 1; }
  float GetDynamicContrastStrength() const override { return Settings().dynamicContrastStrength; }

 private:
  float GetDetailRaw() const override { return StrengthOf(Settings().detail); }
  float GetColorVibranceRaw() const override { return StrengthOf(Settings().colorVibrance); }
  float GetFleshtoneRaw() const override { return 0; }
  float GetDenoiseRaw() const override { return StrengthOf(Settings().denoise); }
  float GetMosquitoNRRaw() const override { return StrengthOf(Settings().mosquitoNoise); }
  float GetDeblockingRaw() const override { return 0; }
  float GetStaticGammaRaw() const override { return 100; }

  void UpdateFeatureStates(Device& device) override;
  Status LoadProfile(Device& device, AppProfileVista& profile) override;
  void ApplyValues(VideoSettings& settings);
  void TakeVideoSourceDefaults(VideoSettings& settings) const;
  void SendDisplayAdjustments(Device& device) const;

  VideoSettings Settings() const { return m_settings.Load(); }
  static float StrengthOf(VideoSettings::Filter filter) { return static_cast<float>(filter.strength); }

  SharedRecord<VideoSettings> m_settings;
  std::atomic<bool> m_listsAreCurrent = false;  // only the battery choice changes what the lists say
  int32_t m_capabilityClass = 0;
  bool m_inDesktopCompositor = false;
};

}  // namespace zyl
