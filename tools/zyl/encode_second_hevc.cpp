// zyl encode --codec hevc --encoder second: pictures through the second HEVC encoder, as an application drives it.

#include <algorithm>

#include "sim/host/zorn_hevc_client.h"
#include "tools/zyl/encode_options.h"
#include "tools/zyl/output_file.h"
#include "tools/zyl/process_input.h"
#include "tools/zyl/progress.h"

namespace zyl::tool {
namespace {

using Client = sim::ZornHevcEncoderClient;
using zorn_hevc::Result;
namespace parameter = zorn_hevc::parameter;

void Expect(Result result, const std::string& what) {
  if (result != Result::Ok) throw std::runtime_error("the encoder refused to " + what);
}

bool HasEncoder(sim::Host& host) {
  Client client(host);
  if (client.Create() != Result::Ok) return false;
  static_cast<void>(client.Destroy());
  return true;
}

void Configure(Client& client, const EncodeOptions& options, const InputFrame& frame, sim::Rational rate) {
  const auto set = [&](uint32_t id, uint32_t value, const char* what) { Expect(client.Set(id, value), what); };
  const sim::SurfaceDesc& picture = frame.pSurface->Desc();
  if (frame.frameFormat != sim::FrameFormat::Progressive) {
    throw std::runtime_error("the second HEVC encoder codes progressive pictures only");
  }
  set(parameter::kWidth, picture.width, "take the picture's width");
  set(parameter::kHeight, picture.height, "take the picture's height");
  set(parameter::kMaxTemporalLayers, options.layers, "take that many layers");
  set(parameter::kTemporalLayers, options.layers, "take that many layers");
  set(parameter::kKeyPeriod, options.gop, "take that key period");
  // Method 0 keeps the QP that it is given; method 1 follows the target rate.
  set(parameter::kRateControlMethod, options.bitrate ? 1 : 0, "take the rate control");
  // Every layer is told the whole rate at the whole frame rate: each picture's share is then the same.
  for (uint32_t layer = 0; layer < options.layers; ++layer) {
    set(parameter::kLayerSelector, layer, "select the layer");
    set(parameter::kFrameRateNumerator, rate.numerator ? std::min(rate.numerator, 65535u) : 30, "take the rate");
    set(parameter::kFrameRateDenominator, rate.numerator ? std::min(rate.denominator, 65535u) : 1, "take the rate");
    if (options.bitrate) {
      set(parameter::kTargetBitRate, *options.bitrate, "take that bit rate");
      set(parameter::kPeakBitRate, std::min<uint64_t>(2ull * *options.bitrate, 2147483647), "take that bit rate");
    }
    if (options.qp) {
      set(parameter::kIntraQp, *options.qp, "take that QP");
      set(parameter::kInterQp, *options.qp, "take that QP");
    }
  }
  set(parameter::kLayerSelector, 0, "select the base layer");
}

}  // namespace

void EncodeWithSecondHevcEncoder(EncodeOptions options) {
  // The encoder exists only where its setting allows it.
  options.settings.insert(options.settings.begin(), "HevcEncEnable=1");
  Session session(options);
  std::optional<InputFrame> frame;
  std::unique_ptr<FrameSource> pSource = OpenEncodeInput(session, options.input, frame);

  auto pClient = std::make_unique<Client>(session.GetHost());
  if (pClient->Create() != Result::Ok) {
    pClient.reset();
    pSource.reset();
    frame.reset();
    session.Finish();
    ThrowNamingAChipThatEncodes(options.chip, "second HEVC", options, HasEncoder);
  }
  Configure(*pClient, options, *frame, pSource->FrameRate());
  Expect(pClient->SetState(Client::State::Running), "start encoding");

  OutputFile file(options.output);
  uint64_t encoded = 0, completed = 0;
  {
    Progress progress("encoding");
    for (; frame && encoded < options.frames; frame = pSource->NextFrame(), progress.Advance()) {
      uint32_t taskId = 0;
      Expect(pClient->Encode(*frame->pSurface, taskId), "take a picture");
      ++encoded;
      completed += CollectPieces(*pClient, file);
    }
  }
  frame.reset();
  completed += CollectPieces(*pClient, file);
  Expect(pClient->SetState(Client::State::Idle), "stop");
  Expect(pClient->Destroy(), "close");
  pClient.reset();
  FinishEncode(pSource, session, file, encoded, completed);
}

}  // namespace zyl::tool
