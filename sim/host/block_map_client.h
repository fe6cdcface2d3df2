// The application's side of the extension channel's block-map processer: it fills the request records and reads the
// answers, as the maker's analysis library would.
#pragma once

#include <vector>

#include "sim/host/parser_client.h"
#include "zyl/block_map.h"

namespace zyl::sim {

class BlockMapClient : public ParserClient<block_map::Function, block_map::State> {
 public:
  explicit BlockMapClient(Host& host) : ParserClient(host, encoder_channel::kBlockMapCode) {}

  Result Create(encoder_channel::ClientVersion version = {.minor = 2, .major = 1}) {
    return ParserClient::Create(version);
  }
  // The regions of the output, as the processer lays them out.
  Result GetOutputFormat(std::vector<block_map::OutputRegion>& regions);
  // One picture against the second one into the output.
  Result Process(HostSurface& picture, HostSurface& second, HostSurface& output);
  Result Process();
};

}  // namespace zyl::sim
