// The extension channel's block-map processer, asked by an application that gets most of its requests right:
// parameters, states, pictures and outputs of its choice, the output's layout, and now and then a request record of
// its own making. The engine writes the map into the client's surface, so a map outside it is a finding.

#include "fuzz/support/encoder_session.h"
#include "fuzz/support/fuzzer.h"
#include "fuzz/support/steps.h"
#include "sim/host/block_map_client.h"

namespace zyl::fuzz {
namespace {

using Client = sim::BlockMapClient;
using block_map::Function;
using block_map::State;
namespace parameter = block_map::parameter;

constexpr uint32_t kWidth = 256, kHeight = 128;

// What an application sets, with a value that it would choose. The first ones make a processer that runs.
constexpr SoundParameter kParameters[] = {
    {parameter::kWidth, kWidth}, {parameter::kHeight, kHeight}, {parameter::kCodec, block_map::kH264Codec},
    {parameter::kBlockMode, 1},  {parameter::kOutputFlags, 7},  {parameter::kCodec, block_map::kHevcCodec},
    {parameter::kBlockMode, 4},  {parameter::kOutputFlags, 0},  {parameter::kSessionMode, 1},
    {parameter::kQp, 30},        {parameter::kEngineMode, 1},
};
constexpr size_t kOpeningParameters = 5;

enum class Step : uint8_t { Set, Get, SetState, Process, OutputFormat, Raw, Reopen, kCount };

class Session {
 public:
  // Two pictures of the processer's size and an output that holds the largest map; now and then one too small.
  Session(sim::Host& host, Input& input)
      : m_input(input),
        m_client(host),
        m_surfaces(host, input, {{kWidth, kHeight}, {kWidth, kHeight}, {64, 64}, {16, 8}}) {}
  ~Session() { static_cast<void>(m_client.Destroy()); }

  void Open() { static_cast<void>(m_client.Create()); }

  void Take(Step step) {
    switch (step) {
      case Step::Set: {
        const SoundParameter& sound = m_input.Pick(kParameters);
        static_cast<void>(m_client.Set(m_input.Or(sound.id), m_input.Or(sound.value), m_input.Or(sound.type)));
        return;
      }
      case Step::Get: {
        SarnParameterValue value{};
        static_cast<void>(m_client.Get(m_input.Or(m_input.Pick(kParameters).id), value));
        return;
      }
      case Step::SetState: static_cast<void>(m_client.SetState(m_input.Enumerator<State>(2))); return;
      case Step::Process: {
        sim::HostSurface& picture = m_surfaces.Pick();
        sim::HostSurface& second = m_surfaces.Pick();
        static_cast<void>(m_client.Process(picture, second, m_surfaces.Pick()));
        return;
      }
      case Step::OutputFormat: {
        std::vector<block_map::OutputRegion> regions;
        static_cast<void>(m_client.GetOutputFormat(regions));
        return;
      }
      case Step::Raw: return Raw();
      case Step::Reopen: static_cast<void>(m_client.Destroy()); return Open();
      case Step::kCount: return;
    }
  }

 private:
  // Any function, with a record of the application's own.
  void Raw() {
    const auto function = m_input.Enumerator<Function>(13);
    auto request = OwnRequest<block_map::Request>(
        m_input, m_scratch, function == Function::InterfaceVersion || function == Function::OutputFormat,
        function == Function::SetParameter);
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Flag()) surfaces.push_back(&m_surfaces.Pick());
    m_scratch.bytes.fill(0);
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  Input& m_input;
  Client m_client;
  PicturePool m_surfaces;
  Scratch m_scratch;
};

}  // namespace

// An application that configures a processer, maps two pairs of pictures and reads the layout, after each setup.
std::vector<Bytes> MakeSeeds() {
  Script<Step> script;
  for (uint8_t index = 0; index < kOpeningParameters; ++index) {
    script.Then(Step::Set, {index, 0, 0, 0});  // the row, then sound id, value and type
  }
  script.Then(Step::SetState, {static_cast<uint8_t>(State::Processing), 0});
  script.Then(Step::OutputFormat);
  for (uint8_t pair = 0; pair < 2; ++pair) {
    script.Then(Step::Process, {0, pair, 0, static_cast<uint8_t>(1 - pair), 0, 2});
  }
  return SeedsOf(script);
}

void Run(Input& input) { RunSession<Session, Step>(input); }

}  // namespace zyl::fuzz
