// The pictures that the stand-in engine's coders read and write: a luma plane and a chroma plane with Cb and Cr
// interleaved, as NV12 and P010 have them. Pitches are in bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zyl::sim {

struct CoderPlanes {
  uint8_t* pLuma = nullptr;
  ptrdiff_t lumaPitch = 0;
  uint8_t* pChroma = nullptr;
  ptrdiff_t chromaPitch = 0;
};

struct ConstCoderPlanes {
  const uint8_t* pLuma = nullptr;
  ptrdiff_t lumaPitch = 0;
  const uint8_t* pChroma = nullptr;
  ptrdiff_t chromaPitch = 0;
};

}  // namespace zyl::sim
