// zyl encode: pictures through the driver's encoder, into an elementary stream, as an application drives it.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <utility>

#include "sim/engines/encode/format_converter.h"
#include "sim/host/encoder_client.h"
#include "sim/host/lanth_client.h"
#include "sim/media/stream_feeder.h"
#include "tools/zyl/encode_checks.h"
#include "tools/zyl/encode_options.h"
#include "tools/zyl/numbers.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/progress.h"
#include "tools/zyl/session.h"
#include "tools/zyl/stream_headers.h"
#include "tools/zyl/verbs.h"
#include "tools/zyl/ways.h"

namespace zyl::tool {
namespace {

using h264_encode::Result;
using h264_encode::State;

bool EncodeOnOlderEngine(const EncodeOptions& options, Session& session, std::unique_ptr<FrameSource>& pSource,
                         std::optional<InputFrame>& frame);

// A rate control may run ahead of its target by its buffer, about a second of the rate, and by a tenth besides; a
// stream beyond that was coded at a rate that its pictures could not come down to, which the user should hear of.
void NoteRateNotKept(uint32_t bitrate, uint64_t bits, uint64_t frames, sim::Rational rate) {
  const double seconds = static_cast<double>(frames) * rate.denominator / rate.numerator;
  if (frames == 0 || static_cast<double>(bits) <= bitrate * (1.1 * seconds + 1)) return;
  std::fprintf(stderr,
               "zyl: the stream came to %.0f bits a second, above --bitrate %u by more than a second's buffer: the "
               "rate control could not bring the pictures down to it (fewer pixels or frames a second take fewer "
               "bits)\n",
               static_cast<double>(bits) / seconds, bitrate);
}

// The encoders count their IDR period in pictures, and each field is one: an IDR picture every `gop` frames comes
// every 2 x `gop` fields, on a frame's first field. A period beyond the longest stream is none.
uint32_t IdrPeriodInPictures(uint32_t gop, bool fields) {
  if (!fields) return gop;
  return gop > UINT32_MAX / 2 ? 0 : 2 * gop;
}

// The least and the greatest value that the encoder takes of a parameter now.
template <typename Client>
std::pair<uint64_t, uint64_t> Limits(Client& client, uint32_t id) {
  SarnParameterValue highest{}, lowest{};
  typename Client::Request request{};
  request.first.parameter.id = id;
  request.rest.pointers.second = reinterpret_cast<uintptr_t>(&highest);
  request.rest.pointers.third = reinterpret_cast<uintptr_t>(&lowest);
  Expect(client.Call(Client::Function::GetLimits, request), "tell its limits");
  return {lowest.value, highest.value};
}

// Says what the chip's encoder takes, at the level that it was left at: each side with the other at its least, and
// the height at the greatest width.
template <typename Client>
[[noreturn]] void ThrowSizeLimits(Client& client, uint32_t widthId, uint32_t heightId, uint32_t width,
                                  uint32_t height) {
  const auto set = [&](uint32_t id, uint64_t value) {
    Expect(client.Set(id, static_cast<uint32_t>(value)), "take a size");
  };
  const uint64_t leastHeight = Limits(client, heightId).first;
  set(heightId, leastHeight);
  const auto [leastWidth, greatestWidth] = Limits(client, widthId);
  set(widthId, leastWidth);
  const uint64_t tallest = Limits(client, heightId).second;
  set(widthId, greatestWidth);
  const uint64_t widest = Limits(client, heightId).second;
  const auto text = [](uint64_t value) { return std::to_string(value); };
  throw std::runtime_error("the encoder takes pictures " + text(leastWidth) + " to " + text(greatestWidth) +
                           " wide and " + text(leastHeight) + " to " + text(tallest) + " high, and " +
                           text(greatestWidth) + " wide at most " + text(widest) + " high; not " + text(width) + " x " +
                           text(height));
}

// The level bounds the picture's size: where a side does not fit, the next of `raisedLevels` is tried.
template <typename Client>
void SetSize(Client& client, uint32_t widthId, uint32_t heightId, uint32_t width, uint32_t height, uint32_t levelId = 0,
             std::span<const uint32_t> raisedLevels = {}) {
  using Result = typename Client::Result;
  const auto fits = [&] {
    return client.Set(widthId, width) == Result::Ok && client.Set(heightId, height) == Result::Ok;
  };
  if (fits()) return;
  for (uint32_t level : raisedLevels) {
    if (client.Set(levelId, level) == Result::Ok && fits()) return;
  }
  ThrowSizeLimits(client, widthId, heightId, width, height);
}

// What the roads of the first encoders share: their states, the drain, and chips probed with no settings.
struct FirstEncoderRoad {
  static constexpr State kRunning = State::Encoding;
  static constexpr State kIdle = State::Idle;
  template <typename Client>
  static Result Drain(Client& client) {
    return client.SetState(State::Draining);
  }
  static bool EncodeElsewhere(const EncodeOptions&, Session&, std::unique_ptr<FrameSource>&,
                              std::optional<InputFrame>&) {
    return false;
  }
};

// How the tool drives each codec's encoder: its client, its name and the parameters it sets.
struct H264Road : FirstEncoderRoad {
  using Client = sim::H264EncoderClient;
  static constexpr const char* kName = "H.264";

