// Sends a clock request in the scheduler context of the engine that needs the clocks.
#pragma once

#include <optional>

#include "core/cmd/engine.h"
#include "zyl/escape_power.h"

namespace zyl {

class Device;

// False when the escape fails; whether the request was granted is in the reply.
bool SendClockRequest(Device& device, Engine engine, const ClockRequestRecord& request,
                      ClockRequestRecord::Reply& reply);

// The kernel-mode driver's name for the engine in clock requests. The second encoder's rings have none.
std::optional<uint32_t> GetClockNode(Engine engine);

}  // namespace zyl
