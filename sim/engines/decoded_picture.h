// A picture as a software decoder gives it, and the two ways in which the engines write one to video memory.
#pragma once

#include "sim/engines/engine_fault.h"
#include "zyl/decode_message.h"

namespace zyl::sim {

// Y, U and V in planes of their own, in memory that belongs to whoever made the picture.
struct PlanarPicture {
  struct Plane {
    const uint8_t* pData = nullptr;
    ptrdiff_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
  };

  std::array<Plane, 3> planes{};  // a grey picture has no chroma data
  uint32_t bitDepth = 8;          // above 8, samples are words

  uint32_t Width() const { return planes[0].width; }
  uint32_t Height() const { return planes[0].height; }
  uint32_t Sample(size_t plane, uint32_t x, uint32_t y) const;
};

struct DecodedPicture : PlanarPicture {
  bool damaged = false;
  // Set while only the top (0) or the bottom (1) field is decoded. That field is then shown in place of both.
  std::optional<uint32_t> loneField;
};

// Writes NV12, or P010 as `output` asks.
void WriteSemiPlanar(const Submission& submission, GpuAddress address, const engine::TargetDescription& target,
                     engine::OutputSelection output, const DecodedPicture& picture);

// Writes NV12 for a JPEG picture with 4:2:0 sampling, else YUY2. The target's pitches are taken as they stand.
void WriteJpegPicture(const Submission& submission, GpuAddress address, const engine::TargetDescription& target,
                      const DecodedPicture& picture);

}  // namespace zyl::sim
