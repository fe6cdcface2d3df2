#include "tools/zyl/stages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace zyl::tool {
namespace {

// The compute generation carries only the denoise kernels of these stages.
bool HasPixelPrograms(uint32_t family) { return family < 143; }
bool Everywhere(uint32_t) { return true; }
// The control centre offers the denoiser that follows motion wherever the chip has its programs, and the plain one
// elsewhere.
uint32_t DenoiseModeOn(uint32_t family) { return family < 141 ? 3 : 1; }
// The skin-tone programs end with the generation before Ostvald.
bool CorrectsSkinTones(uint32_t family) { return family < 141; }

constexpr Stage kStages[] = {
    {"denoise",
     "Removes random noise, following motion",
     "CmMode_Denoise",
     1,
     {"Denoise", "Denoise_DEF"},
     "",
     Everywhere,
     DenoiseModeOn},
    // Only the older control centre has a level for it. Before family 120 the detail filter's pre-pass deblocks.
    {"deblock",
     "Smooths the steps between the blocks of compressed video",
     "CmMode_DeBlock",
     1,
     {"Deblocking", "Deblocking_DEF"},
     "PAVONextVideoSettings_NA=1",
     HasPixelPrograms},
    // The second detail enhancement, with its small operator.
    {"detail", "Sharpens the luma", "CmMode_DetailEnhance", 2, {"Detail", "Detail_DEF"}, "", HasPixelPrograms},
    // By the compression-artefact filter's mosquito stage; before family 120 by the detail filter's pre-pass.
    {"mosquito",
     "Smooths the ringing beside sharp edges of compressed video",
     "CmMode_MosquitoNR",
     1,
     {"MosquitoNoiseRemoval", "MosquitoNoiseRemoval_DEF"},
     "",
     HasPixelPrograms},
    // Only the older control centre has a level for it. By the remover that takes false contours and mosquito noise
    // together.
    {"false-contour",
     "Smooths the steps of banded gradients",
     "CmMode_FalseContour",
     2,
     {"FalseContourStrength_DEF"},
     "PAVONextVideoSettings_NA=1",
     HasPixelPrograms},
    // The control centre has a switch for it, and no level: the driver sets the strength. The pixel-shader filter
    // runs before the second feature set, the compute one after it.
    {"contrast",
     "Lifts dull contrast by the picture's own histogram (the control centre only switches it on)",
     "CmMode_DynamicContrast",
     1,
     {"DynamicContrast_ENABLE", "DynamicContrast_ENABLE_DEF"},
     "",
     HasPixelPrograms},
    // Before the second feature set by a table that a thread builds, after it by compute programs.
    {"vibrance",
     "Saturates dull colours, sparing saturated ones and skin",
     "CmMode_ColorVibrance",
     1,
     {"ColorVibrance", "ColorVibrance_DEF"},
     "",
     HasPixelPrograms},
    // Only the older control centre has a level for it.
    {"skin-tone",
     "Draws hues near skin towards the skin hue that the picture shows",
     "CmMode_FleshtoneEnhance",
     1,
     {"Fleshtone", "Fleshtone_DEF"},
     "PAVONextVideoSettings_NA=1",
     CorrectsSkinTones},
};

std::string IdOf(const sim::Chip& chip) { return std::to_string(chip.family) + ":" + std::to_string(chip.revision); }

// The family of a chip named as --chip has it; 0 when it is not named right, which the session refuses.
uint32_t FamilyOf(const std::string& chip) {
  uint32_t family = 0;
  std::from_chars(chip.data(), chip.data() + chip.size(), family);
  return family;
}

// Throws, naming a chip that runs it, when the chip named as --chip has it cannot.
void CheckRunsOn(const std::string& chip, std::string_view option, bool (*runsOn)(uint32_t family)) {
  const uint32_t family = FamilyOf(chip);
  if (family == 0 || runsOn(family)) return;
  std::string other;
  for (const sim::Chip& candidate : sim::Chips()) {
    if (runsOn(candidate.family)) {
      other = IdOf(candidate);
      break;
    }
  }
  throw std::invalid_argument("chip " + chip + " has no --" + std::string(option) + "; --chip " + other + " has it");
}

}  // namespace

std::span<const Stage> Stages() { return kStages; }

std::vector<std::string> SettingsFor(const Stage& stage, float level, const std::string& chip) {
  if (level <= 0) return {};
  CheckRunsOn(chip, stage.option, stage.runsOn);
  const auto percent = static_cast<uint32_t>(std::lround(100 * level));
  const uint32_t mode = stage.modeOn ? stage.modeOn(FamilyOf(chip)) : stage.mode;
  std::vector<std::string> settings = {std::string(stage.modeSetting) + "=" + std::to_string(mode)};
  for (std::string_view name : stage.levelSettings)
    if (!name.empty()) settings.push_back(std::string(name) + "=" + std::to_string(percent));
  if (!stage.otherSetting.empty()) settings.emplace_back(stage.otherSetting);
  return settings;
}

// Before family 130 the pixel-shader dynamic-contrast filter's table carries it; from 130 the kernel runs after the
// compute dynamic contrast; family 143 has neither.
bool AppliesGamma(uint32_t family) { return family < 143; }

// The older control centre's slider, from 50 to 350, gives the exponent 100 / slider; the newer one has none.
std::vector<std::string> GammaSettings(float exponent, const std::string& chip) {
  if (exponent == 1) return {};
  CheckRunsOn(chip, "gamma", AppliesGamma);
  const auto slider = std::to_string(std::lround(100 / exponent));
  return {"CmMode_StaticGamma=1",  "StaticGamma_ENABLE=1",      "StaticGamma_ENABLE_DEF=1",
          "StaticGamma=" + slider, "StaticGamma_DEF=" + slider, "PAVONextVideoSettings_NA=1"};
}

// The converters' kernels come before family 143; from family 130 on the chip runs the second converter.
bool ConvertsFrameRate(uint32_t family) { return family < 143; }
bool ConvertsFrameRateByGlobalModel(uint32_t family) { return family >= 130 && ConvertsFrameRate(family); }

std::vector<std::string> FrameRateSettings(const std::string& chip) {
  CheckRunsOn(chip, "frame-rate", ConvertsFrameRate);
  const std::string mode = ConvertsFrameRateByGlobalModel(FamilyOf(chip)) ? "2" : "1";
  return {"CmSupp_FrameRateConv=" + mode, "CmMode_FrameRateConv=" + mode};
}

// The block search and the warps are pixel-shader programs.
bool Stabilises(uint32_t family) { return family < 143; }

// The second version of the estimator and stabiliser from family 130 on, the first before it.
uint32_t StabiliserVersion(uint32_t family) { return family >= 130 ? 2 : 1; }

// The later families have the border-fill object of 130, but not its kernels.
bool WarpsByKernel(uint32_t family) { return family == 130; }

std::vector<std::string> StabiliseSettings(float level, const std::string& chip) {
  if (level <= 0) return {};
  CheckRunsOn(chip, "stabilise", Stabilises);
  const std::string version = std::to_string(StabiliserVersion(FamilyOf(chip)));
  // The control centre's strengths run from 1 to 3; its zoom stays at its default. Only the older control centre
  // has a level for it. Its mode names the version; both are offered.
  const long strength = 1 + std::lround(2 * std::min(level, 1.0f));
  return {"CmSupp_CameraShake=3", "CmMode_CameraShake=" + version,
          "CameraShakeStrength_DEF=" + std::to_string(strength), "PAVONextVideoSettings_NA=1"};
}

}  // namespace zyl::tool
