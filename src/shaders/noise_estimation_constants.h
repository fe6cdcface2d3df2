// What the noise estimator and its three programs agree on.
#pragma once

#include <cstdint>

namespace zyl {

// A plane's size, and its reciprocals.
struct NoiseImageSize {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 1;
  uint32_t reserved = 0;
  float inverseWidth = 0;
  float inverseHeight = 0;
  float inverseDepth = 1;
  float reserved1 = 0;

  static NoiseImageSize Of(uint32_t width, uint32_t height) {
    return {width, height, 1, 0, 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
  }
};

// The second constant buffer of the first two passes: source and destination, which are the same size.
struct NoiseEstimationSizes {
  NoiseImageSize source;
  NoiseImageSize dest;
};

// Where the last pass finds the height of the plane, in bytes.
inline constexpr uint32_t kNoiseDeviationHeightOffset = 16;

// The first pass's groups of 256 threads cover 250 columns and 8 rows each.
inline constexpr uint32_t kNoiseGroupThreads = 256;
inline constexpr uint32_t kNoiseGroupColumns = 250;
inline constexpr uint32_t kNoiseGroupRows = 8;

// Deviations are measured over tiles; the eight smallest of each row of tiles are kept.
inline constexpr int32_t kNoiseTileWidth = 32;
inline constexpr int32_t kNoiseTileHeight = 8;
inline constexpr int32_t kNoiseSelectedPerRow = 8;

// A pixel's residue is stored in eighths of a level, a tile's deviation in sixteenths; 255 marks no tile.
inline constexpr float kNoiseResidueUnits = 8;
inline constexpr float kNoiseDeviationUnits = 16;
inline constexpr uint8_t kNoiseNoTile = 255;

}  // namespace zyl
