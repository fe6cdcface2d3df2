// The extension channel's thin path to the older encode engine, asked by an application that gets most of its
// requests right: the handshake, the two escapes, sessions, and jobs whose descriptors name parameters and surfaces.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "sim/kernel/kernel.h"
#include "zyl/decode_profiles.h"
#include "zyl/encr_ring.h"

namespace zyl::fuzz {
namespace {

using namespace encr;

enum class Step : uint8_t { Version, Write, Read, Open, Close, Submit, Raw, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input)
      : m_input(input),
        m_surfaces(host, input),
        m_pChannel(host.OpenChannel(profile::kExtensionChannel, kParserCode)) {}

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
        Request request = Make(Function::OpenSession);
        if (Send(request) == Result::Ok) m_sessions.push_back(request.first);
        return;
      }
      case Step::Close: static_cast<void>(Call(Function::CloseSession, PickSession())); return;
      case Step::Submit: return Submit();
      case Step::Raw: {
        // A function that the channel does not serve, with any words: it must read none of them.
        const auto function = m_input.Or(Function{static_cast<uint32_t>(Function::SubmitJob) + 1});
        if (function < Function::Version || function > Function::SubmitJob)
          static_cast<void>(Call(function, m_input.Raw<uint64_t>(), m_input.Raw<uint64_t>()));
        return;
      }
      case Step::kCount: return;
    }
  }

 private:
  static Request Make(Function function, uint64_t first = 0, uint64_t second = 0) {
    return {.function = function,
            .reserved0 = 0,
            .session = 0,
            .result = Result::Ok,
            .reserved1 = 0,
            .first = first,
            .second = second};
  }
  Result Send(Request& request, std::vector<sim::HostSurface*> surfaces = {}) {
    static_cast<void>(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}));
    return request.result;
  }
  Result Call(Function function, uint64_t first = 0, uint64_t second = 0) {
    Request request = Make(function, first, second);
    return Send(request);
  }

  // The application's record, or now and then none.
  uint64_t Pointer(const void* pRecord) { return m_input.Misbehaves() ? 0 : reinterpret_cast<uintptr_t>(pRecord); }

  // One the application opened, or now and then a number of its own.
  uint64_t PickSession() {
    if (m_sessions.empty() || m_input.Misbehaves()) return m_input.Raw<uint64_t>();
    return m_input.Pick(m_sessions);
  }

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
    if (m_input.Misbehaves()) surfaces.resize(m_input.Below(count + 2), surfaces.empty() ? nullptr : surfaces[0]);
    std::erase(surfaces, nullptr);
    Request request =
        Make(Function::SubmitJob, std::min<uint64_t>(m_input.Or(count), kMaxDescriptors), Pointer(pDescriptors));
    request.session = PickSession();
    static_cast<void>(Send(request, std::move(surfaces)));
  }

  Input& m_input;
  SurfacePool m_surfaces;
  std::vector<uint64_t> m_sessions;
  JobParameters m_parameters{};
  Scratch m_scratch;
  std::unique_ptr<sim::HostChannel> m_pChannel;
};

// An application that shakes hands, opens a session, runs jobs on three surfaces and closes it, as a seed's bytes.
Bytes SoundScript() {
  Bytes script;
  const auto add = [&](std::initializer_list<uint8_t> bytes) { script.insert(script.end(), bytes); };
  const auto step = [&](Step step) { script.push_back(static_cast<uint8_t>(step)); };
  step(Step::Version);
  add({0, 0, 0, 0});
  step(Step::Write);
  add({0x55, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 1, 7, 0, 0, 0, 0});
  step(Step::Read);
  add({21, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0});
  step(Step::Open);
  for (uint8_t n = 0; n < 3; ++n) {
    step(Step::Submit);
    add({4});  // descriptors: parameters, output, first and second input, each with its surface
    add({0, 0, 0});
    for (uint8_t surface = 0; surface < 3; ++surface) {
      add({static_cast<uint8_t>(surface + 1), 0, 0});
      if (n == 0) {
        add({surface, 0, 0, 0, 0, 0, 0, 0});  // a new NV12 surface of 32 x 32
      } else {
        add({surface});
      }
    }
    add({11, 0, 0, 0, 22, 0, 0, 0, n, 0, 0, 0});  // the parameter words
    add({0, 0, 0, 0, 0});                         // the surfaces, the count and descriptors as they are, the session
  }
  step(Step::Close);
  add({0, 0});
  return script;
}

}  // namespace

std::vector<Bytes> MakeSeeds() { return SeedsOf(SoundScript()); }

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  // The kernel driver takes the job data and answers with what it holds.
  for (const EscapeCode code : {EscapeCode::EncodeJobWrite, EscapeCode::EncodeJobRead})
    rig.GetKernel().GetEscapes().Serve(code, [](const sim::EscapeCall&) { return kEscapeOk; });
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
