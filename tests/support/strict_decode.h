// Decoding that fails a test on any complaint: libavcodec at its strictest, its every warning or error collected.
#pragma once

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sim/engines/bitstream.h"

namespace zyl::test {

struct StrictDecode {
  std::vector<std::string> messages;  // empty for a clean stream
  size_t pictures = 0;
};

// Decodes one packet after another, handing each picture to `take` in output order.
StrictDecode DecodeStrictly(AVCodecID codec, const std::vector<sim::ByteVector>& packets,
                            const std::function<void(const AVFrame&)>& take);
// The same for a stream that needs its container's headers.
StrictDecode DecodeStrictly(const AVCodecParameters& stream, const std::vector<sim::ByteVector>& packets,
                            const std::function<void(const AVFrame&)>& take);

}  // namespace zyl::test
