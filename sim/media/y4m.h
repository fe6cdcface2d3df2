// The bytes of planar video files: Y4M, and the raw form without any header.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/host/host.h"

namespace zyl::sim {

// Where the chroma samples of 8-bit 4:2:0 video lie among the luma samples, as the header's C names them: midway
// between the first two of each pair of rows (C420mpeg2), in the middle of the four (C420jpeg or C420), or on the
// top left one (C420paldv). A 10-bit header (C420p10) names none, and is taken for C420mpeg2.
enum class ChromaSiting { Left, Centre, TopLeft };

struct Y4mStream {
  Rational frameRate = {25, 1};
  FrameFormat frameFormat = FrameFormat::Progressive;
  Rational sampleAspect = {0, 0};  // unknown
  bool fullRange = false;
  ChromaSiting chromaSiting = ChromaSiting::Left;
};

bool IsFullRange(ColorSpace colorSpace);

// All three take NV12 or P010, and throw for any other format. The header describes pictures like `first`.
std::vector<uint8_t> Y4mHeader(const Y4mStream& stream, const Picture& first);
std::vector<uint8_t> Y4mFrame(const Picture& picture);
// Y, then U, then V; ten-bit values lie in the low bits of little-endian words.
std::vector<uint8_t> PlanarBytes(const Picture& picture);

}  // namespace zyl::sim
