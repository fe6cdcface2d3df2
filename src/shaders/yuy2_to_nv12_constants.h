// The second constant buffer of the compute program that converts YUY2 to NV12.
#pragma once

#include <cstdint>

#include "shaders/vectors.h"

namespace zyl {

struct Yuy2ToNv12Constants {
  int32_t sourcePitch = 0;  // in elements of eight pixels
  int32_t reserved[3] = {};
  int32_t destPitch = 0;    // in words
  int32_t chromaStart = 0;  // in words
  Int2 size;                // in pixels
};

}  // namespace zyl