  // The chips before the video cores encode on the older engine.
  static bool EncodeElsewhere(const EncodeOptions& options, Session& session, std::unique_ptr<FrameSource>& pSource,
                              std::optional<InputFrame>& frame) {
    return EncodeOnOlderEngine(options, session, pSource, frame);
  }

  static void Configure(Client& client, const EncodeOptions& options, const InputFrame& frame, sim::Rational rate) {
    namespace parameter = h264_encode::parameter;
    const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
    if (options.bitDepth != 8) throw std::runtime_error("H.264 is coded at 8 bits only");
    if (options.bPictures != 0) ThrowNamingAChipWithBPictures(options.chip, options.codec);
    const bool interlaced = frame.frameFormat != sim::FrameFormat::Progressive;
    // The encoder codes fields in one layer: it would take the layer count and send every field in the base layer.
    if (interlaced && options.layers != 1)
      throw std::runtime_error(
          "the H.264 encoder codes temporal layers in progressive pictures only; leave out --layers to code the "
          "fields");
    SetInputFormat(client, frame.pSurface->Desc().format);
    const PictureSize picture = SizeToCode(frame);
    // An interlaced stream is as high as its fields.
    // The encoder starts at level 4.1, which holds no more than 8,192 macroblocks; the least level that holds the
    // stream is set once the rest is known.
    constexpr uint32_t kRaisedLevels[] = {42, 50, 51, 52};
    SetSize(client, parameter::kWidth, parameter::kHeight, picture.width,
            interlaced ? picture.height / 2 : picture.height, parameter::kLevel, kRaisedLevels);
    set(parameter::kInterlaced, interlaced ? 1 : 0, "code fields");
    if (!options.entropy.empty())
      Expect(client.Set(parameter::kCabac, options.entropy == "cabac", SarnValueType::Bool), "take that entropy coder");
    // The references that the layers keep, or two frames of fields, must be allowed first.
    constexpr uint32_t kLayerReferences[] = {1, 1, 2, 4};
    const uint32_t references = std::max(kLayerReferences[options.layers - 1], interlaced ? 2u : 1u);
    set(parameter::kMaxReferenceFrames, references, "keep the references");
    set(parameter::kMaxTemporalLayers, options.layers, "take that many layers");
    set(parameter::kTemporalLayers, options.layers, "take that many layers");
    set(parameter::kIdrPeriod, IdrPeriodInPictures(options.gop, interlaced), "take that IDR period");
    // A player may join the stream at any IDR picture.
    constexpr uint32_t kAtEveryIdrPicture = 2;
    set(parameter::kHeaderInsertion, kAtEveryIdrPicture, "repeat the parameter sets");
    SetRate(client, options, rate,
            {parameter::kLayerSelector, parameter::kFrameRateNumerator, parameter::kFrameRateDenominator,
             parameter::kRateControlMethod, parameter::kTargetBitRate, parameter::kPeakBitRate, parameter::kIntraQp,
             parameter::kInterQp});
    const h264_encode::VuiTiming timing = H264Timing(rate);
    Expect(client.SetVui(h264_encode::VuiGroup::Timing, &timing), "take the frame rate");
    if (const auto aspect = AspectGroup(frame.sampleAspect))
      Expect(client.SetVui(h264_encode::VuiGroup::AspectRatio, &*aspect), "take the sample aspect ratio");
    if (const auto signal = SignalGroup(frame.colorSpace))
      Expect(client.SetVui(h264_encode::VuiGroup::VideoSignal, &*signal), "take the video range");
    if (const auto chroma = ChromaGroup(frame.chromaSiting))
      Expect(client.SetVui(h264_encode::VuiGroup::ChromaLocation, &*chroma), "take the chroma location");
    const uint32_t level = LeastH264Level({.picture = picture,
                                           .fields = interlaced,
                                           .rate = rate,
                                           .referenceFrames = references,
                                           .peakBitRate = PeakBitRate(options.bitrate)});
    if (level != 0) set(parameter::kLevel, level, "take the level");
  }
  static Result SetField(Client& client, bool bottom) {
    return client.Set(h264_encode::parameter::kBottomField, bottom, SarnValueType::Bool);
  }

