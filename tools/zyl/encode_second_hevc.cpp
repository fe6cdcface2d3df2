// zyl encode --codec hevc --encoder second: pictures through the second HEVC encoder, as an application drives it.

#include <algorithm>
#include <cstdio>
#include <string>

#include "sim/host/zorn_hevc_client.h"
#include "tools/zyl/encode_checks.h"
#include "tools/zyl/encode_options.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/stream_headers.h"
#include "tools/zyl/ways.h"

namespace zyl::tool {
namespace {

using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

// How the tool drives the second encoder: no fields, no drain, and chips probed with its setting on.
struct SecondHevcRoad {
  using Client = sim::ZornHevcEncoderClient;
  static constexpr const char* kName = "second HEVC";
  static constexpr Client::State kRunning = Client::State::Running;
  static constexpr Client::State kIdle = Client::State::Idle;

  static void Configure(Client& client, const EncodeOptions& options, const InputFrame& frame, sim::Rational rate) {
    const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
    if (frame.frameFormat != sim::FrameFormat::Progressive) {
      throw std::runtime_error(
          "the second HEVC encoder codes progressive pictures only; --codec h264 codes the fields");
    }
    // It reads NV12 pictures, and nothing converts them.
    const sim::SurfaceDesc& surface = frame.pSurface->Desc();
    if (surface.format == sim::Format::Argb || surface.format == sim::Format::Xrgb)
      ThrowRgbIsNotConverted("the second HEVC encoder", /*secondEncoder=*/true);
    if (options.bitDepth != 8 || surface.format != sim::Format::Nv12) {
      throw Lacking("the second HEVC encoder codes 8-bit 4:2:0 pictures only",
                    {.found = " codes them", .change = "--encoder first", .apply = [](SessionOptions& options) {
                       static_cast<EncodeOptions&>(options).encoder = "first";
                     }});
    }
    const PictureSize picture = SizeToCode(frame);
    set(parameter::kWidth, picture.width, "take the picture's width");
    set(parameter::kHeight, picture.height, "take the picture's height");
    set(parameter::kMaxTemporalLayers, options.layers, "take that many layers");
    set(parameter::kTemporalLayers, options.layers, "take that many layers");
    set(parameter::kKeyPeriod, options.gop, "take that key period");
    // A player may join the stream at any key picture.
    constexpr uint32_t kAtEveryKeyPicture = 1;
    set(parameter::kHeaderRepetition, kAtEveryKeyPicture, "repeat the parameter sets");
    // Its rate control's terms are of 16 bits.
    const auto [numerator, denominator] = WithinTerms(rate, 65535);
    if (options.bitrate) CheckRateIsFollowed(*options.bitrate, numerator, denominator);
    // Method 0 keeps the QP that it is given; method 1 follows the target rate.
    set(parameter::kRateControlMethod, options.bitrate ? 1 : 0, "take the rate control");
    // Every layer is told the whole rate at the whole frame rate: each picture's share is then the same.
    for (uint32_t layer = 0; layer < options.layers; ++layer) {
      set(parameter::kLayerSelector, layer, "select the layer");
      set(parameter::kFrameRateNumerator, numerator, "take the rate");
      set(parameter::kFrameRateDenominator, denominator, "take the rate");
      if (options.bitrate) {
        set(parameter::kTargetBitRate, *options.bitrate, "take that bit rate");
        set(parameter::kPeakBitRate, static_cast<uint32_t>(PeakBitRate(options.bitrate)), "take that bit rate");
      }
      if (options.qp) {
        set(parameter::kIntraQp, *options.qp, "take that QP");
        set(parameter::kInterQp, *options.qp, "take that QP");
      }
    }
    set(parameter::kLayerSelector, 0, "select the base layer");
    const uint32_t level =
        LeastHevcLevel({.picture = HevcCodedSize(picture), .rate = rate, .peakBitRate = PeakBitRate(options.bitrate)});
    if (level != 0) set(parameter::kLevel, level, "take the level");
    // Its sequence parameter set carries no VUI, so a player learns neither the rate nor the aspect from the stream.
    NoteAspectIsLost(frame.sampleAspect, "second HEVC encoder");
    NoteSignalIsLost(frame.colorSpace, "second HEVC encoder");
    NoteChromaIsLost(frame.chromaSiting, "second HEVC encoder");
    const sim::Rational stream = StreamRate(rate);
    std::fprintf(
        stderr,
        "zyl: the second HEVC encoder writes no timing information, so a player takes the stream at a rate "
        "of its own (FFmpeg: 25 frames a second), not the input's %s; --encoder first writes it\n",
        (std::to_string(stream.numerator) + (stream.denominator == 1 ? "" : "/" + std::to_string(stream.denominator)))
            .c_str());
  }
  static Result SetField(Client&, bool) { return Result::Failed; }
  static Result Drain(Client&) { return Result::Ok; }
  static bool EncodeElsewhere(const EncodeOptions&, Session&, std::unique_ptr<FrameSource>&,
                              std::optional<InputFrame>&) {
    return false;
  }
};

}  // namespace

void EncodeWithSecondHevcEncoder(EncodeOptions options) {
  // The encoder exists only where its setting allows it.
  options.settings.insert(options.settings.begin(), "HevcEncEnable=1");
  EncodeThrough<SecondHevcRoad>(options);
}

}  // namespace zyl::tool
