// A decoder of libavcodec that gives its pictures in decode order, hidden ones too.
#pragma once

#include "sim/engines/decoded_picture.h"
#include "sim/engines/libav.h"

namespace zyl::sim {

class SoftwareDecoder {
 public:
  explicit SoftwareDecoder(AVCodecID codec) : SoftwareDecoder(codec, {}, 0, 0) {}
  // For a codec that takes its sequence's headers, and the size, from outside the packets.
  SoftwareDecoder(AVCodecID codec, ByteView headers, uint32_t width, uint32_t height);
  SoftwareDecoder(const SoftwareDecoder&) = delete;

  // `field` is given for a field picture: 0 top, 1 bottom. The picture stays valid until the next call.
  std::optional<DecodedPicture> Decode(ByteView packet, std::optional<uint32_t> field = {});

 private:
  static int GetBuffer(AVCodecContext* pContext, AVFrame* pFrame, int flags);

  av::Codec m_pContext;
  av::Frame m_pCurrent = av::MakeFrame();
  av::Frame m_pShown = av::MakeFrame();
  const AVFrame* m_pBegun = nullptr;  // the decoder's own frame, on which it notes errors; null until one is begun
};

}  // namespace zyl::sim