  // The engine codes 8-bit 4:2:0 pictures; the driver converts another input when the session names its format.
  // Where the chip offers only the codes 0 and 1, 1 has the driver blit the input; where it offers them all, the
  // engine's own converter reads the formats that the codes name.
  static void SetInputFormat(Client& client, sim::Format format) {
    namespace parameter = h264_encode::parameter;
    if (format == sim::Format::Nv12) return;
    constexpr uint32_t kBlitted = 1;
    struct Named {
      sim::Format format;
      uint32_t code;
    };
    constexpr Named kConverted[] = {{sim::Format::Argb, 1}, {sim::Format::Xrgb, 1},    {sim::Format::Rgb10, 3},
                                    {sim::Format::P010, 4}, {sim::Format::Rgba16F, 7}, {sim::Format::Abgr, 8}};
    const auto* pNamed = std::ranges::find(kConverted, format, &Named::format);
    if (pNamed == std::end(kConverted)) {
      throw std::runtime_error("the encoder converts RGB and 10-bit 4:2:0 input, not " +
                               std::string(sim::NameOf(format)) + "; give 8-bit 4:2:0 (ffmpeg -pix_fmt yuv420p)");
    }
    const bool everyCode = client.Set(parameter::kInputFormat, 4) == Result::Ok;
    Expect(client.Set(parameter::kInputFormat, everyCode ? pNamed->code : kBlitted), "convert the input");
  }

  struct RateIds {
    uint32_t layer, numerator, denominator, method, target, peak, intraQp, interQp;
  };
  template <typename AnyClient>
  static void SetRate(AnyClient& client, const EncodeOptions& options, sim::Rational rate, const RateIds& ids) {
    const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
    // The rate control's terms are of 16 bits; the timing information keeps the rate itself.
    const uint64_t most = std::min(Limits(client, ids.numerator).second, Limits(client, ids.denominator).second);
    const auto [numerator, denominator] =
        WithinTerms(rate, static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX)));
    if (options.bitrate) CheckRateIsFollowed(*options.bitrate, numerator, denominator);
    // Method 0 keeps the QP that it is given; method 1 follows the target rate.
    set(ids.method, options.bitrate ? 1 : 0, "take the rate control");
    // The rates and QPs live in one bank per temporal layer. Every layer is told the whole rate at the whole frame
    // rate, so that each picture's share is the same whichever layer it is in.
    for (uint32_t layer = 0; layer < options.layers; ++layer) {
      set(ids.layer, layer, "select the layer");
      set(ids.numerator, numerator, "take the frame rate");
      set(ids.denominator, denominator, "take the frame rate");
      if (options.bitrate) {
        set(ids.target, *options.bitrate, "take that bit rate");
        set(ids.peak, static_cast<uint32_t>(PeakBitRate(options.bitrate)), "take that bit rate");
      }
      if (options.qp) {
        set(ids.intraQp, *options.qp, "take that QP");
        set(ids.interQp, *options.qp, "take that QP");
      }
    }
    set(ids.layer, 0, "select the base layer");
  }
};

struct HevcRoad : FirstEncoderRoad {
  using Client = sim::HevcEncoderClient;
  static constexpr const char* kName = "HEVC";

  // The input's mastering display and light levels, sent again before every IDR picture, where a player may start.
  static void SetHdrMessages(Client& client, const sim::Hdr10Metadata& hdr) {
    const auto send = [&](hevc_encode::SeiKind kind, const void* pRecord) {
      Client::Request request{};
      request.first.word = static_cast<uint32_t>(kind);
      request.rest.pointers.second = reinterpret_cast<uintptr_t>(pRecord);
      request.rest.pointers.third = 1;  // at every IDR picture
      Expect(client.Call(Client::Function::SetSei, request), "take the HDR metadata");
    };
    // The message lists green, blue and red; the input gives red, green and blue, x then y, and then the white point.
    hevc_encode::MasteringDisplayColourVolume colourVolume{
        .whitePointX = hdr.chromaticities[6],
        .whitePointY = hdr.chromaticities[7],
        .maxLuminance = hdr.maxMasteringLuminance * 10'000,  // in 1/10,000 cd/m²
        .minLuminance = hdr.minMasteringLuminance};
    constexpr int kInputOf[3] = {1, 2, 0};
    for (int c = 0; c < 3; ++c) {
      colourVolume.displayPrimariesX[c] = hdr.chromaticities[2 * kInputOf[c]];
      colourVolume.displayPrimariesY[c] = hdr.chromaticities[2 * kInputOf[c] + 1];
    }
    send(hevc_encode::SeiKind::MasteringDisplayColourVolume, &colourVolume);
    if (hdr.maxContentLightLevel == 0) return;
    const hevc_encode::ContentLightLevel light{.maxContentLightLevel = hdr.maxContentLightLevel,
                                               .maxPictureAverageLightLevel = hdr.maxFrameAverageLightLevel};
    send(hevc_encode::SeiKind::ContentLightLevel, &light);
  }

