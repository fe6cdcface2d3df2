// The video-quality features that the control centre shows: their names, controls, ranges and defaults.
#pragma once

#include <cstdint>
#include <string_view>

#include "zyl/control_centre.h"
#include "zyl/settings.h"

namespace zyl {

// Each is called by the name that the control centre knows it by.
// clang-format off
enum class FeatureId : uint32_t {
  SuperResolution, SRDEStrength, SRDeNoise, SRAutomaticDN, SRDNStrength,
  CameraShake, CSStrength, CSDelay, CSZoom,
  CS2Simple, CS2SideBySide, CS2DispLogo, CS2MvDect, CS2MVStatus,
  BSAllFeatures, BSCalmfrOnly,
  EdgeEnhancement, EEStrength, DeNoise, AutomaticDN, DNStrength,
  MosquitoNoise, AutomaticMNR, MNRStrength, DeBlocking, AutomaticDB, DBStrength,
  FalseContour, FCStrength, DynamicContrast, UpscaleArtifact,
  DeintAutoDetect, DeintMethod, DeintPullDown,
  EnforceSmooth, InternetVideo, VQOnDX11,
  ColorStretchAdv, ColStretchGain1, ColStretchAngl1, ColStretchGain2, ColStretchAngl2, ColStretchGain3, ColStretchAngl3,
  ColStretchGain4, ColStretchAngl4, ColStretchGain5, ColStretchAngl5, ColStretchGain6, ColStretchAngl6,
  ColorStretchStd, ColStretchGain, ColorVibrance, CVStrength, ChromaCorrector, CCStrength,
  FrameRateConv, FRCStrength, OPAllFeatures, OPCalmfrOnly,
  KXSupport, KXUpdate, KXProcess0, KXProcess1, KXProcess2, KXProcess3, KXProcess4,
  KXProfile0, KXProfile1, KXProfile2, KXProfile3, KXProfile4,
  DemoMode, Calmframe, Glidera, Sharpness, Color, Brightness, Preset, VideoProbe, BatteryAllVQ,
};
// clang-format on
inline constexpr uint32_t kFeatureCount = 81;

constexpr FeatureId operator+(FeatureId id, uint32_t steps) { return FeatureId{static_cast<uint32_t>(id) + steps}; }

enum class FeatureGroup : uint32_t {
  CameraShake = 1,
  BatteryState = 2,
  MosquitoNoise = 3,
  Denoise = 4,
  Deblocking = 5,
  Deinterlacing = 6,
  EdgeEnhancement = 7,
  DynamicContrast = 8,
  AdvancedStretch = 9,
  StandardStretch = 10,
  FalseContour = 11,
  UpscaleArtifact = 12,
  SuperResolution = 13,
  SuperResolutionDenoise = 14,
  VideoSources = 15,
  ColorVibrance = 16,
  ChromaCorrection = 17,
  FrameRateConversion = 18,
  PowerOverride = 19,
  Presets = 20,
};

// Page, kind, flags and adjustment mean something to the control centre alone.
struct FeatureControlData {
  struct Range {
    float minimum = 0;
    float maximum = 0;
    float step = 0;
    uint32_t allowedChoices = 0;
  };

  // Null, reported, for an id beyond the table.
  static const FeatureControlData* GetControlItem(FeatureId id);

  std::string_view name;
  FeatureGroup group;
  uint32_t page;
  uint32_t kind;
  uint32_t controlFlags;
  VariableType variableType;
  uint32_t adjustmentType;
  Range range;
  Setting notAvailable;
  Setting value;
};

}  // namespace zyl
