#include "host/common/control_centre/feature_control_data.h"

#include "runtime/check.h"

namespace zyl {
namespace {

using enum VariableType;
using G = FeatureGroup;
using S = Setting;

// By FeatureId. The rows of the web profiles have no group of their own.
// clang-format off
constexpr FeatureControlData kFeatures[] = {
    // name             group                      page kind flags type     adj. range            not available when             default
    {"SuperResolution", G::SuperResolution,        1,   1,   0x0F, Switch,  2,   {},              S::SuperResolution_NA,         S::SuperResolution_ENABLE_DEF},
    {"SRDEStrength",    G::SuperResolution,        1,   1,   0x03, Float,   2,   {1, 10, 1},      S::SuperResolution_NA,         S::SRDEStrength_DEF},
    {"SRDeNoise",       G::SuperResolutionDenoise, 1,   1,   0x0F, Switch,  2,   {},              S::Denoise_NA,                 S::Denoise_ENABLE_DEF},
    {"SRAutomaticDN",   G::SuperResolutionDenoise, 1,   1,   0x07, Switch,  2,   {},              S::Denoise_NA,                 S::DenoiseAuto_DEF},
    {"SRDNStrength",    G::SuperResolutionDenoise, 1,   1,   0x0B, Float,   2,   {1, 100, 1},     S::Denoise_NA,                 S::Denoise_DEF},
    {"CameraShake",     G::CameraShake,            2,   2,   0x0F, Switch,  2,   {},              S::CameraShake_NA,             S::CameraShake_ENABLE_DEF},
    {"CSStrength",      G::CameraShake,            2,   2,   0x03, Float,   2,   {1, 3, 1},       S::CameraShake_NA,             S::CameraShakeStrength_DEF},
    {"CSDelay",         G::CameraShake,            2,   2,   0x03, Float,   2,   {0, 5, 1},       S::CameraShake_NA,             S::CameraShakeDelay_DEF},
    {"CSZoom",          G::CameraShake,            2,   2,   0x03, Float,   2,   {75, 100, 1},    S::CameraShake_NA,             S::CameraShakeZoom_DEF},
    {"CS2Simple",       G::CameraShake,            2,   2,   0x00, Choice,  0,   {0, 3, 1, 0xF},  S::CameraShake_NA,             S::CameraShakeOverallStrength_DEF},
    {"CS2SideBySide",   G::CameraShake,            2,   2,   0x07, Switch,  2,   {},              S::CameraShake_NA,             S::CameraShakeSideBySideDemo_DEF},
    {"CS2DispLogo",     G::CameraShake,            2,   2,   0x07, Switch,  2,   {},              S::CameraShake_NA,             S::CameraShakeDisplayLogo_DEF},
    {"CS2MvDect",       G::CameraShake,            2,   2,   0x0F, Switch,  2,   {},              S::CameraShakeMotionDetect_NA, S::CameraShakeMotionDetect_DEF},
    {"CS2MVStatus",     G::CameraShake,            2,   2,   0x0F, Switch,  2,   {},              S::CameraShake_NA,             S::CameraShake_ENABLE_DEF},
    {"BSAllFeatures",   G::BatteryState,           3,   99,  0x0F, Switch,  2,   {},              S::CameraShake_NA,             S::VQBatteryStateAllFeaturesy_DEF},
    {"BSCalmfrOnly",    G::BatteryState,           3,   99,  0x0F, Switch,  2,   {},              S::CameraShake_NA,             S::VQBatteryStateCalmfrOnly_DEF},
    {"EdgeEnhancement", G::EdgeEnhancement,        4,   1,   0x0F, Switch,  2,   {},              S::Detail_NA,                  S::Detail_ENABLE_DEF},
    {"EEStrength",      G::EdgeEnhancement,        4,   1,   0x0B, Float,   2,   {1, 100, 1},     S::Detail_NA,                  S::Detail_DEF},
    {"DeNoise",         G::Denoise,                4,   1,   0x0F, Switch,  2,   {},              S::Denoise_NA,                 S::Denoise_ENABLE_DEF},
    {"AutomaticDN",     G::Denoise,                4,   1,   0x07, Switch,  2,   {},              S::Denoise_NA,                 S::DenoiseAuto_DEF},
    {"DNStrength",      G::Denoise,                4,   1,   0x0B, Float,   2,   {1, 100, 1},     S::Denoise_NA,                 S::Denoise_DEF},
    {"MosquitoNoise",   G::MosquitoNoise,          4,   1,   0x0F, Switch,  2,   {},              S::MosquitoNoiseRemoval_NA,    S::MosquitoNoiseRemoval_ENABLE_DEF},
    {"AutomaticMNR",    G::MosquitoNoise,          4,   1,   0x07, Switch,  2,   {},              S::MosquitoNoiseRemoval_NA,    S::MosquitoNoiseRemovalAuto_DEF},
    {"MNRStrength",     G::MosquitoNoise,          4,   1,   0x0B, Float,   2,   {1, 100, 1},     S::MosquitoNoiseRemoval_NA,    S::MosquitoNoiseRemoval_DEF},
    {"DeBlocking",      G::Deblocking,             4,   1,   0x0F, Switch,  2,   {},              S::Deblocking_NA,              S::Deblocking_ENABLE_DEF},
    {"AutomaticDB",     G::Deblocking,             4,   1,   0x07, Switch,  2,   {},              S::Deblocking_NA,              S::DeblockingAuto_DEF},
    {"DBStrength",      G::Deblocking,             4,   1,   0x0B, Float,   2,   {1, 100, 1},     S::Deblocking_NA,              S::Deblocking_DEF},
    {"FalseContour",    G::FalseContour,           4,   1,   0x0F, Switch,  2,   {},              S::FalseContour_NA,            S::FalseContour_ENABLE_DEF},
    {"FCStrength",      G::FalseContour,           4,   1,   0x0B, Float,   2,   {1, 100, 1},     S::FalseContour_NA,            S::FalseContourStrength_DEF},
    {"DynamicContrast", G::DynamicContrast,        4,   1,   0x0F, Switch,  2,   {},              S::DynamicContrast_NA,         S::DynamicContrast_ENABLE_DEF},
    {"UpscaleArtifact", G::UpscaleArtifact,        4,   1,   0x0F, Switch,  2,   {},              S::UpsampleArtifact_NA,        S::UpsampleArtifact_ENABLE_DEF},
    {"DeintAutoDetect", G::Deinterlacing,          5,   1,   0x07, Switch,  2,   {},              S::Deinterlacing_NA,           S::DeintAutoDetect_DEF},
    {"DeintMethod",     G::Deinterlacing,          5,   1,   0x0B, Choice,  0,   {0, 5, 1},       S::Deinterlacing_NA,           S::DeintMethod_DEF},
    {"DeintPullDown",   G::Deinterlacing,          5,   1,   0x07, Switch,  2,   {},              S::Deinterlacing_NA,           S::DeintPulldown_DEF},
    {"EnforceSmooth",   G::VideoSources,           6,   99,  0x0F, Switch,  2,   {},              S::InternetVideo,              S::OverridePA_ENABLE_DEF},
    {"InternetVideo",   G::VideoSources,           6,   99,  0x0F, Switch,  2,   {},              S::InternetVideo,              S::InternetVideo_DEF},
    {"VQOnDX11",        G::VideoSources,           6,   99,  0x0F, Switch,  2,   {},              S::W7VideoExperience_NA,       S::W7VideoExperience_ENABLE_DEF},
    {"ColorStretchAdv", G::AdvancedStretch,        7,   0,   0x0F, Switch,  2,   {},              S::ColorStretch_NA,            S::ColorStretch_ENABLE_DEF},
    {"ColStretchGain1", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl1", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColStretchGain2", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl2", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColStretchGain3", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl3", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColStretchGain4", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl4", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColStretchGain5", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl5", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColStretchGain6", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColStretchAngl6", G::AdvancedStretch,        7,   0,   0x03, Float,   2,   {-30, 30, 1},    S::ColorStretch_NA,            S::ColorStretchAngle_DEF},
    {"ColorStretchStd", G::StandardStretch,        7,   0,   0x0C, Switch,  2,   {},              S::ColorStretch_NA,            S::ColorStretch_ENABLE_DEF},
    {"ColStretchGain",  G::StandardStretch,        7,   0,   0x00, Float,   2,   {0, 200, 1},     S::ColorStretch_NA,            S::ColorStretchGain_DEF},
    {"ColorVibrance",   G::ColorVibrance,          7,   0,   0x0F, Switch,  2,   {},              S::ColorVibrance_NA,           S::ColorVibrance_ENABLE_DEF},
    {"CVStrength",      G::ColorVibrance,          7,   0,   0x03, Float,   2,   {1, 100, 1},     S::ColorVibrance_NA,           S::ColorVibrance_DEF},
    {"ChromaCorrector", G::ChromaCorrection,       7,   0,   0x0F, Switch,  2,   {},              S::ChromaCorrector_NA,         S::ChromaCorrector_ENABLE_DEF},
    {"CCStrength",      G::ChromaCorrection,       7,   0,   0x03, Float,   2,   {1, 100, 10},    S::ChromaCorrector_NA,         S::ChromaCorrectorStrenghth_DEF},
    {"FrameRateConv",   G::FrameRateConversion,    4,   1,   0x0F, Switch,  2,   {},              S::FrameRateConv_NA,           S::FrameRateConv_ENABLE_DEF},
    {"FRCStrength",     G::FrameRateConversion,    4,   1,   0x03, Choice,  0,   {0, 2, 1, 0x7},  S::FrameRateConv_NA,           S::FrameRateConvStrength_DEF},
    {"OPAllFeatures",   G::PowerOverride,          8,   99,  0x0F, Switch,  2,   {},              S::OverridePower_NA,           S::OverridePowerAllFeatures_DEF},
    {"OPCalmfrOnly",    G::PowerOverride,          8,   99,  0x0F, Switch,  2,   {},              S::OverridePower_NA,           S::OverridePowerCalmfrOnly_DEF},
    {"KXSupport",       G::CameraShake,            1,   0,   0x14, Switch,  0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXUpdate",        G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProcess0",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProcess1",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProcess2",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProcess3",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProcess4",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProfile0",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProfile1",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProfile2",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProfile3",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"KXProfile4",      G::CameraShake,            1,   0,   0x10, Integer, 0,   {},              S::Crispane_NA,                S::Crispane_ENABLE_DEF},
    {"DemoMode",        G::Presets,                4,   1,   0x0F, Switch,  0,   {},              S::PAVONextVideoSettings_NA,   S::DemoMode_DEF},
    {"Calmframe",       G::Presets,                4,   1,   0x0F, Switch,  0,   {},              S::PAVONextVideoSettings_NA,   S::CameraShake_ENABLE_DEF},
    {"Glidera",         G::Presets,                4,   1,   0x0F, Switch,  0,   {},              S::PAVONextVideoSettings_NA,   S::FrameRateConv_ENABLE_DEF},
    {"Sharpness",       G::Presets,                4,   1,   0x0B, Integer, 0,   {0, 3, 1},       S::PAVONextVideoSettings_NA,   S::PNSharpness_DEF},
    {"Color",           G::Presets,                4,   1,   0x0B, Integer, 0,   {0, 3, 1},       S::PAVONextVideoSettings_NA,   S::PNColor_DEF},
    {"Brightness",      G::Presets,                4,   1,   0x0B, Float,   0,   {-100, 100, 1},  S::PAVONextVideoSettings_NA,   S::PNBrightness_DEF},
    {"Preset",          G::Presets,                4,   1,   0x0B, Choice,  0,   {0, 7, 1, 0xFF}, S::PAVONextVideoSettings_NA,   S::PNPreset_DEF},
    {"VideoProbe",      G::Presets,                4,   1,   0x10, Integer, 0,   {0, 2, 1},       S::PAVONextVideoSettings_NA,   S::PNVideoProbe_DEF},
    {"BatteryAllVQ",    G::Presets,                4,   1,   0x10, Switch,  0,   {},              S::PAVONextVideoSettings_NA,   S::VQBatteryStateAllFeaturesy_DEF},
};
// clang-format on
static_assert(std::size(kFeatures) == kFeatureCount);

}  // namespace

const FeatureControlData* FeatureControlData::GetControlItem(FeatureId id) {
  const auto index = static_cast<uint32_t>(id);
  return ZYL_CHECK(index < kFeatureCount) ? &kFeatures[index] : nullptr;
}

}  // namespace zyl
