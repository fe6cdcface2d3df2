// zyl process: takes video through the driver's video processor. The command itself only reads and writes files.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>

#include "sim/media/picture_files.h"
#include "sim/media/stream_feeder.h"
#include "sim/media/y4m.h"
#include "tools/zyl/numbers.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/progress.h"
#include "tools/zyl/session.h"
#include "tools/zyl/stages.h"
#include "tools/zyl/verbs.h"
#include "tools/zyl/ways.h"

namespace zyl::tool {
namespace {

using namespace sim;

// The values of the setting CmMode_Deinterlace: every mode that a chip may offer.
const std::map<std::string, uint32_t> kDeinterlacers = {
    {"off", 0}, {"bob", 1}, {"adaptive", 2}, {"motion", 4}, {"motion-directional", 8}, {"directional", 0x40}};

struct ProcessOptions : SessionOptions {
  std::string input;
  std::string output;
  uint32_t frames = UINT32_MAX;
  std::string size;
  std::string deinterlace;
  std::string procAmp;
  std::string overlay;
  uint32_t rotation = 0;
  std::map<std::string_view, float> levels;  // of the picture stages, by option
  std::string frameRate;
  float stabilise = 0;
  std::string inputColour;
  std::string outputColour;
  std::optional<uint32_t> displayPeak;
  float gamma = 1;

