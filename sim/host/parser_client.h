// What every application-side client of an extension-channel parser does alike: it opens the channel of its parser's
// code, fills one request record a call with the function and the handle of the object that it made, and sets and
// reads that object's parameters. `Function` and `State` are the parser's own numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/client_words.h"
#include "sim/host/host.h"
#include "zyl/decode_profiles.h"
#include "zyl/encoder_channel.h"

namespace zyl::sim {

template <typename FunctionT, typename StateT>
class ParserClient {
 public:
  using Function = FunctionT;
  using State = StateT;
  using Request = encoder_channel::ParserRequest;
  using Result = encoder_channel::Result;

  ParserClient(Host& host, uint32_t code) : m_pChannel(host.OpenChannel(profile::kExtensionChannel, code)) {}

  // One request as it stands; the function and the object's handle are filled in. A refused call reads Failed.
  Result Call(Function function, Request& request, std::vector<HostSurface*> surfaces = {}) {
    request.function = static_cast<uint32_t>(function);
    if (request.object == 0) request.object = m_handle;
    request.result = Result::Failed;
    if (!m_pChannel || m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) {
      return Result::Failed;
    }
    return request.result;
  }

  Result Create(encoder_channel::ClientVersion version, uint32_t instance = 0) {
    Request request{};
    uint64_t handle = 0;
    request.first.create = {.version = version, .instance = instance};
    request.rest.pointers.second = client::RecordAddress(&handle);
    const Result result = Call(Function::Create, request);
    if (result == Result::Ok) m_handle = handle;
    return result;
  }

  Result Destroy() {
    Request request{};
    const Result result = Call(Function::Destroy, request);
    m_handle = 0;
    return result;
  }

  Result SetState(State state) {
    Request request{};
    request.first.word = static_cast<uint32_t>(state);
    return Call(Function::SetState, request);
  }

  Result Set(uint32_t id, uint32_t value, SarnValueType type = SarnValueType::UInt) {
    Request request{};
    request.first.parameter.id = id;
    request.rest.value = {.type = type, .value = value};
    return Call(Function::SetParameter, request);
  }

  Result SetSurface(uint32_t id, HostSurface& surface) {
    Request request{};
    request.first.parameter.id = id;
    request.rest.value = {.type = SarnValueType::Surface};
    return Call(Function::SetParameter, request, {&surface});
  }

  Result Get(uint32_t id, SarnParameterValue& value) {
    Request request{};
    request.first.parameter.id = id;
    request.rest.pointers.second = client::RecordAddress(&value);
    return Call(Function::GetParameter, request);
  }

  // A parameter's value word, 0 when it cannot be read.
  uint64_t Read(uint32_t id) {
    SarnParameterValue value{};
    return Get(id, value) == Result::Ok ? value.value : 0;
  }

  uint64_t Handle() const { return m_handle; }
  void SetHandle(uint64_t handle) { m_handle = handle; }
  HostChannel& Channel() { return *m_pChannel; }

 private:
  std::unique_ptr<HostChannel> m_pChannel;
  uint64_t m_handle = 0;
};

}  // namespace zyl::sim
