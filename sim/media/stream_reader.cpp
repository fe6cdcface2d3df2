/*
 * Reads packets from a container and reports pictures to decode and frames to show through
 * callbacks. For most codecs a header parser finds the pictures, a codec mapping turns them into
 * DXVA form, and the parser decides the display order. Motion JPEG skips both, and each packet is
 * decoded and shown at once. Advance handles one packet at a time and keeps the ended state and
 * the damage text that callers consult afterwards.
 */
#include "sim/media/stream_reader.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace zyl::sim {
namespace {

struct CodecRow {
  AVCodecID id;
  const char* name;
  const char* filter;  // brings packets into the form that the mapping takes
  // Null sends packets down the Motion JPEG path, with neither mapping nor parser.
  std::unique_ptr<CodecMapping> (*makeMapping)();
};

constexpr CodecRow kCodecs[] = {
    {AV_CODEC_ID_H264, "H.264", "h264_mp4toannexb", MakeH264Mapping},
    {AV_CODEC_ID_HEVC, "HEVC", "hevc_mp4toannexb", MakeHevcMapping},
    {AV_CODEC_ID_VP9, "VP9", "null", MakeVp9Mapping},
    {AV_CODEC_ID_AV1, "AV1", "av1_frame_split", MakeAv1Mapping},
    {AV_CODEC_ID_MPEG1VIDEO, "MPEG-1", "null", MakeMpeg2Mapping},
    {AV_CODEC_ID_MPEG2VIDEO, "MPEG-2", "null", MakeMpeg2Mapping},
    {AV_CODEC_ID_MPEG4, "MPEG-4 part 2", "null", MakeMpeg4Mapping},
    {AV_CODEC_ID_VC1, "VC-1", "null", MakeVc1Mapping},
    {AV_CODEC_ID_WMV3, "WMV9", "null", MakeVc1Mapping},
    {AV_CODEC_ID_MJPEG, "Motion JPEG", "null", nullptr},
};

const CodecRow& RowOf(AVCodecID id) {
  const auto* pRow = std::ranges::find(kCodecs, id, &CodecRow::id);
  if (pRow != std::end(kCodecs)) return *pRow;
  throw std::runtime_error(std::string("no chip decodes ") + avcodec_get_name(id));
}

}  // namespace

StreamReader::StreamReader(const std::string& path, Handlers handlers)
    : m_handlers(std::move(handlers)), m_container(path) {
  // A true PNG image goes to the picture reader; this is another file that its name calls one.
  if (m_container.Stream().codec_id == AV_CODEC_ID_PNG) throw NotAPng(path);
  const CodecRow& codec = RowOf(m_container.Stream().codec_id);
  m_container.Filter(codec.filter);
  if (!codec.makeMapping) return;

  const AVCodecParameters& stream = m_container.Stream();
  m_pMapping = codec.makeMapping();
  // The mapping sees the stream's headers before the first packet, as pictures may depend on
  // parameters given just there.
  m_pMapping->SeeStreamHeaders({stream.extradata, static_cast<size_t>(stream.extradata_size)});
  m_parser.emplace(stream, HeaderParser::Handlers{[this](const ParsedPicture& parsed) { OnParsed(parsed); },
                                                  m_handlers.onSurfaceTaken, m_handlers.onFrame});
}

std::string StreamReader::CodecName() const {
  const bool deep = m_container.Stream().format == AV_PIX_FMT_YUV420P10;
  return (deep ? "10-bit " : "") + std::string(RowOf(m_container.Stream().codec_id).name);
}

bool StreamReader::Advance() {
  if (m_ended) return false;
  const av::Packet pPacket = m_container.Read();
  if (!pPacket) {
    m_damage = m_container.Damage();
  } else if (m_parser) {
    Parse(*pPacket);
  } else {
    ParseJpeg(*pPacket);
  }

  m_ended = !pPacket || !m_damage.empty();
  // A null packet flushes the parser, so frames still waiting for their turn reach onFrame before
  // this returns false. That holds after damage too.
  if (m_ended && m_parser) m_parser->Send(nullptr);
  if (m_ended && m_pictureCount == 0 && m_damage.empty()) m_damage = "no picture could be read";
  return !m_ended;
}

void StreamReader::Parse(const AVPacket& packet) {
  // The mapping must see the packet first, since sending it can lead to OnParsed, which maps
  // pictures from it.
  m_pMapping->SeePacket(av::BytesOf(packet));
  // A negative result counts as damage only after the first picture, and only if the mapping does
  // not expect packets without one.
  const int result = m_parser->Send(&packet);
  if (const char* format = av_get_pix_fmt_name(m_parser->RefusedFormat())) {
    throw std::runtime_error("no chip decodes " + CodecName() + " in the format " + format);
  }
  // A recording may begin in the middle of a group of pictures.
  if (result < 0 && m_pictureCount != 0 && !m_pMapping->PacketMayLackPicture())
    m_damage = "a picture's headers make no sense";
}

void StreamReader::OnParsed(const ParsedPicture& parsed) {
  // Numbers start at 1, as the count is raised before the call.
  DxvaPicture picture = m_pMapping->Map(parsed, ++m_pictureCount);
  picture.index = parsed.index;
  m_handlers.onPicture(picture);
}

void StreamReader::ParseJpeg(const AVPacket& packet) {
  const std::optional<DxvaPicture> picture = MapJpegFile(av::BytesOf(packet));
  if (!picture) {
    m_damage = "a picture has no frame header";
    return;
  }
  ++m_pictureCount;
  // The same order as with a parser: the index is released, then decoded, then shown. Without the
  // first step, the feeder would decode into the surface of the previous picture, which a caller
  // may still hold.
  m_handlers.onSurfaceTaken(picture->index);
  m_handlers.onPicture(*picture);

  // Carries no pixels, just the description. BT.601 with full range is set here, so the choice by
  // height never applies to JPEG.
  const av::Frame pFrame = av::MakeFrame();
  pFrame->width = static_cast<int>(picture->decoder.width);
  pFrame->height = static_cast<int>(picture->decoder.height);
  pFrame->colorspace = AVCOL_SPC_BT470BG;
  pFrame->color_range = AVCOL_RANGE_JPEG;
  pFrame->sample_aspect_ratio = m_container.Stream().sample_aspect_ratio;
  m_handlers.onFrame(picture->index, *pFrame);
}

}  // namespace zyl::sim
