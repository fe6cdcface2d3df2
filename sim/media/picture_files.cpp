/*
 * Reads Y4M video and still images as driver pictures, and writes pictures as PNG. On opening, the
 * first line of the file decides whether it is Y4M; if so, its header is checked before the
 * container reader sees it, so that bad values get a clear message. NextPicture then takes one
 * packet, decodes it, repacks it into a layout the driver knows and wraps it as a Picture. Along
 * the way it tracks how far whole frames reach, which lets the end of the stream reveal a frame
 * cut short. EncodePng goes the other way and can insert a colour chunk into the finished bytes.
 */
#include "sim/media/picture_files.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

extern "C" {
#include <libavutil/crc.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "sim/media/container.h"
#include "sim/media/stream_feeder.h"

namespace zyl::sim {
namespace {

using av::Check;
using av::Codec;
using av::Frame;
using av::Packet;

// The library chooses the row alignment, so a row may be longer than its pixels; callers must step
// by linesize.
Frame MakePicture(AVPixelFormat format, int width, int height) {
  Frame pFrame = av::MakeFrame();
  pFrame->format = format;
  pFrame->width = width;
  pFrame->height = height;
  Check(av_frame_get_buffer(pFrame.get(), 0), "hold a picture");
  return pFrame;
}

// Source and target have the same size, so point sampling takes each sample as it stands, without
// filtering between neighbours. A context that cannot be made is reported as EINVAL through the
// same Check.
Frame Repack(const AVFrame& frame, AVPixelFormat format) {
  Frame pRepacked = MakePicture(format, frame.width, frame.height);
  const std::unique_ptr<SwsContext, void (*)(SwsContext*)> pContext(
      sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format), frame.width, frame.height, format,
                     SWS_POINT | SWS_BITEXACT, nullptr, nullptr, nullptr),
      sws_freeContext);
  Check(pContext ? sws_scale_frame(pContext.get(), pRepacked.get(), &frame) : AVERROR(EINVAL), "repack a picture");
  return pRepacked;
}

// The view borrows the frame's memory, so the frame must outlive it. Planes the format lacks come
// out as null with a stride of zero.
PictureView ViewOf(const AVFrame& frame, Format format) {
  PictureView view{format, static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height)};
  for (size_t i = 0; i < view.planes.size(); ++i)
    view.planes[i] = {frame.data[i], static_cast<uint32_t>(frame.linesize[i])};
  return view;
}

// Gives the driver's format and the matching FFmpeg layout as a pair. FFmpeg names the bytes in
// memory order, hence BGRA for Argb. Raw video keeps its subsampling and depth; a decoded image
// becomes ARGB whatever it was stored as.
std::pair<Format, AVPixelFormat> ChooseLayout(const AVCodecContext& codec, AVPixelFormat stored) {
  if (codec.codec_id != AV_CODEC_ID_RAWVIDEO) return {Format::Argb, AV_PIX_FMT_BGRA};
  switch (stored) {
    case AV_PIX_FMT_YUV420P: return {Format::Nv12, AV_PIX_FMT_NV12};
    case AV_PIX_FMT_YUV420P10: return {Format::P010, AV_PIX_FMT_P010};
    case AV_PIX_FMT_YUV422P: return {Format::Yuy2, AV_PIX_FMT_YUYV422};
    default:
      throw std::runtime_error(std::string("the driver takes no pictures in ") + av_get_pix_fmt_name(stored) +
                               "; give 8-bit 4:2:0 or 4:2:2, or 10-bit 4:2:0 (ffmpeg -pix_fmt yuv420p)");
  }
}

constexpr std::string_view kY4mSignature = "YUV4MPEG2";
constexpr uint64_t kY4mFrameHeaderBytes = 6;  // "FRAME\n"

// The first line of a Y4M file, with its end; empty for any other file.
std::string Y4mHeaderOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string line;
  std::getline(file, line);
  // A file that cannot be opened also gives an empty string, which leaves it to Container to
  // report the failure.
  return line.starts_with(kY4mSignature) && !file.fail() ? line + "\n" : std::string();
}

