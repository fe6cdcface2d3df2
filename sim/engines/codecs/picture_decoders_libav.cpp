#include <dav1d/dav1d.h>

#include <algorithm>
#include <utility>

#include "sim/engines/codecs/h264_stream.h"
#include "sim/engines/codecs/mpeg2_stream.h"
#include "sim/engines/codecs/part_checks.h"
#include "sim/engines/codecs/software_decoder.h"
#include "sim/engines/codecs/vc1_stream.h"
#include "sim/engines/picture_decoder.h"

namespace zyl::sim {
namespace {

using engine::BufferKind;
using engine::CodecId;

class H264Decoder : public PictureDecoder {
 public:
  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    const engine::CommonParameters& common = job.Message().common;
    auto part = job.Message().CodecPart<engine::H264Part>();
    if (common.codecId == CodecId::H264Perf) {
      part.scalingLists = job.Read<engine::H264ScalingLists>(BufferKind::ScalingMatrices);
    }
    const RebuiltPicture picture = RebuildH264Picture(part, common.width, common.height, job.Bitstream());
    return m_decoder.Decode(picture.stream, picture.field);
  }

 private:
  SoftwareDecoder m_decoder{AV_CODEC_ID_H264};
};

class Mpeg2Decoder : public PictureDecoder {
 public:
  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    const engine::CommonParameters& common = job.Message().common;
    const auto part = job.Message().CodecPart<engine::Mpeg2Part>();
    const bool firstPicture = !m_decoder;
    if (firstPicture) {
      m_decoder.emplace(part.applicationBits & dxva::kMpeg1Syntax ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO);
    }
    ByteVector stream = WriteMpeg2Headers(part, common.width, common.height, firstPicture);
    Append(stream, job.Bitstream());
    if (part.pictureStructure == dxva::kFrame) return m_decoder->Decode(stream);
    return m_decoder->Decode(stream, part.pictureStructure == dxva::kBottomField);
  }

 private:
  std::optional<SoftwareDecoder> m_decoder;
};

// The sequence's headers lie outside the pictures' data, in the simple and main profiles always. The decoder is made
// again whenever the message gives other headers; one that libavcodec refuses gives no picture.
class Vc1Decoder : public PictureDecoder {
 public:
  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    const engine::CommonParameters& common = job.Message().common;
    const auto part = job.Message().CodecPart<engine::Vc1Part>();
    ByteVector headers = WriteVc1Headers(Vc1SequenceOf(part, common.width, common.height));
    if (!m_decoder || headers != m_headers) {
      const bool advanced = part.profile == engine::Vc1Profile::Advanced;
      m_decoder.reset();
      m_headers = std::move(headers);
      try {
        m_decoder.emplace(advanced ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3, m_headers, common.width, common.height);
      } catch (const std::runtime_error&) {
        return std::nullopt;
      }
    }
    return m_decoder->Decode(job.Bitstream());
  }

 private:
  ByteVector m_headers;
  std::optional<SoftwareDecoder> m_decoder;
};

// Holds messages against the headers that travel in their data.
class MessageCheck {
 public:
  using Check = void (*)(const DecodeJob&, const ParsedPicture&);

  MessageCheck(AVCodecID codec, Check check)
      : m_parser(codec, {[this, check](const ParsedPicture& parsed) {
                   if (m_pJob) check(*m_pJob, parsed);
                 }}) {}

  // Without a job the packet is only followed.
  void Run(ByteView packet, const DecodeJob* pJob) {
    m_pJob = pJob;
    if (!packet.empty()) m_parser.Send(av::MakePacket(packet).get());
  }

 private:
  const DecodeJob* m_pJob = nullptr;
  HeaderParser m_parser;
};

// For a codec whose data is a whole packet, headers and all.
class PacketDecoder : public PictureDecoder {
 public:
  PacketDecoder(AVCodecID codec, MessageCheck::Check check) : m_check(codec, check), m_decoder(codec) {}

  std::optional<DecodedPicture> Decode(const DecodeJob& job) override { return DecodePacket(job.Bitstream(), &job); }

 protected:
  std::optional<DecodedPicture> DecodePacket(ByteView packet, const DecodeJob* pJob) {
    m_check.Run(packet, pJob);
    std::optional<DecodedPicture> picture = m_decoder.Decode(packet);
    return picture && pJob && Fits(*picture, pJob->Message().common) ? picture : std::nullopt;
  }

