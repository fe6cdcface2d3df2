// Drives the loaded library down its main roads and prints what came out, in a form that is the same on every platform.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/process.h"
#include "platform/sha256.h"
#include "sim/engines/decode_job.h"
#include "sim/host/d3d11/d3d11_host.h"
#include "sim/host/d3d11/d3d11_resource.h"
#include "sim/host/encoder_client.h"
#include "sim/host/machine.h"
#include "windows/log_device_hook.h"
#include "zyl/decode_profiles.h"
#include "zyl/dxva.h"
#include "zyl/dxva_h264.h"

namespace zyl::test {
namespace {

using namespace sim;

void Require(bool holds, const std::string& claim) {
  if (!holds) throw std::runtime_error("not true: " + claim);
}

std::string Digest(std::span<const uint8_t> bytes) {
  const platform::Sha256Digest digest = platform::Sha256(std::as_bytes(bytes)).value();
  std::string text;
  for (uint8_t byte : std::span(digest).first(8))
    text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 15]};
  return text;
}

// Loads the library, starts a device, runs `step` on it, and unloads again. Gives the faults and assertions.
template <typename Step>
std::vector<std::string> Run(Machine& machine, HostKind kind, Step step) {
  {
    const DriverLibrary library;
    HookLogDevice();
    step(*machine.StartHost(kind, library.Exports()));
  }
  return machine.TakeFaultsAndLeaks();
}

template <typename Step>
void RunCleanly(Machine& machine, HostKind kind, Step step) {
  for (const std::string& fault : Run(machine, kind, step)) throw std::runtime_error(fault);
}

void SettingsAreRead(HostKind kind) {
  for (bool allowed : {true, false}) {
    Machine machine;
    machine.Set("VForceKESTOH265", allowed ? "0x1" : "0");
    RunCleanly(machine, kind, [&](Host& host) {
      const std::vector<Guid> profiles = host.DecoderProfiles();
      Require(std::ranges::count(profiles, profile::kHevcMain) == allowed, "the setting decides on HEVC");
      std::printf("%u decoder profiles\n", static_cast<unsigned>(profiles.size()));
    });
  }
}

void AFailedCheckReachesTheLogDevice() {
  Machine machine;
  std::vector<std::string> faults = Run(machine, HostKind::D3d11, [](Host& host) {
    try {
      const D3d11Resource withoutFormat(dynamic_cast<D3d11Host&>(host).Ddi(), {.width = 64, .height = 64});
    } catch (const DriverError& error) {
      std::printf("%s\n", error.what());
    }
  });
  Require(!faults.empty(), "the refusal is reported");

  const std::string process =
      "         ProcessId: " + std::to_string(platform::CurrentProcessId()) + "                 ";
  for (std::string& fault : faults) {
    const size_t at = fault.find(process + "Assertion failed");
    Require(at != std::string::npos, "this is an assertion: " + fault);
    std::printf("%s\n", fault.replace(at, process.size(), " ").c_str());
  }
}

// A pattern with a little noise from a fixed hash, so that the filters have detail to work on.
Picture Pattern(uint32_t width, uint32_t height, uint32_t shift = 0) {
  return Picture::Paint(Format::Nv12, width, height, [shift](uint32_t x, uint32_t y) {
    const uint32_t noise = (x * 2654435761u ^ y * 40503u) >> 28;
    return Pixel{static_cast<float>(16 + ((x + shift) * (x + shift) + 3 * y) % 220 + noise), static_cast<float>(80 + x),
                 static_cast<float>(90 + y)};
  });
}

// With `settings`, the control centre's choices, such as an enhancement stage at a level. Gives the picture's digest.
std::string Blit(HostKind kind, ChipId chip, std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
  Machine machine(chip);
  for (const auto& [name, value] : settings) machine.Set(name, value);
  std::string digest;
  RunCleanly(machine, kind, [&](Host& host) {
    const Picture result = host.Blit(Pattern(96, 64), Format::Xrgb, dxx::Size{128, 72});
    Require(result.Get(0, 0) != result.Get(100, 50), "the blit drew a picture");
    digest = Digest(result.Bytes());
    std::printf("blit on %u:%u%s gives %s\n", chip.family, chip.revision,
                settings.size() ? " with detail enhancement" : "", digest.c_str());
  });
  return digest;
}

