// The main constants of the content-adaptive scaling programs: what they say, and where each program keeps them.
#pragma once

#include <array>
#include <cstdint>

#include "shaders/shader_id.h"
#include "shaders/vectors.h"

namespace zyl {

enum class ShaderTable : uint8_t;

// A rectangle of whole pixels, as the scalers take it.
struct PixelArea {
  Int2 origin;
  Int2 size;
};

// The bits of a flip value.
inline constexpr uint32_t kFlipHorizontal = 0x1;
inline constexpr uint32_t kFlipVertical = 0x2;

// A chroma offset leads from the first chroma sample to the first luma sample, in luma samples.
inline constexpr Float2 kCentredChroma = {-0.5f, -0.5f};
inline constexpr Float2 kLeftChroma = {0, -0.5f};

// A program whose layout lacks a value works with its default.
struct ScalerConstants {
  using Words = std::array<uint32_t, 76>;

  // `ScaleNv12Half` has room for the destination's size alone.
  Words Pack(ShaderId id, ShaderTable table) const;
  static ScalerConstants Unpack(ShaderId id, ShaderTable table, const Words& words);

  PixelArea source;
  PixelArea dest;
  Float2 ratio;  // source over destination
  Float2 chromaOffset = kLeftChroma;
  uint32_t flip = 0;
  float inverseGamma = 1;
  int32_t horizontalTaps = 8;
  int32_t ringingShift = 0;  // a result may overshoot its nearest samples by their range, shifted right by this
  int32_t columnsPerThread = 1;
  int32_t rowsPerThread = 1;

  // The source rows that a group keeps in its shared memory.
  float rowSpan = 0;
  int32_t rowCount = 0;
  int32_t rowWidth = 0;
  int32_t rowBytes = 0;  // of all of them
};

}  // namespace zyl
