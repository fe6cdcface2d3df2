// The decode engines, one row per chip.
#pragma once

#include <array>
#include <cstdint>

#include "core/decode_hw_config.h"
#include "decode/config/decode_modes.h"

namespace zyl {

// The order in which the engines came; each understands the settings of those before it.
enum class DecodeGeneration { Moravel, Ruskel, Vennick };

// What a decode target looks like when no setting says otherwise.
enum class TargetTiling { Fixed, TiledByDefault, LinearByDefault, LinearOrCollector };

// The facts that the chip leaves to the resource collector.
struct CollectorChoices {
  bool bitstreamPool = false;
  bool messagePool = false;
  bool allPools = false;
  bool thirdPlane = false;
  bool segments = false;
};

struct DownsamplingAbility {
  DecodeModeSet modes;
  double minRatio = 0.0;
  double maxRatio = 0.0;
  DecodeModeSet depthModes;      // from P010 to NV12
  DecodeModeSet anyFormatModes;  // between any two formats
  bool recommendsHalving = false;
};

struct DecodeChip {
  const char* name = "DecodeHWConfig";
  DecodeGeneration generation = DecodeGeneration::Moravel;
  DecodeEngineTraits traits;
  CollectorChoices collectorChooses;
  TargetTiling tiling = TargetTiling::Fixed;
  DownsamplingAbility downsampling;
  DecodeModeSet p010Modes;
  DecodeModeSet histogramModes;

  std::array<PictureSize, static_cast<size_t>(SizeClass::Count)> maxSize{};
  uint32_t h264MacroblockLimit = 14'400;
  uint32_t bitstreamSize = 1'843'200;
  uint32_t h264BitstreamSize = 1'843'200;
  uint32_t hevcBitstreamSize = 0x6C0000;
  uint32_t sliceControlWidth = 1920;
  uint32_t h264SliceControlWidth = 1920;

  constexpr PictureSize& MaxSize(SizeClass sizeClass) { return maxSize[static_cast<size_t>(sizeClass)]; }
  constexpr PictureSize MaxSize(SizeClass sizeClass) const { return maxSize[static_cast<size_t>(sizeClass)]; }
};

// Null for a chip that the driver does not know.
const DecodeChip* FindDecodeChip(uint32_t family, uint32_t revision);

}  // namespace zyl
