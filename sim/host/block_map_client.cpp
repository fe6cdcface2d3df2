#include "sim/host/block_map_client.h"

#include "zyl/decode_profiles.h"

namespace zyl::sim {
namespace {

namespace map_parameter = block_map::parameter;

template <typename T>
uint64_t RequestWord(T* pValue) {
  return reinterpret_cast<uintptr_t>(pValue);
}

}  // namespace

BlockMapClient::BlockMapClient(Host& host)
    : m_pChannel(host.OpenChannel(profile::kExtensionChannel, encoder_channel::kBlockMapCode)) {}

BlockMapClient::~BlockMapClient() = default;

BlockMapClient::Result BlockMapClient::Call(Function function, Request& request, std::vector<HostSurface*> surfaces) {
  request.function = static_cast<uint32_t>(function);
  if (request.object == 0) request.object = m_handle;
  request.result = Result::Failed;
  if (m_pChannel->Call({.pJob = &request, .surfaces = std::move(surfaces)}) != HResult::Ok) return Result::Failed;
  return request.result;
}

BlockMapClient::Result BlockMapClient::Create(encoder_channel::ClientVersion version) {
  Request request{};
  uint64_t handle = 0;
  request.first.create = {.version = version};
  request.rest.pointers.second = RequestWord(&handle);
  const Result result = Call(Function::Create, request);
  if (result == Result::Ok) m_handle = handle;
  return result;
}

BlockMapClient::Result BlockMapClient::Destroy() {
  Request request{};
  const Result result = Call(Function::Destroy, request);
  m_handle = 0;
  return result;
}

BlockMapClient::Result BlockMapClient::SetState(State state) {
  Request request{};
  request.first.word = static_cast<uint32_t>(state);
  return Call(Function::SetState, request);
}

BlockMapClient::Result BlockMapClient::Set(uint32_t id, uint32_t value, SarnValueType type) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = type, .value = value};
  return Call(Function::SetParameter, request);
}

BlockMapClient::Result BlockMapClient::SetSurface(uint32_t id, HostSurface& surface) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.value = {.type = SarnValueType::Surface};
  return Call(Function::SetParameter, request, {&surface});
}

BlockMapClient::Result BlockMapClient::Get(uint32_t id, SarnParameterValue& value) {
  Request request{};
  request.first.parameter.id = id;
  request.rest.pointers.second = RequestWord(&value);
  return Call(Function::GetParameter, request);
}

BlockMapClient::Result BlockMapClient::GetOutputFormat(std::vector<block_map::OutputRegion>& regions) {
  regions.assign(block_map::kMaxOutputRegions, {});
  uint32_t count = 0;
  Request request{};
  request.first.pointer = RequestWord(regions.data());
  request.rest.pointers.second = RequestWord(&count);
  const Result result = Call(Function::OutputFormat, request);
  regions.resize(result == Result::Ok ? count : 0);
  return result;
}

BlockMapClient::Result BlockMapClient::Process(HostSurface& picture, HostSurface& second, HostSurface& output) {
  for (const auto& [id, pSurface] :
       {std::pair{map_parameter::kInputPicture, &picture}, std::pair{map_parameter::kSecondPicture, &second},
        std::pair{map_parameter::kOutputSurface, &output}}) {
    if (const Result result = SetSurface(id, *pSurface); result != Result::Ok) return result;
  }
  return Process();
}

BlockMapClient::Result BlockMapClient::Process() {
  Request request{};
  return Call(Function::Process, request);
}

}  // namespace zyl::sim
