// Writes the headers of an MPEG-1 or MPEG-2 picture from its message.
#pragma once

#include "sim/engines/decode_job.h"

namespace zyl::sim {

// An MPEG-2 stream gets its sequence header only once, since none may come between two fields.
ByteVector WriteMpeg2Headers(const engine::Mpeg2Part& part, uint32_t width, uint32_t height, bool firstPicture);

}  // namespace zyl::sim
