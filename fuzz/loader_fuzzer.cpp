// The extension channel's loader, and channels opened for codes of the application's choosing: most are the codes
// that the driver serves, now and then one that it does not. On a loader's channel the application asks for the
// companion library, mostly as it should.

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "zyl/decode_profiles.h"
#include "zyl/encode_queue.h"
#include "zyl/encoder_channel.h"

namespace zyl::fuzz {
namespace {

using namespace encoder_channel;

enum class Step : uint8_t { Open, Load, Close, kCount };

class Session {
 public:
  Session(sim::Host& host, Input& input) : m_host(host), m_input(input), m_surfaces(host, input) {}

  void Take(Step step) {
    switch (step) {
      case Step::Open: {
        constexpr uint32_t kCodes[] = {kLoaderCode, 101, kHevcCode, kH264Code, 104, 105, 106, 107, kBlockMapCode, 201};
        const uint32_t code = m_input.Or(m_input.Pick(kCodes));
        m_pChannel.reset();
        m_code = 0;
        m_pChannel = m_host.OpenChannel(profile::kExtensionChannel, code);
        m_code = code;
        return;
      }
      case Step::Load: return Load();
      case Step::Close: m_pChannel.reset(); return;
      case Step::kCount: return;
    }
  }

 private:
  // Only the loader's own record goes to its channel; another parser reads a larger one.
  void Load() {
    if (!m_pChannel || m_code != kLoaderCode) return;
    LoaderAnswer answer{.reserved = 0, .module = m_input.Raw<uint64_t>()};
    LoaderRequest request{.function = m_input.Or(kLoaderCode),
                          .result = Result::Ok,
                          .reserved = m_input.Raw<uint64_t>(),
                          .pAnswer = m_input.Misbehaves() ? nullptr : &answer};
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Misbehaves()) surfaces.push_back(&m_surfaces.Pick());
    static_cast<void>(m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}));
  }

  sim::Host& m_host;
  Input& m_input;
  SurfacePool m_surfaces;
  std::unique_ptr<sim::HostChannel> m_pChannel;
  uint32_t m_code = 0;
};

}  // namespace

// An application that opens the loader's channel and asks twice, then opens each other code's channel, after each
// setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  script.Then(Step::Open, {0, 0});
  for (int n = 0; n < 2; ++n) {
    script.Then(Step::Load, {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  }
  for (uint8_t code = 1; code < 10; ++code) {
    script.Then(Step::Open, {code, 0});
  }
  script.Then(Step::Close);
  return SeedsOf(script);
}

void Run(Input& input) { RunSession<Session, Step>(input); }

}  // namespace zyl::fuzz
