// The framing of an escape that goes through the graphics kernel and not through a host:
// the prefix (where the adapter has private information), the header, the request and the reply area.
#pragma once

#include <array>
#include <cstdint>

#include "zyl/layout.h"

namespace zyl {

struct DirectEscapePrefix {
  uint32_t kind = 2;
  uint32_t version = 0x10002;
  std::array<uint32_t, 16> reserved{};
  uint32_t totalSize = 0;
};
ZYL_SIZE(DirectEscapePrefix, 76);

struct DirectEscapeHeader {
  uint32_t size = 128;
  uint32_t version = 0x10000;
  uint32_t code = 0x03000000;
  std::array<uint32_t, 15> reserved0{};
  uint16_t status = 0;
  std::array<uint16_t, 27> reserved1{};
};
ZYL_SIZE(DirectEscapeHeader, 128);
ZYL_OFFSET(DirectEscapeHeader, status, 72);

}  // namespace zyl
