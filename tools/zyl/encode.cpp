// zyl encode: pictures through the driver's encoder, into an elementary stream, as an application drives it.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>

#include "sim/host/encoder_client.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/progress.h"
#include "tools/zyl/session.h"
#include "tools/zyl/verbs.h"

namespace zyl::tool {
namespace {

using Client = sim::H264EncoderClient;
using h264_encode::Result;
namespace parameter = h264_encode::parameter;

struct EncodeOptions : SessionOptions {
  std::string input;
  std::filesystem::path output;
  std::string codec;
  std::optional<uint32_t> qp;
  std::optional<uint32_t> bitrate;
  uint32_t gop = 0;
  uint32_t layers = 1;
  uint64_t frames = UINT64_MAX;
};

void Expect(Result result, const std::string& what) {
  if (result != Result::Ok) throw std::runtime_error("the encoder refused to " + what);
}

bool HasH264Encoder(sim::Host& host) {
  Client client(host);
  if (client.Create() != Result::Ok) return false;
  static_cast<void>(client.Destroy());
  return true;
}

[[noreturn]] void ThrowNamingAChipThatEncodes(const std::string& chip) {
  for (const sim::Chip& candidate : sim::Chips()) {
    const SessionOptions options{.chip = std::to_string(candidate.family) + ":" + std::to_string(candidate.revision)};
    Session session(options);
    const bool encodes = HasH264Encoder(session.GetHost());
    session.Finish();
    if (encodes) throw std::runtime_error("chip " + chip + " has no H.264 encoder; --chip " + options.chip + " has");
  }
  throw std::runtime_error("chip " + chip + " has no H.264 encoder, nor does any other");
}

void Configure(Client& client, const EncodeOptions& options, const InputFrame& frame, sim::Rational rate) {
  const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
  const sim::SurfaceDesc& picture = frame.pSurface->Desc();
  const bool interlaced = frame.frameFormat != sim::FrameFormat::Progressive;
  set(parameter::kWidth, picture.width, "take the picture's width");
  // An interlaced stream is as high as its fields.
  set(parameter::kHeight, interlaced ? picture.height / 2 : picture.height, "take the picture's height");
  set(parameter::kInterlaced, interlaced ? 1 : 0, "code fields");
  // The references that the layers keep, or two frames of fields, must be allowed first.
  constexpr uint32_t kLayerReferences[] = {1, 1, 2, 4};
  const uint32_t references = std::max(kLayerReferences[options.layers - 1], interlaced ? 2u : 1u);
  set(parameter::kMaxReferenceFrames, references, "keep the references");
  set(parameter::kMaxTemporalLayers, options.layers, "take that many layers");
  set(parameter::kTemporalLayers, options.layers, "take that many layers");
  set(parameter::kIdrPeriod, options.gop, "take that IDR period");
  set(parameter::kFrameRateNumerator, rate.numerator ? rate.numerator : 30, "take the frame rate");
  set(parameter::kFrameRateDenominator, rate.numerator ? rate.denominator : 1, "take the frame rate");
  // Method 0 keeps the QP that it is given; method 1 follows the target rate.
  set(parameter::kRateControlMethod, options.bitrate ? 1 : 0, "take the rate control");
  if (options.bitrate) {
    set(parameter::kTargetBitRate, *options.bitrate, "take that bit rate");
    // Single pictures may take twice their share, as a buffer of about a second allows.
    set(parameter::kPeakBitRate, std::min<uint64_t>(2ull * *options.bitrate, 2147483647), "take that bit rate");
  }
  if (options.qp) {
    set(parameter::kIntraQp, *options.qp, "take that QP");
    set(parameter::kInterQp, *options.qp, "take that QP");
  }
}

// Everything that is ready now. Answers the pictures completed.
uint64_t Collect(Client& client, OutputFile& file) {
  uint64_t completed = 0;
  Client::Piece piece;
  while (client.NextPiece(piece) == Result::Ok) {
    file.Write(piece.bytes);
    if (piece.last) ++completed;
  }
  return completed;
}

void Encode(const EncodeOptions& options) {
  Session session(options);
  std::unique_ptr<FrameSource> pSource = FrameSource::Open(session.GetHost(), options.input);
  std::optional<InputFrame> frame = pSource->NextFrame();
  if (!frame) throw std::runtime_error(options.input + " holds no picture");

  auto pClient = std::make_unique<Client>(session.GetHost());
  if (pClient->Create() != Result::Ok) {
    pClient.reset();
    pSource.reset();
    frame.reset();
    session.Finish();
    ThrowNamingAChipThatEncodes(options.chip);
  }
  Configure(*pClient, options, *frame, pSource->FrameRate());
  // An interlaced frame is coded as its two fields, in the order of their times.
  const bool interlaced = frame->frameFormat != sim::FrameFormat::Progressive;
  const bool bottomFirst = frame->frameFormat == sim::FrameFormat::BottomFieldFirst;
  Expect(pClient->SetState(h264_encode::State::Encoding), "start encoding");

  OutputFile file(options.output);
  uint64_t encoded = 0, completed = 0;
  {
    Progress progress("encoding");
    for (; frame && encoded < options.frames; frame = pSource->NextFrame(), progress.Advance()) {
      for (uint32_t field = 0; field < (interlaced ? 2u : 1u); ++field) {
        if (interlaced) {
          const uint32_t bottom = field == 0 ? bottomFirst : !bottomFirst;
          Expect(pClient->Set(parameter::kBottomField, bottom, SarnValueType::Bool), "take the field");
        }
        uint32_t taskId = 0;
        Expect(pClient->Encode(*frame->pSurface, taskId), "take a picture");
        ++encoded;
        completed += Collect(*pClient, file);
      }
    }
  }
  frame.reset();
  Expect(pClient->SetState(h264_encode::State::Draining), "drain");
  completed += Collect(*pClient, file);
  Expect(pClient->SetState(h264_encode::State::Idle), "stop");
  Expect(pClient->Destroy(), "close");
  pClient.reset();
  pSource.reset();
  session.Finish();
  if (completed != encoded) {
    throw std::runtime_error(std::to_string(encoded - completed) + " of " + std::to_string(encoded) +
                             " pictures gave no output");
  }
  file.Commit();
}

}  // namespace

void AddEncodeVerb(CLI::App& app) {
  const auto pOptions = std::make_shared<EncodeOptions>();
  CLI::App& verb = *app.add_subcommand("encode", "Encodes pictures with the chip's encode engine");
  verb.add_option("input", pOptions->input, "Y4M, or any stream or file that can be decoded")
      ->type_name("IN")
      ->required();
  verb.add_option("-o,--output", pOptions->output, "Writes the elementary stream")->type_name("OUT")->required();
  verb.add_option("--codec", pOptions->codec, "The stream's codec")->check(CLI::IsMember({"h264"}))->required();
  auto* pQp = verb.add_option("--qp", pOptions->qp, "Codes every picture at this QP")
                  ->type_name("Q")
                  ->check(CLI::Range(0u, 51u).description(""));
  verb.add_option("--bitrate", pOptions->bitrate, "Follows this rate, in bits a second")
      ->type_name("R")
      ->check(CLI::Range(1u, 2147483647u).description(""))
      ->excludes(pQp);
  verb.add_option("--gop", pOptions->gop, "Puts an IDR picture every N pictures; 0 only at the start")->type_name("N");
  verb.add_option("--layers", pOptions->layers, "Temporal layers")
      ->type_name("N")
      ->check(CLI::Range(1u, 4u).description(""));
  verb.add_option("--frames", pOptions->frames, "Stops after this many pictures")
      ->type_name("N")
      ->check(CLI::Range(uint64_t{1}, UINT64_MAX).description(""));
  pOptions->AddTo(verb);
  verb.footer(
      "Examples:\n"
      "  zyl encode camera.y4m -o camera.264 --codec h264 --qp 26 --gop 24\n"
      "  zyl encode film.mp4 -o film.264 --codec h264 --bitrate 800000 --chip 143:40\n"
      "  zyl encode camera.y4m -o layered.264 --codec h264 --layers 4 --host d3d9");
  verb.callback([pOptions] { Encode(*pOptions); });
}

}  // namespace zyl::tool