 private:
  // Data that the parser refused has passed no check.
  static bool Fits(const PlanarPicture& picture, const engine::CommonParameters& common) {
    const bool is420 =
        picture.planes[1].width <= (picture.Width() + 1) / 2 && picture.planes[1].height <= (picture.Height() + 1) / 2;
    return is420 && picture.Width() <= common.width && picture.Height() <= common.height;
  }

  MessageCheck m_check;
  SoftwareDecoder m_decoder;
};

// Each slice of an HEVC stream again, followed by bytes that no whole slice reads: its arithmetic decoding ends within
// its own data.
ByteVector WithBytesPastEachSlice(ByteView stream) {
  constexpr uint8_t kPast[] = {0x96, 0x69, 0xA5, 0x5A, 0xC3, 0x3C, 0xF0, 0x0F};
  constexpr uint32_t kFirstNonVclType = 32;
  ByteVector bytes;
  for (const ByteView unit : SplitAtStartCodes(stream)) {
    Append(bytes, kStartCodePrefix);
    Append(bytes, WithoutTrailingZeros(unit));
    if ((unit[0] >> 1 & 0x3Fu) < kFirstNonVclType) Append(bytes, kPast);
  }
  return bytes;
}

bool SameSamples(const PlanarPicture& a, const PlanarPicture& b) {
  if (a.bitDepth != b.bitDepth) return false;
  const size_t sampleBytes = a.bitDepth > 8 ? 2 : 1;
  for (size_t i = 0; i < a.planes.size(); ++i) {
    const PlanarPicture::Plane &planeA = a.planes[i], &planeB = b.planes[i];
    if (planeA.width != planeB.width || planeA.height != planeB.height) return false;
    for (uint32_t y = 0; y < planeA.height; ++y) {
      if (!std::equal(planeA.pData + y * planeA.pitch, planeA.pData + y * planeA.pitch + planeA.width * sampleBytes,
                      planeB.pData + y * planeB.pitch))
        return false;
    }
  }
  return true;
}

// libavcodec decodes a slice that its data cuts short without a word, from what it reads again at the end, where an
// engine runs out of data and reports the picture. So each picture is decoded once more, on a decoder of its own,
// with other bytes past the end of each slice: a picture that comes out otherwise read past the end of one.
class HevcDecoder : public PacketDecoder {
 public:
  HevcDecoder() : PacketDecoder(AV_CODEC_ID_HEVC, CheckHevcMessage) {}

  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    std::optional<DecodedPicture> picture = PacketDecoder::Decode(job);
    const std::optional<DecodedPicture> past = m_pastTheEnd.Decode(WithBytesPastEachSlice(job.Bitstream()));
    if (picture && (!past || !SameSamples(*picture, *past))) picture->damaged = true;
    return picture;
  }

 private:
  SoftwareDecoder m_pastTheEnd{AV_CODEC_ID_HEVC};
};

// libavcodec takes one VOP at a time, and tells encoders' quirks from the exact way in which it ends. The VOPs before
// the last are those that had nothing to decode; they still advance the stream's clock.
class Mpeg4Decoder : public PacketDecoder {
 public:
  Mpeg4Decoder() : PacketDecoder(AV_CODEC_ID_MPEG4, CheckMpeg4Message) {}

  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    constexpr uint8_t kVop = 0xB6;
    const ByteView data = WithoutTrailingZeros(job.Bitstream());
    std::vector<ByteView> packets;
    const uint8_t* pStart = data.data();
    for (const ByteView unit : SplitAtStartCodes(data)) {
      if (unit[0] != kVop) continue;
      packets.emplace_back(pStart, unit.data() + unit.size());
      pStart = unit.data() + unit.size();
    }
    if (packets.empty()) return std::nullopt;
    for (const ByteView packet : std::span(packets).first(packets.size() - 1)) DecodePacket(packet, nullptr);
    return DecodePacket(packets.back(), &job);
  }
};

// Through dav1d itself: libavcodec's wrapper around it keeps hidden frames to itself.
class Av1Decoder : public PictureDecoder {
 public:
  Av1Decoder() {
    Dav1dSettings settings;
    dav1d_default_settings(&settings);
    settings.n_threads = settings.max_frame_delay = 1;
    settings.output_invisible_frames = true;
    settings.logger.callback = nullptr;
    Dav1dContext* pContext = nullptr;
    av::Check(dav1d_open(&pContext, &settings), "open the AV1 decoder");
    m_pContext.reset(pContext);
  }
  ~Av1Decoder() override { dav1d_picture_unref(&m_picture); }

  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    const ByteView units = WithoutPadding(job);
    m_check.Run(units, &job);
    const engine::CommonParameters& common = job.Message().common;
    if (!DecodeLastPicture(units) || m_picture.p.layout > DAV1D_PIXEL_LAYOUT_I420) return std::nullopt;
    if (std::cmp_not_equal(m_picture.p.w, common.width) || std::cmp_not_equal(m_picture.p.h, common.height)) {
      return std::nullopt;
    }

