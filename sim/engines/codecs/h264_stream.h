// Makes an H.264 stream again out of what the engine is given: a message and bare slices.
#pragma once

#include "sim/engines/decode_job.h"

namespace zyl::sim {

struct RebuiltPicture {
  ByteVector stream;              // empty when there is no usable slice
  std::optional<uint32_t> field;  // 0 top, 1 bottom; nothing for a frame
};

RebuiltPicture RebuildH264Picture(const engine::H264Part& part, uint32_t width, uint32_t height, ByteView slices);

}  // namespace zyl::sim
