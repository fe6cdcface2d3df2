/*
 * Wraps two block-map functions as calls on the parser channel, passing addresses of local records
 * that the other side fills in before Call returns.
 */
#include "sim/host/block_map_client.h"

namespace zyl::sim {
namespace {

namespace map_parameter = block_map::parameter;

}  // namespace

BlockMapClient::Result BlockMapClient::GetOutputFormat(std::vector<block_map::OutputRegion>& regions) {
  // The answer is written through a raw address, so the vector has room for the largest answer
  // before the call and is cut to the reported count afterwards. A failed call leaves it empty.
  regions.assign(block_map::kMaxOutputRegions, {});
  uint32_t count = 0;
  Request request{};
  request.first.pointer = client::RecordAddress(regions.data());
  request.rest.pointers.second = client::RecordAddress(&count);
  const Result result = Call(Function::OutputFormat, request);
  regions.resize(result == Result::Ok ? count : 0);
  return result;
}

BlockMapClient::Result BlockMapClient::Process(HostSurface& picture, HostSurface& second, HostSurface& output) {
  for (const auto& [id, pSurface] :
       {std::pair{map_parameter::kInputPicture, &picture}, std::pair{map_parameter::kSecondPicture, &second},
        std::pair{map_parameter::kOutputSurface, &output}}) {
    // The first surface that is refused ends the call, and nothing is processed.
    if (const Result result = SetSurface(id, *pSurface); result != Result::Ok) return result;
  }
  return Process();
}

BlockMapClient::Result BlockMapClient::Process() {
  Request request{};
  return Call(Function::Process, request);
}

}  // namespace zyl::sim
