/*
 * Turns the chosen preset, or the separate controls under the custom choice, into one
 * VideoSettings record that the getters read. LoadSettings seeds the record from the registry and
 * builds the feature lists. ReadFeatureValues then refreshes the list values and overwrites much
 * of the record through ApplyValues, and LoadProfile hands the same record to an application's
 * profile. UpdateFeatureStates works the other way, marking in the lists what the device can
 * offer. The tables at the top hold the numbers behind each level and preset.
 */
#include "host/common/control_centre/pavo_next_vista.h"

#include <algorithm>
#include <bit>

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "host/common/control_centre/app_profile.h"
#include "runtime/utility.h"

namespace zyl {
namespace {

using F = FeatureId;

// A strength of 0 switches the filter off.
struct SharpnessLevel {
  uint32_t denoise;
  uint32_t mosquitoNoise;
  uint32_t falseContour;
  uint32_t detail;
};
// Indexed by Preset::sharpness. Level 1 gives denoise 64 and the other three filters 10 each;
// level 0 turns all four off through FilterAt.
constexpr SharpnessLevel kSharpnessLevels[] = {{0, 0, 0, 0}, {64, 10, 10, 10}, {80, 30, 30, 30}, {80, 100, 100, 60}};

struct ColorLevel {
  float dynamicContrast;
  uint32_t stretchGain;
};
// Indexed by Preset::color. ChosenPreset clamps both custom levels by the size of this table, so
// it must keep as many rows as kSharpnessLevels.
constexpr ColorLevel kColorLevels[] = {{0, 0}, {0.16f, 105}, {0.25f, 112}, {0.36f, 120}};

struct Preset {
  // A row of kSharpnessLevels, not a strength; color is likewise a row of kColorLevels.
  uint32_t sharpness;
  uint32_t color;
  float brightness;
  // Percent, as is saturation: 108 reaches the caller of GetContrast as 1.08.
  float contrast;
  float saturation;
  bool stabilization = false;
  // No row of kPresets sets this, so it can come on only through the custom choice.
  bool frameRateConversion = false;
};

// By the bit of the choice "Preset".
constexpr Preset kPresets[] = {
    {.sharpness = 0, .color = 0, .brightness = 0, .contrast = 100, .saturation = 100},
    {.sharpness = 1, .color = 1, .brightness = 0, .contrast = 100, .saturation = 100},
    {.sharpness = 1, .color = 1, .brightness = 0, .contrast = 103, .saturation = 110},
    {.sharpness = 3, .color = 3, .brightness = -3, .contrast = 108, .saturation = 108},
    {.sharpness = 2, .color = 2, .brightness = -10, .contrast = 107, .saturation = 110},
    {.sharpness = 3, .color = 3, .brightness = 0, .contrast = 100, .saturation = 100, .stabilization = true},
    {.sharpness = 2, .color = 2, .brightness = 7, .contrast = 112, .saturation = 96},
    {.sharpness = 0, .color = 0, .brightness = 0, .contrast = 100, .saturation = 100},
};
// Choices are one-bit masks, and the bit's number is the row in kPresets: this is row 0 and the
// custom choice is row 7, the last.
constexpr uint32_t kApplicationPreset = 1u << 0;
constexpr uint32_t kCustomPreset = 1u << 7;
constexpr uint32_t kPresetDeinterlaceMethod = 4;

// The lowest set bit of the choice picks the row: 1u << 3 gives row 3, with sharpness 3, color 3
// and brightness -3. Under the custom choice the row is only a base. Five fields are then replaced
// from the lists, while contrast and saturation stay at the row's 100.
Preset ChosenPreset(const FeatureLists& lists) {
  const uint32_t choice = lists.GetValue(F::Preset).choice;
  const auto bit = static_cast<size_t>(std::countr_zero(choice));
  // For a choice of 0 countr_zero returns 32, which lies beyond the table, so it falls back to row
  // 0, as does a lowest bit above 7.
  Preset preset = kPresets[bit < std::size(kPresets) ? bit : 0];
  if (choice != kCustomPreset) return preset;

  const auto level = [&lists](FeatureId id) -> uint32_t {
    // The value is made signed before it is clamped, so a level of -1 becomes 0 rather than the
    // top level, and 7 becomes 3. The result can then index either level table.
    return std::clamp<int32_t>(static_cast<int32_t>(lists.GetValue(id).integer), 0, std::size(kColorLevels) - 1);
  };
  preset.sharpness = level(F::Sharpness);
  preset.color = level(F::Color);
  preset.brightness = lists.GetValue(F::Brightness).value;
  preset.stabilization = lists.IsEnabled(F::Calmframe);
  preset.frameRateConversion = lists.IsEnabled(F::Glidera);
  return preset;
}

// The switch follows from the strength: 64 gives an active filter at 64, and 0 gives an inactive
// one.
VideoSettings::Filter FilterAt(uint32_t strength) { return {strength != 0, strength}; }

}  // namespace

// Builds the record in a local and stores it in one call. Fields not assigned here, such as
// brightness, falseContour and colorStretch, keep their VideoSettings defaults until a later step
// changes them.
Status PAVONextVista::LoadSettings(int32_t capabilityClass) {
  using L = LegacyVideoSettings;
  const L legacy = ReadRegistrySettings();
  // Switch and strength come from separate registry values here, so a filter can be off and still
  // carry a strength, unlike the result of FilterAt.
  const auto filter = [&legacy](uint32_t bit, uint32_t strength) {
    return VideoSettings::Filter{(legacy.enabled & bit) != 0, strength};
  };
  VideoSettings settings;
  settings.denoise = filter(L::kDenoise, legacy.denoise);
  settings.mosquitoNoise = filter(L::kMosquitoNoise, legacy.mosquitoNoise);
  settings.deblocking = filter(L::kDeblocking, legacy.deblocking);
  // Both filters start from the same values, but the keys in ProfileBlob can change detail alone.
  settings.detail = settings.superResolution = filter(L::kDetail, legacy.detail);
  settings.colorVibrance = filter(L::kColorVibrance, legacy.colorVibrance);
  settings.fleshtone = filter(L::kFleshtone, legacy.fleshtone);
  settings.staticGamma = filter(L::kStaticGamma, legacy.staticGamma);
  settings.dynamicContrast = legacy.dynamicContrast != 0;
  settings.dynamicRange = legacy.dynamicRange;
  settings.deinterlaceMethod = legacy.deinterlaceMethod;
  // Only the value 1 counts as on here and for overridePA, whereas demoMode and dynamicContrast
  // take any nonzero value.
  settings.pullDown = legacy.pullDown == 1;
  settings.overridePA = legacy.overridePA == 1;
  settings.demoMode = legacy.demoMode != 0;
  TakeVideoSourceDefaults(settings);
  m_settings.Store(settings);

  m_lists.BuildFeatureLists(m_registry, {F::KXSupport, F::BatteryAllVQ}, FeatureLists::Integers::AsIntegers);
  m_capabilityClass = capabilityClass;
  // Kept as a flag because ReadFeatureValues tests it each time it runs.
  m_inDesktopCompositor = Utility::GetProcessImageName().find("dwm.exe") != std::string::npos;
  return Status::Ok;
}

// The order matters: ApplyValues reads from the lists, so they are refreshed first, and
// SendDisplayAdjustments loads the stored record, so it runs after the update.
Status PAVONextVista::ReadFeatureValues(Device& device) {
  ZYL_TRY(m_lists.ReadValues(device));
  m_settings.Update([this](VideoSettings& settings) { ApplyValues(settings); });
  if (m_inDesktopCompositor) SendDisplayAdjustments(device);
  return Status::Ok;
}

// Overwrites the record in place with the chosen preset. Deblocking, color vibrance, fleshtone,
// static gamma, dynamic range, overridePA and deinterlaceAutoDetect are not touched and keep what
// they held before.
void PAVONextVista::ApplyValues(VideoSettings& settings) {
  const Preset preset = ChosenPreset(m_lists);
  const SharpnessLevel& sharpness = kSharpnessLevels[preset.sharpness];
  settings.denoise = FilterAt(sharpness.denoise);
  settings.mosquitoNoise = FilterAt(sharpness.mosquitoNoise);
  settings.falseContour = FilterAt(sharpness.falseContour);
  settings.detail = settings.superResolution = FilterAt(sharpness.detail);
  settings.deinterlaceMethod = kPresetDeinterlaceMethod;
  settings.pullDown = true;

  const ColorLevel& color = kColorLevels[preset.color];
  // Color level 0 has strength 0 and so switches this off; level 1 switches it on at 0.16.
  settings.dynamicContrast = color.dynamicContrast != 0;
  settings.dynamicContrastStrength = color.dynamicContrast;
  settings.colorStretch = FilterAt(color.stretchGain);

  settings.brightness = preset.brightness;
  settings.contrast = preset.contrast;
  settings.saturation = preset.saturation;
  settings.tint = 0;
  settings.stabilization = preset.stabilization;
  settings.frameRateConversion = preset.frameRateConversion;
  settings.demoMode = m_lists.IsEnabled(F::DemoMode);

  settings.useApplicationColors = m_lists.GetValue(F::Preset).choice == kApplicationPreset;
  // Both sources are switched on first. The application preset then replaces them with the
  // registry's values, so that call has to come after this line.
  settings.onDirect3D11 = settings.onInternetVideo = true;
  if (settings.useApplicationColors) TakeVideoSourceDefaults(settings);

  const bool onBattery = m_lists.IsEnabled(F::BatteryAllVQ);
  // Compares with the previous onBattery, so it must run before the assignment below. When the
  // battery choice flips, the flag becomes false and ReportFeatureLists passes true to
  // UpdateAndReport.
  m_listsAreCurrent = onBattery == (settings.onBattery != 0);
  settings.onBattery = onBattery;
}

// Only a raw value of 1 switches a source on; any other value leaves it off.
void PAVONextVista::TakeVideoSourceDefaults(VideoSettings& settings) const {
  settings.onDirect3D11 = m_registry.Raw(Setting::W7VideoExperience_ENABLE_DEF) == 1;
  settings.onInternetVideo = m_registry.Raw(Setting::InternetVideo_DEF) == 1;
}

// Works from the modes the device offers. The loop gives each row the same answer for available
// and supported, and the calls after it adjust availability alone, so they must stay after it.
void PAVONextVista::UpdateFeatureStates(Device& device) {
  constexpr int32_t kFirstClassWithoutBatteryChoice = 56;
  const auto offered = [&device](auto... capabilities) {
    // Joins the modes of all the capabilities passed in, so one offered capability is enough to
    // make a shared row such as Sharpness present.
    return (device.GetCapManager().QueryOffered(capabilities) | ...);
  };
  using enum Capability;
  const uint32_t cameraShake = offered(CameraShake);
  // All three conditions must hold. Class 55 can still have the choice, while class 56 and above
  // cannot.
  const bool batteryChoice = m_capabilityClass < kFirstClassWithoutBatteryChoice &&
                             (cameraShake & mode::kCameraShakeVer2) &&
                             device.GetResourceCollector().IsVoltraneSupported();

  // A row tested with != 0 accepts any offered mode, whereas Color needs the kOn bit from at least
  // one of its three capabilities.
  const std::pair<FeatureRange, bool> rules[] = {
      {F::DemoMode, offered(DemoMode) != 0},
      {F::Calmframe, cameraShake != 0},
      {F::Glidera, offered(FrameRateConversion) != 0},
      {F::Sharpness, offered(Denoise, MosquitoNR, FalseContour, DetailEnhance) != 0},
      {F::Color, (offered(DynamicContrast, ColorStretch, ColorVibrance) & mode::kOn) != 0},
      {{F::Brightness, F::Preset}, true},
      {F::BatteryAllVQ, batteryChoice},
  };
  for (const auto& [features, present] : rules) {
    m_lists.SetAvailable(features, present);
    m_lists.SetSupported(features, present);
  }
  // Stabilisation offered in any form supports the row; it is available only in the three forms the filter runs.
  constexpr uint32_t kStabilisationForms = mode::kOn | mode::kCameraShakeVer2 | mode::kCameraShakeVer3;
  // Narrows what the loop set: a device that offers only some other camera shake bit keeps the row
  // supported but not available.
  m_lists.SetAvailable(F::Calmframe, (cameraShake & kStabilisationForms) != 0);
  m_lists.SetAvailable({F::KXSupport, F::KXProfile4}, true);
}

Status PAVONextVista::LoadProfile(Device& device, AppProfileVista& profile) {
  Status status = Status::Fail;
  // The profile works on the record inside the update, so its status comes out through the
  // captured variable.
  m_settings.Update([&](VideoSettings& settings) { status = profile.LoadProfileDx11(device, m_lists, settings); });
  return status;
}

// The control centre finds out whether a video is playing by asking and seeing whether anyone answers.
void PAVONextVista::AcknowledgeVideoProbe(Device& device) {
  constexpr uint32_t kAsked = 1;
  constexpr uint32_t kAnswered = 2;
  // Only a pending question is answered. The answer overwrites the question in the list, so a
  // second call sends nothing until the value reads 1 again.
  if (m_lists.GetValue(F::VideoProbe).integer != kAsked) return;
  m_lists.UpdateValue(F::VideoProbe, [](FeatureValue& value) { value.integer = kAnswered; });
  (void)m_lists.SendValue(device, F::VideoProbe);
}

// Inside the desktop compositor the display itself applies the preset's colour controls.
void PAVONextVista::SendDisplayAdjustments(Device& device) const {
  const auto display = device.Query(ColorControlsQuery{});
  if (!display) return;
  const VideoSettings settings = m_settings.Load();
  // The values go out in the record's own units, without the divisions that GetContrast,
  // GetSaturation and GetHue make.
  const std::pair<ColorControl, float> wanted[] = {{ColorControl::Brightness, settings.brightness},
                                                   {ColorControl::Saturation, settings.saturation},
                                                   {ColorControl::Contrast, settings.contrast},
                                                   {ColorControl::Hue, settings.tint}};
  // Entries are packed without gaps: if only Brightness and Hue are supported, they take entries 0
  // and 1 and count ends at 2.
  ColorAdjustmentRequest request;
  for (const auto& [control, value] : wanted)
    if (display->controls[static_cast<size_t>(control)].supported)
      request.entries[request.count++] = {.control = control, .value = value};
  if (request.count == 0) return;

  // The header and the span sent below both take their size from request.Bytes(), so the entries
  // must be complete by this point.
  request.header = ServiceHeader::For(ServiceFunction::AdjustDisplay, request.Bytes());
  uint32_t reply = 0;
  device.Escape(EscapeCode::Service, BytesOf(request).first(request.Bytes()), WritableBytesOf(reply),
                EscapeAccess::Software);
}

// Every region gets the same angle and strength. With the advanced controls on, the angle is 0;
// otherwise it is the registry value read as signed, so a negative angle survives the conversion
// to float.
ColorStretchRegions PAVONextVista::GetColorStretch() const {
  const bool advanced = m_registry.Raw(Setting::ColorUseAdvancedControls);
  const int32_t angle = advanced ? 0 : static_cast<int32_t>(m_registry.Raw(Setting::ColorStretchAngle_DEF));
  ColorStretchRegions regions;
  regions.fill({static_cast<float>(angle), StrengthOf(Get(&VideoSettings::colorStretch))});
  return regions;
}

}  // namespace zyl
