// The decode engine's second output path, which makes a smaller picture with a polyphase filter.
#pragma once

#include "sim/engines/decode_job.h"
#include "sim/engines/decoded_picture.h"

namespace zyl::sim {

void WriteScaledPicture(const DecodeJob& job, const DecodedPicture& picture);

}  // namespace zyl::sim
