// The names, ids and defaults of the settings that the driver reads from the registry.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zyl {

inline constexpr uint32_t kSettingCount = 472;
inline constexpr uint32_t kSettingUnset = 0xFFFFFFFF;
inline constexpr uint32_t kLoopbackAddress = 0x0100007F;  // 127.0.0.1 in network byte order

#define ZYL_SETTING(id, name, initial) ZYL_SETTING_SPELT(id, name, #name, initial)

enum class Setting : uint32_t {
#define ZYL_SETTING_SPELT(id, name, text, initial) name = (id),
#include "zyl/setting_list.inc"
#undef ZYL_SETTING_SPELT
  None = kSettingCount,
};

struct RegistryTableEntry {
  const char* name;
  Setting id;
  uint32_t defaultValue;
};

inline constexpr RegistryTableEntry kSettingTable[] = {
#define ZYL_SETTING_SPELT(id, name, text, initial) {text, Setting::name, initial},
#include "zyl/setting_list.inc"
#undef ZYL_SETTING_SPELT
};

#undef ZYL_SETTING

enum class StringSetting : uint32_t {
  LoggerDirectoryPath,
  ThreadTracingDumpPath,
  ThreadTracingShaders,
  ThreadTracingFilters,
  ThreadTracingPerfCounters,
  ThreadTracingHostAddress,
  DebugLogLevels,
  VQDebugLogLevels,
  KestoDebugLogLevels,
  VpDebugLogLevels,
  LANTHFWStatsDumpPath,
  Url0,
  LanthDebugLogLevels,
  KESTODownsamplingRatio,
};

inline constexpr std::array<std::string_view, 14> kStringSettingNames = {
    "LoggerDirectoryPath",       "ThreadTracingDumpPath",    "ThreadTracingShaders", "ThreadTracingFilters",
    "ThreadTracingPerfCounters", "ThreadTracingHostAddress", "DebugLogLevels",       "VQDebugLogLevels",
    "KestoDebugLogLevels",       "VpDebugLogLevels",         "LANTHFWStatsDumpPath", "url0",
    "LanthDebugLogLevels",       "KESTODownsamplingRatio",
};

// Settings are read from this subkey of the adapter's key, then from the machine-wide key.
inline constexpr std::string_view kSettingsSubkey = "DXVA";
inline constexpr std::string_view kMachineSettingsKey = R"(\REGISTRY\MACHINE\SOFTWARE\VANDREL\Crispane\WebSites)";

}  // namespace zyl
