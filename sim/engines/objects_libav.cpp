/*
 * Allocates libavcodec's packets, frames and codec contexts into owning pointers, and turns its
 * null and negative results into exceptions.
 */
#include <new>
#include <stdexcept>

#include "sim/engines/libav.h"

namespace zyl::sim::av {
namespace {

template <typename T>
T* Allocated(T* pObject) {
  if (!pObject) throw std::bad_alloc();
  return pObject;
}

}  // namespace

Frame MakeFrame() { return Frame(Allocated(av_frame_alloc())); }
Packet MakePacket() { return Packet(Allocated(av_packet_alloc())); }

Packet MakePacket(ByteView bytes) {
  Packet pPacket = MakePacket();
  Check(av_new_packet(pPacket.get(), static_cast<int>(bytes.size())), "make a packet");
  // av_new_packet has already allocated the size plus the padding, so the bytes fit as they are.
  std::ranges::copy(bytes, pPacket->data);
  return pPacket;
}

Codec MakeCodec(const AVCodec* pCodec) {
  if (!pCodec) throw std::runtime_error("libavcodec was built without a codec that is needed");
  Codec pContext(Allocated(avcodec_alloc_context3(pCodec)));
  pContext->thread_count = 1;
  // The offset is added to the level of each message, which puts even errors beyond what the
  // default log level prints.
  pContext->log_level_offset = AV_LOG_TRACE;
  return pContext;
}

std::string TextOf(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(error, text, sizeof(text));
  return text;
}

void Check(int result, const std::string& action) {
  if (result < 0) throw std::runtime_error("cannot " + action + ": " + TextOf(result));
}

}  // namespace zyl::sim::av
