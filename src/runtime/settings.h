// An adapter's settings: the built-in defaults, overlaid with what the registry holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "runtime/status.h"
#include "zyl/settings.h"

namespace zyl {

// Filled while the adapter starts, and read without a lock afterwards.
class Registry {
 public:
  Registry();
  virtual ~Registry() = default;

  // The stored value, kSettingUnset included.
  uint32_t GetData(Setting id) const;
  uint32_t Raw(Setting id) const { return GetData(id); }
  uint32_t GetDataWithFallback(Setting id, Setting fallback) const { return GetOr(id, GetData(fallback)); }

  std::optional<uint32_t> Get(Setting id) const {
    uint32_t value = GetData(id);
    return value == kSettingUnset ? std::nullopt : std::optional(value);
  }
  uint32_t GetOr(Setting id, uint32_t unset) const { return Get(id).value_or(unset); }
  bool IsOn(Setting id) const { return GetOr(id, 0) != 0; }
  void Set(Setting id, uint32_t value);
  // Counts the changes, so that what is decided from the settings can tell whether it must be decided again.
  uint64_t Changes() const { return m_changes; }

  // Nothing unless the registry gave the string.
  std::optional<std::string_view> GetString(StringSetting id) const;
  // The same, or its default.
  const std::string& GetStringOrDefault(StringSetting id) const;
  void SetString(StringSetting id, std::string_view text);

 private:
  struct RegistryStringEntry {
    std::string text;
    bool present = false;
  };

  std::array<uint32_t, kSettingCount> m_values{};
  std::array<RegistryStringEntry, kStringSettingNames.size()> m_strings;
  uint64_t m_changes = 0;
};

// Settings from the Windows registry, and single values read and written through the kernel-mode driver.
class RegistryVista : public Registry {
 public:
  // The adapter's escape.
  using Escape = std::function<Status(std::span<const std::byte> request, std::span<std::byte> reply)>;

  Status FillRegistryTable(std::string_view adapterPath);

  // The first setting whose name begins `name`, or Setting::None.
  static Setting FindSettingByName(std::string_view name);
  static const char* GetSettingName(Setting id);

  // Text arrives narrowed and terminated.
  static Status ReadValue(const Escape& escape, const char* name, std::span<std::byte> buffer, const char* keySuffix,
                          platform::RegistryType type);
  static Status WriteValue(const Escape& escape, const char* name, platform::RegistryType type,
                           std::span<const std::byte> data, const char* keySuffix);

 private:
  Status ReadKey(std::string_view path, std::string_view subkey);
  void TakeValue(std::string_view name, const std::string& text);
};

}  // namespace zyl
