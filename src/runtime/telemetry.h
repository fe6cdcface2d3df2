// The process's one way into the kernel log channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics_kernel.h"
#include "runtime/check.h"
#include "runtime/log/log_channel.h"

namespace zyl {

class TelemetryLog {
 public:
  // Every Open is matched by a Close, whatever it answered; the channel closes with the last.
  static LogStatus Open(platform::PciLocation adapter);
  static void Close();

  // `id` is 12 bits wide. A closed channel drops the record. Reporters may ignore the result.
  static LogStatus WriteRecord(TelemetryCategory category, uint32_t id, std::span<const std::byte> payload);

  static LogStatus MapStatus(LogStatus channelStatus);
};

}  // namespace zyl
