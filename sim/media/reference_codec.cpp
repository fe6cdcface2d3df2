/*
 * Makes test streams and reference pictures with FFmpeg's software codecs. A synthetic moving
 * pattern feeds the encoders: EncodeStream writes it to a file, in one pass or two, and
 * MovingPictures hands it out as NV12. DecodeInSoftware turns a file back into pictures, and
 * Recoded sends given pictures through an encoder and a decoder in memory. ReferenceEncoder
 * prepares its frames once and then encodes one at each Run. The codecs hold frames back, so a
 * null frame or packet must end the input before the last output appears; Run alone never sends
 * one.
 */
#include "sim/media/reference_codec.h"

#include <random>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "sim/media/container.h"

namespace zyl::sim {
namespace {

// One tick is one frame, so a frame's number serves as its timestamp.
constexpr AVRational kFrameTime = {1, 25};

const AVPixFmtDescriptor& FormatOf(const AVFrame& frame) {
  return *av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
}

// Two textures that slide over each other, so that an encoder has use for all kinds of prediction.
int PatternAt(int x, int y, int plane, int time) {
  // Diagonal stripes, 24 samples wide in every 64, move left by 3 samples a frame and carry their
  // texture along. The ground behind drifts right by one sample every two frames and up by one row
  // a frame.
  const bool inFront = (x + y / 2 + 3 * time) % 64 < 24;
  const int u = inFront ? x + 3 * time : x + 100 - time / 2;
  const int v = inFront ? y : y + time;
  const int texture = (u * (plane + 2) + 3 * v) % 120 + ((u / 8 + v / 6) % 2) * 70;
  // The contrast fades in from 40% at time 0 to full at time 6. The texture is at most 119 + 70 =
  // 189, so values stay within 24 to 213, and the grain of up to 7 cannot overflow 8 bits.
  return 24 + texture * std::min(time + 4, 10) / 10;
}

av::Frame MakeSourceFrame(const AVCodecContext& encoder, int time) {
  av::Frame pFrame = av::MakeFrame();
  pFrame->format = encoder.pix_fmt;
  pFrame->width = encoder.width;
  pFrame->height = encoder.height;
  pFrame->pts = time;
  pFrame->interlaced_frame = pFrame->top_field_first = (encoder.flags & AV_CODEC_FLAG_INTERLACED_DCT) != 0;
  av::Check(av_frame_get_buffer(pFrame.get(), 0), "make a frame");

  const AVPixFmtDescriptor& format = FormatOf(*pFrame);
  // Seeding by time makes each frame repeatable. The engine replaces a seed of 0 by 1, so without
  // the + 1 frames 0 and 1 would share their grain.
  std::minstd_rand grain(time + 1);
  std::vector<uint16_t> row(encoder.width);
  // Counts components as planes, so the encoder's format must be planar, with one component in
  // each.
  for (int plane = 0; plane < format.nb_components; ++plane) {
    // Rounds up, so an odd luma size keeps its last chroma sample: 5 columns give 3.
    const int width = AV_CEIL_RSHIFT(encoder.width, plane ? format.log2_chroma_w : 0);
    const int height = AV_CEIL_RSHIFT(encoder.height, plane ? format.log2_chroma_h : 0);
    for (int y = 0; y < height; ++y) {
      // The 8-bit value is shifted up to the format's depth: 100 becomes 400 in 10 bits.
      for (int x = 0; x < width; ++x)
        row[x] = (PatternAt(x, y, plane, time) + grain() % 8) << (format.comp[0].depth - 8);
      uint8_t* pRow = pFrame->data[plane] + ptrdiff_t{y} * pFrame->linesize[plane];
      if (format.comp[0].depth > 8) {
        std::copy_n(row.begin(), width, reinterpret_cast<uint16_t*>(pRow));
      } else {
        std::copy_n(row.begin(), width, pRow);
      }
    }
  }
  return pFrame;
}

// Size, flags and options must all be set before avcodec_open2, which reads them. The caller keeps
// ownership of pStatistics and must keep it alive as long as the encoder.
av::Codec OpenEncoder(const StreamRecipe& recipe, int flags, char* pStatistics = nullptr) {
  av::Codec pEncoder = av::MakeCodec(avcodec_find_encoder_by_name(recipe.encoder.c_str()));
  pEncoder->width = recipe.width;
  pEncoder->height = recipe.height;
  pEncoder->pix_fmt = av_get_pix_fmt(recipe.pixelFormat.c_str());
  pEncoder->time_base = kFrameTime;
  pEncoder->flags |= flags;
  pEncoder->stats_in = pStatistics;
  av::Check(av_set_options_string(pEncoder.get(), recipe.options.c_str(), "=", " "), "set " + recipe.options);
  av::Check(avcodec_open2(pEncoder.get(), nullptr, nullptr), "open " + recipe.encoder);
  return pEncoder;
}

void RunEncoder(AVCodecContext& encoder, int frames, const std::function<void(AVPacket&)>& onPacket) {
  const av::Packet pPacket = av::MakePacket();
  // Runs one turn beyond the frames: with 3 frames it sends 0, 1, 2 and then null, which flushes
  // what the encoder still holds. The packet is reused, so onPacket must finish with it before
  // returning.
  for (int time = 0; time <= frames; ++time) {
    av::Check(avcodec_send_frame(&encoder, time < frames ? MakeSourceFrame(encoder, time).get() : nullptr), "encode");
    while (avcodec_receive_packet(&encoder, pPacket.get()) >= 0) onPacket(*pPacket);
  }
}

std::string RunFirstPass(const StreamRecipe& recipe) {
  const av::Codec pEncoder = OpenEncoder(recipe, AV_CODEC_FLAG_PASS1);
  RunEncoder(*pEncoder, recipe.frames, [](AVPacket&) {});
  // The string is copied before the encoder that owns the text is destroyed.
  return pEncoder->stats_out;
}

// The I/O context is closed first, as freeing the format context would lose the pointer to it.
// Closing does nothing if the file was never opened.
void CloseOutput(AVFormatContext** ppFile) {
  avio_closep(&(*ppFile)->pb);
  avformat_free_context(*ppFile);
}

Picture ToPicture(const AVFrame& frame) {
  const AVPixFmtDescriptor& format = FormatOf(frame);
  const bool deep = format.comp[0].depth > 8;
  // 10-bit samples are scaled to the range of 8 bits but keep their fraction: 1023 becomes 255.75.
  const auto sample = [&](int plane, ptrdiff_t x, ptrdiff_t y) -> float {
    const uint8_t* pRow = frame.data[plane] + y * frame.linesize[plane];
    return deep ? reinterpret_cast<const uint16_t*>(pRow)[x] / 4.0f : pRow[x];
  };
  const Format layout = format.log2_chroma_h == 0 ? Format::Yuy2 : deep ? Format::P010 : Format::Nv12;
  return Picture::Paint(layout, frame.width, frame.height, [&](uint32_t x, uint32_t y) {
    // Two rows share a chroma row in 4:2:0, while in 4:2:2 the shift is 0 and each row has its
    // own.
    const uint32_t chromaY = y >> format.log2_chroma_h;
    return Pixel{sample(0, x, y), sample(1, x / 2, chromaY), sample(2, x / 2, chromaY), 255};
  });
}

}  // namespace

void EncodeStream(const StreamRecipe& recipe, const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* pFile = nullptr;
  av::Check(avformat_alloc_output_context2(&pFile, nullptr, nullptr, path.c_str()), "write " + path);
  const av::Owned<AVFormatContext, CloseOutput> pOwner(pFile);

  // Declared before the second encoder, which reads this buffer, and so destroyed after it.
  std::string statistics = recipe.twoPasses ? RunFirstPass(recipe) : "";
  // Some containers keep the codec's headers apart from the packets. The encoder must know before
  // it opens, since the stream's parameters are copied from it afterwards.
  const int headerFlag = pFile->oformat->flags & AVFMT_GLOBALHEADER ? AV_CODEC_FLAG_GLOBAL_HEADER : 0;
  const av::Codec pEncoder = recipe.twoPasses ? OpenEncoder(recipe, headerFlag | AV_CODEC_FLAG_PASS2, statistics.data())
                                              : OpenEncoder(recipe, headerFlag);
  AVStream& stream = *avformat_new_stream(pFile, nullptr);
  stream.time_base = kFrameTime;
  av::Check(avcodec_parameters_from_context(stream.codecpar, pEncoder.get()), "describe the stream");
  av::Check(avio_open(&pFile->pb, path.c_str(), AVIO_FLAG_WRITE), "write " + path);
  av::Check(avformat_write_header(pFile, nullptr), "write " + path);
  RunEncoder(*pEncoder, recipe.frames, [&](AVPacket& packet) {
    packet.duration = 1;
    // Writing the header may change the stream's time base, so it is read here, packet by packet.
    // With a base of 1/90000, timestamp 5 becomes 18000 and the duration 3600.
    av_packet_rescale_ts(&packet, kFrameTime, stream.time_base);
    av::Check(av_write_frame(pFile, &packet), "write " + path);
  });
  av::Check(av_write_trailer(pFile), "write " + path);
}

void DecodeInSoftware(const std::string& path, const std::function<void(const AVFrame&)>& onFrame) {
  Container container(path);
  const av::Codec pDecoder = av::MakeCodec(avcodec_find_decoder(container.Stream().codec_id));
  av::Check(avcodec_parameters_to_context(pDecoder.get(), &container.Stream()), "describe the stream");
  pDecoder->flags |= AV_CODEC_FLAG_UNALIGNED;  // crop exactly
  av::Check(avcodec_open2(pDecoder.get(), nullptr, nullptr), "open a decoder");

  const av::Frame pFrame = av::MakeFrame();
  // The null packet at the end is sent as well, and makes the decoder give up its delayed frames
  // before the loop stops. The frame is reused, so onFrame has it only for the length of the call.
  for (bool ended = false; !ended;) {
    const av::Packet pPacket = container.Read();
    ended = !pPacket;
    avcodec_send_packet(pDecoder.get(), pPacket.get());
    while (avcodec_receive_frame(pDecoder.get(), pFrame.get()) >= 0) onFrame(*pFrame);
  }
}

std::vector<Picture> DecodeInSoftware(const std::string& path) {
  std::vector<Picture> pictures;
  DecodeInSoftware(path, [&](const AVFrame& frame) { pictures.push_back(ToPicture(frame)); });
  return pictures;
}

}  // namespace zyl::sim

