// The application's side of the extension channel's block-map processer: it fills the request records and reads the
// answers, as the maker's analysis library would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/host/host.h"
#include "zyl/block_map.h"

namespace zyl::sim {

class BlockMapClient {
 public:
  using Function = block_map::Function;
  using Request = block_map::Request;
  using Result = block_map::Result;
  using State = block_map::State;

  explicit BlockMapClient(Host& host);
  ~BlockMapClient();

  // One request as it stands; the function and the processer's handle are filled in. A refused call reads Failed.
  Result Call(Function function, Request& request, std::vector<HostSurface*> surfaces = {});

  Result Create(encoder_channel::ClientVersion version = {.minor = 2, .major = 1});
  Result Destroy();
  Result SetState(State state);
  Result Set(uint32_t id, uint32_t value, SarnValueType type = SarnValueType::UInt);
  Result SetSurface(uint32_t id, HostSurface& surface);
  Result Get(uint32_t id, SarnParameterValue& value);
  // The regions of the output, as the processer lays them out.
  Result GetOutputFormat(std::vector<block_map::OutputRegion>& regions);
  // One picture against the second one into the output.
  Result Process(HostSurface& picture, HostSurface& second, HostSurface& output);
  Result Process();

  uint64_t Handle() const { return m_handle; }
  void SetHandle(uint64_t handle) { m_handle = handle; }

 private:
  std::unique_ptr<HostChannel> m_pChannel;
  uint64_t m_handle = 0;
};

}  // namespace zyl::sim
