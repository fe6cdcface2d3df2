// How motion vectors and what goes with them lie in GPU memory, for the programs and kernels that write them and the
// CPU that reads them: the vector fields of the motion estimators, the interpolation vectors of the frame-rate
// converters, the scene-change record and the fallback result.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "shaders/vectors.h"
#include "zyl/layout.h"

namespace zyl::motion {

// One word per block: x in the low half, y in the high half, each a signed count.
//
// A vector points from the block in the picture that was searched to where its content lies in the other picture,
// x to the right and y down. A field's scale is how many of its counts make one pixel of the full picture: the field
// of 8 x 8 blocks over the full picture counts half pixels (scale 2), each field of 16 x 16 blocks counts whole pixels
// of the level it lies over (scale 1 over the full picture, 0.5 over the level above, and so on).
struct PackedVector {
  int16_t x = 0;
  int16_t y = 0;

  constexpr Int2 Get() const { return {x, y}; }
  static constexpr PackedVector Of(Int2 v) { return {Saturate(v.x), Saturate(v.y)}; }
  static constexpr PackedVector FromWord(uint32_t word) { return std::bit_cast<PackedVector>(word); }
  constexpr uint32_t Word() const { return std::bit_cast<uint32_t>(*this); }

 private:
  static constexpr int16_t Saturate(int32_t value) {
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN : value > INT16_MAX ? INT16_MAX : value);
  }
};
ZYL_SIZE(PackedVector, 4);

// Beside each vector: the block's matching cost, and how the vector was found.
struct VectorInfo {
  static constexpr uint16_t kSearched = 1;    // the search wrote it
  static constexpr uint16_t kUnreliable = 2;  // the best match is hardly better than the others, or the cost is high
  static constexpr uint16_t kCut = 4;         // found in a picture that follows a scene cut: no history was used

  uint16_t cost = 0;  // mean absolute difference per pixel, in sixteenths of a level
  uint16_t flags = 0;

  static constexpr VectorInfo FromWord(uint32_t word) { return std::bit_cast<VectorInfo>(word); }
  constexpr uint32_t Word() const { return std::bit_cast<uint32_t>(*this); }
};
ZYL_SIZE(VectorInfo, 4);

inline constexpr uint32_t kCostScale = 16;

// The global motion model of one search direction, in whole pixels of the pyramid level it was fitted on: the
// translation that most blocks share. `support` is the share of the blocks that follow it; a model that is not
// `valid` (0) predicts nothing.
struct GlobalMotionModel {
  float tx = 0;
  float ty = 0;
  float support = 0;
  float valid = 0;
};
ZYL_SIZE(GlobalMotionModel, 16);

// The frame-rate converters' interpolation vectors keep the two signed halves, read as normalised values (a count
// divided by 32,767). With a shift s, one pixel of the full picture is 2^(15 - s) counts, so vectors reach 2^s pixels.
constexpr float CountsPerPixel(int32_t normShift) { return static_cast<float>(1 << (15 - normShift)); }
// A normalised value in pixels.
constexpr float NormalisedToPixels(float normalised, int32_t normShift) {
  return normalised * 32767.0f / CountsPerPixel(normShift);
}
inline PackedVector PixelsToNormalised(Float2 pixels, int32_t normShift) {
  const float counts = CountsPerPixel(normShift);
  return PackedVector::Of(
      {static_cast<int32_t>(std::lround(pixels.x * counts)), static_cast<int32_t>(std::lround(pixels.y * counts))});
}

// What the scene-change detector's divergence pass writes, and the searches read: a searcher that sees `isCut` uses
// no history.
struct SceneChangeRecord {
  float value = 0;  // the percentage of the luma histograms that moved, averaged over the regions
  uint32_t isCut = 0;
  float previousValue = 0;
};
ZYL_SIZE(SceneChangeRecord, 12);

// From this value on a frame starts a new scene.
inline constexpr float kSceneCutValue = 30;

// The luma histograms of the detector: 256 bins for each region of a grid, region by region, row by row.
inline constexpr int32_t kSceneRegions = 3;  // across and down
inline constexpr int32_t kSceneBins = 256;

// The second constant buffer of the histogram pass; each value lies at the start of its register.
struct SceneHistogramConstants {
  Uint4 reserved;
  Uint4 size;  // the rectangle's width in texels of four pixels, and its height
  Float4 texel;
  Uint4 regionWidth;  // in texels
  Uint4 regionHeight;
  Uint4 regions;
};
ZYL_OFFSET(SceneHistogramConstants, regions, 80);

// What the fallback analysis of the frame-rate converter found for a frame.
struct FallbackResult {
  uint32_t global = 0;            // not 0: the vectors cannot be trusted anywhere, and the frame is blended
  uint32_t unreliableBlocks = 0;  // blocks whose own vectors disagree
};
ZYL_SIZE(FallbackResult, 8);

}  // namespace zyl::motion
