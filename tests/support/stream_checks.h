// What FFmpeg makes of an encoded stream: its trace, the complaints of a strict decode, and the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/engines/bitstream.h"
#include "sim/host/picture.h"

namespace zyl::test {

// What a command writes to its output and error, together.
std::string Run(const std::string& command);

// What `ffmpeg` says: the trace of every unit, or the complaints of a strict decode (empty when it has none).
// `extension` names the stream's format to ffmpeg.
std::string TraceHeaders(const sim::ByteVector& stream, const std::string& extension = ".264");
// The value of a syntax element in such a trace, for each time it appears.
std::vector<int64_t> TracedValues(const std::string& trace, const std::string& element);
// `inputTimes`: the null output keeps the demuxer's time stamps. A raw stream of field pairs that decode out of order
// needs it: ffmpeg gives the last frame it flushes a field's duration, which a time base of frames rounds onto the
// frame before.
std::string StrictDecodeMessages(const sim::ByteVector& stream, bool inputTimes = false);
// What ffmpeg's parser of the stream's format warns of while it copies the stream.
std::string ParseWarnings(const sim::ByteVector& stream, const std::string& extension);
std::vector<sim::Picture> Decode(const sim::ByteVector& stream);

}  // namespace zyl::test
