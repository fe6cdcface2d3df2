// The older engine's encoders on the extension channel, asked by an application that gets most of its requests right:
// the handshake, a session's setup, rates, pictures, flushes and outputs, and now and then a word record of its own
// making. The engine codes what it is given, so a package that breaks its rules is a finding.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/lanth_records.h"
#include "fuzz/support/steps.h"
#include "sim/host/lanth_client.h"

namespace zyl::fuzz {
namespace {

using Client = sim::LanthEncoderClient;
using lanth_encode::Function;

constexpr uint32_t kWidth = 176, kHeight = 144;

enum class Step : uint8_t { Handshake, Create, SetRates, Encode, Flush, Take, Raw, Destroy, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input)
      : m_input(input), m_client(host), m_pictures(host, input, {{kWidth, kHeight}, {kWidth, kHeight}, {64, 48}}) {}
  ~Session() { static_cast<void>(m_client.Destroy()); }

  void Take(Step step) {
    switch (step) {
      case Step::Handshake:
        static_cast<void>(m_client.Handshake(m_input.Flag() ? lanth_encode::kFullInterfaceVersion
                                                            : m_input.Or(lanth_encode::kDisplayInterfaceVersion)));
        return;
      case Step::Create: return Create();
      case Step::SetRates: return SetRates();
      case Step::Encode: {
        uint32_t taskId = 0;
        static_cast<void>(m_client.Encode(m_pictures.Pick(), taskId, m_input.Or(0u)));
        return;
      }
      case Step::Flush: static_cast<void>(m_client.Flush()); return;
      case Step::Take: {
        std::vector<Client::Output> outputs;
        static_cast<void>(m_client.TakeOutputs(outputs));
        return;
      }
      case Step::Raw: return Raw();
      case Step::Destroy: static_cast<void>(m_client.Destroy()); return;
      case Step::kCount: return;
    }
  }

 private:
  void Create() {
    constexpr uint32_t kProfiles[] = {66, 77, 100};
    constexpr uint32_t kPresets[] = {1, 5, 10};
    static_cast<void>(m_client.Create({.width = m_input.Or(kWidth),
                                       .height = m_input.Or(kHeight),
                                       .numerator = m_input.Or(30u),
                                       .denominator = m_input.Or(1u),
                                       .profile = m_input.Or(m_input.Pick(kProfiles)),
                                       .level = m_input.Or(40u),
                                       .preset = m_input.Or(m_input.Pick(kPresets)),
                                       .referenceFrames = m_input.Or(m_input.Below(4))}));
  }

  void SetRates() {
    constexpr uint32_t kMethods[] = {0, 3, 4};
    const uint32_t method = m_input.Or(m_input.Pick(kMethods));
    static_cast<void>(m_client.SetRates({.method = method,
                                         .qp = m_input.Or(22u + m_input.Below(20)),
                                         .target = m_input.Or(method == 0 ? 0u : 300'000u),
                                         .peak = m_input.Or(method == 4 ? 600'000u : 0u),
                                         .bufferSize = m_input.Or(method == 0 ? 0u : 600'000u),
                                         .numerator = m_input.Or(30u),
                                         .denominator = m_input.Or(1u)}));
  }

  // Any function, with records of the application's own making.
  void Raw() {
    lanth_encode::Request request{};
    const auto function = m_input.Enumerator<Function>(61);
    m_records.Write(m_input, function, request);
    if (m_input.Misbehaves()) request.object = m_input.Raw<uint64_t>();
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Flag()) surfaces.push_back(&m_pictures.Pick());
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  Input& m_input;
  Client m_client;
  PicturePool m_pictures;
  LanthRecords m_records;
};

}  // namespace

// An application that shakes hands, opens a session, encodes, flushes and takes its outputs, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Handshake, {1});
  script.Then(Step::Create, {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  script.Then(Step::SetRates, {0, 1, 0, 0, 0, 0, 0, 0, 0});
  for (uint8_t picture = 0; picture < 4; ++picture) {
    script.Then(Step::Encode, {0, static_cast<uint8_t>(picture % 2), 0});
    script.Then(Step::Take);
  }
  script.Then(Step::Flush);
  script.Then(Step::Take);
  return SeedsOf(script);
}

void Run(Input& input) { RunSession<Session, Step>(input); }

}  // namespace zyl::fuzz