    DecodedPicture picture;
    picture.bitDepth = m_picture.p.bpc;
    for (size_t plane = 0; plane < picture.planes.size(); ++plane) {
      const uint32_t step = plane == 0 ? 1 : 2;
      picture.planes[plane] = {static_cast<const uint8_t*>(m_picture.data[plane]), m_picture.stride[plane != 0],
                               (common.width + step - 1) / step, (common.height + step - 1) / step};
    }
    return picture;
  }

 private:
  // The data ends with the picture's last tile.
  static ByteView WithoutPadding(const DecodeJob& job) {
    const auto part = job.Message().CodecPart<engine::Av1Part>();
    const size_t tileCount = size_t{part.tileCols} * part.tileRows;
    if (tileCount == 0 || tileCount > std::size(part.tiles)) return {};
    const uint64_t end = uint64_t{part.tiles[tileCount - 1].offset} + part.tiles[tileCount - 1].size;
    Require(end <= job.Bitstream().size(), "a tile lies outside the bitstream");
    return job.Bitstream().first(end);
  }

  // Headers that showed an earlier frame again come first, and give pictures too.
  bool DecodeLastPicture(ByteView units) {
    Dav1dData data{};
    uint8_t* pCopy = units.empty() ? nullptr : dav1d_data_create(&data, units.size());
    if (!pCopy) return false;
    std::ranges::copy(units, pCopy);
    dav1d_picture_unref(&m_picture);

    int result = dav1d_send_data(m_pContext.get(), &data);
    dav1d_data_unref(&data);
    for (Dav1dPicture next{}; result == 0 && (result = dav1d_get_picture(m_pContext.get(), &next)) == 0; next = {}) {
      dav1d_picture_unref(&m_picture);
      m_picture = next;
    }
    return result == DAV1D_ERR(EAGAIN) && m_picture.data[0];
  }

  MessageCheck m_check{AV_CODEC_ID_AV1, CheckAv1Message};
  av::Owned<Dav1dContext, dav1d_close> m_pContext;
  Dav1dPicture m_picture{};
};

class JpegDecoder : public JpegPictureDecoder {
 public:
  // A decoder for each file, since libavcodec would take a picture of half the earlier height for a field.
  std::optional<DecodedPicture> Decode(ByteView file) override {
    const std::optional<DecodedPicture> picture = m_decoder.emplace(AV_CODEC_ID_MJPEG).Decode(file);
    return picture && picture->bitDepth == 8 && picture->planes[2].pData ? picture : std::nullopt;
  }

 private:
  std::optional<SoftwareDecoder> m_decoder;
};

// Motion JPEG on the chips that decode it with the video core.
class MjpegDecoder : public PictureDecoder {
 public:
  std::optional<DecodedPicture> Decode(const DecodeJob& job) override {
    const std::optional<DecodedPicture> picture = m_decoder.Decode(job.Bitstream());
    Require(!picture || picture->Width() == job.Message().common.width, "the message's width is not the stream's");
    return picture;
  }

 private:
  JpegDecoder m_decoder;
};

}  // namespace

std::unique_ptr<PictureDecoder> MakePictureDecoder(CodecId codec) {
  switch (codec) {
    case CodecId::H264:
    case CodecId::H264Perf: return std::make_unique<H264Decoder>();
    case CodecId::Mpeg2: return std::make_unique<Mpeg2Decoder>();
    case CodecId::Mpeg4: return std::make_unique<Mpeg4Decoder>();
    case CodecId::Vc1: return std::make_unique<Vc1Decoder>();
    case CodecId::Mjpeg: return std::make_unique<MjpegDecoder>();
    case CodecId::Hevc: return std::make_unique<HevcDecoder>();
    case CodecId::Vp9: return std::make_unique<PacketDecoder>(AV_CODEC_ID_VP9, CheckVp9Message);
    case CodecId::Av1: return std::make_unique<Av1Decoder>();
    default: return nullptr;
  }
}

std::unique_ptr<JpegPictureDecoder> MakeJpegPictureDecoder() { return std::make_unique<JpegDecoder>(); }

}  // namespace zyl::sim