// The reader itself would only fail with a code that names no cause.
void CheckY4mSize(const std::string& path, const std::string& header) {
  std::istringstream words(header);
  std::string width, height;
  // If a letter occurs twice, the later word wins.
  for (std::string word; words >> word;) {
    if (word.starts_with('W')) width = word;
    if (word.starts_with('H')) height = word;
  }
  // Reads the digits after the letter: W640 gives 640. A bare W, trailing characters as in W64x,
  // or a number too large for int give 0, which the check below refuses along with negative sizes.
  const auto number = [](const std::string& word) {
    int value = 0;
    const char* const pEnd = word.data() + word.size();
    const auto [pLast, error] = word.size() > 1 ? std::from_chars(word.data() + 1, pEnd, value)
                                                : std::from_chars_result{word.data(), std::errc::invalid_argument};
    return error == std::errc() && pLast == pEnd ? value : 0;
  };
  const int columns = number(width), rows = number(height);
  const std::string given = width.empty() && height.empty()   ? "no size"
                            : width.empty() || height.empty() ? "the size " + width + height
                                                              : "the size " + width + " " + height;
  if (columns < 1 || rows < 1) {
    throw std::runtime_error(path + ": its Y4M header gives " + given +
                             "; a picture needs a width (W) and a height (H) of at least 1");
  }
  // The offset takes the library's own complaint below the levels that are shown.
  if (av_image_check_size(static_cast<unsigned>(columns), static_cast<unsigned>(rows), AV_LOG_TRACE, nullptr) < 0) {
    throw std::runtime_error(path + ": its Y4M header gives a picture of " + std::to_string(columns) + " × " +
                             std::to_string(rows) + ", too large to be read");
  }
}

// Mixed interlacing names each frame's own in the frame's header, which the reader does not follow.
void CheckY4mInterlacing(const std::string& path, const std::string& header) {
  std::istringstream words(header);
  // Only the exact word Im is refused; a header without an interlacing word passes.
  for (std::string word; words >> word;) {
    if (word == "Im") {
      throw std::runtime_error(path + ": its Y4M header gives mixed interlacing (Im), frame by frame; the reader " +
                               "takes one kind for the whole file: progressive (Ip), or top or bottom field first " +
                               "(It, Ib)");
    }
  }
}

// The reader would take any rate that is not two numbers above 0 for 25 frames a second, without a word.
void CheckY4mRate(const std::string& path, const std::string& header) {
  std::istringstream words(header);
  for (std::string word; words >> word;) {
    if (!word.starts_with('F')) continue;
    const std::string_view terms = std::string_view(word).substr(1);
    const size_t colon = terms.find(':');
    // The whole text must be a number, so an empty or partly read term gives 0. F30000:1001
    // passes, while F25, F25:0 and F25:1:2 are refused. A header with no F word at all passes.
    const auto term = [](std::string_view text) {
      int value = 0;
      const auto [pLast, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      return error == std::errc() && pLast == text.data() + text.size() ? value : 0;
    };
    if (colon != terms.npos && term(terms.substr(0, colon)) > 0 && term(terms.substr(colon + 1)) > 0) continue;
    throw std::runtime_error(path + ": its Y4M header gives the frame rate " + word +
                             "; a rate is F and two whole numbers above 0, the frames in so many seconds, such as " +
                             "F25:1 or F30000:1001");
  }
}

}  // namespace

// Members are initialised in the order of their declaration, and Open runs in the midst of it:
// path, action and y4mHeader must stay ahead of file.
struct PictureReader::Input {
  explicit Input(const std::string& path)
      : path(path), action("read " + path), y4mHeader(Y4mHeaderOf(path)), file(Open()) {
    pCodec = av::MakeCodec(avcodec_find_decoder(file.Stream().codec_id));
    Check(avcodec_parameters_to_context(pCodec.get(), &file.Stream()), action);
    Check(avcodec_open2(pCodec.get(), nullptr, nullptr), action);
    const AVCodecParameters& stream = file.Stream();
    // An alignment of 1 counts rows without padding, as the file stores them: 640 × 480 in 8-bit
    // 4:2:0 is 460800 bytes. A failure gives a negative number, which CheckLastFrame takes as
    // unknown.
    frameBytes = av_image_get_buffer_size(AVPixelFormat(stream.format), stream.width, stream.height, 1);
  }

  // Runs while the object is still being built, so it may touch only the members declared before
  // file.
  Container Open() const {
    if (!y4mHeader.empty()) {
      CheckY4mSize(path, y4mHeader);
      CheckY4mInterlacing(path, y4mHeader);
      CheckY4mRate(path, y4mHeader);
    }
    return Container(path);
  }

