// The answers of the older encode engine's encoders and their machinery, as their function parser turns them into
// the channel's result codes.
#pragma once

#include <cstdint>

#include "runtime/status.h"

namespace zyl {

enum class [[nodiscard]] LanthStatus : uint32_t {
  Fail = 0,
  Ok = 1,
  CannotReset = 2,  // a task that could not be made ready again
  OutOfMemory = 4,
  Busy = 5,  // no free task: the client tries again
  NotSupported = 6,
  InvalidArgument = 7,
};

constexpr LanthStatus ToLanthStatus(bool succeeded) { return succeeded ? LanthStatus::Ok : LanthStatus::Fail; }

constexpr LanthStatus ToLanthStatus(Status status) {
  switch (status) {
    case Status::Ok: return LanthStatus::Ok;
    case Status::OutOfMemory: return LanthStatus::OutOfMemory;
    case Status::NotSupported: return LanthStatus::NotSupported;
    case Status::InvalidArgument: return LanthStatus::InvalidArgument;
    default: return LanthStatus::Fail;
  }
}

}  // namespace zyl
