// How a packaged application, which may not open the log device, gets a handle to it.
#pragma once

#include <optional>

#include "platform/graphics_kernel.h"
#include "zyl/log_device.h"

namespace zyl {

// Has the kernel-mode driver write a request to the adapter's registry key, and waits for an outside party to answer.
std::optional<LogHandleRequest> RequestLogHandle(platform::PciLocation adapter);

// Clears the request again.
void WithdrawLogHandleRequest(platform::PciLocation adapter);

}  // namespace zyl