  static void Configure(Client& client, const EncodeOptions& options, const InputFrame& frame, sim::Rational rate) {
    namespace parameter = hevc_encode::parameter;
    const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
    const sim::SurfaceDesc& picture = frame.pSurface->Desc();
    if (frame.frameFormat != sim::FrameFormat::Progressive)
      throw std::runtime_error("HEVC is coded in frames only; --codec h264 codes the fields");
    // The engine codes the input's own depth: Main 10 comes from 10-bit pictures.
    const bool tenBitInput = picture.format == sim::Format::P010;
    if (tenBitInput && options.bitDepth != 10) {
      // The way named takes --bit-depth 10 too, so that it is never a chip that codes 8 bits only.
      throw Lacking("10-bit input is coded with --bit-depth 10",
                    {.found = " codes it", .change = "--bit-depth 10", .apply = [](SessionOptions& trial) {
                       static_cast<EncodeOptions&>(trial).bitDepth = 10;
                     }});
    }
    if (!tenBitInput && options.bitDepth == 10)
      throw std::runtime_error("--bit-depth 10 takes 10-bit input (P010 Y4M, or a stream of 10 bits)");
    // RGB is converted by the driver, as for H.264; 10-bit pictures are coded as they are.
    if (picture.format == sim::Format::Argb || picture.format == sim::Format::Xrgb) {
      CheckHevcConvertsRgb(options.chip);
      set(parameter::kInputFormat, 1, "convert the input");
    } else if (picture.format != sim::Format::Nv12 && picture.format != sim::Format::P010) {
      throw std::runtime_error("the encoder takes RGB and 4:2:0 input, not " +
                               std::string(sim::NameOf(picture.format)) + "; give 4:2:0 (ffmpeg -pix_fmt yuv420p)");
    }
    // The encoder starts at the highest level; the least that holds the stream is set once the rest is known.
    const PictureSize size = SizeToCode(frame);
    SetSize(client, parameter::kWidth, parameter::kHeight, size.width, size.height);
    // The chip's encoder offers 10 bits, or refuses them before the first picture.
    if (options.bitDepth == 10 && (client.Set(parameter::kInputBitDepth, 1) != Result::Ok ||
                                   client.Set(parameter::kOutputBitDepth, 1) != Result::Ok)) {
      throw Lacking("the HEVC encoder of chip " + options.chip + " codes 8 bits only", {.found = " codes Main 10"});
    }
    set(parameter::kMaxTemporalLayers, options.layers, "take that many layers");
    set(parameter::kTemporalLayers, options.layers, "take that many layers");
    // An intra point every N pictures, each an IDR picture.
    set(parameter::kIntraPeriod, options.gop, "take that IDR period");
    // A player may join the stream at any intra point.
    constexpr uint32_t kAtEveryIntraPoint = 1;
    set(parameter::kHeaderInsertion, kAtEveryIntraPoint, "repeat the parameter sets");
    H264Road::SetRate(client, options, rate,
                      {parameter::kLayerSelector, parameter::kFrameRateNumerator, parameter::kFrameRateDenominator,
                       parameter::kRateControlMethod, parameter::kTargetBitRate, parameter::kPeakBitRate,
                       parameter::kIntraQp, parameter::kInterQp});
    const hevc_encode::VuiTiming timing = HevcTiming(rate);
    Expect(client.SetVui(hevc_encode::VuiGroup::Timing, &timing), "take the frame rate");
    if (const auto aspect = AspectGroup(frame.sampleAspect))
      Expect(client.SetVui(hevc_encode::VuiGroup::AspectRatio, &*aspect), "take the sample aspect ratio");
    if (const auto signal = SignalGroup(frame.colorSpace))
      Expect(client.SetVui(hevc_encode::VuiGroup::VideoSignal, &*signal), "take the video range");
    if (const auto chroma = ChromaGroup(frame.chromaSiting))
      Expect(client.SetVui(hevc_encode::VuiGroup::ChromaLocation, &*chroma), "take the chroma location");
    if (frame.hdr) SetHdrMessages(client, *frame.hdr);
    const uint32_t level =
        LeastHevcLevel({.picture = HevcCodedSize(size), .rate = rate, .peakBitRate = PeakBitRate(options.bitrate)});
    if (level != 0) set(parameter::kLevel, level, "take the level");
  }
  static Result SetField(Client&, bool) { return Result::Failed; }
};

