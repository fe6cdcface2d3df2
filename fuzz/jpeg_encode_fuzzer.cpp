// The extension channel's JPEG encode jobs, asked by an application that gets most of its requests right: the
// version, processes, capabilities and jobs on the eleven surfaces that a picture takes.

#include "fuzz/support/channel_client.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "sim/kernel/kernel.h"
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
  Session(sim::Host& host, Input& input) : m_input(input), m_surfaces(host, input), m_channel(host, kParserCode) {}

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
        // Any words: the channel must read none of them.
        const auto words = m_input.Take(sizeof request);
        std::memcpy(static_cast<void*>(&request), words.data(), words.size());
        if (const auto function = UnservedFunction(m_input, Function::Configure, Function::QueryStatus))
          Send(*function, request);
        return;
      }
      case Step::kCount: return;
    }
  }

 private:
  void Send(Function function, Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    request.function = function;
    m_channel.Send(request, std::move(surfaces));
  }
  uint64_t PickProcess() { return PickHandle(m_input, m_processes); }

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
  ExtensionChannel m_channel;
};

}  // namespace

// An application that configures, makes a process, submits pictures and asks after them, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Configure, {0, 0});
  script.Then(Step::Create);
  script.Then(Step::Capabilities, {0, 0, 0});
  for (uint8_t n = 0; n < 2; ++n) {
    script.Then(Step::Submit, {0, 0, 0, 0});  // the process, undamaged parameters, every surface
    for (uint8_t surface = 0; surface < kSurfaceCount; ++surface) {
      if (n == 0 && surface < 6) {
        script.With({surface, 0, 0, 4, 0, 4, 0, 0});  // a new NV12 surface of 40 x 40
      } else {
        script.With({static_cast<uint8_t>(surface % 6)});
      }
    }
    script.Then(Step::Status, {0, 0});
  }
  script.Then(Step::Destroy, {0, 0});
  return SeedsOf(script);
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  const auto pEngine = std::make_shared<JpegEncodeEngine>();
  for (const auto engineClass : {sim::EngineClass::Jpeg, sim::EngineClass::Encode, sim::EngineClass::Other})
    rig.GetKernel().GetScheduler().Attach(engineClass, pEngine);
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
