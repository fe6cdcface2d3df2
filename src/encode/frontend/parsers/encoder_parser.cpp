#include "encode/frontend/parsers/encoder_parser.h"

#include "core/cmd/cmd_buf.h"
#include "core/config/encoder_configs.h"
#include "core/device.h"

namespace zyl {

using encoder_channel::Result;

Result TakeParameterValue(const encoder_channel::ParserRequest& request, std::span<Surface* const> surfaces,
                          SarnParameterValue& value) {
  value = request.rest.value;
  if (value.type != SarnValueType::Surface) return Result::Ok;
  if (!surfaces.empty()) {
    value.value = reinterpret_cast<uintptr_t>(surfaces[0]);
  } else if (value.value != 0) {
    return Result::InvalidArgument;
  }
  return Result::Ok;
}

Result GetSchedulerIds(Device& device, const encoder_channel::ParserRequest& request) {
  auto* pIds = PointerAt<uint32_t>(request.first.pointer);
  if (!pIds) return Result::InvalidArgument;
  const SarnConfig* pConfig = device.GetSarnConfig();
  const bool videoCore = pConfig && (pConfig->GetCapabilities().orva || pConfig->GetCapabilities().orva2 ||
                                     pConfig->GetCapabilities().orva3);
  CmdBuf* pCmdBuf = device.GetCmdBuf(videoCore ? Engine::OrvaEncode : Engine::Lanth);
  KmdSchedId ids;
  const bool known = pCmdBuf && pCmdBuf->GetService().GetKmdSchedId(ids) == Status::Ok;
  pIds[0] = known ? ids.first : 0;
  pIds[1] = known ? ids.second : 0;
  return Result::Ok;
}

}  // namespace zyl
