// The client of the kernel-mode driver's log device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/graphics_kernel.h"
#include "zyl/log_device.h"

namespace zyl {

enum class LogStatus : uint32_t {
  Ok = 0,
  Refused = 1,
  Failed = 2,
  RecordTooLarge = 3,
  LimitTooLarge = 4,
  Busy = 5,
  OutOfMemory = 6,
  Overflow = 7,
  BadArgument = 8,
  NoAdapter = 9,
  Unknown = 10,
};

struct LogClient;

// On failure `handle` is null and nothing stays open.
LogStatus LogChannelRegister(platform::PciLocation adapter, const LogRegistration& registration, LogClient*& handle);
LogStatus LogChannelSubmit(const LogClient* handle, std::span<const std::byte> batch);
void LogChannelUnregister(const LogClient* handle);
LogStatus LogChannelMapStatus(LogDriverStatus status);

}  // namespace zyl
