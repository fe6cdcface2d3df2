// The extension channel's JPEG encode jobs, asked by an application that gets most of its requests right: the
// version, processes, capabilities and jobs on the eleven surfaces that a picture takes.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "sim/kernel/kernel.h"
#include "zyl/decode_profiles.h"
#include "zyl/jpeg_encode.h"

namespace zyl::fuzz {
namespace {

using namespace jpeg_encode;

// The simulator's JPEG engine only decodes. In its place, one that answers the status read that ends each job, as
// the encoder would; the submission's addresses are still checked against what the driver made resident.
class JpegEncodeEngine final : public sim::Engine {
 public:
  void Execute(const sim::Submission& submission) override {
    constexpr uint32_t kStatusAddressLow = 0x40EE, kDone = 1;
    const std::span<const uint32_t> words = submission.Words();
    for (size_t i = 0; i + 3 < words.size(); i += 2) {
      if (words[i] == kStatusAddressLow) submission.Write(uint64_t{words[i + 3]} << 32 | words[i + 1], kDone, "status");
    }
  }
  void Skip(const sim::Submission& submission) override { Execute(submission); }
};

enum class Step : uint8_t { Configure, Create, Capabilities, Submit, Status, Destroy, Raw, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input)
      : m_input(input),
        m_surfaces(host, input),
        m_pChannel(host.OpenChannel(profile::kExtensionChannel, kParserCode)) {}

  void Take(Step step) {
    Request request{};
    switch (step) {
      case Step::Configure:
        request.version = {.major = m_input.Or(uint16_t{0}), .minor = m_input.Or(uint16_t{1})};
        return Send(Function::Configure, request);
      case Step::Create:
        Send(Function::CreateProcess, request);
        if (request.status == Result::Ok) m_processes.push_back(request.subject);
        return;
      case Step::Capabilities: {
        Capabilities capabilities{};
        request.process = PickProcess();
        request.pCapabilities = m_input.Misbehaves() ? nullptr : &capabilities;
        return Send(Function::QueryCapabilities, request);
      }
      case Step::Submit: return Submit();
      case Step::Status: request.process = PickProcess(); return Send(Function::QueryStatus, request);
      case Step::Destroy: request.subject = PickProcess(); return Send(Function::DestroyProcess, request);
      case Step::Raw: {
        // A function that the channel does not serve, with any words: it must read none of them.
        const auto words = m_input.Take(sizeof request);
        std::memcpy(static_cast<void*>(&request), words.data(), words.size());
        const auto function = m_input.Or(Function{static_cast<uint32_t>(Function::QueryStatus) + 1});
        if (function < Function::Configure || function > Function::QueryStatus) Send(function, request);
        return;
      }
      case Step::kCount: return;
    }
  }

 private:
  void Send(Function function, Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    request.function = function;
    static_cast<void>(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}));
  }

  // One the application made, or now and then a number of its own.
  uint64_t PickProcess() {
    if (m_processes.empty() || m_input.Misbehaves()) return m_input.Raw<uint64_t>();
    return m_input.Pick(m_processes);
  }

  // A 64 x 64 picture's parameters, each now and then hostile, and mostly the eleven surfaces.
  void Submit() {
    Request request{.process = PickProcess()};
    JobParameters& job = request.job;
    job = {.reserved = 0,
           .pictureSize = {64, 64},
           .pictureFormat = {1, 0, 0},
           .scanOptions = {0, 0},
           .restartInterval = 0,
           .sourceFormat = {0, 0},
           .outputSize = 0x4000,
           .lumaPitch = 64,
           .chromaPitch = 64,
           .outputRange = {0, 0x4000},
           .planeOffsets = {0, 64 * 64}};
    for (int damaged = m_input.Below(4); damaged > 0; --damaged)
      m_input.Damage(std::as_writable_bytes(std::span(&job, 1)));
    std::vector<sim::HostSurface*> surfaces;
    const uint32_t count = m_input.Misbehaves() ? m_input.Below(kSurfaceCount + 2) : kSurfaceCount;
    for (uint32_t i = 0; i < count; ++i) surfaces.push_back(&m_surfaces.Pick());
    Send(Function::Submit, request, std::move(surfaces));
  }

  Input& m_input;
  SurfacePool m_surfaces;
  std::vector<uint64_t> m_processes;
  std::unique_ptr<sim::HostChannel> m_pChannel;
};

// An application that configures, makes a process, submits pictures and asks after them, as a seed's bytes.
Bytes SoundScript() {
  Bytes script;
  const auto add = [&](std::initializer_list<uint8_t> bytes) { script.insert(script.end(), bytes); };
  const auto step = [&](Step step) { script.push_back(static_cast<uint8_t>(step)); };
  step(Step::Configure);
  add({0, 0});
  step(Step::Create);
  step(Step::Capabilities);
  add({0, 0, 0});
  for (uint8_t n = 0; n < 2; ++n) {
    step(Step::Submit);
    add({0, 0, 0, 0});  // the process, undamaged parameters, every surface
    for (uint8_t surface = 0; surface < kSurfaceCount; ++surface) {
      if (n == 0 && surface < 6) {
        add({surface, 0, 0, 4, 0, 4, 0, 0});  // a new NV12 surface of 40 x 40
      } else {
        add({static_cast<uint8_t>(surface % 6)});
      }
    }
    step(Step::Status);
    add({0, 0});
  }
  step(Step::Destroy);
  add({0, 0});
  return script;
}

}  // namespace

std::vector<Bytes> MakeSeeds() { return SeedsOf(SoundScript()); }

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  const auto pEngine = std::make_shared<JpegEncodeEngine>();
  for (const auto engineClass : {sim::EngineClass::Jpeg, sim::EngineClass::Encode, sim::EngineClass::Other})
    rig.GetKernel().GetScheduler().Attach(engineClass, pEngine);
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
