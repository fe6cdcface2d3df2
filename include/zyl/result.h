// The result codes that entry points and host callbacks exchange.
#pragma once

#include <cstdint>

namespace zyl {

enum class [[nodiscard]] HResult : uint32_t {
  Ok = 0,
  False = 1,
  Pending = 0x8000000A,
  NotImplemented = 0x80004001,
  InvalidPointer = 0x80004003,
  Fail = 0x80004005,
  Unexpected = 0x8000FFFF,
  OutOfMemory = 0x8007000E,
  InvalidArgument = 0x80070057,
  StillDrawing = 0x8876021C,
  NotAvailable = 0x8876086A,
  InvalidCall = 0x8876086C,
};

constexpr bool Failed(HResult result) { return static_cast<int32_t>(result) < 0; }
constexpr bool Succeeded(HResult result) { return !Failed(result); }

}  // namespace zyl
