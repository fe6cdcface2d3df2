#include "sim/host/encoder_client.h"

#include <cstring>

#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

namespace parameter = h264_encode::parameter;

template <typename T>
uint64_t Address(T* pValue) {
  return reinterpret_cast<uintptr_t>(pValue);
}

}  // namespace

H264EncoderClient::H264EncoderClient(Host& host)
    : m_pChannel(host.OpenChannel(profile::kExtensionChannel, encoder_channel::kH264Code)) {}

H264EncoderClient::~H264EncoderClient() = default;

H264EncoderClient::Result H264EncoderClient::Call(Function function, Request& request,
                                                  std::vector<HostSurface*> surfaces) {
  request.function = static_cast<uint32_t>(function);
  if (request.object == 0) request.object = m_handle;
  request.result = Result::Failed;
  if (m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) return Result::Failed;
  return request.result;
}

H264EncoderClient::Result H264EncoderClient::Create(encoder_channel::ClientVersion version, uint32_t selector) {
  Request request{};
  uint64_t handle = 0;
  request.first.create = {.version = version, .instance = selector};
  request.rest.pointers.second = Address(&handle);
  const Result result = Call(Function::Create, request);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

H264EncoderClient::Result H264EncoderClient::Destroy() {
  Request request{};
  const Result result = Call(Function::Destroy, request);
  m_handle = 0;
  return result;
}

H264EncoderClient::Result H264EncoderClient::SetState(State state) {
  Request request{};
  request.first.word = static_cast<uint32_t>(state);
  return Call(Function::SetState, request);
}

H264EncoderClient::Result H264EncoderClient::Set(uint32_t id, uint32_t value, SarnValueType type) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = type, .value = value};
  return Call(Function::SetParameter, request);
}

H264EncoderClient::Result H264EncoderClient::SetSurface(uint32_t id, HostSurface& surface) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = SarnValueType::Surface};
  return Call(Function::SetParameter, request, {&surface});
}

H264EncoderClient::Result H264EncoderClient::Get(uint32_t id, SarnParameterValue& value) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.pointers.second = Address(&value);
  return Call(Function::GetParameter, request);
}

H264EncoderClient::Result H264EncoderClient::SetVui(h264_encode::VuiGroup group, const void* pRecord) {
  Request request{};
  request.first.word = static_cast<uint32_t>(group);
  request.rest.pointers.second = Address(pRecord);
  return Call(Function::SetVui, request);
}

H264EncoderClient::Result H264EncoderClient::GetHeader(Function function, std::vector<uint8_t>& bytes) {
  bytes.assign(1024, 0);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  Request request{};
  request.first.pointer = Address(bytes.data());
  request.rest.pointers.second = Address(&size);
  const Result result = Call(function, request);
  bytes.resize(result == Result::Ok ? size : 0);
  return result;
}

H264EncoderClient::Result H264EncoderClient::Encode(HostSurface& picture, uint32_t& taskId) {
  // The input travels with the picture only when it is set again each time.
  if (const Result result = SetSurface(parameter::kInputSurface, picture); result != Result::Ok) return result;
  Request request{};
  request.first.pointer = Address(&taskId);
  return Call(Function::Encode, request);
}

H264EncoderClient::Result H264EncoderClient::NextPiece(Piece& piece) {
  Request request{};
  if (const Result result = Call(Function::NextOutput, request); result != Result::Ok) return result;
  SarnParameterValue value{};
  const auto read = [&](uint32_t id) {
    value = {};
    return Get(id, value) == Result::Ok ? value.value : 0;
  };
  piece.taskId = static_cast<uint32_t>(read(parameter::kOutputTaskId));
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(read(parameter::kOutputData)));
  const auto length = static_cast<size_t>(read(parameter::kOutputLength));
  piece.bytes.assign(pData, pData + (pData ? length : 0));
  piece.first = read(parameter::kOutputFirst) & 0xFF;
  piece.last = read(parameter::kOutputLast) & 0xFF;
  piece.kind = static_cast<uint32_t>(read(parameter::kOutputKind));
  return Result::Ok;
}

}  // namespace zyl::sim
