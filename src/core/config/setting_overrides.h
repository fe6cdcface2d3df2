// The one rule by which a setting replaces a value: only when it is set.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/settings.h"

namespace zyl {

// A setting with the number or the switch that it replaces.
class SettingOverride {
 public:
  SettingOverride(Setting setting, uint32_t& number) : m_setting(setting), m_pNumber(&number) {}
  SettingOverride(Setting setting, bool& flag) : m_setting(setting), m_pFlag(&flag) {}

  void Apply(const Registry& registry) const {
    const auto value = registry.Get(m_setting);
    if (value && m_pNumber) *m_pNumber = *value;
    if (value && m_pFlag) *m_pFlag = *value != 0;
  }

 private:
  Setting m_setting;
  uint32_t* m_pNumber = nullptr;
  bool* m_pFlag = nullptr;
};

inline void ApplyOverrides(const Registry& registry, std::initializer_list<SettingOverride> overrides) {
  for (const SettingOverride& entry : overrides) entry.Apply(registry);
}

// For a number with few meanings: a setting beyond `last` is ignored.
inline void OverrideUpTo(const Registry& registry, Setting setting, uint32_t last, uint32_t& number) {
  if (const auto value = registry.Get(setting); value && *value <= last) number = *value;
}

}  // namespace zyl