namespace zyl::sim {
namespace {

// Deleters get the pointer by value, while FFmpeg's functions want its address; what they set to
// null is this local copy.
void FreeCodec(AVCodecContext* pCodec) { avcodec_free_context(&pCodec); }
void FreePacket(AVPacket* pPacket) { av_packet_free(&pPacket); }
void FreeFrame(AVFrame* pFrame) { av_frame_free(&pFrame); }

av::Frame FrameOf(const AVCodecContext& encoder, const Picture& picture) {
  // The copies below trust the encoder's size, so a smaller picture would be read past its end.
  if (picture.GetFormat() != Format::Nv12 || picture.Width() != static_cast<uint32_t>(encoder.width) ||
      picture.Height() != static_cast<uint32_t>(encoder.height)) {
    throw std::invalid_argument("the reference encoder takes NV12 pictures of its own size");
  }
  av::Frame pFrame = av::MakeFrame();
  pFrame->format = encoder.pix_fmt;
  pFrame->width = encoder.width;
  pFrame->height = encoder.height;
  av::Check(av_frame_get_buffer(pFrame.get(), 0), "make a frame");
  const PictureView view = picture.View();
  for (int y = 0; y < encoder.height; ++y)
    std::copy_n(view.planes[0].Row(y), encoder.width, pFrame->data[0] + ptrdiff_t{y} * pFrame->linesize[0]);
  // An encoder of three planes takes the interleaved chroma apart.
  const bool planar = encoder.pix_fmt == AV_PIX_FMT_YUV420P;
  for (int y = 0; y < encoder.height / 2; ++y) {
    const uint8_t* pChroma = view.planes[1].Row(y);
    // An NV12 chroma row has width / 2 pairs, which is as many bytes as a luma row.
    if (!planar) {
      std::copy_n(pChroma, encoder.width, pFrame->data[1] + ptrdiff_t{y} * pFrame->linesize[1]);
      continue;
    }
    for (int x = 0; x < encoder.width / 2; ++x) {
      pFrame->data[1][ptrdiff_t{y} * pFrame->linesize[1] + x] = pChroma[2 * x];
      pFrame->data[2][ptrdiff_t{y} * pFrame->linesize[2] + x] = pChroma[2 * x + 1];
    }
  }
  return pFrame;
}

}  // namespace

std::vector<Picture> MovingPictures(int width, int height, int frames) {
  // Never opened: it merely carries size and format to MakeSourceFrame. Its flags are zero, so the
  // frames are progressive.
  AVCodecContext layout{};
  layout.width = width;
  layout.height = height;
  layout.pix_fmt = AV_PIX_FMT_YUV420P;
  std::vector<Picture> pictures;
  for (int time = 0; time < frames; ++time) {
    // Starting at time 10 skips the fade-in, so every picture has full contrast.
    const av::Frame pFrame = MakeSourceFrame(layout, time + 10);
    Picture& picture = pictures.emplace_back(Format::Nv12, width, height);
    const PictureView view = picture.View();
    for (int y = 0; y < height; ++y)
      std::copy_n(pFrame->data[0] + ptrdiff_t{y} * pFrame->linesize[0], width, view.planes[0].Row(y));
    for (int y = 0; y < height / 2; ++y) {
      uint8_t* pRow = view.planes[1].Row(y);
      for (int x = 0; x < width / 2; ++x) {
        pRow[2 * x] = pFrame->data[1][ptrdiff_t{y} * pFrame->linesize[1] + x];
        pRow[2 * x + 1] = pFrame->data[2][ptrdiff_t{y} * pFrame->linesize[2] + x];
      }
    }
  }
  return pictures;
}

std::vector<Picture> Recoded(const StreamRecipe& recipe, const std::vector<Picture>& pictures) {
  // Without the global header flag the encoder leaves its headers in the packets, where the
  // decoder, which is given no parameters, has to find them.
  const av::Codec pEncoder = OpenEncoder(recipe, 0);
  const av::Codec pDecoder = av::MakeCodec(avcodec_find_decoder(pEncoder->codec_id));
  av::Check(avcodec_open2(pDecoder.get(), nullptr, nullptr), "open a decoder");
  const av::Packet pPacket = av::MakePacket();
  const av::Frame pDecoded = av::MakeFrame();
  std::vector<Picture> out;
  const auto drain = [&] {
    while (avcodec_receive_packet(pEncoder.get(), pPacket.get()) >= 0) {
      av::Check(avcodec_send_packet(pDecoder.get(), pPacket.get()), "decode");
      av_packet_unref(pPacket.get());
      while (avcodec_receive_frame(pDecoder.get(), pDecoded.get()) >= 0) out.push_back(ToPicture(*pDecoded));
    }
  };
  for (size_t i = 0; i < pictures.size(); ++i) {
    const av::Frame pFrame = FrameOf(*pEncoder, pictures[i]);
    pFrame->pts = static_cast<int64_t>(i);
    // A fixed quantiser is asked for picture by picture.
    pFrame->quality = pEncoder->global_quality;
    av::Check(avcodec_send_frame(pEncoder.get(), pFrame.get()), "encode");
    drain();
  }
  // The order matters: flush the encoder, pass its last packets on, and only then flush the
  // decoder for the pictures it still holds.
  av::Check(avcodec_send_frame(pEncoder.get(), nullptr), "encode");
  drain();
  avcodec_send_packet(pDecoder.get(), nullptr);
  while (avcodec_receive_frame(pDecoder.get(), pDecoded.get()) >= 0) out.push_back(ToPicture(*pDecoded));
  return out;
}

// Ownership moves from the av wrappers to members with plain function deleters. Every picture is
// converted here, so Run just encodes.
ReferenceEncoder::ReferenceEncoder(const StreamRecipe& recipe, const std::vector<Picture>& pictures)
    : m_pEncoder(OpenEncoder(recipe, 0).release(), FreeCodec), m_pPacket(av::MakePacket().release(), FreePacket) {
  for (const Picture& picture : pictures) m_frames.emplace_back(FrameOf(*m_pEncoder, picture).release(), FreeFrame);
}

ReferenceEncoder::~ReferenceEncoder() = default;

void ReferenceEncoder::Run() {
  // Needs at least one picture, or the remainder divides by zero. With 3 pictures, time 4 uses
  // frame 1 again; its timestamp still grows, as m_time never wraps back with the index.
  AVFrame& frame = *m_frames[m_time % m_frames.size()];
  frame.pts = m_time++;
  av::Check(avcodec_send_frame(m_pEncoder.get(), &frame), "encode");
  while (avcodec_receive_packet(m_pEncoder.get(), m_pPacket.get()) >= 0) av_packet_unref(m_pPacket.get());
}

}  // namespace zyl::sim