// The chips before the video cores encode on the older engine, through its own channel.
bool EncodeOnOlderEngine(const EncodeOptions& options, Session& session, std::unique_ptr<FrameSource>& pSource,
                         std::optional<InputFrame>& frame) {
  using LanthClient = sim::LanthEncoderClient;
  using LanthResult = lanth_encode::Result;
  const auto expect = [](LanthResult result, const std::string& what) {
    if (result != LanthResult::Ok) throw std::runtime_error("the encoder refused to " + what);
  };
  auto pClient = std::make_unique<LanthClient>(session.GetHost());
  const PictureSize picture = SizeToCode(*frame);
  const auto [numerator, denominator] = StreamRate(pSource->FrameRate());
  // The older engine takes its entropy coder from the profile: CABAC in Main, CAVLC in Baseline.
  if (options.entropy == "cavlc" && options.bPictures != 0)
    throw std::runtime_error("the older encode engine codes CAVLC in the Baseline profile, which has no B pictures");
  constexpr uint32_t kBaseline = 66, kMain = 77;
  if (pClient->Handshake() != LanthResult::Ok) return false;
  const std::optional<OlderEngineLimits> limits = AskOlderEngine(*pClient);
  if (!limits) return false;
  CheckOlderEngineRate(options.chip, numerator, denominator);
  // An interlaced frame is coded as its two fields, in the order of their times.
  const bool interlaced = frame->frameFormat != sim::FrameFormat::Progressive;
  const bool bottomFirst = frame->frameFormat == sim::FrameFormat::BottomFieldFirst;
  // Temporal layers come from the scalable encoder, which codes frames, each P picture from the last one of a
  // lower layer.
  const bool layered = options.layers != 1;
  if (layered && interlaced)
    throw std::runtime_error(
        "the older encode engine codes temporal layers in progressive pictures only; leave out --layers to code the "
        "fields");
  if (layered && options.bPictures != 0) {
    throw Lacking("the older encode engine of chip " + options.chip + " codes temporal layers without B pictures",
                  {.found = " codes both"});
  }
  if (options.layers > limits->temporalLayers)
    ThrowNamingAChipWithLayers(options.chip, options.layers, limits->temporalLayers);
  // B pictures are predicted from the anchors on both sides. The layers keep a picture of each lower layer, so that
  // a stream without the upper layers still finds its references; the scalable encoder keeps two at least.
  const uint32_t references = layered ? std::max(options.layers, 2u) : options.bPictures != 0 ? 2u : 1u;
  const uint32_t level = LeastH264Level({.picture = picture,
                                         .fields = interlaced,
                                         .rate = {numerator, denominator},
                                         .referenceFrames = references,
                                         .peakBitRate = options.bitrate.value_or(0)});
  const LanthClient::Setup setup{.width = picture.width,
                                 .height = picture.height,
                                 .numerator = numerator,
                                 .denominator = denominator,
                                 .profile = options.entropy == "cavlc" ? kBaseline : kMain,
                                 .level = level != 0 ? level : LanthClient::Setup{}.level,
                                 .referenceFrames = layered ? references : 0,
                                 .fields = interlaced};
  const LanthResult created = layered ? pClient->CreateLayered(setup, options.layers) : pClient->Create(setup);
  if (created != LanthResult::Ok) {
    // The capabilities answer without the engine; a session of the least size tells whether it is there.
    LanthClient probe(session.GetHost());
    if (probe.Handshake() != LanthResult::Ok ||
        probe.Create({.width = limits->leastWidth, .height = limits->leastHeight}) != LanthResult::Ok ||
        probe.Destroy() != LanthResult::Ok)
      return false;
    throw std::runtime_error("the older encode engine of chip " + options.chip + " refused a session of " +
                             std::to_string(picture.width) + " × " + std::to_string(picture.height) +
                             "; it codes sizes of " + limits->SizeText());
  }
  LanthClient::Rates rates{.qp = options.qp.value_or(26), .numerator = numerator, .denominator = denominator};
  if (options.bitrate) {
    rates.method = 3;
    rates.target = rates.peak = *options.bitrate;
    rates.bufferSize = *options.bitrate;
  }
  expect(pClient->SetRates(rates), "take the rate control");
  if (layered) {
    expect(pClient->SetTemporalLayers(options.layers), "take that many layers");
    // Every layer is told the whole rate at the whole frame rate, so that each picture's share is the same whichever
    // layer it is in.
    for (uint32_t layer = 1; layer < options.layers; ++layer)
      expect(pClient->SetLayerRates(layer, rates), "take a layer's rate control");
  }
  if (options.bPictures != 0 && !limits->bPictures) ThrowNamingAChipWithBPictures(options.chip, options.codec);
  if (options.bPictures != 0) expect(pClient->SetBPictures(options.bPictures), "code B pictures");
  // The engine's own period gives I pictures; each one that --gop asks for is sent as an IDR picture.
  expect(pClient->SetKeyFramePeriod(IdrPeriodInPictures(options.gop, interlaced)), "take that IDR period");
  NoteAspectIsLost(frame->sampleAspect, "older encode engine");
  NoteSignalIsLost(frame->colorSpace, "older encode engine");
  NoteChromaIsLost(frame->chromaSiting, "older encode engine");
  constexpr uint32_t kIdr = 2;
  // The scalable encoder decides by its layer pattern the type of a picture sent as type 1, and refuses type 0.
  const uint32_t ordinary = layered ? 1 : 0;

  OutputFile file(options.output);
  std::vector<LanthClient::Output> outputs;
  uint64_t frames = 0, encoded = 0;
  {
    Progress progress("encoding");
    for (; frame && frames < options.frames; frame = pSource->NextFrame(), ++frames, progress.Advance()) {
      const bool idr = options.gop != 0 && frames % options.gop == 0;
      for (uint32_t field = 0; field < (interlaced ? 2u : 1u); ++field) {
        constexpr uint32_t kFrame = 1, kTop = 2, kBottom = 3;
        const uint32_t structure = !interlaced ? kFrame : (field == 0) == bottomFirst ? kBottom : kTop;
        uint32_t taskId = 0;
        expect(pClient->Encode(*frame->pSurface, taskId, idr && field == 0 ? kIdr : ordinary, structure),
               "take a picture");
        ++encoded;
      }
      expect(pClient->TakeOutputs(outputs), "hand out its pictures");
    }
  }
  frame.reset();
  // The scalable encoder holds no picture back, and has no flush.
  if (!layered) expect(pClient->Flush(), "drain");
  expect(pClient->TakeOutputs(outputs), "hand out its pictures");
  expect(pClient->Destroy(), "close");
  pClient.reset();
  for (const LanthClient::Output& output : outputs) file.Write(output.bytes);
  FinishEncode(options, pSource, session, file, frames, encoded, outputs.size());
  return true;
}

