// The machine's registry. Key paths are relative to the local-machine root and ignore case.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zyl::platform {

enum class RegistryType : uint32_t { Text = 1, ExpandableText = 2, Binary = 3, Number = 4, Number64 = 11 };

struct RegistryValue {
  std::string name;
  RegistryType type = RegistryType::Text;
  std::vector<uint8_t> data;  // text includes its terminator
};

// The values of a key in index order; none when the key cannot be opened.
std::vector<RegistryValue> EnumerateRegistryValues(const std::string& key);
std::optional<RegistryValue> ReadRegistryValue(const std::string& key, const std::string& name);
bool RegistryKeyExists(const std::string& key);

// The driver writes only through the kernel-mode driver; these are for whoever configures it.
bool WriteRegistryValue(const std::string& key, const RegistryValue& value);
void DeleteRegistryKey(const std::string& key);  // with its subkeys

inline bool WriteRegistryText(const std::string& key, const std::string& name, const std::string& text) {
  return WriteRegistryValue(key, {name, RegistryType::Text, {text.c_str(), text.c_str() + text.size() + 1}});
}

// Tells of changes to a key and its subkeys since the watch began or last answered true.
class RegistryWatch {
 public:
  // Null when the key cannot be opened.
  static std::unique_ptr<RegistryWatch> Open(const std::string& key);
  virtual ~RegistryWatch() = default;

  virtual bool WaitForChange(uint32_t timeoutMs) = 0;
};

}  // namespace zyl::platform