  bool WritesImage() const { return output.ends_with(".png"); }
  bool TurnsSideways() const { return rotation % 180 != 0; }
};

// The processor stretches the whole picture over the whole output, so the output keeps the input's shape, turned with
// it; its samples take the aspect that gives that shape at the output's size. Nothing where the input names none.
Rational OutputSampleAspect(Rational input, uint32_t width, uint32_t height, dxx::Size output, bool sideways) {
  if (input.numerator == 0 || input.denominator == 0) return {0, 0};
  uint64_t shapeWidth = uint64_t{input.numerator} * width, shapeHeight = uint64_t{input.denominator} * height;
  if (sideways) std::swap(shapeWidth, shapeHeight);
  uint64_t numerator = shapeWidth * output.height, denominator = shapeHeight * output.width;
  const uint64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  while (numerator > UINT32_MAX || denominator > UINT32_MAX) {
    numerator = std::max<uint64_t>(numerator / 2, 1);
    denominator = std::max<uint64_t>(denominator / 2, 1);
  }
  return {static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

// The parts of `text` between the separators.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == text.npos) return parts;
    start = end + 1;
  }
}

// The largest side of a texture, and so of a picture that the processor writes.
constexpr uint32_t kLargestSide = 16384;

std::optional<dxx::Size> ParseSize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const std::vector<std::string_view> sides = Split(text, 'x');
  const auto side = [&](size_t i) { return sides.size() == 2 ? ParseWhole(sides[i]).value_or(0) : 0; };
  const uint64_t width = side(0), height = side(1);
  if (std::min(width, height) < 1 || std::max(width, height) > kLargestSide) {
    throw std::invalid_argument("--size takes WxH of 1 to " + std::to_string(kLargestSide) +
                                " each, such as 1280x720, not " + text);
  }
  return dxx::Size{static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

std::optional<ProcAmp> ParseProcAmp(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const std::vector<std::string_view> parts = Split(text, ',');
  std::array<float, 4> values{};
  constexpr std::array<std::pair<float, float>, 4> kRanges = {{{-100, 100}, {0, 2}, {-180, 180}, {0, 3}}};
  for (size_t i = 0; i < values.size(); ++i) {
    const std::optional<double> value = parts.size() == values.size() ? ParseReal(parts[i]) : std::nullopt;
    if (!value || *value < kRanges[i].first || *value > kRanges[i].second)
      throw std::invalid_argument("--procamp takes B,C,H,S within -100..100, 0..2, -180..180 and 0..3, not " + text);
    values[i] = static_cast<float>(*value);
  }
  return ProcAmp{.brightness = values[0], .contrast = values[1], .hue = values[2], .saturation = values[3]};
}

std::optional<Rational> ParseRate(const std::string& text) {
  if (text.empty()) return std::nullopt;
  constexpr uint64_t kLargest = 999999;
  const std::vector<std::string_view> parts = Split(text, '/');
  const auto part = [&](size_t i) { return i < parts.size() ? ParseWhole(parts[i]).value_or(0) : 1; };
  const uint64_t numerator = part(0), denominator = part(1);
  if (parts.size() > 2 || std::min(numerator, denominator) < 1 || std::max(numerator, denominator) > kLargest) {
    throw std::invalid_argument("--frame-rate takes N or N/D frames a second, of 1 to " + std::to_string(kLargest) +
                                " each, such as 60 or 60000/1001, not " + text);
  }
  return Rational{static_cast<uint32_t>(numerator), static_cast<uint32_t>(denominator)};
}

// How the processor converts to another rate: the value of its rate conversion, for each input frame of a cycle the
// output frames it gives, and how many output frames late the converter shows each input frame.
struct RateConversion {
  uint32_t value = 0;
  std::vector<std::vector<uint32_t>> outputsOfInput{{0}};
  uint32_t delay = 0;

  uint32_t OutputsFor(uint32_t inputs) const {
    size_t perCycle = 0;
    for (const auto& outputs : outputsOfInput) perCycle += outputs.size();
    return static_cast<uint32_t>(inputs * perCycle / outputsOfInput.size());
  }
};

RateConversion ConversionBetween(Rational input, std::optional<Rational> output) {
  if (!output) return {};
  // Output over input, as a fraction of whole numbers.
  const uint64_t over = uint64_t{output->numerator} * input.denominator;
  const uint64_t under = uint64_t{output->denominator} * input.numerator;
  if (over == 2 * under) return {2, {{0, 1}}, 4};
  if (2 * over == 5 * under) return {1, {{0, 1, 2}, {3, 4}}, 6};
  throw std::invalid_argument("--frame-rate converts to twice the input's rate or to 5/2 of it, not " +
                              std::to_string(output->numerator) + "/" + std::to_string(output->denominator) + " from " +
                              std::to_string(input.numerator) + "/" + std::to_string(input.denominator));
}

// How the input's samples are meant, in place of what the stream says.
struct InputColour {
  std::string primaries;
  std::string transfer;
  std::optional<uint32_t> peak;  // cd/m² of the mastering display
};

std::optional<InputColour> ParseInputColour(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const auto fail = [&] {
    return std::invalid_argument(
        "--input-colour takes PRIMARIES,TRANSFER[,PEAK] of bt601|bt709|bt2020, sdr|pq|hlg "
        "and cd/m², not " +
        text);
  };
  InputColour colour;
  std::stringstream parts(text);
  std::getline(parts, colour.primaries, ',');
  std::getline(parts, colour.transfer, ',');
  if (std::string peak; std::getline(parts, peak, ',')) {
    const uint64_t nits = ParseWhole(peak).value_or(0);
    if (nits == 0 || nits > 10000) throw fail();
    colour.peak = static_cast<uint32_t>(nits);
  }
  const bool known = (colour.primaries == "bt601" || colour.primaries == "bt709" || colour.primaries == "bt2020") &&
                     (colour.transfer == "sdr" || colour.transfer == "pq" || colour.transfer == "hlg");
  if (!known || !parts.eof()) throw fail();
  return colour;
}

// The colour spaces that Direct3D 11 has for YUV video.
ColorSpace ColorSpaceOf(const InputColour& colour, bool fullRange) {
  using enum ColorSpace;
  if (colour.transfer == "sdr") {
    if (colour.primaries == "bt601") return fullRange ? YcbcrFullG22LeftP601 : YcbcrStudioG22LeftP601;
    if (colour.primaries == "bt709") return fullRange ? YcbcrFullG22LeftP709 : YcbcrStudioG22LeftP709;
    return fullRange ? YcbcrFullG22LeftP2020 : YcbcrStudioG22LeftP2020;
  }
  if (colour.primaries != "bt2020") throw std::invalid_argument("PQ and HLG video has the BT.2020 primaries");
  if (colour.transfer == "hlg") return fullRange ? YcbcrFullHlgTopLeftP2020 : YcbcrStudioHlgTopLeftP2020;
  if (fullRange) throw std::invalid_argument("PQ video has the studio range");
  return YcbcrStudioG2084LeftP2020;
}

bool IsHdr(ColorSpace colorSpace) {
  using enum ColorSpace;
  constexpr ColorSpace kHdr[] = {YcbcrStudioG2084LeftP2020, YcbcrStudioG2084TopLeftP2020, RgbFullG2084P2020,
                                 RgbStudioG2084P2020,       YcbcrStudioHlgTopLeftP2020,   YcbcrFullHlgTopLeftP2020};
  return std::ranges::find(kHdr, colorSpace) != std::end(kHdr);
}

bool IsPq(ColorSpace colorSpace) {
  using enum ColorSpace;
  return colorSpace == YcbcrStudioG2084LeftP2020 || colorSpace == YcbcrStudioG2084TopLeftP2020;
}

bool IsBt601(ColorSpace colorSpace) {
  return colorSpace == ColorSpace::YcbcrStudioG22LeftP601 || colorSpace == ColorSpace::YcbcrFullG22LeftP601;
}

// The colour spaces of Direct3D 11 that site the chroma on the top left luma sample; those that the command gives the
// driver otherwise site it midway between the first two, on the left.
bool IsSitedTopLeft(ColorSpace colorSpace) {
  using enum ColorSpace;
  constexpr ColorSpace kTopLeft[] = {YcbcrStudioG22TopLeftP2020, YcbcrStudioG2084TopLeftP2020,
                                     YcbcrStudioHlgTopLeftP2020, YcbcrFullHlgTopLeftP2020};
  return std::ranges::find(kTopLeft, colorSpace) != std::end(kTopLeft);
}

// A mastering display of these primaries and the D65 white, in the units of HDR10 metadata.
Hdr10Metadata MasteringDisplay(bool bt2020, uint32_t peak) {
  constexpr uint16_t kBt709[6] = {32000, 16500, 15000, 30000, 7500, 3000};
  constexpr uint16_t kBt2020[6] = {35400, 14600, 8500, 39850, 6550, 2300};
  Hdr10Metadata hdr{};
  std::copy_n(bt2020 ? kBt2020 : kBt709, 6, hdr.chromaticities);
  hdr.chromaticities[6] = 15635;
  hdr.chromaticities[7] = 16450;
  hdr.maxMasteringLuminance = peak;
  return hdr;
}

struct Overlay {
  std::unique_ptr<HostSurface> pSurface;
  Rect place;
};

// A whole number of pixels, with a sign where it lies left of or above the output.
std::optional<int32_t> ParseOffset(std::string_view text) {
  constexpr uint64_t kLargest = 999999999;
  const bool negative = text.starts_with('-');
  const std::optional<uint64_t> magnitude = ParseWhole(negative ? text.substr(1) : text);
  if (!magnitude || *magnitude > kLargest) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
}

// IMAGE@X,Y. A file's name may hold an @ of its own: the text names the image whole where such a file exists.
Overlay LoadOverlay(Host& host, std::string path) {
  if (path.empty()) return {};
  int32_t x = 0, y = 0;
  if (const size_t at = path.rfind('@'); at != path.npos && !std::filesystem::exists(path)) {
    const std::vector<std::string_view> place = Split(std::string_view(path).substr(at + 1), ',');
    const std::optional<int32_t> left = ParseOffset(place.front()), top = ParseOffset(place.back());
    if (place.size() != 2 || !left || !top) {
      throw std::invalid_argument(
          "--overlay takes IMAGE@X,Y, with X and Y whole numbers of pixels from the "
          "output's top left corner, such as logo.png@32,32, not " +
          path);
    }
    std::tie(x, y) = std::pair{*left, *top};
    path.erase(at);
  }

  const std::optional<Picture> image = PictureReader(path).NextPicture();
  if (!image) throw std::runtime_error(path + " holds no picture");
  const Rect bounds = image->View().Bounds();
  return {host.Upload(*image), {x, y, x + bounds.right, y + bounds.bottom}};
}

class Job {
 public:
  Job(const ProcessOptions& options, Host& host, OutputFile& file)
      : m_options(options),
        m_host(host),
        m_file(file),
        m_size(ParseSize(options.size)),
        m_procAmp(ParseProcAmp(options.procAmp)),
        m_inputColour(ParseInputColour(options.inputColour)),
        m_pSource(FrameSource::Open(host, options.input)),
        m_overlay(LoadOverlay(host, options.overlay)) {}

  // Answers the input frames that it processed.
  uint32_t Run() {
    if (!ReadFrame()) {
      if (!Damage().empty()) throw EndedAtDamage(m_options.input, Damage(), 0, "");
      throw std::runtime_error(m_options.input + " holds no picture");
    }
    Start(m_window.front());

    Progress progress("processing");
    const ReferenceCounts references = m_pProcessor->References();
    uint32_t frame = 0;
    for (; frame < m_options.frames && m_current < m_window.size(); ++frame) {
      while (m_window.size() <= m_current + std::max(references.future, 1u) && ReadFrame()) {
      }
      if (m_conversion.value != 0) {
        ConvertFrame(frame, frame + 1, references);
        // The last frame is given again until the converter has shown every frame.
        const bool last = frame + 1 == m_options.frames || m_current + 1 == m_window.size();
        for (uint32_t extra = frame + 1; last && m_written < m_conversion.OutputsFor(frame + 1); ++extra)
          ConvertFrame(extra, frame + 1, references);
      } else {
        for (uint32_t field = 0; field < m_picturesPerFrame; ++field) Blit(frame, field, references);
      }
      progress.Advance();
      m_current < references.past ? void(++m_current) : m_window.pop_front();
    }
    if (m_options.WritesImage()) m_file.Write(EncodePng(m_pTarget->ReadBack(), ImageCodePoints()));
    return frame;
  }

  const std::string& Damage() const { return m_pSource->Damage(); }

 private:
  // A viewer takes an image without them for sRGB, and shows PQ washed out.
  std::optional<PngCodePoints> ImageCodePoints() const {
    constexpr uint8_t kBt2020 = 9, kPq = 16;
    if (m_output.colorSpace != ColorSpace::RgbFullG2084P2020) return std::nullopt;
    return PngCodePoints{.primaries = kBt2020, .transfer = kPq};
  }

  bool ReadFrame() {
    std::optional<InputFrame> frame = m_pSource->NextFrame();
    if (frame) m_window.push_back(std::move(*frame));
    return frame.has_value();
  }

  FrameFormat FieldOrderOf(const InputFrame& frame) const {
    return m_options.deinterlace == "off" ? FrameFormat::Progressive : frame.frameFormat;
  }

  // The first frame decides the output's size, rate and colour space.
  void Start(const InputFrame& first) {
    // The Direct3D 9 processor takes RGB video only of more than eight bits, and no input of the command is such.
    if (m_options.host == "d3d9" && !IsYuv(first.pSurface->Desc().format)) {
      throw Lacking(
          "a Direct3D 9 video processor takes no 8-bit RGB video, such as " + m_options.input + ", into any output",
          {.found = " takes it", .hostFirst = true});
    }
    const auto width = static_cast<uint32_t>(first.visible.Width()),
               height = static_cast<uint32_t>(first.visible.Height());
    const dxx::Size size =
        m_size.value_or(m_options.TurnsSideways() ? dxx::Size{height, width} : dxx::Size{width, height});
    m_picturesPerFrame = FieldOrderOf(first) == FrameFormat::Progressive ? 1 : 2;

    const Rational rate = m_pSource->FrameRate();
    m_stream.frameRate = {rate.numerator * m_picturesPerFrame, rate.denominator};
    if (m_picturesPerFrame == 1) m_stream.frameFormat = first.frameFormat;
    m_stream.sampleAspect = OutputSampleAspect(first.sampleAspect, width, height, size, m_options.TurnsSideways());
    // The output is sited on the left, as is an input that the driver is told is; so the samples of such an input keep
    // their own siting, whatever the header named, and the output names it too.
    if (!IsSitedTopLeft(StreamColorSpace(first))) m_stream.chromaSiting = first.chromaSiting;
    if (const std::optional<Rational> output = ParseRate(m_options.frameRate)) {
      if (m_picturesPerFrame != 1) {
        throw std::invalid_argument(
            "--frame-rate converts progressive video only, and the deinterlacer makes a frame of each field, " +
            ShortText(double(m_stream.frameRate.numerator) / m_stream.frameRate.denominator) +
            " a second; give --deinterlace off to convert the frames as they are woven, or convert the "
            "deinterlaced output (zyl process IN -o OUT.y4m) with --frame-rate");
      }
      m_conversion = ConversionBetween(rate, output);
      m_stream.frameRate = *output;
    }
    m_pProcessor = m_host.CreateProcessor(
        {width, height, size.width, size.height, FieldOrderOf(first), rate, m_stream.frameRate, m_conversion.value});

    const Format input = first.pSurface->Desc().format;
    if (!m_options.WritesImage() && IsYuv(input)) m_output.colorSpace = StreamColorSpace(first);
    m_stream.fullRange = m_output.colorSpace && IsFullRange(*m_output.colorSpace);
    Format video = input == Format::P010 ? Format::P010 : Format::Nv12;
    ChooseOutputColour(first, video);
    if (!m_options.WritesImage() && (size.width % 2 != 0 || size.height % 2 != 0))
      throw std::invalid_argument("4:2:0 output needs an even size; give one with --size");
    CheckRoad(first, video, size);
    m_pTarget = m_host.CreateSurface({m_options.WritesImage() ? Format::Xrgb : video, size.width, size.height});
  }

  // Only what the converter makes of the `inputs` real frames is written, from the first input frame on.
  void ConvertFrame(uint32_t frame, uint32_t inputs, ReferenceCounts references) {
    for (uint32_t output : m_conversion.outputsOfInput[frame % m_conversion.outputsOfInput.size()]) {
      if (m_written == m_conversion.OutputsFor(inputs)) return;
      Blit(frame, output, references, m_shown++ >= m_conversion.delay);
    }
  }

  // HDR video goes to a standard display unless the output is asked for in PQ. The display's metadata tells the driver
  // how far to map the tones.
  void ChooseOutputColour(const InputFrame& first, Format& video) {
    const ColorSpace source = StreamColorSpace(first);
    const std::string& wanted = m_options.outputColour;
    const bool toPq = wanted == "pq";
    if (wanted.empty() && !IsHdr(source) && !m_options.displayPeak) return;

    using enum ColorSpace;
    if (m_options.WritesImage()) {
      m_output.colorSpace = toPq ? RgbFullG2084P2020 : RgbFullG22P709;
    } else {
      m_output.colorSpace = toPq ? YcbcrStudioG2084LeftP2020 : YcbcrStudioG22LeftP709;
      m_stream.fullRange = false;
      video = toPq ? Format::P010 : Format::Nv12;
    }
    // Only HDR needs to know the display.
    if (IsHdr(source) || toPq || m_options.displayPeak)
      m_output.hdr = MasteringDisplay(toPq, m_options.displayPeak.value_or(toPq ? 1000 : 100));
  }

  // What the host or the chip cannot do is refused by name, before the driver is asked for it.
  void CheckRoad(const InputFrame& first, Format video, dxx::Size size) const {
    const bool hdr = IsHdr(StreamColorSpace(first));
    const bool toPq = m_options.outputColour == "pq";
    const bool tenBit = first.pSurface->Desc().format == Format::P010;
    const bool overlay = m_overlay.pSurface != nullptr;
    if (overlay) CheckOverlayMeets(size);
    if (m_options.host == "d3d9") return CheckDirect3d9(hdr || toPq || m_options.displayPeak, tenBit, overlay);

    // Only the compositor takes 8-bit video into P010, and it composes into no P010 target.
    if (toPq && !m_options.WritesImage() && !tenBit)
      throw std::invalid_argument(
          "no chip has --output-colour pq into Y4M for 8-bit video; 10-bit video or PNG output has it");
    // Into RGB the driver maps no SDR video to PQ: it converts only the matrix.
    if (toPq && !hdr && m_options.WritesImage())
      throw std::invalid_argument(
          "no chip has --output-colour pq into PNG output for SDR video; 10-bit video into Y4M output has it");
    if (toPq && !hdr) CheckMapsToPq(m_options.chip);
    // PQ video into PQ video of its own size keeps its curve, and needs no tone mapping; scaled, or from HLG, it goes
    // through the tone mapper.
    if (hdr && toPq && !m_options.WritesImage()) {
      if (!IsPq(StreamColorSpace(first))) CheckConvertsIntoPq(m_options.chip, "HLG video");
      const bool sameSize = size.width == static_cast<uint32_t>(first.visible.Width()) &&
                            size.height == static_cast<uint32_t>(first.visible.Height());
      if (!sameSize) CheckConvertsIntoPq(m_options.chip, "--size for HDR video");
    } else if (hdr) {
      CheckToneMaps(m_options.chip);
    }
    if (hdr && !tenBit && m_options.WritesImage()) CheckToneMapsEightBitIntoRgb(m_options.chip);
    if (tenBit && !hdr && !m_options.WritesImage() && video == Format::Nv12) CheckTenBitIntoEightBit(m_options.chip);

    // A turned picture, or one with an overlay, is drawn by the compositor.
    const std::string composing = overlay ? "--overlay" : m_options.rotation != 0 ? "--rotate" : "";
    if (!composing.empty() && !m_options.WritesImage() && video == Format::P010)
      // HDR video keeps its curve only into PQ, and so only into PNG output.
      throw std::invalid_argument("no chip has " + composing + " into 10-bit Y4M output; PNG output" +
                                  (hdr ? "" : " or --output-colour bt709") + " has it");
    if (tenBit && m_output.colorSpace && IsBt601(*m_output.colorSpace)) RefuseTenBitIntoBt601();
    if (composing.empty()) return;
    if (hdr && !toPq) RefuseHdrComposition(composing);
    if (overlay && !m_options.WritesImage()) CheckOverlayIntoNv12(m_options.chip, m_options.settings);
    if (overlay && tenBit) CheckTenBitComposes(m_options.chip, m_options.settings);
  }

  void CheckOverlayMeets(dxx::Size size) const {
    const Rect& place = m_overlay.place;
    if (place.right > 0 && place.bottom > 0 && place.left < static_cast<int32_t>(size.width) &&
        place.top < static_cast<int32_t>(size.height))
      return;
    throw std::invalid_argument("--overlay puts the image at " + std::to_string(place.left) + "," +
                                std::to_string(place.top) + ", outside the " + std::to_string(size.width) + "x" +
                                std::to_string(size.height) + " output");
  }

  // The Direct3D 11 processor gives no BT.601 output of P010 video, and Y4M output keeps the video's space; a stream
  // that names no matrix is taken as BT.601 up to 576 rows.
  void RefuseTenBitIntoBt601() const {
    throw Lacking("the Direct3D 11 video processor takes no 10-bit BT.601 video, such as " + m_options.input +
                      ", into Y4M output, which keeps the video's BT.601" +
                      (m_inputColour ? "" : " (a stream that names no matrix is BT.601 up to 576 rows)"),
                  {.found = " takes it", .hostFirst = true});
  }

  // Its processor takes no HDR metadata, turns no picture, blends nothing over 10-bit video, and converts no frame
  // rate: the driver's blit of this host makes one picture of the samples it is given, and interpolates none.
  void CheckDirect3d9(bool highDynamicRange, bool tenBit, bool overlay) const {
    const auto refuse = [](const std::string& what) {
      throw Lacking("--host d3d9 has no " + what, {.found = " has it", .hostFirst = true});
    };
    if (highDynamicRange) refuse("high dynamic range (HDR video, --output-colour pq or --display-peak)");
    if (m_conversion.value != 0) refuse("--frame-rate");
    if (m_options.rotation != 0) refuse("--rotate");
    if (overlay && tenBit) refuse("--overlay over 10-bit video");
  }

  ColorSpace StreamColorSpace(const InputFrame& input) const {
    if (!m_inputColour) return input.colorSpace;
    return ColorSpaceOf(*m_inputColour, IsFullRange(input.colorSpace));
  }

  // Video that --input-colour calls SDR has no mastering display.
  std::optional<Hdr10Metadata> StreamHdr(const InputFrame& input) const {
    if (m_inputColour && m_inputColour->peak) {
      return MasteringDisplay(m_inputColour->primaries == "bt2020", *m_inputColour->peak);
    }
    return m_inputColour && m_inputColour->transfer == "sdr" ? std::nullopt : input.hdr;
  }

  void Blit(uint32_t frame, uint32_t field, ReferenceCounts references, bool written = true) {
    const InputFrame& input = m_window[m_current];
    std::vector<BlitStream> streams(1);
    BlitStream& video = streams.front();
    video.pSurface = input.pSurface.get();
    for (size_t i = 0; i < m_window.size() && i <= m_current + references.future; ++i) {
      if (i != m_current) (i < m_current ? video.past : video.future).push_back(m_window[i].pSurface.get());
    }
    video.frameFormat = FieldOrderOf(input);
    video.inputFrame = frame * m_picturesPerFrame;
    video.outputIndex = field;
    video.source = input.visible;
    video.colorSpace = StreamColorSpace(input);
    video.hdr = StreamHdr(input);
    video.procAmp = m_procAmp;
    video.rotation = Rotation{m_options.rotation / 90};
    if (m_overlay.pSurface)
      streams.push_back({.pSurface = m_overlay.pSurface.get(), .destination = m_overlay.place, .alpha = 1});

    m_pProcessor->Blit(*m_pTarget, streams, m_output);
    if (written && !m_options.WritesImage()) WriteVideoFrame(m_pTarget->ReadBack());
    ++m_output.frame;
  }

  void WriteVideoFrame(const Picture& picture) {
    if (m_written++ == 0) m_file.Write(Y4mHeader(m_stream, picture));
    m_file.Write(Y4mFrame(picture));
  }

  const ProcessOptions& m_options;
  Host& m_host;
  OutputFile& m_file;
  const std::optional<dxx::Size> m_size;
  const std::optional<ProcAmp> m_procAmp;
  const std::optional<InputColour> m_inputColour;
  const std::unique_ptr<FrameSource> m_pSource;
  const Overlay m_overlay;

  std::deque<InputFrame> m_window;  // the current frame with its references
  size_t m_current = 0;
  uint32_t m_picturesPerFrame = 1;
  RateConversion m_conversion;
  uint32_t m_shown = 0;  // output frames that the converter made
  uint32_t m_written = 0;
  std::unique_ptr<HostSurface> m_pTarget;
  std::unique_ptr<HostProcessor> m_pProcessor;
  BlitOutput m_output;
  Y4mStream m_stream;
};

void Process(ProcessOptions options) {
  if (!options.WritesImage() && !options.output.ends_with(".y4m"))
    throw std::invalid_argument("the output's name must end in .y4m or .png, unlike " + options.output);
  CheckIsNotTheInput(options.output, options.input);
  if (!options.deinterlace.empty())
    options.settings.push_back("CmMode_Deinterlace=" + std::to_string(kDeinterlacers.at(options.deinterlace)));
  for (const Stage& stage : Stages()) {
    for (std::string& setting : SettingsFor(stage, options.levels[stage.option], options.chip))
      options.settings.push_back(std::move(setting));
  }
  for (std::string& setting : GammaSettings(options.gamma, options.chip))
    options.settings.push_back(std::move(setting));
  if (!options.frameRate.empty()) {
    for (std::string& setting : FrameRateSettings(options.chip)) options.settings.push_back(std::move(setting));
  }
  for (std::string& setting : StabiliseSettings(options.stabilise, options.chip))
    options.settings.push_back(std::move(setting));

  Session session(options);
  OutputFile file(options.output);
  uint32_t processed = 0;
  std::string damage;
  try {
    Job job(options, session.GetHost(), file);
    processed = job.Run();
    damage = job.Damage();
  } catch (const sim::MissingDecoder& missing) {
    ThrowLackingDecoder(missing);
  }
  session.Finish();
  file.Commit();
  // Frames read ahead for the last ones' references may meet damage that no processed frame needed.
  if (!damage.empty() && processed < options.frames) {
    throw EndedAtDamage(options.input, damage, processed, "processed" + WhereTheyWent(file, processed));
  }
}

}  // namespace

void AddProcessVerb(CLI::App& app) {
  const auto pOptions = std::make_shared<ProcessOptions>();
  CLI::App& verb = *app.add_subcommand("process", "Deinterlaces, scales, adjusts and composes video");
  verb.add_option("input", pOptions->input, "A compressed stream, a Y4M file or a PNG image")->required();
  verb.add_option("-o,--output", pOptions->output, "OUT.y4m for every frame, or OUT.png for the last")->required();
  verb.add_option("--frames", pOptions->frames, "Stops after this many input frames")
      ->type_name("N")
      ->transform(Whole(1, UINT32_MAX));
  verb.add_option("--size", pOptions->size, "The output's size")->type_name("WxH");
  verb.add_option("--deinterlace", pOptions->deinterlace, "For interlaced input; by default the chip's best method")
      ->check(CLI::IsMember(kDeinterlacers));
  verb.add_option("--procamp", pOptions->procAmp, "Brightness, contrast, hue and saturation; 0,1,0,1 is neutral")
      ->type_name("B,C,H,S");
  verb.add_option("--overlay", pOptions->overlay, "An image to blend over the output")->type_name("IMAGE[@X,Y]");
  verb.add_option("--rotate", pOptions->rotation, "Clockwise")
      ->transform(Whole(90, 270))
      ->check(CLI::IsMember({90, 180, 270}));
  for (const Stage& stage : Stages()) {
    verb.add_option("--" + std::string(stage.option), pOptions->levels[stage.option],
                    std::string(stage.description) + "; from 0 (off) to 1")
        ->type_name("L")
        ->check(Real(0, 1));
  }
  verb.add_option("--gamma", pOptions->gamma,
                  "Raises each RGB channel to this power, as the control centre's static gamma; 1 leaves it")
      ->type_name("G")
      ->check(Real(0.29, 2));
  verb.add_option("--frame-rate", pOptions->frameRate,
                  "The output's rate, twice or 5/2 of the input's; the frames between are interpolated, except that "
                  "by the converter's schedule the first and the last made frames may repeat an input "
                  "frame, and before family 130 a 5/2 conversion never shows the first input frame")
      ->type_name("N[/D]");
  verb.add_option("--stabilise", pOptions->stabilise,
                  "Steadies a shaking camera, from 0 (off) to 1 (the smoothest path); the picture is zoomed in as "
                  "the control centre's default says, and shown a frame late (two on chips of the second version, "
                  "whose search is read a frame after it runs)")
      ->type_name("L")
      ->check(Real(0, 1));
  verb.add_option("--input-colour", pOptions->inputColour,
                  "How the input is coded, in place of what it says: bt601|bt709|bt2020, sdr|pq|hlg, and the "
                  "mastering display's peak in cd/m²")
      ->type_name("PRIMARIES,TRANSFER[,PEAK]");
  verb.add_option("--output-colour", pOptions->outputColour, "The output's colour space; HDR input goes to bt709")
      ->check(CLI::IsMember({"bt709", "pq"}));
  verb.add_option("--display-peak", pOptions->displayPeak,
                  "The display's peak in cd/m²: 100 for bt709 and 1000 for pq unless given; brighter video is "
                  "tone-mapped")
      ->type_name("N")
      ->transform(Whole(1, 10000));
  pOptions->AddTo(verb);
  verb.footer(
      "Examples:\n"
      "  zyl process clip.mp4 -o still.png --frames 30 --size 1280x720\n"
      "  zyl process interlaced.y4m -o smooth.y4m --deinterlace motion\n"
      "  zyl process clip.mp4 -o marked.y4m --overlay logo.png@32,32 --procamp 5,1.1,0,1.2\n"
      "  zyl process noisy.y4m -o clean.y4m --denoise 1 --chip 110:20\n"
      "  zyl process mpeg2.y4m -o smooth.y4m --deblock 1 --chip 130:80\n"
      "  zyl process clip-30fps.y4m -o smooth.y4m --frame-rate 60\n"
      "  zyl process shaky.y4m -o steady.y4m --stabilise 1 --chip 110:20\n"
      "  zyl process hdr10.mkv -o sdr.y4m --display-peak 200\n"
      "  zyl process master.y4m -o sdr.y4m --input-colour bt2020,pq,1000");
  verb.callback([pOptions] { RunNamingAWay<ProcessOptions>(*pOptions, Process); });
}

}  // namespace zyl::tool
