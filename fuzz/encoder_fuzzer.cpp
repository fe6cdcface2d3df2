// The extension channel's H.264 encoder, asked by an application that gets most of its requests right: parameters,
// states, pictures, outputs and headers, and now and then a request record of its own making. The engine codes what
// it is given, so a package that breaks its rules is a finding.

#include "fuzz/support/fuzzer.h"
#include "fuzz/support/rig.h"
#include "sim/host/encoder_client.h"

namespace zyl::fuzz {
namespace {

using Client = sim::H264EncoderClient;
using h264_encode::Function;
using h264_encode::State;
namespace parameter = h264_encode::parameter;

constexpr uint32_t kWidth = 176, kHeight = 144;
constexpr size_t kSeededSteps = 40;

struct SoundParameter {
  uint32_t id;
  uint32_t value;
  SarnValueType type = SarnValueType::UInt;
};

// What an application sets, with a value that it would choose. The first ones open a session that encodes.
constexpr SoundParameter kParameters[] = {
    {parameter::kWidth, kWidth},
    {parameter::kHeight, kHeight},
    {parameter::kIntraQp, 26},
    {parameter::kInterQp, 30},
    {parameter::kCabac, 1, SarnValueType::Bool},
    {parameter::kRateControlMethod, 1},
    {parameter::kTargetBitRate, 300'000},
    {parameter::kPeakBitRate, 600'000},
    {parameter::kIdrPeriod, 4},
    {parameter::kMaxReferenceFrames, 2},
    {parameter::kMaxTemporalLayers, 2},
    {parameter::kTemporalLayers, 2},
    {parameter::kLayerSelector, 1},
    {parameter::kLongTermCount, 1},
    {parameter::kMarkLongTerm, 1, SarnValueType::Bool},
    {parameter::kLongTermIndex, 0},
    {parameter::kLongTermMode, 1},
    {parameter::kForceIdr, 1, SarnValueType::Bool},
    {parameter::kInterlaced, 1},
    {parameter::kBottomField, 1, SarnValueType::Bool},
    {parameter::kDeblockingDisabled, 1, SarnValueType::Bool},
    {parameter::kSliceMacroblocks, 33},
    {parameter::kProfile, 100},
    {parameter::kLevel, 30},
    {parameter::kFrameRateNumerator, 25},
    {parameter::kFrameRateDenominator, 1},
    {parameter::kHeaderInsertion, 1},
    {parameter::kPicOrderCountType, 2},
    {parameter::kConstrainedIntra, 1, SarnValueType::Bool},
    {parameter::kPocSizing, 1},
};
constexpr size_t kOpeningParameters = 4;

enum class Step : uint8_t { Set, Get, SetState, Encode, Collect, Header, Raw, Reopen, kCount };

// The client's memory that requests may point at; pointers of any other value would be the application's own crash.
struct Scratch {
  alignas(8) std::array<uint8_t, 4096> bytes{};
  uint64_t Address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

class Session {
 public:
  Session(sim::Host& host, Input& input) : m_host(host), m_input(input), m_client(host) {}
  ~Session() { static_cast<void>(m_client.Destroy()); }

  void Open() { static_cast<void>(m_client.Create()); }

  void Take(Step step) {
    switch (step) {
      case Step::Set: return Set(m_input.Pick(kParameters));
      case Step::Get: {
        SarnParameterValue value{};
        static_cast<void>(m_client.Get(m_input.Or(m_input.Pick(kParameters).id), value));
        return;
      }
      case Step::SetState: static_cast<void>(m_client.SetState(m_input.Enumerator<State>(3))); return;
      case Step::Encode: return Encode();
      case Step::Collect: return Collect();
      case Step::Header: {
        std::vector<uint8_t> bytes;
        static_cast<void>(m_client.GetHeader(m_input.Flag() ? Function::GetSps : Function::GetPps, bytes));
        return;
      }
      case Step::Raw: return Raw();
      case Step::Reopen: static_cast<void>(m_client.Destroy()); return Open();
      case Step::kCount: return;
    }
  }

 private:
  void Set(const SoundParameter& sound) {
    static_cast<void>(m_client.Set(m_input.Or(sound.id), m_input.Or(sound.value), m_input.Or(sound.type)));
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

  void Encode() {
    uint32_t taskId = 0;
    static_cast<void>(m_client.Encode(PickPicture(), taskId));
  }

  void Collect() {
    Client::Piece piece;
    for (uint32_t pieces = 0; pieces < 64 && m_client.NextPiece(piece) == h264_encode::Result::Ok; ++pieces) {
    }
  }

  // A request record of the application's own: any function and any words, but where the function takes a pointer,
  // one to the application's own memory or none.
  void Raw() {
    h264_encode::Request request{};
    const auto pointer = [&] { return m_input.Flag() ? m_scratch.Address() : 0; };
    const auto function = m_input.Enumerator<Function>(19);
    if (TakesPointerFirst(function)) {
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
    if (m_input.Flag()) surfaces.push_back(&PickPicture());
    m_scratch.bytes.fill(0);
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  static bool TakesPointerFirst(Function function) {
    using enum Function;
    return function == InterfaceVersion || function == GetSps || function == GetPps || function == Encode ||
           function == SchedulerIds;
  }

  sim::Host& m_host;
  Input& m_input;
  Client m_client;
  std::array<std::unique_ptr<sim::HostSurface>, 3> m_pictures;
  Scratch m_scratch;
};

// An application that opens a session, encodes and drains it, as the bytes of a seed.
Bytes SoundScript() {
  Bytes script;
  const auto step = [&](Step step) { script.push_back(static_cast<uint8_t>(step)); };
  for (uint8_t index = 0; index < kOpeningParameters; ++index) {
    step(Step::Set);
    script.insert(script.end(), {index, 0, 0, 0});  // the row, then sound id, value and type
  }
  step(Step::SetState);
  script.insert(script.end(), {static_cast<uint8_t>(State::Encoding), 0});
  for (int picture = 0; picture < 4; ++picture) {
    step(Step::Encode);
    script.insert(script.end(), {0, static_cast<uint8_t>(picture % 2)});
    step(Step::Collect);
  }
  step(Step::SetState);
  script.insert(script.end(), {static_cast<uint8_t>(State::Draining), 0});
  step(Step::Collect);
  step(Step::Header);
  script.push_back(1);
  return script;
}

}  // namespace

std::vector<Bytes> MakeSeeds() {
  std::vector<Bytes> seeds;
  for (const Bytes& start : SoundSeeds(0)) {
    Bytes& seed = seeds.emplace_back(start);
    const Bytes script = SoundScript();
    seed.insert(seed.end(), script.begin(), script.end());
  }
  return seeds;
}

void Run(Input& input) {
  Rig rig(input.Raw<Setup>());
  Attempt([&] {
    Session session(rig.GetHost(), input);
    session.Open();
    for (size_t steps = 0; steps < kSeededSteps && !input.IsEmpty(); ++steps)
      Attempt([&] { session.Take(static_cast<Step>(input.Below(static_cast<size_t>(Step::kCount)))); });
  });
}

}  // namespace zyl::fuzz