std::string CaptureFileName(const char* prefix, uint32_t number) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s_%06u.bin", prefix, number);
  return name;
}

// The process works in the capture folder while the driver reads it, as the driver opens the files by bare name.
class InCaptureFolder {
 public:
  explicit InCaptureFolder(const std::filesystem::path& folder) : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  InCaptureFolder(const InCaptureFolder&) = delete;
  InCaptureFolder& operator=(const InCaptureFolder&) = delete;
  ~InCaptureFolder() {
    std::error_code error;
    std::filesystem::current_path(m_previous, error);
  }

 private:
  std::filesystem::path m_previous;
};

// Sends a captured command stream of the older engine again, through the replay encoder of a device in replay mode.
// The folder is only probed for the driver's own file names, to count the captured pictures; what the files hold is
// the driver's to check.
void ReplayCapture(EncodeOptions options) {
  using LanthClient = sim::LanthEncoderClient;
  using LanthResult = lanth_encode::Result;
  const std::filesystem::path folder = options.replay;
  if (!std::filesystem::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
  constexpr uint32_t kMaxFiles = 999'999;
  uint64_t pictures = 0;
  for (uint32_t n = 1;
       n <= kMaxFiles && std::filesystem::is_regular_file(folder / CaptureFileName("lanthIBPackage", n)); ++n)
    pictures += std::filesystem::is_regular_file(folder / CaptureFileName("lanthIBInputPic", n));
  if (pictures == 0) throw std::runtime_error(folder.string() + " holds no captured picture");
  pictures = std::min(pictures, options.frames);

  options.output = std::filesystem::absolute(options.output);
  options.settings.push_back("LANTHEnableIBPlayback=1");
  Session session(options);
  std::vector<LanthClient::Output> outputs;
  {
    const InCaptureFolder working(folder);
    LanthClient client(session.GetHost());
    if (client.Handshake() != LanthResult::Ok || client.Create({}) != LanthResult::Ok)
      throw std::runtime_error("chip " + options.chip + " could not replay the capture; it needs the older engine (" +
                               "--chip 110:20 to 141:1) and a session file that it can code");
    Progress progress("replaying");
    for (uint64_t picture = 0; picture < pictures; ++picture, progress.Advance()) {
      uint32_t taskId = 0;
      if (client.Replay(taskId) != LanthResult::Ok)
        throw std::runtime_error("the capture could not be replayed from picture " + std::to_string(picture + 1));
      if (client.TakeOutputs(outputs) != LanthResult::Ok) throw std::runtime_error("the encoder kept its pictures");
    }
    if (client.TakeOutputs(outputs) != LanthResult::Ok) throw std::runtime_error("the encoder kept its pictures");
    if (client.Destroy() != LanthResult::Ok) throw std::runtime_error("the encoder refused to close");
  }
  session.Finish();
  OutputFile file(options.output);
  for (const LanthClient::Output& output : outputs) file.Write(output.bytes);
  if (outputs.size() != pictures) {
    throw std::runtime_error(std::to_string(pictures - outputs.size()) + " of " + std::to_string(pictures) +
                             " pictures gave no output");
  }
  file.Commit();
}

}  // namespace

