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
  Session(sim::Host& host, Input& input) : m_host(host), m_input(input), m_client(host) {}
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
        sim::HostSurface& picture = PickSurface();
        sim::HostSurface& second = PickSurface();
        static_cast<void>(m_client.Process(picture, second, PickSurface()));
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
  // Two pictures of the processer's size and an output that holds the largest map; now and then one too small.
  sim::HostSurface& PickSurface() {
    struct Shape {
      uint32_t width, height;
    };
    constexpr Shape kShapes[] = {{kWidth, kHeight}, {kWidth, kHeight}, {64, 64}, {16, 8}};
    const uint32_t slot = m_input.Misbehaves() ? 3 : m_input.Below(3);
    if (!m_surfaces[slot]) {
      m_surfaces[slot] = m_host.Upload(sim::Picture::Paint(
          sim::Format::Nv12, kShapes[slot].width, kShapes[slot].height, [slot](uint32_t x, uint32_t y) {
            return sim::Pixel{static_cast<float>(16 + (x * 3 + y * (slot + 1)) % 220), 128, 128};
          }));
    }
    return *m_surfaces[slot];
  }

  // A request record of the application's own: any function and any words, but where the function takes a pointer,
  // one to the application's own memory or none.
  void Raw() {
    block_map::Request request{};
    const auto pointer = [&] { return m_input.Flag() ? m_scratch.Address() : 0; };
    const auto function = m_input.Enumerator<Function>(13);
    if (function == Function::InterfaceVersion || function == Function::OutputFormat) {
      request.first.pointer = pointer();
    } else {
      request.first.parameter = {.id = m_input.Raw<uint32_t>(), .selector = m_input.Raw<uint32_t>()};
    }
    if (function == Function::SetParameter) {
      request.rest.value = {.type = m_input.Enumerator<SarnValueType>(4), .value = m_input.Raw<uint32_t>()};
    } else {
      request.rest.pointers = {.second = pointer(), .third = pointer(), .fourth = pointer()};
    }
    if (m_input.Misbehaves()) request.object = m_input.Raw<uint64_t>();
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Flag()) surfaces.push_back(&PickSurface());
    m_scratch.bytes.fill(0);
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  sim::Host& m_host;
  Input& m_input;
  Client m_client;
  std::array<std::unique_ptr<sim::HostSurface>, 4> m_surfaces;
  Scratch m_scratch;
};

// An application that configures a processer, maps two pairs of pictures and reads the layout, as a seed's bytes.
Bytes SoundScript() {
  Bytes script;
  const auto step = [&](Step step) { script.push_back(static_cast<uint8_t>(step)); };
  for (uint8_t index = 0; index < kOpeningParameters; ++index) {
    step(Step::Set);
    script.insert(script.end(), {index, 0, 0, 0});  // the row, then sound id, value and type
  }
  step(Step::SetState);
  script.insert(script.end(), {static_cast<uint8_t>(State::Processing), 0});
  step(Step::OutputFormat);
  for (uint8_t pair = 0; pair < 2; ++pair) {
    step(Step::Process);
    script.insert(script.end(), {0, pair, 0, static_cast<uint8_t>(1 - pair), 0, 2});
  }
  return script;
}

}  // namespace

std::vector<Bytes> MakeSeeds() { return SeedsOf(SoundScript()); }

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  Attempt([&] {
    Session session(rig.GetHost(), input);
    session.Open();
    TakeSteps<Step>(input, session);
  });
}

}  // namespace zyl::fuzz