  // A Y4M reader ends quietly at a frame that the file cuts short; the bytes after the last whole frame tell of it.
  void CheckLastFrame() const {
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(path, error);
    // Without a Y4M header, a file size or a frame size there is nothing to compare. With
    // wholeFramesEnd at 460866 and a file of 500000 bytes, 39134 bytes are left over, out of the
    // 460806 that a 640 × 480 frame takes with its header.
    if (y4mHeader.empty() || error || frameBytes <= 0 || size <= wholeFramesEnd) return;
    const uint64_t present = size - wholeFramesEnd;
    throw DamagedStream("frame " + std::to_string(frames + 1) + " is cut short, with " + std::to_string(present) +
                        " of its " + std::to_string(kY4mFrameHeaderBytes + frameBytes) + " bytes");
  }

  std::string path;
  std::string action;
  std::string y4mHeader;  // empty for an image
  Container file;
  Codec pCodec;
  int frameBytes = 0;
  // Packets read so far, so the frame cut short is number frames + 1.
  uint64_t frames = 0;
  // Starts behind the stream header, so a file whose very first frame is short is caught too.
  uint64_t wholeFramesEnd = y4mHeader.size();  // the bytes up to the end of the last frame read
};

PictureReader::PictureReader(const std::string& path) : m_pInput(std::make_unique<Input>(path)) {}

PictureReader::~PictureReader() = default;

bool PictureReader::IsUncompressed(const std::string& path) {
  // Nine bytes hold the Y4M signature exactly. A missing or shorter file leaves zeros here, which
  // match neither kind unless the bytes read suffice for the PNG test.
  std::array<char, 9> start{};
  std::ifstream(path, std::ios::binary).read(start.data(), start.size());
  const std::string_view text(start.data(), start.size());
  return text == "YUV4MPEG2" || text.starts_with("\x89PNG");
}

// A Y4M header gives the rate exactly; the guess of the container rounds one above 60000/1001 to a whole rate.
Rational PictureReader::FrameRate() const {
  const AVRational declared = m_pInput->file.DeclaredFrameRate();
  const bool exact = !m_pInput->y4mHeader.empty() && declared.num > 0 && declared.den > 0;
  const AVRational rate = exact ? declared : m_pInput->file.FrameRate();
  // An unknown rate falls back to 25 frames a second, so callers never get a zero in either term.
  if (rate.num <= 0 || rate.den <= 0) return {25, 1};
  return {static_cast<uint32_t>(rate.num), static_cast<uint32_t>(rate.den)};
}

FrameFormat PictureReader::GetFrameFormat() const {
  switch (m_pInput->file.Stream().field_order) {
    case AV_FIELD_TT: return FrameFormat::TopFieldFirst;
    case AV_FIELD_BB: return FrameFormat::BottomFieldFirst;
    default: return FrameFormat::Progressive;
  }
}

// A Y4M header names the range only. As players do, this takes 8-bit standard definition for BT.601.
ColorSpace PictureReader::GetColorSpace() const {
  using enum ColorSpace;
  constexpr int kStandardDefinitionRows = 576;
  const AVCodecParameters& parameters = m_pInput->file.Stream();
  if (parameters.codec_id != AV_CODEC_ID_RAWVIDEO) return RgbFullG22P709;

  // A range that the file does not state counts as studio range.
  const bool full = parameters.color_range == AVCOL_RANGE_JPEG;
  // 720 × 576 in 8 bits is taken for BT.601; 1280 × 720, or 10-bit video of any height, for
  // BT.709.
  if (parameters.height > kStandardDefinitionRows || parameters.format == AV_PIX_FMT_YUV420P10) {
    return full ? YcbcrFullG22LeftP709 : YcbcrStudioG22LeftP709;
  }
  return full ? YcbcrFullG22LeftP601 : YcbcrStudioG22LeftP601;
}

ChromaSiting PictureReader::GetChromaSiting() const {
  const AVCodecParameters& parameters = m_pInput->file.Stream();
  // Images and the other raw layouts, 10-bit included, are answered before the stored location is
  // looked at.
  if (m_pInput->y4mHeader.empty() || parameters.format != AV_PIX_FMT_YUV420P) return ChromaSiting::Left;
  switch (parameters.chroma_location) {
    case AVCHROMA_LOC_CENTER: return ChromaSiting::Centre;
    case AVCHROMA_LOC_TOPLEFT: return ChromaSiting::TopLeft;
    default: return ChromaSiting::Left;
  }
}

Rational PictureReader::SampleAspect() const {
  const AVRational aspect = m_pInput->file.SampleAspect();
  if (aspect.num <= 0 || aspect.den <= 0) return {0, 0};
  return {static_cast<uint32_t>(aspect.num), static_cast<uint32_t>(aspect.den)};
}

