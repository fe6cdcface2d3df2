// The codes that the address library answers with. Unlike the rest of the driver, it uses 0 for success.
#pragma once

#include <cstdint>

namespace zyl::plotrix {

enum class [[nodiscard]] Result : uint32_t {
  Ok = 0,
  Failed = 1,
  InvalidParameters = 3,
  NotSupported = 4,
  Refused = 5,  // a meaningful request in a form that the implementation does not take
  SizeMismatch = 6,
  BadConfiguration = 7,
};

}  // namespace zyl::plotrix

#define PLOTRIX_TRY(expression)                                                                               \
  do {                                                                                                        \
    if (const ::zyl::plotrix::Result tried = (expression); tried != ::zyl::plotrix::Result::Ok) return tried; \
  } while (false)
