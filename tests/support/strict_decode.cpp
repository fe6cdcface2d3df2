/*
 * Decodes packets with libavcodec while a log callback gathers its complaints. The callback has no
 * place for a result, so it reaches the current call's list through a global pointer under a lock;
 * hence one decode at a time. Failed calls are reported as test failures, but decoding goes on.
 */
#include "support/strict_decode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "sim/engines/libav.h"

namespace zyl::test {
namespace {

namespace av = sim::av;

std::mutex messagesLock;
std::vector<std::string>* pMessages = nullptr;

void Collect(void*, int level, const char* format, va_list arguments) {
  // Less severe levels have higher numbers. libavcodec leaves this filtering to a callback of
  // one's own.
  if (level > AV_LOG_WARNING) return;
  char text[512];
  vsnprintf(text, sizeof(text), format, arguments);
  std::lock_guard lock(messagesLock);
  if (pMessages) pMessages->emplace_back(text);
}

}  // namespace

StrictDecode DecodeStrictly(AVCodecID codec, const std::vector<sim::ByteVector>& packets,
                            const std::function<void(const AVFrame&)>& take) {
  AVCodecParameters stream{};
  stream.codec_id = codec;
  return DecodeStrictly(stream, packets, take);
}

StrictDecode DecodeStrictly(const AVCodecParameters& stream, const std::vector<sim::ByteVector>& packets,
                            const std::function<void(const AVFrame&)>& take) {
  StrictDecode result;
  {
    std::lock_guard lock(messagesLock);
    pMessages = &result.messages;
  }
  av_log_set_callback(Collect);
  av::Codec pCodec = av::MakeCodec(avcodec_find_decoder(stream.codec_id));
  EXPECT_GE(avcodec_parameters_to_context(pCodec.get(), &stream), 0);
  // An offset would be added to the level of messages before Collect sees them and could lift
  // warnings past its limit.
  pCodec->log_level_offset = 0;
  pCodec->err_recognition = AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_CAREFUL | AV_EF_COMPLIANT;
  av_log_set_level(AV_LOG_WARNING);
  EXPECT_GE(avcodec_open2(pCodec.get(), nullptr, nullptr), 0);
  const av::Frame pFrame = av::MakeFrame();
  auto receive = [&] {
    while (avcodec_receive_frame(pCodec.get(), pFrame.get()) >= 0) {
      take(*pFrame);
      ++result.pictures;
      av_frame_unref(pFrame.get());
    }
  };
  for (const sim::ByteVector& bytes : packets) {
    const av::Packet pPacket = av::MakePacket(bytes);
    EXPECT_GE(avcodec_send_packet(pCodec.get(), pPacket.get()), 0);
    receive();
  }
  // A null packet ends the input, and the decoder then releases the pictures it held back for
  // reordering.
  EXPECT_GE(avcodec_send_packet(pCodec.get(), nullptr), 0);
  receive();
  av_log_set_callback(av_log_default_callback);
  std::lock_guard lock(messagesLock);
  // The list belongs to this call's result, so the pointer must not outlive it.
  pMessages = nullptr;
  return result;
}

}  // namespace zyl::test
