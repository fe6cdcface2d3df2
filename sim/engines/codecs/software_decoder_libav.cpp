extern "C" {
#include <libavutil/pixdesc.h>
}

#include "sim/engines/codecs/software_decoder.h"

namespace zyl::sim {
namespace {

// The planes point into the frame's buffers and live no longer than they do.
PlanarPicture ToPicture(const AVFrame& frame, uint32_t width, uint32_t height) {
  const AVPixFmtDescriptor& format = *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  PlanarPicture picture{.bitDepth = static_cast<uint32_t>(format.comp[0].depth)};
  picture.planes[0] = {frame.data[0], frame.linesize[0], width, height};
  for (size_t plane = 1; plane < std::min<size_t>(format.nb_components, picture.planes.size()); ++plane) {
    // Chroma sizes round up: a width of 5 with halved chroma gives (4 >> 1) + 1 = 3. A size of 0
    // would wrap, so Decode rules it out beforehand.
    picture.planes[plane] = {frame.data[plane], frame.linesize[plane], ((width - 1) >> format.log2_chroma_w) + 1,
                             ((height - 1) >> format.log2_chroma_h) + 1};
  }
  return picture;
}

}  // namespace

SoftwareDecoder::SoftwareDecoder(AVCodecID codec, ByteView headers, uint32_t width, uint32_t height)
    : m_pContext(av::MakeCodec(avcodec_find_decoder(codec))) {
  if (!headers.empty()) {
    // libavcodec may read past the end of extradata and wants zeros there. The context frees the
    // block itself, so it must come from libavutil's allocator.
    m_pContext->extradata = static_cast<uint8_t*>(av_mallocz(headers.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!m_pContext->extradata) throw std::bad_alloc();
    std::ranges::copy(headers, m_pContext->extradata);
    m_pContext->extradata_size = static_cast<int>(headers.size());
  }
  m_pContext->width = static_cast<int>(width);
  m_pContext->height = static_cast<int>(height);
  // GetBuffer finds its decoder through this pointer, so the object must stay where it is.
  m_pContext->opaque = this;
  m_pContext->get_buffer2 = GetBuffer;
  m_pContext->export_side_data |= AV_CODEC_EXPORT_DATA_FILM_GRAIN;  // in place of a second frame with grain
  if (codec == AV_CODEC_ID_MJPEG) m_pContext->err_recognition |= AV_EF_EXPLODE;
  av::Check(avcodec_open2(m_pContext.get(), nullptr, nullptr), "open a software decoder");
}

// Frames are also asked for to stand in for missing references: by H.264 before the real one, by the others after it.
int SoftwareDecoder::GetBuffer(AVCodecContext* pContext, AVFrame* pFrame, int flags) {
  auto& decoder = *static_cast<SoftwareDecoder*>(pContext->opaque);
  const int result = avcodec_default_get_buffer2(pContext, pFrame, flags);
  // Past this point H.264 replaces the frame with each request, so the last one stays, while the
  // other codecs keep the first.
  if (result < 0 || (decoder.m_pBegun && pContext->codec_id != AV_CODEC_ID_H264)) return result;
  decoder.m_pBegun = pFrame;
  av_frame_unref(decoder.m_pCurrent.get());
  return av_frame_ref(decoder.m_pCurrent.get(), pFrame);
}

std::optional<DecodedPicture> SoftwareDecoder::Decode(ByteView packet, std::optional<uint32_t> field) {
  // An empty packet would tell libavcodec that the stream has ended, and it would refuse those
  // that follow.
  if (packet.empty()) return std::nullopt;
  m_pBegun = nullptr;
  // The picture comes from GetBuffer, in decode order. The shown frames are only drained, or the
  // decoder would stop taking packets.
  const bool refused = avcodec_send_packet(m_pContext.get(), av::MakePacket(packet).get()) < 0;
  while (avcodec_receive_frame(m_pContext.get(), m_pShown.get()) >= 0) av_frame_unref(m_pShown.get());

  // A second field goes into the first one's frame, so no new buffer is asked for and m_pCurrent
  // still holds the picture.
  const bool secondField = field && !m_pBegun && m_pCurrent->buf[0] && !refused;
  if (!m_pBegun && !secondField) return std::nullopt;

  // The decoders of H.264 and HEVC crop nothing; the others round their frames up.
  const bool uncropped = m_pContext->codec_id == AV_CODEC_ID_H264 || m_pContext->codec_id == AV_CODEC_ID_HEVC;
  const int width = uncropped ? m_pCurrent->width : std::min(m_pCurrent->width, m_pContext->width);
  const int height = uncropped ? m_pCurrent->height : std::min(m_pCurrent->height, m_pContext->height);
  if (width <= 0 || height <= 0) return std::nullopt;
  const bool damaged = refused || (m_pBegun && m_pBegun->decode_error_flags != 0);
  // After the second field the frame is whole, so no field is given.
  return DecodedPicture{ToPicture(*m_pCurrent, width, height), damaged, secondField ? std::nullopt : field};
}

}  // namespace zyl::sim
