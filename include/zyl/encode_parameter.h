// The 24-byte form in which an encoder parameter's value crosses the private encoder interface.
#pragma once

#include "zyl/layout.h"

namespace zyl {

enum class SarnValueType : uint32_t { Bool = 0, Int = 1, UInt = 2, Surface = 3, Pointer = 4 };

// A boolean lives in the first byte of the value area, a 32-bit integer in its first four, a pointer in its first
// eight; the rest is zero.
struct SarnParameterValue {
  SarnValueType type;
  uint32_t reserved;
  uint64_t value;
  uint64_t reserved2;
};
ZYL_SIZE(SarnParameterValue, 24);
ZYL_OFFSET(SarnParameterValue, value, 8);

// What the parameter interface answers.
enum class SarnParamResult : uint32_t {
  Ok = 0,
  NotSupported = 0x40000000,  // no such parameter in the bank addressed
  Failed = 0x80000000,
  Refused = 0x80000002,
  NotAllowed = 0x80000009,
};

}  // namespace zyl
