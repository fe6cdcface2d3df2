#include "platform/registry.h"

#include "platform/win32/win32.h"

namespace zyl::platform {
namespace {

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using Key = std::unique_ptr<HKEY__, KeyCloser>;

Key OpenKey(const std::string& path, REGSAM access) {
  HKEY key = nullptr;
  return Key(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) == ERROR_SUCCESS ? key : nullptr);
}

std::optional<RegistryValue> ReadValue(HKEY key, const std::string& name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  std::vector<uint8_t> data(size);
  if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
  data.resize(size);
  return RegistryValue{name, static_cast<RegistryType>(type), std::move(data)};
}

class Win32RegistryWatch final : public RegistryWatch {
 public:
  explicit Win32RegistryWatch(Key key) : m_key(std::move(key)) { Arm(); }

  bool WaitForChange(uint32_t timeoutMs) override {
    if (!m_armed || WaitForSingleObject(m_changed.get(), timeoutMs) != WAIT_OBJECT_0) return false;
    Arm();
    return true;
  }

 private:
  void Arm() {
    constexpr DWORD kNamesAndValues = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
    m_armed = m_changed &&
              RegNotifyChangeKeyValue(m_key.get(), TRUE, kNamesAndValues, m_changed.get(), TRUE) == ERROR_SUCCESS;
  }

  Handle m_changed{CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  Key m_key;
  bool m_armed = false;
};

}  // namespace

std::vector<RegistryValue> EnumerateRegistryValues(const std::string& key) {
  constexpr DWORD kLongestName = 16383;
  std::vector<RegistryValue> values;
  const Key opened = OpenKey(key, KEY_QUERY_VALUE);
  std::vector<char> name(kLongestName + 1);
  for (DWORD index = 0; opened; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    if (RegEnumValueA(opened.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    if (auto value = ReadValue(opened.get(), {name.data(), length})) values.push_back(std::move(*value));
  }
  return values;
}

std::optional<RegistryValue> ReadRegistryValue(const std::string& key, const std::string& name) {
  const Key opened = OpenKey(key, KEY_QUERY_VALUE);
  return opened ? ReadValue(opened.get(), name) : std::nullopt;
}

bool RegistryKeyExists(const std::string& key) { return OpenKey(key, KEY_QUERY_VALUE) != nullptr; }

bool WriteRegistryValue(const std::string& key, const RegistryValue& value) {
  HKEY created = nullptr;
  const auto create = [&](DWORD options) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, options, KEY_SET_VALUE, nullptr, &created,
                           nullptr);
  };
  if (create(REG_OPTION_NON_VOLATILE) == ERROR_CHILD_MUST_BE_VOLATILE) create(REG_OPTION_VOLATILE);
  const Key opened(created);
  return opened && RegSetValueExA(opened.get(), value.name.c_str(), 0, static_cast<DWORD>(value.type),
                                  value.data.data(), static_cast<DWORD>(value.data.size())) == ERROR_SUCCESS;
}

void DeleteRegistryKey(const std::string& key) { RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str()); }

std::unique_ptr<RegistryWatch> RegistryWatch::Open(const std::string& key) {
  Key opened = OpenKey(key, KEY_NOTIFY);
  return opened ? std::make_unique<Win32RegistryWatch>(std::move(opened)) : nullptr;
}

}  // namespace zyl::platform
