// The 128-bit identifier that names decoder profiles, processors and channels.
#pragma once

#include <array>

#include "zyl/layout.h"

namespace zyl {

struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};

  friend constexpr bool operator==(const Guid&, const Guid&) = default;
};
ZYL_SIZE(Guid, 16);

namespace detail {

constexpr uint32_t ParseHex(const char* text, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) value = value << 4 | (text[i] <= '9' ? text[i] - '0' : (text[i] | 0x20) - 'a' + 10);
  return value;
}

}  // namespace detail

// Reads the usual text form, "1b81be68-a0c7-11d3-b984-00c04f2e73c5".
constexpr Guid MakeGuid(const char (&text)[37]) {
  Guid guid{detail::ParseHex(text, 8), static_cast<uint16_t>(detail::ParseHex(text + 9, 4)),
            static_cast<uint16_t>(detail::ParseHex(text + 14, 4))};
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<uint8_t>(detail::ParseHex(text + 19 + 2 * i + (i >= 2), 2));
  return guid;
}

}  // namespace zyl
