// The parser of channel code 108: it turns each request of a block-map client into one call of the processer it
// names, and keeps the client-visible state of every processer.
#pragma once

#include "encode/backend/asw_processer.h"
#include "encode/frontend/parsers/object_table.h"
#include "encode/function_parser.h"
#include "zyl/block_map.h"

namespace zyl {

class SARNASWFunctionParser final : public FunctionParser {
 public:
  Status Dispatch(Device& device, void* pJob, std::span<Surface* const> surfaces) override;
  void Release(Device& device) override;

  uint32_t GetCompatibilityLevel() const { return m_level; }

 private:
  using Request = block_map::Request;
  using Result = block_map::Result;

  Result AddAswProcesserObject(Device& device, Request& request);
  Result RemoveAswProcesserObject(Device& device, uint64_t handle);
  Result ApplyVersionRule(encoder_channel::ClientVersion version);
  Result SetState(Device& device, SarnAswProcesser& processer, uint32_t requested);
  Result SetParameter(SarnAswProcesser& processer, Request& request, std::span<Surface* const> surfaces);
  // What the functions that name a processer do with it.
  Result Serve(Device& device, SarnAswProcesser& processer, Request& request, std::span<Surface* const> surfaces);

  uint32_t m_clientMajor = 0;
  uint32_t m_clientMinor = 0;
  uint32_t m_level = 0;
  ParserObjectTable<SarnAswProcesser> m_processers;
};

}  // namespace zyl
