// The result of an operation inside the driver.
#pragma once

#include <cstdint>

namespace zyl {

enum class [[nodiscard]] Status : uint32_t {
  Fail = 0,
  Ok = 1,
  Busy = 2,
  NothingToRead = 3,  // a measurement before anything was measured
  OutOfMemory = 4,
  NotSupported = 6,
  InvalidArgument = 7,
};

constexpr Status ToStatus(bool succeeded) { return succeeded ? Status::Ok : Status::Fail; }

}  // namespace zyl

// Leaves the function with the result of `expression` unless it is its enumeration's `Ok`.
#define ZYL_TRY(...)                                                                            \
  do {                                                                                          \
    if (auto zylResult = (__VA_ARGS__); zylResult != decltype(zylResult)::Ok) return zylResult; \
  } while (false)
