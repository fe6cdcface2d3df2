#include <utility>

extern "C" {
#include <libavcodec/vdpau.h>
}

#include "sim/engines/header_parser.h"

namespace zyl::sim {
namespace {

// The hook's functions take no pointer of the caller's, but they only ever run inside Send.
thread_local HeaderParser* t_pSending = nullptr;

constexpr AVPixelFormat kDecodableFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P10};

// A frame's surface is its index plus one, since a null pointer would mean no picture.
uint8_t SurfaceIndexOf(const AVFrame& frame) {
  return HeaderParser::IndexOf(static_cast<VdpVideoSurface>(reinterpret_cast<uintptr_t>(frame.data[3])));
}

}  // namespace

// A device that can do everything. What a chip cannot do is for the driver to say.
struct HeaderParser::Hook {
  static VdpStatus GetInformation(const char** pText) {
    *pText = "Zyl";
    return VDP_STATUS_OK;
  }

  static VdpStatus QuerySurfaces(VdpDevice, VdpChromaType, VdpBool* pSupported, uint32_t* pWidth, uint32_t* pHeight) {
    *pSupported = VDP_TRUE;
    *pWidth = *pHeight = INT32_MAX;
    return VDP_STATUS_OK;
  }

  static VdpStatus QueryDecoder(VdpDevice device, VdpDecoderProfile, VdpBool* pSupported, uint32_t* pLevel,
                                uint32_t* pMacroblocks, uint32_t* pWidth, uint32_t* pHeight) {
    *pLevel = *pMacroblocks = INT32_MAX;
    return QuerySurfaces(device, VDP_CHROMA_TYPE_420, pSupported, pWidth, pHeight);
  }

  static VdpStatus Create(VdpDevice, VdpDecoderProfile, uint32_t, uint32_t, uint32_t, VdpDecoder* pDecoder) {
    *pDecoder = 1;
    return VDP_STATUS_OK;
  }

  static VdpStatus Destroy(VdpDecoder) { return VDP_STATUS_OK; }

  static VdpStatus Render(VdpDecoder, VdpVideoSurface target, const VdpPictureInfo* pInfo, uint32_t count,
                          const VdpBitstreamBuffer* pBuffers) {
    HeaderParser& parser = *t_pSending;
    if (!pBuffers) return VDP_STATUS_OK;  // a field is ended again by a packet that adds nothing to it
    if (IndexOf(target) == dxva::kNoPicture) return VDP_STATUS_ERROR;
    try {
      ParsedPicture picture{*parser.m_pContext, IndexOf(target), pInfo};
      for (const VdpBitstreamBuffer& buffer : std::span(pBuffers, count)) {
        const ByteView bytes(static_cast<const uint8_t*>(buffer.bitstream), buffer.bitstream_bytes);
        if (!std::ranges::equal(bytes, kStartCodePrefix)) picture.data.push_back(bytes);
      }
      if (picture.data.empty()) return VDP_STATUS_ERROR;
      if (!parser.m_pException) parser.m_handlers.onPicture(picture);
    } catch (...) {
      // Not reported to the parser, whose references would be left incomplete.
      parser.m_pException = std::current_exception();
    }
    return VDP_STATUS_OK;
  }

  static VdpStatus GetFunction(VdpDevice, VdpFuncId id, void** ppFunction) {
    const auto give = [ppFunction](auto* pFunction) {
      *ppFunction = reinterpret_cast<void*>(pFunction);
      return VDP_STATUS_OK;
    };
    switch (id) {
      case VDP_FUNC_ID_GET_INFORMATION_STRING: return give(GetInformation);
      case VDP_FUNC_ID_VIDEO_SURFACE_QUERY_CAPABILITIES: return give(QuerySurfaces);
      case VDP_FUNC_ID_DECODER_QUERY_CAPABILITIES: return give(QueryDecoder);
      case VDP_FUNC_ID_DECODER_CREATE: return give(Create);
      case VDP_FUNC_ID_DECODER_DESTROY: return give(Destroy);
      case VDP_FUNC_ID_DECODER_RENDER: return give(Render);
      default: return VDP_STATUS_INVALID_FUNC_ID;
    }
  }

