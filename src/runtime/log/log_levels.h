// Which reports are worth keeping: one mask of levels per component, and finer ones for some.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zyl {

class Registry;

// A report is kept when its level shares a bit with the mask of its category.
inline constexpr uint8_t kAssertionLevel = 1;

struct LogLevelTable {
  std::array<uint8_t, 22> components{};
  std::array<uint8_t, 23> videoQuality{};
  std::array<uint8_t, 6> kesto{};
  std::array<uint8_t, 4> lanth{};
  std::array<uint8_t, 5> videoProcessing{};

  uint8_t GetCategoryLevel(uint32_t category) const;

  // A copy of the process-wide table: the defaults while no adapter runs.
  static LogLevelTable Acquire();
  // Each adapter applies its settings when it starts, and gives up its share of the table when it stops.
  static void ApplyRegistrySettings(const Registry& settings);
  static void Release();

  static bool IsKestoLevelEnabled(uint32_t index, uint8_t mask);
  static bool IsVpLevelEnabled(uint32_t index, uint8_t mask);
};

// Two hexadecimal digits to a byte; bytes beyond the text are 0.
void ParseHexString(std::string_view text, std::span<uint8_t> bytes);

}  // namespace zyl
