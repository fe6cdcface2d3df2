#include "sim/host/zorn_hevc_client.h"

#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

namespace zorn_parameter = zorn_hevc::parameter;

// A request's pointer word.
template <typename T>
uint64_t AddressOf(T* pValue) {
  return reinterpret_cast<uintptr_t>(pValue);
}

}  // namespace

ZornHevcEncoderClient::ZornHevcEncoderClient(Host& host)
    : m_pChannel(host.OpenChannel(profile::kExtensionChannel, zorn_hevc::kParserCode)) {}

ZornHevcEncoderClient::~ZornHevcEncoderClient() = default;

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Call(Function function, Request& request,
                                                          std::vector<HostSurface*> surfaces) {
  request.function = static_cast<uint32_t>(function);
  if (request.object == 0) request.object = m_handle;
  request.result = Result::Failed;
  if (!m_pChannel || m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) {
    return Result::Failed;
  }
  return request.result;
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Create(encoder_channel::ClientVersion version, uint32_t usage) {
  Request request{};
  uint64_t handle = 0;
  request.first.create = {.version = version, .instance = usage};
  request.rest.pointers.second = AddressOf(&handle);
  const Result result = Call(Function::Create, request);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Destroy() {
  Request request{};
  const Result result = Call(Function::Destroy, request);
  m_handle = 0;
  return result;
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::SetState(State state) {
  Request request{};
  request.first.word = static_cast<uint32_t>(state);
  return Call(Function::SetState, request);
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Set(uint32_t id, uint32_t value, SarnValueType type) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = type, .value = value};
  return Call(Function::SetParameter, request);
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::SetSurface(uint32_t id, HostSurface& surface) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = SarnValueType::Surface};
  return Call(Function::SetParameter, request, {&surface});
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Get(uint32_t id, SarnParameterValue& value) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.pointers.second = AddressOf(&value);
  return Call(Function::GetParameter, request);
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::GetHeader(Function function, std::vector<uint8_t>& bytes) {
  bytes.assign(1024, 0);
  auto size = static_cast<uint32_t>(bytes.size());
  Request request{};
  request.first.pointer = AddressOf(&size);
  request.rest.pointers.second = AddressOf(bytes.data());
  const Result result = Call(function, request);
  bytes.resize(result == Result::Ok ? size : 0);
  return result;
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::Encode(HostSurface& picture, uint32_t& taskId) {
  if (const Result result = SetSurface(zorn_parameter::kInputSurface, picture); result != Result::Ok) return result;
  Request request{};
  request.first.pointer = AddressOf(&taskId);
  return Call(Function::Encode, request);
}

ZornHevcEncoderClient::Result ZornHevcEncoderClient::NextPiece(Piece& piece) {
  Request request{};
  if (const Result result = Call(Function::NextOutput, request); result != Result::Ok) return result;
  SarnParameterValue value{};
  const auto read = [&](uint32_t id) {
    value = {};
    return Get(id, value) == Result::Ok ? value.value : 0;
  };
  piece.taskId = static_cast<uint32_t>(read(zorn_parameter::kOutputTaskId));
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(read(zorn_parameter::kOutputData)));
  const auto length = static_cast<size_t>(read(zorn_parameter::kOutputLength));
  piece.bytes.assign(pData, pData + (pData ? length : 0));
  piece.first = read(zorn_parameter::kOutputFirst) & 0xFF;
  piece.last = read(zorn_parameter::kOutputLast) & 0xFF;
  piece.keyPicture = static_cast<uint32_t>(read(zorn_parameter::kOutputKeyPicture));
  return Result::Ok;
}

}  // namespace zyl::sim
