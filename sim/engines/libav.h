// Ownership and errors for the objects of libavcodec.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "sim/engines/bitstream.h"

namespace zyl::sim::av {

template <typename T, void (*Free)(T**)>
struct Deleter {
  void operator()(T* pObject) const { Free(&pObject); }
};
template <typename T, void (*Free)(T**)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using Codec = Owned<AVCodecContext, avcodec_free_context>;
using Frame = Owned<AVFrame, av_frame_free>;
using Packet = Owned<AVPacket, av_packet_free>;

Frame MakeFrame();
Packet MakePacket();
// With a copy of the bytes, padded as the library needs them.
Packet MakePacket(ByteView bytes);
inline ByteView BytesOf(const AVPacket& packet) { return {packet.data, static_cast<size_t>(packet.size)}; }

// Silent, single-threaded and not yet opened.
Codec MakeCodec(const AVCodec* pCodec);

std::string TextOf(int error);
// Throws "cannot <action>: <reason>" for a negative result.
void Check(int result, const std::string& action);

}  // namespace zyl::sim::av
