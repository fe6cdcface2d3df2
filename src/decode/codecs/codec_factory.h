// Makes the codec of a decode mode.
#pragma once

#include <memory>

#include "decode/engine/kesto_codec.h"

namespace zyl {

// Not yet initialised. Null for a mode without a codec, a size beyond the codec's limit, or without memory.
std::unique_ptr<KESTOCodec> MakeCodec(Device& device, const DecodeCreateParams& params);

}  // namespace zyl
