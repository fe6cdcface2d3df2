// The older engine's encoders on the extension channel, asked by an application that gets most of its requests right:
// the handshake, a session's setup, rates, pictures, flushes and outputs, and now and then a word record of its own
// making. The engine codes what it is given, so a package that breaks its rules is a finding.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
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
  Session(sim::Host& host, Input& input) : m_host(host), m_input(input), m_client(host) {}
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
        static_cast<void>(m_client.Encode(PickPicture(), taskId, m_input.Or(0u)));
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

  // Mostly a picture of the session's size; now and then one of another size.
  sim::HostSurface& PickPicture() {
    const uint32_t slot = m_input.Misbehaves() ? 2 : m_input.Below(2);
    if (!m_pictures[slot]) {
      const uint32_t width = slot == 2 ? 64 : kWidth, height = slot == 2 ? 48 : kHeight;
      m_pictures[slot] =
          m_host.Upload(sim::Picture::Paint(sim::Format::Nv12, width, height, [slot](uint32_t x, uint32_t y) {
            return sim::Pixel{static_cast<float>(16 + (x * 3 + y * (slot + 1)) % 220), 128, 128};
          }));
    }
    return *m_pictures[slot];
  }

  // A word record of the application's own, in its own memory: a size that fits, a mask and words of the input's
  // choice, with an output record behind it. Each pointer is to that memory or none.
  void Raw() {
    lanth_encode::Request request{};
    const auto function = m_input.Enumerator<Function>(61);
    m_scratch.bytes.fill(0);
    const auto words = m_input.TakeBlock();
    const size_t inputSize = std::min(words.size(), m_scratch.bytes.size() / 2) & ~size_t{3};
    std::copy_n(words.begin(), inputSize, m_scratch.bytes.begin());
    const uint32_t size = std::max<uint32_t>(static_cast<uint32_t>(inputSize), 8);
    std::memcpy(m_scratch.bytes.data(), &size, sizeof size);
    const uint32_t outputSize = m_scratch.bytes.size() / 2;
    std::memcpy(m_scratch.bytes.data() + outputSize, &outputSize, sizeof outputSize);
    request.first.pointer = m_input.Flag() ? m_scratch.Address() : 0;
    request.rest.pointers.second = m_input.Flag() ? m_scratch.Address() + outputSize : 0;
    if (m_input.Misbehaves()) request.object = m_input.Raw<uint64_t>();
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Flag()) surfaces.push_back(&PickPicture());
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  sim::Host& m_host;
  Input& m_input;
  Client m_client;
  std::array<std::unique_ptr<sim::HostSurface>, 3> m_pictures;
  Scratch m_scratch;
};

// An application that shakes hands, opens a session, encodes, flushes and takes its outputs, as a seed's bytes.
Bytes SoundScript() {
  Bytes script;
  const auto step = [&](Step step) { script.push_back(static_cast<uint8_t>(step)); };
  step(Step::Handshake);
  script.push_back(1);
  step(Step::Create);
  script.insert(script.end(), {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  step(Step::SetRates);
  script.insert(script.end(), {0, 1, 0, 0, 0, 0, 0, 0, 0});
  for (uint8_t picture = 0; picture < 4; ++picture) {
    step(Step::Encode);
    script.insert(script.end(), {0, static_cast<uint8_t>(picture % 2), 0});
    step(Step::Take);
  }
  step(Step::Flush);
  step(Step::Take);
  return script;
}

}  // namespace

std::vector<Bytes> MakeSeeds() { return SeedsOf(SoundScript()); }

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  RunSession<Session, Step>(rig, input);
}

}  // namespace zyl::fuzz
