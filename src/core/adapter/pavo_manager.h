// What the user has chosen in the control centre, as the filters and the hosts ask for it.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/status.h"

namespace zyl {

class Device;
struct LegacyVideoSettings;

struct SliderRange {
  float minimum;
  float maximum;
};

struct ColorStretchRegion {
  float angle = 0;
  float gain = 0;
};
using ColorStretchRegions = std::array<ColorStretchRegion, 6>;

enum class DynamicRangeMode : uint32_t { NotSet = 0, Full = 1, Studio = 2 };
enum class VqBatteryState : uint32_t { Off = 0, StabilizationOnly = 1, AllFeatures = 2 };

class PAVOManager {
 public:
  virtual ~PAVOManager() = default;

  // The adapter's capability class decides which power-saving switches the control centre shows.
  virtual Status LoadSettings(int32_t capabilityClass) = 0;
  virtual void FreeFeatureLists() = 0;

  // Tells the control centre what the adapter can do: everything for a new device, else what may have changed.
  virtual Status ReportVideoCaps(Device& device) = 0;
  virtual Status ReportFeatureLists(Device& device) = 0;
  // The user's choices: sent along with a poll event, fetched from the lists, and replaced by the application's.
  virtual void SetPavoSettings(const LegacyVideoSettings&) {}
  virtual Status ReadFeatureValues(Device& device) = 0;
  virtual Status QueryWebVideoProfile(Device& device) = 0;
  virtual Status RefreshWebVideoProfile(Device& device) = 0;

  // Brings the application's profile up to date; a processor calls it with its first frame.
  void OnFirstVideoBlt(Device& device) { (void)RefreshWebVideoProfile(device); }
  virtual void AcknowledgeVideoProbe(Device&) {}
  virtual void SetMotionDetectStatus(Device&, bool /*moving*/) {}

  // The sliders, from 0 to 1. A slider that is off gives 0.
  float GetDetail() const;
  float GetColorVibrance() const;
  float GetFleshtone() const;
  float GetDenoise() const;
  float GetMosquitoNR() const;
  float GetDeblocking() const;
  float GetStaticGamma() const;

  // Colour controls.
  virtual DynamicRangeMode GetDynamicRangeMode() const = 0;
  virtual float GetBrightness() const = 0;
  virtual float GetContrast() const = 0;
  virtual float GetHue() const = 0;
  virtual float GetSaturation() const = 0;
  // The application's colour controls go before the four above.
  virtual bool UsesApplicationProcAmp() const = 0;
  virtual bool IsOverridePAOn() const = 0;

  // Switches.
  virtual bool IsDeintAutoDetectOn() const { return false; }
  virtual bool IsDeintPullDownOn() const = 0;
  virtual bool IsDenoiseOn() const = 0;
  virtual bool IsDenoiseAuto() const { return false; }
  virtual bool IsDetailOn() const = 0;
  virtual bool IsColorVibranceOn() const = 0;
  virtual bool IsFleshtoneOn() const = 0;
  virtual bool IsDynamicContrastOn() const = 0;
  virtual bool IsStaticGammaOn() const = 0;
  virtual bool IsBlueStretchOn() const { return false; }
  virtual bool IsMosquitoNROn() const = 0;
  virtual bool IsMosquitoNRAuto() const { return false; }
  virtual bool IsDeblockingOn() const = 0;
  virtual bool IsDeblockingAuto() const { return false; }
  bool IsAnyAutoNoiseReduction() const { return IsMosquitoNRAuto() || IsDenoiseAuto() || IsDeblockingAuto(); }
  virtual bool IsInternetVideoOn() const = 0;
  virtual bool IsCameraShakeOn() const = 0;
  virtual bool IsCameraShakeSideBySideOn() const { return false; }
  virtual bool IsCameraShakeLogoOn() const { return false; }
  virtual bool IsCameraShakeMotionDetectOn() const { return false; }
  virtual bool IsFalseContourOn() const = 0;
  virtual bool IsUpscaleArtifactOn() const { return false; }
  virtual bool IsColorStretchOn() const = 0;
  virtual bool IsSuperResolutionOn() const = 0;
  virtual bool IsChromaCorrectorOn() const { return false; }
  virtual bool IsFrameRateConvOn() const = 0;
  virtual bool IsVideoOnDx11On() const = 0;

  // Values.
  virtual VqBatteryState GetPavoVqBatteryState() const = 0;
  virtual uint32_t GetDemoMode() const = 0;
  // Whether the overlay is also shown on a second display: 0 no, 1 yes, anything else as before.
  virtual uint32_t GetSecondaryOverlayMode() const { return 0; }
  virtual uint32_t GetDeintMethod() const = 0;
  virtual float GetChromaCorrectorStrength() const { return 0; }
  virtual float GetLrtcCoefficient() const { return 0; }
  virtual float GetFalseContourStrength() const = 0;
  virtual ColorStretchRegions GetColorStretch() const = 0;
  virtual float GetCameraShakeStrength() const = 0;
  virtual float GetCameraShakeDelay() const = 0;
  virtual float GetCameraShakeZoom() const = 0;
  virtual float GetSuperResolutionStrength() const = 0;
  virtual float GetFrameRateConvFactor() const = 0;
  virtual float GetDynamicContrastStrength() const = 0;

 protected:
  // The sliders as the control centre gives them.
  virtual float GetDetailRaw() const = 0;
  virtual float GetColorVibranceRaw() const = 0;
  virtual float GetFleshtoneRaw() const = 0;
  virtual float GetDenoiseRaw() const = 0;
  virtual float GetMosquitoNRRaw() const = 0;
  virtual float GetDeblockingRaw() const = 0;
  virtual float GetStaticGammaRaw() const = 0;

  SliderRange m_sliderRange{1, 100};  // of all but the gamma slider
};

}  // namespace zyl
