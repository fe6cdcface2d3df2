// The stages of zyl process that clean up noise or bring out detail, each set by a level from 0 (off) to 1, and the
// chips whose programs run them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/kernel/chip.h"

namespace zyl::tool {

struct Stage {
  std::string_view option;  // without the dashes
  std::string_view description;
  std::string_view modeSetting;  // the feature mode that switches it on
  uint32_t mode;
  // Where the control centre finds the level, 0 to 100: the newer one reads the current value, the older one the
  // default.
  std::array<std::string_view, 2> levelSettings;
  std::string_view otherSetting;  // NAME=VALUE that the stage needs besides, if any
  bool (*runsOn)(uint32_t family);
  uint32_t (*modeOn)(uint32_t family) = nullptr;  // where the mode depends on the chip, in place of `mode`
};

std::span<const Stage> Stages();

// The driver's settings on the chip named as --chip has it, for a level, none for 0. Throws `Lacking` when this chip
// lacks the stage.
std::vector<std::string> SettingsFor(const Stage& stage, float level, const std::string& chip);

// Static gamma, as the exponent of each RGB channel: 0.29 to 2, and 1 for none.
bool AppliesGamma(uint32_t family);
std::vector<std::string> GammaSettings(float exponent, const std::string& chip);

// Frame-rate conversion by motion-compensated interpolation, in the same manner.
bool ConvertsFrameRate(uint32_t family);
// Which converter: the first interpolates along its full-search vectors, the second along its global-model ones.
bool ConvertsFrameRateByGlobalModel(uint32_t family);
std::vector<std::string> FrameRateSettings(const std::string& chip);

// Image stabilisation at a level from 0 (off) to 1, in the same manner.
bool Stabilises(uint32_t family);
uint32_t StabiliserVersion(uint32_t family);
// Whether the chip can warp the steadied picture by its compute kernels, which the setting EnableComputeShaders=1 asks
// for; its pixel programs warp it otherwise.
bool WarpsByKernel(uint32_t family);
std::vector<std::string> StabiliseSettings(float level, const std::string& chip);

// High dynamic range and composition, which Direct3D 11 offers only on some chips. Each check throws `Lacking` when
// the chip named as --chip lacks it; `settings` are the driver's, as --set gives them.
bool ToneMaps(const sim::Chip& chip);
bool UsesComputeCompositor(const sim::Chip& chip, std::span<const std::string> settings);
void CheckToneMaps(const std::string& chip);
// HDR video into PQ output that does not stay as it is, `what` saying how: its scaler is the tone mapper's.
void CheckConvertsIntoPq(const std::string& chip, const std::string& what);
void CheckMapsToPq(const std::string& chip);
void CheckToneMapsEightBitIntoRgb(const std::string& chip);
void CheckTenBitIntoEightBit(const std::string& chip);
void CheckTenBitComposes(const std::string& chip, std::span<const std::string> settings);
void CheckOverlayIntoNv12(const std::string& chip, std::span<const std::string> settings);
// HDR video that `option` makes the compositor draw into SDR output, on any chip.
[[noreturn]] void RefuseHdrComposition(const std::string& option);

}  // namespace zyl::tool