// Four pictures through the extension channel's H.264 encoder; the stream holds no address or handle.
void EncodeH264(HostKind kind) {
  namespace parameter = h264_encode::parameter;
  using h264_encode::Result;
  Machine machine(ChipId{142, 1});
  std::vector<uint8_t> stream;
  RunCleanly(machine, kind, [&](Host& host) {
    H264EncoderClient client(host);
    Require(client.Create() == Result::Ok, "the encoder opens");
    for (const auto& [id, value] : {std::pair{parameter::kWidth, 176u},
                                    {parameter::kHeight, 144u},
                                    {parameter::kIntraQp, 28u},
                                    {parameter::kInterQp, 28u}})
      Require(client.Set(id, value) == Result::Ok, "the encoder takes its parameters");
    Require(client.SetState(h264_encode::State::Encoding) == Result::Ok, "the encoder starts");
    const auto collect = [&] {
      for (H264EncoderClient::Piece piece; client.NextPiece(piece) == Result::Ok; piece = {})
        stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
    };
    for (uint32_t picture = 0; picture < 4; ++picture) {
      const std::unique_ptr<HostSurface> pSurface = host.Upload(Pattern(176, 144, 2 * picture));
      uint32_t taskId = 0;
      Require(client.SetSurface(parameter::kInputSurface, *pSurface) == Result::Ok, "the encoder takes the picture");
      Require(client.Encode(*pSurface, taskId) == Result::Ok, "the encoder codes the picture");
      collect();
    }
    Require(client.SetState(h264_encode::State::Draining) == Result::Ok, "the encoder drains");
    collect();
    Require(client.SetState(h264_encode::State::Idle) == Result::Ok, "the encoder stops");
    Require(client.Destroy() == Result::Ok, "the encoder closes");
  });
  Require(stream.size() > 100, "the encoder wrote a stream");
  std::printf("an H.264 stream of %u bytes gives %s\n", static_cast<unsigned>(stream.size()), Digest(stream).c_str());
}

// Keeps the bytes of the last decode message. They hold no address, but the stream's handle depends on the process.
struct MessageRecorder : Engine {
  void Execute(const Submission& submission) override {
    const DecodeJob job(submission);
    if (job.Message().type != engine::MessageType::Decode) return;
    const auto header = job.Read<engine::IndexedHeader>(engine::BufferKind::Message);
    const std::span<uint8_t> bytes = job.Bytes(engine::BufferKind::Message, header.totalSize);
    message.assign(bytes.begin(), bytes.end());
    std::memset(&message[offsetof(engine::IndexedHeader, streamHandle)], 0, sizeof header.streamHandle);
  }

  std::vector<uint8_t> message;
};

template <typename Record>
DecodeBuffer BufferOf(BufferType type, const Record& record) {
  return {type, {reinterpret_cast<const uint8_t*>(&record), sizeof record}};
}

void DecodeH264(HostKind kind) {
  dxva::PicParamsH264 parameters{.frameWidthInMbsMinus1 = 5,
                                 .frameHeightInMbsMinus1 = 3,
                                 .numRefFrames = 2,
                                 .chromaFormatIdc = 1,
                                 .refPicFlag = 1,
                                 .weightedBipredIdc = 2,
                                 .frameMbsOnlyFlag = 1,
                                 .transform8x8ModeFlag = 1,
                                 .intraPicFlag = 1,
                                 .statusReportFeedbackNumber = 7,
                                 .chromaQpIndexOffset = -2,
                                 .continuationFlag = 1,
                                 .picInitQpMinus26 = -3,
                                 .log2MaxFrameNumMinus4 = 3,
                                 .direct8x8InferenceFlag = 1,
                                 .entropyCodingModeFlag = 1};
  std::ranges::fill(parameters.refFrameList, 0xFF);
  dxva::QmatrixH264 matrices;
  std::memset(&matrices, 16, sizeof matrices);
  const std::array<uint8_t, 128> slice = {0, 0, 1, 0x65, 0x88, 0x84};
  const dxva::SliceShort control{.sliceBytesInBuffer = slice.size()};

  Machine machine;
  const auto recorder = std::make_shared<MessageRecorder>();
  machine.GetKernel().GetScheduler().Attach(EngineClass::Decode, recorder);
  RunCleanly(machine, kind, [&](Host& host) {
    const auto target = host.CreateSurface({.width = 96, .height = 64, .decodeTarget = true});
    host.CreateDecoder({profile::kH264Vld, 96, 64})
        ->Decode(*target,
                 std::array{BufferOf(BufferType::PictureParameters, parameters),
                            BufferOf(BufferType::InverseQuantization, matrices),
                            BufferOf(BufferType::SliceControl, control), BufferOf(BufferType::Bitstream, slice)});
  });
  Require(!recorder->message.empty(), "the engine got a decode message");
  std::printf("an H.264 message of %u bytes gives %s\n", static_cast<unsigned>(recorder->message.size()),
              Digest(recorder->message).c_str());
}

}  // namespace
}  // namespace zyl::test

int main() try {
  using namespace zyl::test;
  AFailedCheckReachesTheLogDevice();
  for (HostKind kind : {HostKind::D3d11, HostKind::D3d9}) {
    std::puts(kind == HostKind::D3d11 ? "Direct3D 11:" : "Direct3D 9:");
    SettingsAreRead(kind);
    DecodeH264(kind);
    EncodeH264(kind);
    for (ChipId chip : {ChipId{110, 20}, ChipId{143, 40}}) Blit(kind, chip);
    const std::string plain = Blit(kind, {142, 1});
    Require(Blit(kind, {142, 1}, {{"CmMode_DetailEnhance", "2"}, {"Detail", "100"}, {"Detail_DEF", "100"}}) != plain,
            "the detail filter changed the picture");
  }
  return 0;
} catch (const std::exception& error) {
  std::fprintf(stderr, "smoke test failed: %s\n", error.what());
  return 1;
}