std::unique_ptr<FrameSource> OpenEncodeInput(Session& session, const std::string& input,
                                             std::optional<InputFrame>& frame) {
  std::unique_ptr<FrameSource> pSource = FrameSource::Open(session.GetHost(), input);
  frame = pSource->NextFrame();
  if (!frame && !pSource->Damage().empty()) throw EndedAtDamage(input, pSource->Damage(), 0, "");
  if (!frame) throw std::runtime_error(input + " holds no picture");
  // The encoders take 4:2:0 pictures, which zyl process makes of any input.
  if (frame->pSurface->Desc().format == sim::Format::Yuy2) {
    throw std::invalid_argument(input + " holds 4:2:2 pictures, and the encoders take 4:2:0 ones: zyl process " +
                                input + " -o OUT.y4m converts them");
  }
  return pSource;
}

void ThrowLackingEncoder(const std::string& chip, const std::string& encoder) {
  throw Lacking("chip " + chip + " has no " + encoder + " encoder", {.found = " has one"});
}

InDriverFolder::InDriverFolder()
    : m_previous(std::filesystem::current_path()),
      m_folder(std::filesystem::temp_directory_path() / ("zyl-driver-" + std::to_string(std::random_device{}()))) {
  Uninterrupted([&] {
    m_leftover.emplace(m_folder);
    std::filesystem::create_directories(m_folder);
  });
  const std::vector<uint8_t> table = sim::encode::ConversionTableFile();
  std::ofstream(m_folder / sim::encode::kConversionTableFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
  std::filesystem::current_path(m_folder);
}

InDriverFolder::~InDriverFolder() {
  std::error_code error;
  std::filesystem::current_path(m_previous, error);
  std::filesystem::remove_all(m_folder, error);
}

void FinishEncode(const EncodeOptions& options, std::unique_ptr<FrameSource>& pSource, Session& session,
                  OutputFile& file, uint64_t frames, uint64_t encoded, uint64_t completed) {
  const std::string damage = pSource->Damage();
  const sim::Rational rate = StreamRate(pSource->FrameRate());
  pSource.reset();
  session.Finish();
  if (completed != encoded) {
    throw std::runtime_error(std::to_string(encoded - completed) + " of " + std::to_string(encoded) +
                             " pictures gave no output");
  }
  file.Commit();
  if (options.bitrate) NoteRateNotKept(*options.bitrate, 8 * file.Bytes(), frames, rate);
  if (!damage.empty() && frames < options.frames)
    throw EndedAtDamage(options.input, damage, frames, "coded" + WhereTheyWent(file, frames));
}

void Encode(EncodeOptions options) {
  if (options.codec == "hevc" && options.bPictures != 0) ThrowNamingAChipWithBPictures(options.chip, options.codec);
  if (options.codec == "hevc" && options.entropy == "cavlc")
    throw std::runtime_error("HEVC has one entropy coder, CABAC");
  if (options.codec == "h264" && options.encoder == "second")
    throw std::invalid_argument("--encoder second is the second HEVC encoder; H.264 has one encoder on each chip");
  // The older engine's driver sends a group's B pictures at once with their anchor, and is busy while its feedback
  // ring (16 entries unless the setting gives more) lacks a free entry for each; a larger group widens the ring.
  constexpr uint32_t kFeedbackEntries = 16;
  if (options.bPictures + 2 > kFeedbackEntries) {
    options.settings.insert(options.settings.begin(),
                            "LANTHNumFeedbackH264Full=" + std::to_string(options.bPictures + 2));
  }
  try {
    if (options.codec == "hevc" && options.encoder == "second") return EncodeWithSecondHevcEncoder(options);
    options.codec == "hevc" ? EncodeThrough<HevcRoad>(options) : EncodeThrough<H264Road>(options);
  } catch (const sim::MissingDecoder& missing) {
    ThrowLackingDecoder(missing);
  }
}

void AddEncodeVerb(CLI::App& app) {
  const auto pOptions = std::make_shared<EncodeOptions>();
  CLI::App& verb = *app.add_subcommand("encode", "Encodes pictures with the chip's encode engine");
  auto* pInput =
      verb.add_option("input", pOptions->input, "Y4M, or any stream or file that can be decoded")->type_name("IN");
  verb.add_option("-o,--output", pOptions->output, "Writes the elementary stream")->type_name("OUT")->required();
  auto* pCodec =
      verb.add_option("--codec", pOptions->codec, "The stream's codec")->check(CLI::IsMember({"h264", "hevc"}));
  verb.add_option("--replay", pOptions->replay,
                  "Sends a capture of the older engine's command stream again, from its folder, instead of coding IN. "
                  "DIR holds lanthSessionInitParams.bin (width, height and 1 for fields, three little-endian 32-bit "
                  "words) and, for each buffer n from 000001 on, lanthIBPackage_n.bin (the buffer's words), "
                  "lanthIBPatchInfo_n.bin (the records that put the replay's own buffers in place of the "
                  "captured ones) and, for a picture task, lanthIBInputPic_n.bin (its luma rows, then its chroma "
                  "rows). The driver writes no capture itself")
      ->type_name("DIR")
      ->excludes(pInput)
      ->excludes(pCodec);
  verb.add_option("--encoder", pOptions->encoder, "Which of the driver's encoders: second drives channel code 106")
      ->check(CLI::IsMember({"first", "second"}))
      ->capture_default_str();
  auto* pQp =
      verb.add_option("--qp", pOptions->qp, "Codes every picture at this QP")->type_name("Q")->transform(Whole(0, 51));
  verb.add_option("--bitrate", pOptions->bitrate, "Follows this rate, in bits a second; at least one bit a picture")
      ->type_name("R")
      ->transform(Whole(1, 2147483647))
      ->excludes(pQp);
  verb.add_option("--gop", pOptions->gop,
                  "Puts an IDR picture every N pictures; 0 only at the start. The second HEVC encoder puts a CRA "
                  "picture there after the IDR picture at the start")
      ->type_name("N")
      ->transform(Whole(0, UINT32_MAX));
  verb.add_option("--layers", pOptions->layers, "Temporal layers")->type_name("N")->transform(Whole(1, 4));
  verb.add_option("--bframes", pOptions->bPictures,
                  "The older engine's H.264: B pictures between two anchors; each anchor comes first, and the "
                  "driver's feedback ring is widened to send a group at once")
      ->type_name("N")
      ->transform(Whole(0, 64));
  verb.add_option("--bit-depth", pOptions->bitDepth, "HEVC: 10 codes Main 10 from 10-bit input")
      ->type_name("B")
      ->transform(Whole(8, 10))
      ->check(CLI::IsMember({8u, 10u}));
  verb.add_option("--entropy", pOptions->entropy,
                  "H.264: the entropy coder; without it each encoder keeps its own (CAVLC on the video cores, CABAC "
                  "on the older engine)")
      ->check(CLI::IsMember({"cavlc", "cabac"}));
  verb.add_option("--frames", pOptions->frames,
                  "Stops after this many input frames; an interlaced frame is coded as its two fields")
      ->type_name("N")
      ->transform(Whole(1, UINT64_MAX));
  pOptions->AddTo(verb);
  verb.footer(
      "Examples:\n"
      "  zyl encode camera.y4m -o camera.264 --codec h264 --qp 26 --gop 24\n"
      "  zyl encode film.mp4 -o film.264 --codec h264 --bitrate 800000 --chip 143:40\n"
      "  zyl encode camera.y4m -o layered.264 --codec h264 --layers 4 --host d3d9\n"
      "  zyl encode camera.y4m -o grouped.264 --codec h264 --bframes 2 --chip 130:20\n"
      "  zyl encode camera.y4m -o camera.h265 --codec hevc --qp 30 --chip 142:145\n"
      "  zyl encode hdr.y4m -o hdr.h265 --codec hevc --bit-depth 10 --bitrate 800000 --chip 143:40\n"
      "  zyl encode camera.y4m -o camera.hevc --codec hevc --encoder second --chip 141:1 --qp 30\n"
      "  zyl encode --replay capture/ -o replayed.264 --chip 110:20");
  verb.callback([pOptions] {
    if (!pOptions->replay.empty()) return ReplayCapture(*pOptions);
    if (pOptions->input.empty() || pOptions->codec.empty())
      throw CLI::RequiredError("IN and --codec, or --replay DIR,");
    CheckIsNotTheInput(pOptions->output, pOptions->input);
    RunNamingAWay<EncodeOptions>(*pOptions, Encode);
  });
}

}  // namespace zyl::tool
