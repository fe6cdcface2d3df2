// libavcodec as a parser: through its hook for hardware decoders it reports each picture's headers, references and
// slices, and gives the display order, without decoding anything.
#pragma once

#include <vdpau/vdpau.h>

#include <exception>
#include <functional>

#include "sim/engines/libav.h"
#include "zyl/dxva.h"

namespace zyl::sim {

// Valid during the call that reports it.
struct ParsedPicture {
  const AVCodecContext& context;
  uint8_t index;  // of its surface
  const void* pInfo;
  std::vector<ByteView> data;  // slices, tile groups or the whole frame, without added start codes

  // The codec's VdpPictureInfo record.
  template <typename Info>
  const Info& As() const {
    return *static_cast<const Info*>(pInfo);
  }
};

class HeaderParser {
 public:
  struct Handlers {
    std::function<void(const ParsedPicture&)> onPicture;                              // in decode order
    std::function<void(uint8_t index)> onSurfaceTaken = [](uint8_t) {};               // it will hold a new picture
    std::function<void(uint8_t index, const AVFrame&)> onFrame = [](auto, auto&) {};  // in display order
  };

  HeaderParser(const AVCodecParameters& stream, Handlers handlers);
  HeaderParser(AVCodecID codec, Handlers handlers);
  HeaderParser(const HeaderParser&) = delete;
  ~HeaderParser();

  // Null ends the stream. Gives libavcodec's result, and throws what a handler throws.
  int Send(const AVPacket* pPacket);
  // The pixel format of a stream that was refused for not being 4:2:0 of 8 or 10 bits.
  AVPixelFormat RefusedFormat() const { return m_refusedFormat; }

  // dxva::kNoPicture for a missing reference.
  static uint8_t IndexOf(VdpVideoSurface surface);

 private:
  struct Hook;

  void Open(AVCodecID codec, const AVCodecParameters* pStream);

  Handlers m_handlers;
  std::array<bool, dxva::kPictureIndexMask> m_taken{};  // by index
  av::Codec m_pContext;
  AVPixelFormat m_refusedFormat = AV_PIX_FMT_NONE;
  std::exception_ptr m_pException;
};

}  // namespace zyl::sim
