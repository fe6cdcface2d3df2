// An application of the extension channel's encoders that gets most of its requests right: parameters, states,
// pictures, outputs and headers, and now and then a request record of its own making. Each codec's fuzzer names its
// client, its functions and the parameters it sets; the engine codes what it is given, so a package that breaks its
// rules is a finding.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/support/rig.h"
#include "fuzz/support/steps.h"
#include "sim/host/host.h"
#include "sim/host/picture.h"
#include "zyl/h264_encode.h"

namespace zyl::fuzz {

struct SoundParameter {
  uint32_t id;
  uint32_t value;
  SarnValueType type = SarnValueType::UInt;
};

// The client's memory that requests may point at; pointers of any other value would be the application's own crash.
struct Scratch {
  alignas(8) std::array<uint8_t, 4096> bytes{};
  uint64_t Address() { return reinterpret_cast<uintptr_t>(bytes.data()); }
};

enum class EncoderStep : uint8_t { Set, Get, SetState, Encode, Collect, Header, Raw, Reopen, kCount };

// What a codec's fuzzer supplies:
//   Client, Function        the application's client and the channel's functions
//   kFunctionCount          one past the last function
//   kWidth, kHeight         the session's picture size
//   kParameters             what an application sets; the first four open a session that encodes
//   kRunning, kFinishing    the states that start the work and see it finished
//   kHeaders                the functions that return parameter sets
//   TakesPointerFirst(f)    whether a request's first word is a pointer
// and may name kUncoded, the parameters of tools that the driver takes but the stand-in engine does not code.
template <typename Codec>
class EncoderSession {
 public:
  using Client = typename Codec::Client;
  using Function = typename Codec::Function;
  using State = typename Client::State;

  EncoderSession(sim::Host& host, Input& input) : m_host(host), m_input(input), m_client(host) {}
  ~EncoderSession() { static_cast<void>(m_client.Destroy()); }

  void Open() { static_cast<void>(m_client.Create()); }

  void Take(EncoderStep step) {
    switch (step) {
      case EncoderStep::Set: return Set(m_input.Pick(Codec::kParameters));
      case EncoderStep::Get: {
        SarnParameterValue value{};
        static_cast<void>(m_client.Get(m_input.Or(m_input.Pick(Codec::kParameters).id), value));
        return;
      }
      case EncoderStep::SetState: static_cast<void>(m_client.SetState(m_input.Enumerator<State>(3))); return;
      case EncoderStep::Encode: return Encode();
      case EncoderStep::Collect: return Collect();
      case EncoderStep::Header: {
        std::vector<uint8_t> bytes;
        static_cast<void>(m_client.GetHeader(m_input.Pick(Codec::kHeaders), bytes));
        return;
      }
      case EncoderStep::Raw: return Raw();
      case EncoderStep::Reopen: static_cast<void>(m_client.Destroy()); return Open();
      case EncoderStep::kCount: return;
    }
  }

 private:
  void Set(const SoundParameter& sound) {
    static_cast<void>(
        m_client.Set(Coded(m_input.Or(sound.id), sound.id), m_input.Or(sound.value), m_input.Or(sound.type)));
  }

  // The id, or the sound one where the engine would refuse what the id turns on.
  static uint32_t Coded(uint32_t id, uint32_t sound) {
    if constexpr (requires { Codec::kUncoded; }) {
      if (std::ranges::find(Codec::kUncoded, id) != std::end(Codec::kUncoded)) return sound;
    }
    return id;
  }

  // Mostly a picture of the session's size; now and then one of another size.
  sim::HostSurface& PickPicture() {
    const uint32_t slot = m_input.Misbehaves() ? 2 : m_input.Below(2);
    if (!m_pictures[slot]) {
      const uint32_t width = slot == 2 ? 64 : Codec::kWidth, height = slot == 2 ? 48 : Codec::kHeight;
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
    typename Client::Piece piece;
    for (uint32_t pieces = 0; pieces < 64 && m_client.NextPiece(piece) == Client::Result::Ok; ++pieces) {
    }
  }

  // A request record of the application's own: any function and any words, but where the function takes a pointer,
  // one to the application's own memory or none.
  void Raw() {
    typename Client::Request request{};
    const auto pointer = [&] { return m_input.Flag() ? m_scratch.Address() : 0; };
    const auto function = m_input.template Enumerator<Function>(Codec::kFunctionCount);
    if (Codec::TakesPointerFirst(function)) {
      request.first.pointer = pointer();
    } else {
      request.first.parameter = {.id = m_input.Raw<uint32_t>(), .selector = m_input.Raw<uint32_t>()};
    }
    if (function == Function::SetParameter) {
      request.first.parameter.id = Coded(request.first.parameter.id, 0);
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

  sim::Host& m_host;
  Input& m_input;
  Client m_client;
  std::array<std::unique_ptr<sim::HostSurface>, 3> m_pictures;
  Scratch m_scratch;
};

// An application that opens a session, encodes and finishes it, after each of the setups, as the bytes of seeds.
template <typename Codec>
std::vector<Bytes> SoundEncoderSeeds(const std::vector<Bytes>& setups = SoundSeeds(0)) {
  Bytes script;
  const auto step = [&](EncoderStep step) { script.push_back(static_cast<uint8_t>(step)); };
  for (uint8_t index = 0; index < 4; ++index) {
    step(EncoderStep::Set);
    script.insert(script.end(), {index, 0, 0, 0});  // the row, then sound id, value and type
  }
  step(EncoderStep::SetState);
  script.insert(script.end(), {static_cast<uint8_t>(Codec::kRunning), 0});
  for (int picture = 0; picture < 4; ++picture) {
    step(EncoderStep::Encode);
    script.insert(script.end(), {0, static_cast<uint8_t>(picture % 2)});
    step(EncoderStep::Collect);
  }
  step(EncoderStep::SetState);
  script.insert(script.end(), {static_cast<uint8_t>(Codec::kFinishing), 0});
  step(EncoderStep::Collect);
  step(EncoderStep::Header);
  script.push_back(1);

  return SeedsOf(script, setups);
}

// One input: a fresh machine with those of the options that it turns on, a session and up to so many steps.
template <typename Codec>
void RunEncoder(Input& input, std::span<const Option> options = {}) {
  Rig rig(input.Raw<Setup>(), options);
  Attempt([&] {
    EncoderSession<Codec> session(rig.GetHost(), input);
    session.Open();
    TakeSteps<EncoderStep>(input, session);
  });
}

}  // namespace zyl::fuzz