std::optional<Picture> PictureReader::NextPicture() {
  const std::string& action = m_pInput->action;
  const Packet pPacket = m_pInput->file.Read();
  if (!pPacket) {
    // Damage that the container met goes first; the check for a short last frame runs only after
    // an end without it.
    if (const std::string& damage = m_pInput->file.Damage(); !damage.empty())
      throw std::runtime_error("cannot " + action + ": " + damage);
    m_pInput->CheckLastFrame();
    return std::nullopt;
  }
  ++m_pInput->frames;
  // A negative position means unknown, and then the last known end is kept.
  if (pPacket->pos >= 0) m_pInput->wholeFramesEnd = static_cast<uint64_t>(pPacket->pos + pPacket->size);

  const Frame pFrame = av::MakeFrame();
  const int sent = avcodec_send_packet(m_pInput->pCodec.get(), pPacket.get());
  // When sending fails, its error is carried on instead of being hidden by the one that receiving
  // would give. Each packet is expected to yield its picture at once; a decoder that asked for
  // more input would fail the Check.
  const int received = sent < 0 ? sent : avcodec_receive_frame(m_pInput->pCodec.get(), pFrame.get());
  if (received < 0 && m_pInput->file.Stream().codec_id == AV_CODEC_ID_PNG) throw NotAPng(m_pInput->path);
  Check(received, action);
  const auto [format, layout] = ChooseLayout(*m_pInput->pCodec, AVPixelFormat(pFrame->format));
  // The repacked frame is a temporary that lives to the end of this statement, so its memory is
  // still there while Picture's constructor reads the view.
  return Picture(ViewOf(*Repack(*pFrame, layout), format));
}

namespace {

// After the signature and the header chunk, which come first.
void AddCodePointsChunk(std::vector<uint8_t>& png, PngCodePoints codePoints) {
  // Signature 8, then the header chunk's length 4, type 4, data 13 and checksum 4: offset 33. PNG
  // wants cICP ahead of the palette and the image data.
  constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
  constexpr uint8_t kRgb = 0, kFullRange = 1;
  std::array<uint8_t, 16> chunk = {0,    0,         0, 4, 'c', 'I', 'C', 'P', codePoints.primaries, codePoints.transfer,
                                   kRgb, kFullRange};
  // The checksum covers the type and the data, eight bytes from index 4, but not the length.
  // av_crc leaves out the final inversion that PNG asks for, hence the complement.
  const uint32_t crc = ~av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), UINT32_MAX, &chunk[4], 8);
  // PNG stores numbers with the high byte first: 0x11223344 is written as 11 22 33 44.
  for (int i = 0; i < 4; ++i) chunk[12 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  png.insert(png.begin() + kAfterHeader, chunk.begin(), chunk.end());
}

}  // namespace

// The picture is copied into a frame with FFmpeg's own row stride, then repacked to RGB24, which
// drops the unused fourth byte. The PNG encoder returns its packet for the single frame without
// being flushed.
std::vector<uint8_t> EncodePng(const Picture& picture, std::optional<PngCodePoints> codePoints) {
  const Rect bounds = picture.View().Bounds();
  const Frame pPixels = MakePicture(AV_PIX_FMT_BGR0, bounds.right, bounds.bottom);
  StretchPixels(ViewOf(*pPixels, Format::Xrgb), bounds, picture.View(), bounds);

  const Codec pCodec = av::MakeCodec(avcodec_find_encoder(AV_CODEC_ID_PNG));
  pCodec->width = bounds.right;
  pCodec->height = bounds.bottom;
  pCodec->pix_fmt = AV_PIX_FMT_RGB24;
  pCodec->time_base = {1, 1};
  const Packet pPacket = av::MakePacket();
  Check(avcodec_open2(pCodec.get(), nullptr, nullptr), "write a PNG image");
  Check(avcodec_send_frame(pCodec.get(), Repack(*pPixels, AV_PIX_FMT_RGB24).get()), "write a PNG image");
  Check(avcodec_receive_packet(pCodec.get(), pPacket.get()), "write a PNG image");
  // The bytes are copied out because the packet frees its own on return.
  std::vector<uint8_t> png(pPacket->data, pPacket->data + pPacket->size);
  if (codePoints) AddCodePointsChunk(png, *codePoints);
  return png;
}

}  // namespace zyl::sim
