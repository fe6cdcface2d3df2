// The extension channel's enhancement jobs, asked by an application that gets most of its requests right: the
// handshake, processes, a session for a picture size, jobs on three surfaces and the questions after them.

#include "fuzz/support/channel_client.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "zyl/enhancement_jobs.h"

namespace zyl::fuzz {
namespace {

using namespace enhancement_jobs;

enum class Step : uint8_t { Handshake, Create, Open, Submit, Query, Capabilities, Destroy, Raw, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input) : m_input(input), m_surfaces(host, input), m_channel(host, kParserCode) {}

  void Take(Step step) {
    Request request = Make(Function::Handshake);
    switch (step) {
      case Step::Handshake:
        request.version = {.minor = m_input.Or(uint16_t{0}), .major = m_input.Or(uint16_t{1})};
        return Send(request);
      case Step::Create: {
        request = Make(Function::CreateProcess);
        uint64_t handle = 0;
        request.pProcess = m_input.Misbehaves() ? nullptr : &handle;
        Send(request);
        if (request.result == Result::Ok) m_processes.push_back(handle);
        return;
      }
      case Step::Open: {
        constexpr std::pair<uint32_t, uint32_t> kSizes[] = {{320, 240}, {1280, 720}, {64, 16}, {1920, 1080}};
        const auto [width, height] = m_input.Pick(kSizes);
        request = Make(Function::OpenSession, PickProcess());
        request.session = {.reserved0 = 0,
                           .mode = m_input.Or(1u),
                           .width = m_input.Or(width),
                           .height = m_input.Or(height),
                           .options = 0};
        return Send(request);
      }
      case Step::Submit: return Submit();
      case Step::Query:
        request = Make(Function::QueryJob, PickProcess());
        request.jobNumber = m_input.Or(uint64_t{m_input.Below(6)});
        return Send(request);
      case Step::Capabilities: {
        request = Make(Function::QueryCapabilities, PickProcess());
        Capabilities capabilities{};
        request.pCapabilities = m_input.Misbehaves() ? nullptr : &capabilities;
        return Send(request);
      }
      case Step::Destroy:
        request = Make(Function::DestroyProcess);
        request.subject = PickProcess();
        return Send(request);
      case Step::Raw: return Raw();
      case Step::kCount: return;
    }
  }

 private:
  static Request Make(Function function, uint64_t process = 0) {
    Request request{};
    request.function = function;
    request.process = process;
    return request;
  }

  void Send(Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    m_channel.Send(request, std::move(surfaces));
  }
  uint64_t PickProcess() { return PickHandle(m_input, m_processes); }

  // The input, second input and output, or now and then fewer or more.
  void Submit() {
    Request request = Make(Function::SubmitJob, PickProcess());
    uint64_t number = 0;
    request.job.kind = m_input.Or(1u);
    request.job.strength = m_input.Or(0.5);
    request.job.pJobNumber = m_input.Misbehaves() ? nullptr : &number;
    std::vector<sim::HostSurface*> surfaces;
    const uint32_t count = m_input.Misbehaves() ? m_input.Below(6) : 3;
    for (uint32_t i = 0; i < count; ++i) surfaces.push_back(&m_surfaces.Pick());
    Send(request, std::move(surfaces));
  }

  // A record of the application's own making, with any function and words, and its pointers to its own memory.
  void Raw() {
    Request request{};
    const auto words = m_input.Take(sizeof request);
    std::memcpy(static_cast<void*>(&request), words.data(), words.size());
    request.function = m_input.Or(Function{static_cast<uint32_t>(Function::Handshake) + m_input.Below(8)});
    m_scratch.bytes.fill(0);
    request.pProcess = reinterpret_cast<uint64_t*>(m_scratch.Address());  // and the capabilities' record
    if (request.function == Function::SubmitJob) request.job.pJobNumber = request.pProcess + 1;
    if (request.function == Function::OpenSession || request.function == Function::QueryJob ||
        request.function == Function::Handshake || request.function == Function::DestroyProcess) {
      request.subject = m_input.Raw<uint64_t>();
    }
    request.process = m_processes.empty() || m_input.Flag() ? request.process : m_input.Pick(m_processes);
    std::vector<sim::HostSurface*> surfaces;
    for (uint32_t count = m_input.Below(4); count > 0; --count) surfaces.push_back(&m_surfaces.Pick());
    Send(request, std::move(surfaces));
  }

  Input& m_input;
  SurfacePool m_surfaces;
  std::vector<uint64_t> m_processes;
  Scratch m_scratch;
  ExtensionChannel m_channel;
};

}  // namespace

// An application that shakes hands, makes a process, opens a session, runs jobs and asks after them, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Handshake, {0, 0});
  script.Then(Step::Create, {0});
  script.Then(Step::Open, {0, 0, 0, 0, 0, 0});  // 320 x 240, as it stands, of the first process
  for (uint8_t n = 0; n < 3; ++n) {
    script.Then(Step::Submit, {0, 0, 0, 0, 0, 0});  // the process, the record as it stands, three surfaces
    for (uint8_t surface = 0; surface < 3; ++surface) {
      if (n == 0) {
        script.With({surface, 0, 0, 0, 0, 0, 0, 0});  // a new NV12 surface of 32 x 32
      } else {
        script.With({surface});
      }
    }
    script.Then(Step::Query, {0, 0, static_cast<uint8_t>(n + 1), 0});
  }
  script.Then(Step::Capabilities, {0, 0, 0});
  script.Then(Step::Destroy, {0, 0});
  return SeedsOf(script);
}

void Run(Input& input) { RunSession<Session, Step>(input); }

}  // namespace zyl::fuzz
