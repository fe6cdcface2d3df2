#include "tools/zyl/stages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "tools/zyl/names.h"
#include "tools/zyl/ways.h"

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
     "Saturates dull colours, sparing saturated ones and skin (the older chips' table lifts skin by a level or two)",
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

// The family of a chip named as --chip has it; 0 when it is not named right, which the session refuses.
uint32_t FamilyOf(const std::string& chip) {
  uint32_t family = 0;
  std::from_chars(chip.data(), chip.data() + chip.size(), family);
  return family;
}

// Says that the chip named as --chip lacks `what`; the refusal names a way that has it.
[[noreturn]] void ThrowLacking(const std::string& chip, const std::string& what, bool compositor = false) {
  throw Lacking("chip " + chip + " has no " + what, {.found = " has it", .compositor = compositor});
}

template <typename Has>
void CheckChipHas(const std::string& chip, const std::string& what, Has has) {
  const std::optional<sim::Chip> named = ChipOf(chip);
  if (named && !has(*named)) ThrowLacking(chip, what);
}

void CheckRunsOn(const std::string& chip, std::string_view option, bool (*runsOn)(uint32_t family)) {
  CheckChipHas(chip, "--" + std::string(option),
               [runsOn](const sim::Chip& candidate) { return runsOn(candidate.family); });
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

// The scaler that tone-maps comes with the Ostvald generation, and with the last Ruskel variant's program table.
bool ToneMaps(const sim::Chip& chip) { return chip.family >= 141 || (chip.family == 130 && chip.revision >= 80); }

bool UsesComputeCompositor(const sim::Chip& chip, std::span<const std::string> settings) {
  return chip.family >= 143 || std::ranges::count(settings, "EnablePCOMShaders=1") != 0;
}

// The pixel-shader compositor blends a graphics plane into an NV12 target; the compute one has no kernel for it.
void CheckOverlayIntoNv12(const std::string& chip, std::span<const std::string> settings) {
  const std::optional<sim::Chip> named = ChipOf(chip);
  if (named && UsesComputeCompositor(*named, settings)) {
    throw Lacking("chip " + chip + " has no --overlay into Y4M output through Direct3D 11",
                  {.found = " has it, as do --host d3d9 and PNG output", .compositor = true});
  }
}

// No compositor maps the tones of HDR video. Each stream reaches it in its own colours, and its HDR kernels convert
// only the curve and the primaries, clipping all that lies above the output's white; the others convert only the
// matrix.
void RefuseHdrComposition(const std::string& option) {
  throw std::invalid_argument("no chip has " + option +
                              " for HDR video into SDR output: its compositor would show the video without tone "
                              "mapping; map it to SDR first (zyl process IN -o SDR.y4m), then give " +
                              option + " for SDR.y4m with --input-colour bt709,sdr");
}

// The compute scaler of family 143 on converts 8-bit video by the HDR curves too; the earlier ones take it from P010.
void CheckToneMapsEightBitIntoRgb(const std::string& chip) {
  CheckChipHas(chip, "tone mapping for 8-bit HDR video into PNG output",
               [](const sim::Chip& candidate) { return candidate.family >= 143; });
}

// The compute blit of family 143 on copies no plane into one of another depth.
void CheckTenBitIntoEightBit(const std::string& chip) {
  CheckChipHas(chip, "10-bit SDR video into 8-bit Y4M output (--output-colour bt709 or --display-peak)",
               [](const sim::Chip& candidate) { return candidate.family < 143; });
}

// The compute compositor draws P010 video under a graphics plane with an HDR kernel, which the later tables lack.
void CheckTenBitComposes(const std::string& chip, std::span<const std::string> settings) {
  const auto hasKernels = [](const sim::Chip& candidate) {
    const bool laterTable =
        candidate.family >= 146 || (candidate.family == 143 && candidate.revision >= 40 && candidate.revision < 208);
    return !laterTable;
  };
  const std::optional<sim::Chip> named = ChipOf(chip);
  if (named && UsesComputeCompositor(*named, settings) && !hasKernels(*named))
    ThrowLacking(chip, "--overlay over 10-bit video", /*compositor=*/true);
}

void CheckMapsToPq(const std::string& chip) { CheckChipHas(chip, "--output-colour pq for SDR video", ToneMaps); }

void CheckConvertsIntoPq(const std::string& chip, const std::string& what) {
  CheckChipHas(chip, what + " into PQ output, which goes through the tone mapper", ToneMaps);
}

void CheckToneMaps(const std::string& chip) {
  CheckChipHas(chip, "tone mapping for HDR video (PQ or HLG, as the stream or --input-colour says)", ToneMaps);
}

}  // namespace zyl::tool
