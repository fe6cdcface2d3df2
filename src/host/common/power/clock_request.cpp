#include "host/common/power/clock_request.h"

#include "core/cmd/cmd_buf.h"
#include "core/device.h"

namespace zyl {

bool SendClockRequest(Device& device, Engine engine, const ClockRequestRecord& request,
                      ClockRequestRecord::Reply& reply) {
  const CmdBuf* cmdBuf = device.GetCmdBuf(engine);
  return cmdBuf &&
         cmdBuf->GetService().PassthruEscape(request.kCode, BytesOf(request), WritableBytesOf(reply)) == Status::Ok;
}

std::optional<uint32_t> GetClockNode(Engine engine) {
  constexpr uint32_t kEngineNodeTable[] = {0, 3, 4, 8, 9, 10, 9, 8, 21, 24, 9, 24, 3, 3, 28, 28, 28, 28, 28, 21};
  const auto slot = static_cast<size_t>(engine);
  return slot < std::size(kEngineNodeTable) ? std::optional(kEngineNodeTable[slot]) : std::nullopt;
}

}  // namespace zyl
