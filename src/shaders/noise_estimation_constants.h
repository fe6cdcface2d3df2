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

// A pixel's residue is stored in quarters of a level, a tile's deviation in eighths, so that noise of deviation 30
// still fits; 255 marks no tile.
inline constexpr float kNoiseResidueUnits = 4;
inline constexpr float kNoiseDeviationUnits = 8;
inline constexpr uint8_t kNoiseNoTile = 255;

// The denoisers at strength s (2 to 32) take noise of at most 0.75 (s - 2) levels.
inline constexpr float kWeakestDenoiseStrength = 2;
inline constexpr float kNoisePerDenoiseStrength = 0.75f;

// The figure that the estimator reports for noise of `deviation` levels: the one that the denoisers' strength line
// (figure 0.7 to 2.8 for levels 0 to 1; strength 2 at level 0, 10 at 0.64, 32 at 1) turns into the strength whose
// bound is 1.6 times that noise, since the denoisers' own measure spreads about the deviation and the bound would cut
// off half of it. Below about 2 levels the line gives its least strength, above 14 its greatest.
constexpr float NoiseFigureOf(float deviation) {
  constexpr float kKneeLevel = 0.64f, kKneeStrength = 10, kStrongest = 32, kLeastFigure = 0.7f, kFigureRange = 2.1f;
  constexpr float kBoundPerDeviation = 1.6f;
  const float strength = kWeakestDenoiseStrength + kBoundPerDeviation * deviation / kNoisePerDenoiseStrength;
  const float level =
      strength <= kKneeStrength
          ? (strength - kWeakestDenoiseStrength) / (kKneeStrength - kWeakestDenoiseStrength) * kKneeLevel
          : kKneeLevel + (strength - kKneeStrength) / (kStrongest - kKneeStrength) * (1 - kKneeLevel);
  return kLeastFigure + kFigureRange * level;
}

}  // namespace zyl
