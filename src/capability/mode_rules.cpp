/*
 * Works out mode records from the chip and the settings, with one table that ties each field to
 * its settings and its role. GetSupportedModes says what may be offered, GetDefaultModes picks
 * from an offer what runs by itself, and ApplyModeSettings lets the settings replace those picks.
 * WithoutEnhancements clears the fields that the table marks as enhancements. The functions keep
 * no state, so the result depends on the arguments alone.
 */
#include "capability/mode_rules.h"

#include <bit>
#include <optional>

#include "runtime/settings.h"

namespace zyl {
namespace {

// The role decides two things: whether a chip with the filter shaders gets the feature's forms,
// and whether WithoutEnhancements clears it.
enum class Role { Basic, Enhancement };

// The member pointers let one loop treat every field of a record alike. A feature without a
// support setting keeps the support that the chip gives it.
struct Feature {
  uint32_t ModeRecord::*field;
  Setting modeSetting;
  std::optional<Setting> supportSetting = std::nullopt;
  Role role = Role::Basic;
  uint32_t forms = mode::kOn;       // those of an enhancement, on a chip that has the filter shaders
  bool CmAsic::*program = nullptr;  // what a chip must have before any setting can offer or force the feature
};

// Each row touches only its own field, so the order of the rows does not matter. Forms of 0 mean
// that the shaders alone do not bring the feature: compressionArtifacts, for instance, is
// supported only if its support setting says so. A new enhancement needs the Enhancement role
// here, or it would stay on in the demo baseline and when post-processing is disabled.
constexpr Feature kFeatures[] = {
    {&ModeRecord::decode1stStream, Setting::CmMode_Decode1stStream, Setting::CmSupp_Decode1stStream},
    {&ModeRecord::decode2ndStream, Setting::CmMode_Decode2ndStream, Setting::CmSupp_Decode2ndStream},
    {&ModeRecord::encode, Setting::CmMode_Nivale, Setting::CmSupp_Nivale},
    {&ModeRecord::deinterlace, Setting::CmMode_Deinterlace, Setting::CmSupp_Deinterlace},
    {&ModeRecord::pulldown, Setting::CmMode_Pulldown, Setting::CmSupp_Pulldown},
    {&ModeRecord::scaling, Setting::CmMode_Scaling, Setting::CmSupp_Scaling},
    {&ModeRecord::yuy2ToNv12, Setting::CmMode_YUY2ToNV12, Setting::CmSupp_YUY2ToNV12},
    {&ModeRecord::colorRange, Setting::CmMode_ColorRange, Setting::CmSupp_ColorRange},
    {&ModeRecord::smrhd, Setting::CmMode_Smrhd, Setting::CmSupp_Smrhd},
    {&ModeRecord::demoMode, Setting::CmMode_DemoMode, Setting::CmSupp_DemoMode},
    {&ModeRecord::deepColorComposition, Setting::CmMode_MCOM, Setting::CmSupp_MCOM},
    {&ModeRecord::yuvPcomShaders, Setting::CmMode_YuvPcomShaders, Setting::CmSupp_YuvPcomShaders},
    {&ModeRecord::maxPcomWidth, Setting::CmMode_MaximumPCOMResolutionWidth},
    {&ModeRecord::maxPcomHeight, Setting::CmMode_MaximumPCOMResolutionHeight},
    {&ModeRecord::maxPcomDepth, Setting::CmMode_MaximumPCOMResolutionDepth},
    {&ModeRecord::maxPcomFrameRate, Setting::CmMode_MaximumPCOMFrameRate},
    {&ModeRecord::featureSet, Setting::CmMode_FeatureSet},
    {&ModeRecord::holisticAdaptOptions, Setting::CmMode_HolisticAdaptOptions},

    {&ModeRecord::denoise, Setting::CmMode_Denoise, Setting::CmSupp_Denoise, Role::Enhancement},
    {&ModeRecord::detailEnhance, Setting::CmMode_DetailEnhance, Setting::CmSupp_DetailEnhance, Role::Enhancement,
     mode::kOn | mode::kDetailVer2},
    {&ModeRecord::superResolution, Setting::CmMode_SuperRes, Setting::CmSupp_SuperRes, Role::Enhancement},
    {&ModeRecord::colorVibrance, Setting::CmMode_ColorVibrance, Setting::CmSupp_ColorVibrance, Role::Enhancement},
    {&ModeRecord::fleshtone, Setting::CmMode_FleshtoneEnhance, Setting::CmSupp_FleshtoneEnhance, Role::Enhancement},
    {&ModeRecord::blueStretch, Setting::CmMode_BlueStretch, Setting::CmSupp_BlueStretch, Role::Enhancement},
    {&ModeRecord::colorStretch, Setting::CmMode_ColorStretch, Setting::CmSupp_ColorStretch, Role::Enhancement},
    {&ModeRecord::staticGamma, Setting::CmMode_StaticGamma, Setting::CmSupp_StaticGamma, Role::Enhancement},
    {&ModeRecord::dynamicContrast, Setting::CmMode_DynamicContrast, Setting::CmSupp_DynamicContrast, Role::Enhancement},
    {&ModeRecord::lcdOverdrive, Setting::CmMode_LCDOverdrive, Setting::CmSupp_LCDOverdrive, Role::Enhancement,
     mode::kOn, &CmAsic::overdrive},
    {&ModeRecord::mosquitoNR, Setting::CmMode_MosquitoNR, Setting::CmSupp_MosquitoNR, Role::Enhancement},
    {&ModeRecord::deblocking, Setting::CmMode_DeBlock, Setting::CmSupp_DeBlock, Role::Enhancement},
    {&ModeRecord::compressionArtifacts, Setting::CmMode_ComprArtifRemov, Setting::CmSupp_ComprArtifRemov,
     Role::Enhancement, 0},
    {&ModeRecord::falseContour, Setting::CmMode_FalseContour, Setting::CmSupp_FalseContour, Role::Enhancement, 0},
    {&ModeRecord::frameRateConversion, Setting::CmMode_FrameRateConv, Setting::CmSupp_FrameRateConv, Role::Enhancement,
     0},
    {&ModeRecord::cameraShake, Setting::CmMode_CameraShake, Setting::CmSupp_CameraShake, Role::Enhancement, 0},
    {&ModeRecord::holisticAdapt, Setting::CmMode_HolisticAdapt, Setting::CmSupp_HolisticAdapt, Role::Enhancement, 0},
    {&ModeRecord::shakeDetection, Setting::CmMode_ShakeDetection, std::nullopt, Role::Enhancement, 0},
    {&ModeRecord::consolidate, Setting::CmMode_SilverConsolidate, std::nullopt, Role::Enhancement, 0},
};

// The pass that does all three takes over those of them that are on.
void Consolidate(ModeRecord& modes) {
  // The flag is added only to a mode that is already on. A denoise of 0 stays 0, so consolidating
  // never switches a filter on.
  if (modes.denoise) modes.denoise |= mode::kDenoiseConsolidated;
  if (modes.detailEnhance) modes.detailEnhance |= mode::kDetailConsolidated;
  if (modes.dynamicContrast) modes.dynamicContrast |= mode::kDynamicContrastConsolidated;
}

// A feature that names no program is never lacking; in the table only lcdOverdrive names one.
bool Lacks(const CmAsic& chip, const Feature& feature) { return feature.program && !(chip.*feature.program); }

}  // namespace

ModeRecord GetSupportedModes(const CmAsic& chip, const Registry& registry) {
  // These are the values that the chip itself gives. The loop below may replace them, as most of
  // these fields have a support setting.
  ModeRecord modes{.decode1stStream = mode::kOn,
                   .decode2ndStream = mode::kOn,
                   .deinterlace = chip.deinterlacers,
                   .pulldown = chip.cadenceDetection,
                   .scaling = mode::kScalingFourTaps,
                   .yuy2ToNv12 = chip.enhancements,
                   .colorRange = mode::kOn,
                   .demoMode = mode::kOn | mode::kDemoSplit};
  for (const Feature& feature : kFeatures) {
    // Every enhancement starts from its forms here, including those whose forms are 0.
    if (feature.role == Role::Enhancement && chip.enhancements) modes.*feature.field = feature.forms;
    // A support setting that is present replaces the whole value and is not combined with it. It
    // can withdraw a feature with 0, or offer one that the chip's shaders would not bring.
    if (feature.supportSetting) modes.*feature.field = registry.GetOr(*feature.supportSetting, modes.*feature.field);
    // This comes last so that no support setting can offer a feature whose program the chip does
    // not have.
    if (Lacks(chip, feature)) modes.*feature.field = 0;
  }
  return modes;
}

ModeRecord GetDefaultModes(const ModeRecord& available) {
  // Of the deinterlacers on offer only the highest bit is kept: 0b0111 becomes 0b0100, and 0 stays
  // 0. Pulldown and scaling are masked down to a single form in the same way. Fields not named
  // here, the enhancements among them, keep the defaults of ModeRecord whatever is offered.
  return {.decode1stStream = available.decode1stStream,
          .decode2ndStream = available.decode2ndStream,
          .deinterlace = std::bit_floor(available.deinterlace),
          .pulldown = available.pulldown & mode::kOn,
          .scaling = available.scaling & mode::kScalingFourTaps};
}

// The record comes in with the caller's picks, and each one stands unless its mode setting is
// present. A setting is taken as it is, without a look at the offer; only a lacking program
// overrules it.
void ApplyModeSettings(const CmAsic& chip, const Registry& registry, ModeRecord& modes) {
  for (const Feature& feature : kFeatures)
    modes.*feature.field = Lacks(chip, feature) ? 0 : registry.GetOr(feature.modeSetting, modes.*feature.field);
  // This has to wait for the end of the loop, since the consolidate field and the three filters it
  // affects get their final values there.
  if (modes.consolidate) Consolidate(modes);
}

// The record is taken by value, so the caller's own stays whole and can be compared with the
// result. Basic features such as deinterlacing and scaling pass through unchanged. The flags that
// Consolidate adds go too, because they sit in fields of enhancements.
ModeRecord WithoutEnhancements(ModeRecord modes) {
  for (const Feature& feature : kFeatures) {
    if (feature.role == Role::Enhancement) modes.*feature.field = 0;
  }
  return modes;
}

}  // namespace zyl
