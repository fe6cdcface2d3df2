// What the super-resolution filter and its programs agree on. A thread takes a word of four pixels.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"

namespace zyl {

inline constexpr int32_t kPixelsPerWord = 4;
inline constexpr int32_t kStageThreads = 256;

struct StageShape {
  int32_t overlap;  // the words that a group shares with the next
  int32_t rowsPerGroup;
  uint32_t constantsOffset;  // bytes
};
inline constexpr StageShape kStageShapes[] = {{2, 2, 0x50}, {4, 1, 0x80}, {6, 1, 0x50}};

struct SuperResolutionPicture {
  Int2 size;
  int32_t words;  // of a row; the work buffers have no padding beyond them
  int32_t pitch;  // of the picture, in words
};

struct SharpeningStrength {
  float gain;
  float overshoot;  // as a share of the range of a pixel's neighbours
  float maxChange;  // in levels
};

struct StageConstants {
  SuperResolutionPicture picture;
  SharpeningStrength strength;
};

struct OutputConstants {
  static constexpr uint32_t kOffset = 0x20;

  SuperResolutionPicture picture;
  Float2 limits;
};

}  // namespace zyl
