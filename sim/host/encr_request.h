// A request of the older encode engine's thin path, as the application fills one in: nothing reserved, no session
// yet, and the result left at Ok for the driver to write.
#pragma once

#include <cstdint>

#include "zyl/encr_ring.h"

namespace zyl::sim {

inline encr::Request EncrRequest(encr::Function function, uint64_t first = 0, uint64_t second = 0) {
  return {.function = function,
          .reserved0 = 0,
          .session = 0,
          .result = encr::Result::Ok,
          .reserved1 = 0,
          .first = first,
          .second = second};
}

}  // namespace zyl::sim
