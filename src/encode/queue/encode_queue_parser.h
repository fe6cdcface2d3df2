// The parser of channel code 201: it serves clients that write their own encode-engine instructions, with the
// adapter's encode properties and policy, the queues that submit those instructions, and the companion library.
#pragma once

#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "encode/queue/encode_queue.h"
#include "zyl/encode_queue.h"

namespace zyl {

class ENCQUEUEFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

 private:
  using Request = encode_queue::Request;
  using Result = encode_queue::Result;

  Result GetCaps(const Request& request);
  Result QueryProperties(Device& device, const Request& request);
  Result AddEncodeQueueObject(Device& device, const Request& request);
  Result RemoveEncodeQueueObject(Device& device, uint64_t handle);
  Result SubmitEncodeInstruction(Device& device, const Request& request, std::span<Surface* const> surfaces,
                                 bool extended);
  Result LoadCompanionLibrary(Device& device, const Request& request);
  Result QueryEngineFigures(Device& device, const Request& request);
  Result QueryCodecPolicy(Device& device, const Request& request);
  Result SubmitSessionInfo(const Request& request);

  ParserObjectTable<EncodeQueue> m_queues;
};

}  // namespace zyl
