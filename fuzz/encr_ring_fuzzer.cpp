// The extension channel's thin path to the older encode engine, asked by an application that gets most of its
// requests right: the handshake, the two escapes, sessions, and jobs whose descriptors name parameters and surfaces.

#include "fuzz/support/channel_client.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "sim/host/encr_request.h"
#include "sim/kernel/kernel.h"
#include "zyl/encr_ring.h"

namespace zyl::fuzz {
namespace {

using namespace encr;
using sim::EncrRequest;

enum class Step : uint8_t { Version, Write, Read, Open, Close, Submit, Raw, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input) : m_input(input), m_surfaces(host, input), m_channel(host, kParserCode) {}

  void Take(Step step) {
    switch (step) {
      case Step::Version: {
        const ClientVersion version{.minor = m_input.Or(uint16_t{0}), .major = m_input.Or(uint16_t{1})};
        uint32_t answer = 0;
        static_cast<void>(Call(Function::Version, Pointer(&version), Pointer(&answer)));
        return;
      }
      case Step::Write: {
        uint32_t pointed = m_input.Raw<uint32_t>();
        const WriteJobData data{.value = m_input.Raw<uint64_t>(),
                                .pValue = m_input.Flag() ? &pointed : nullptr,
                                .last = m_input.Raw<uint32_t>()};
        static_cast<void>(Call(Function::WriteJobData, Pointer(&data)));
        return;
      }
      case Step::Read: {
        const uint64_t asked = m_input.Raw<uint64_t>();
        uint64_t answer = 0;
        const ReadJobAnswer destination{.pAnswer = m_input.Flag() ? &answer : nullptr};
        static_cast<void>(Call(Function::ReadJobData, Pointer(&asked), Pointer(&destination)));
        return;
      }
      case Step::Open: {
        Request request = EncrRequest(Function::OpenSession);
        if (Send(request) == Result::Ok) m_sessions.push_back(request.first);
        return;
      }
      case Step::Close: static_cast<void>(Call(Function::CloseSession, PickHandle(m_input, m_sessions))); return;
      case Step::Submit: return Submit();
      case Step::Raw:
        // Any words: the channel must read none of them.
        if (const auto function = UnservedFunction(m_input, Function::Version, Function::SubmitJob))
          static_cast<void>(Call(*function, m_input.Raw<uint64_t>(), m_input.Raw<uint64_t>()));
        return;
      case Step::kCount: return;
    }
  }

 private:
  Result Send(Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    m_channel.Send(request, std::move(surfaces));
    return request.result;
  }
  Result Call(Function function, uint64_t first = 0, uint64_t second = 0) {
    Request request = EncrRequest(function, first, second);
    return Send(request);
  }

  // The application's record, or now and then none.
  uint64_t Pointer(const void* pRecord) { return m_input.Misbehaves() ? 0 : reinterpret_cast<uintptr_t>(pRecord); }

  // Descriptors of the input's choosing, all in the application's memory, and mostly a surface for each that
  // names one.
  void Submit() {
    constexpr size_t kMaxDescriptors = sizeof(m_scratch.bytes) / sizeof(JobDescriptor);
    auto* pDescriptors = reinterpret_cast<JobDescriptor*>(m_scratch.bytes.data());
    const uint32_t count = m_input.Below(5);
    std::vector<sim::HostSurface*> surfaces;
    for (uint32_t i = 0; i < count; ++i) {
      const auto kind = m_input.Or(DescriptorKind{1 + m_input.Below(4)});
      pDescriptors[i] = {.kind = kind, .reserved = 0, .pParameters = m_input.Misbehaves() ? nullptr : &m_parameters};
      if (kind != DescriptorKind::Parameters) surfaces.push_back(&m_surfaces.Pick());
    }
    m_parameters = {.reserved = 0,
                    .words = {m_input.Raw<uint32_t>(), m_input.Raw<uint32_t>(), m_input.Raw<uint32_t>()}};
    Miscount(m_input, surfaces, count);
    Request request =
        EncrRequest(Function::SubmitJob, std::min<uint64_t>(m_input.Or(count), kMaxDescriptors), Pointer(pDescriptors));
    request.session = PickHandle(m_input, m_sessions);
    static_cast<void>(Send(request, std::move(surfaces)));
  }

  Input& m_input;
  SurfacePool m_surfaces;
  std::vector<uint64_t> m_sessions;
  JobParameters m_parameters{};
  Scratch m_scratch;
  ExtensionChannel m_channel;
};

}  // namespace

// An application that shakes hands, opens a session, runs jobs on three surfaces and closes it, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Version, {0, 0, 0, 0});
  script.Then(Step::Write, {0x55, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 1, 7, 0, 0, 0, 0});
  script.Then(Step::Read, {21, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});
  script.Then(Step::Open);
  for (uint8_t n = 0; n < 3; ++n) {
    script.Then(Step::Submit, {4});  // descriptors: parameters, output, first and second input, each with its surface
    script.With({0, 0, 0});
    for (uint8_t surface = 0; surface < 3; ++surface) {
      script.With({static_cast<uint8_t>(surface + 1), 0, 0});
      if (n == 0) {
        script.With({surface, 0, 0, 0, 0, 0, 0, 0});  // a new NV12 surface of 32 x 32
      } else {
        script.With({surface});
      }
    }
    script.With({11, 0, 0, 0, 22, 0, 0, 0, n, 0, 0, 0});  // the parameter words
    script.With({0, 0, 0, 0, 0});  // the surfaces, the count and descriptors as they are, the session
  }
  script.Then(Step::Close, {0, 0});
  return SeedsOf(script);
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  // The kernel driver takes the job data and answers with what it holds.
  for (const EscapeCode code : {EscapeCode::EncodeJobWrite, EscapeCode::EncodeJobRead})
    rig.GetKernel().GetEscapes().Serve(code, [](const sim::EscapeCall&) { return kEscapeOk; });
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