  static AVPixelFormat GetFormat(AVCodecContext* pContext, const AVPixelFormat* pFormats) {
    while (*pFormats != AV_PIX_FMT_NONE && *pFormats != AV_PIX_FMT_VDPAU) ++pFormats;
    if (*pFormats == AV_PIX_FMT_NONE || std::ranges::count(kDecodableFormats, pContext->sw_pix_fmt) == 0) {
      t_pSending->m_refusedFormat = pContext->sw_pix_fmt;
      return AV_PIX_FMT_NONE;
    }
    constexpr unsigned kFlags = AV_HWACCEL_FLAG_IGNORE_LEVEL | AV_HWACCEL_FLAG_ALLOW_HIGH_DEPTH;
    return av_vdpau_bind_context(pContext, 0, GetFunction, kFlags) < 0 ? AV_PIX_FMT_NONE : AV_PIX_FMT_VDPAU;
  }

  static void ReleaseSurface(void* pTaken, uint8_t*) { *static_cast<bool*>(pTaken) = false; }

  static int GetSurface(AVCodecContext*, AVFrame* pFrame, int) {
    auto& taken = t_pSending->m_taken;
    const auto index = static_cast<size_t>(std::ranges::find(taken, false) - taken.begin());
    if (index == taken.size() || pFrame->format != AV_PIX_FMT_VDPAU) return AVERROR(ENOMEM);

    pFrame->data[0] = pFrame->data[3] = reinterpret_cast<uint8_t*>(index + 1);
    pFrame->buf[0] = av_buffer_create(pFrame->data[0], 0, ReleaseSurface, &taken[index], 0);
    if (!pFrame->buf[0]) return AVERROR(ENOMEM);
    taken[index] = true;
    t_pSending->m_handlers.onSurfaceTaken(static_cast<uint8_t>(index));
    return 0;
  }
};

HeaderParser::HeaderParser(const AVCodecParameters& stream, Handlers handlers) : m_handlers(std::move(handlers)) {
  Open(stream.codec_id, &stream);
}

HeaderParser::HeaderParser(AVCodecID codec, Handlers handlers) : m_handlers(std::move(handlers)) {
  Open(codec, nullptr);
}

// The hook's record outlives the context, and is the caller's to free.
HeaderParser::~HeaderParser() {
  void* pHook = m_pContext->hwaccel_context;
  m_pContext.reset();
  av_free(pHook);
}

void HeaderParser::Open(AVCodecID codec, const AVCodecParameters* pStream) {
  // By name, since an outside library may be the default decoder, and has no hook.
  m_pContext = av::MakeCodec(avcodec_find_decoder_by_name(avcodec_get_name(codec)));
  if (pStream) av::Check(avcodec_parameters_to_context(m_pContext.get(), pStream), "describe the stream");
  m_pContext->get_format = Hook::GetFormat;
  m_pContext->get_buffer2 = Hook::GetSurface;
  m_pContext->apply_cropping = false;
  m_pContext->idct_algo = FF_IDCT_FAAN;  // the one that leaves quantiser matrices in raster order
  if (codec != AV_CODEC_ID_AV1) m_pContext->export_side_data |= AV_CODEC_EXPORT_DATA_FILM_GRAIN;

  HeaderParser* const pOuter = std::exchange(t_pSending, this);
  const int result = avcodec_open2(m_pContext.get(), nullptr, nullptr);
  t_pSending = pOuter;
  av::Check(result, "read the stream's headers");
}

int HeaderParser::Send(const AVPacket* pPacket) {
  // A handler may drive an engine that has a parser of its own.
  HeaderParser* const pOuter = std::exchange(t_pSending, this);
  int result = avcodec_send_packet(m_pContext.get(), pPacket);
  for (;;) {
    const av::Frame pFrame = av::MakeFrame();
    const int received = avcodec_receive_frame(m_pContext.get(), pFrame.get());
    if (received < 0) {
      if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) result = received;
      break;
    }
    m_handlers.onFrame(SurfaceIndexOf(*pFrame), *pFrame);
  }
  t_pSending = pOuter;
  if (m_pException) std::rethrow_exception(std::exchange(m_pException, nullptr));
  return result;
}

uint8_t HeaderParser::IndexOf(VdpVideoSurface surface) {
  return surface - 1 < dxva::kPictureIndexMask ? static_cast<uint8_t>(surface - 1) : dxva::kNoPicture;
}

}  // namespace zyl::sim
