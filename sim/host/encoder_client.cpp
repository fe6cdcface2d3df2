#include "sim/host/encoder_client.h"

#include <cstring>

#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

template <typename T>
uint64_t Address(T* pValue) {
  return reinterpret_cast<uintptr_t>(pValue);
}

}  // namespace

template <typename Codec>
EncoderClient<Codec>::EncoderClient(Host& host)
    : m_pChannel(host.OpenChannel(profile::kExtensionChannel, Codec::kCode)) {}

template <typename Codec>
EncoderClient<Codec>::~EncoderClient() = default;

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Call(Function function, Request& request,
                                                                 std::vector<HostSurface*> surfaces) {
  request.function = static_cast<uint32_t>(function);
  if (request.object == 0) request.object = m_handle;
  request.result = Result::Failed;
  if (m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) return Result::Failed;
  return request.result;
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Create(encoder_channel::ClientVersion version,
                                                                   uint32_t selector) {
  Request request{};
  uint64_t handle = 0;
  request.first.create = {.version = version, .instance = selector};
  request.rest.pointers.second = Address(&handle);
  const Result result = Call(Function::Create, request);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Destroy() {
  Request request{};
  const Result result = Call(Function::Destroy, request);
  m_handle = 0;
  return result;
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::SetState(State state) {
  Request request{};
  request.first.word = static_cast<uint32_t>(state);
  return Call(Function::SetState, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Set(uint32_t id, uint32_t value, SarnValueType type) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = type, .value = value};
  return Call(Function::SetParameter, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::SetSurface(uint32_t id, HostSurface& surface) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = SarnValueType::Surface};
  return Call(Function::SetParameter, request, {&surface});
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Get(uint32_t id, SarnParameterValue& value) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.pointers.second = Address(&value);
  return Call(Function::GetParameter, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::SetVui(typename Codec::VuiGroup group,
                                                                   const void* pRecord) {
  Request request{};
  request.first.word = static_cast<uint32_t>(group);
  request.rest.pointers.second = Address(pRecord);
  return Call(Function::SetVui, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::GetHeader(Function function, std::vector<uint8_t>& bytes) {
  bytes.assign(1024, 0);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  Request request{};
  request.first.pointer = Address(bytes.data());
  request.rest.pointers.second = Address(&size);
  const Result result = Call(function, request);
  bytes.resize(result == Result::Ok ? size : 0);
  return result;
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::Encode(HostSurface& picture, uint32_t& taskId) {
  // The input travels with the picture only when it is set again each time.
  if (const Result result = SetSurface(Codec::kInputSurface, picture); result != Result::Ok) return result;
  Request request{};
  request.first.pointer = Address(&taskId);
  return Call(Function::Encode, request);
}

template <typename Codec>
typename EncoderClient<Codec>::Result EncoderClient<Codec>::NextPiece(Piece& piece) {
  Request request{};
  if (const Result result = Call(Function::NextOutput, request); result != Result::Ok) return result;
  SarnParameterValue value{};
  const auto read = [&](uint32_t id) {
    value = {};
    return Get(id, value) == Result::Ok ? value.value : 0;
  };
  piece.taskId = static_cast<uint32_t>(read(Codec::kOutputTaskId));
  const auto* pData = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(read(Codec::kOutputData)));
  const auto length = static_cast<size_t>(read(Codec::kOutputLength));
  piece.bytes.assign(pData, pData + (pData ? length : 0));
  piece.first = read(Codec::kOutputFirst) & 0xFF;
  piece.last = read(Codec::kOutputLast) & 0xFF;
  piece.kind = static_cast<uint32_t>(read(Codec::kOutputKind));
  return Result::Ok;
}

template class EncoderClient<H264ClientCodec>;
template class EncoderClient<HevcClientCodec>;

}  // namespace zyl::sim
