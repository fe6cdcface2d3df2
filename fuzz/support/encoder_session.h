// An application of the extension channel's encoders that gets most of its requests right: parameters, states,
// pictures, outputs and headers, and now and then a request record of its own making. Each codec's fuzzer names its
// client, its functions and the parameters it sets; the engine codes what it is given, so a package that breaks its
// rules is a finding.
#pragma once

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/support/channel_client.h"
#include "fuzz/support/rig.h"
#include "fuzz/support/steps.h"
#include "fuzz/support/surfaces.h"
#include "sim/host/host.h"
#include "zyl/h264_encode.h"

namespace zyl::fuzz {

struct SoundParameter {
  uint32_t id;
  uint32_t value;
  SarnValueType type = SarnValueType::UInt;
};

// A request record of the application's own: any words, but where the function takes a pointer, one to the
// application's own memory or none, and now and then the handle of another object.
template <typename Request>
Request OwnRequest(Input& input, Scratch& scratch, bool takesPointerFirst, bool setsParameter) {
  Request request{};
  const auto pointer = [&] { return input.Flag() ? scratch.Address() : 0; };
  if (takesPointerFirst) {
    request.first.pointer = pointer();
  } else {
    request.first.parameter = {.id = input.Raw<uint32_t>(), .selector = input.Raw<uint32_t>()};
  }
  if (setsParameter) {
    request.rest.value = {.type = input.Enumerator<SarnValueType>(4), .value = input.Raw<uint32_t>()};
  } else {
    request.rest.pointers = {.second = pointer(), .third = pointer(), .fourth = pointer()};
  }
  if (input.Misbehaves()) request.object = input.Raw<uint64_t>();
  return request;
}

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

  EncoderSession(sim::Host& host, Input& input)
      : m_input(input),
        m_client(host),
        m_pictures(host, input, {{Codec::kWidth, Codec::kHeight}, {Codec::kWidth, Codec::kHeight}, {64, 48}}) {}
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

  void Encode() {
    uint32_t taskId = 0;
    static_cast<void>(m_client.Encode(m_pictures.Pick(), taskId));
  }

  void Collect() {
    typename Client::Piece piece;
    for (uint32_t pieces = 0; pieces < 64 && m_client.NextPiece(piece) == Client::Result::Ok; ++pieces) {
    }
  }

  // Any function, with a record of the application's own.
  void Raw() {
    const auto function = m_input.template Enumerator<Function>(Codec::kFunctionCount);
    const bool setsParameter = function == Function::SetParameter;
    auto request =
        OwnRequest<typename Client::Request>(m_input, m_scratch, Codec::TakesPointerFirst(function), setsParameter);
    if (setsParameter) request.first.parameter.id = Coded(request.first.parameter.id, 0);
    std::vector<sim::HostSurface*> surfaces;
    if (m_input.Flag()) surfaces.push_back(&m_pictures.Pick());
    m_scratch.bytes.fill(0);
    static_cast<void>(m_client.Call(function, request, surfaces));
  }

  Input& m_input;
  Client m_client;
  PicturePool m_pictures;
  Scratch m_scratch;
};

// An application that opens a session, encodes and finishes it, after each of the setups, as the bytes of seeds.
template <typename Codec>
std::vector<Bytes> SoundEncoderSeeds(const std::vector<Bytes>& setups = SoundSeeds(0)) {
  Script<EncoderStep> script;
  for (uint8_t index = 0; index < 4; ++index)
    script.Then(EncoderStep::Set, {index, 0, 0, 0});  // the row, then sound id, value and type
  script.Then(EncoderStep::SetState, {static_cast<uint8_t>(Codec::kRunning), 0});
  for (int picture = 0; picture < 4; ++picture)
    script.Then(EncoderStep::Encode, {0, static_cast<uint8_t>(picture % 2)}).Then(EncoderStep::Collect);
  script.Then(EncoderStep::SetState, {static_cast<uint8_t>(Codec::kFinishing), 0});
  script.Then(EncoderStep::Collect).Then(EncoderStep::Header, {1});
  return SeedsOf(script, setups);
}

// One input: a fresh machine with those of the options that it turns on, a session and up to so many steps.
template <typename Codec>
void RunEncoder(Input& input, std::span<const Option> options = {}) {
  Rig rig(input.Raw<Setup>(), options);
  RunSession<EncoderSession<Codec>, EncoderStep>(rig, input);
}

}  // namespace zyl::fuzz
