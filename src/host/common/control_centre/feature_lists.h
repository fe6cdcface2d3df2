// The two lists that a settings manager shares with the control centre: what each feature can do, and its value.
#pragma once

#include <array>
#include <optional>

#include "host/common/control_centre/feature_control_data.h"
#include "host/common/shared_record.h"
#include "runtime/status.h"

namespace zyl {

class Device;
class Registry;

// Both ends belong to it.
struct FeatureRange {
  constexpr FeatureRange(FeatureId only) : first(only), last(only) {}
  constexpr FeatureRange(FeatureId first, FeatureId last) : first(first), last(last) {}

  FeatureId first;
  FeatureId last;
};

// Any thread may read while one changes the lists. A feature outside them is off, unavailable and 0.
class FeatureLists {
 public:
  // The classic control centre takes an integer feature's range as floats.
  enum class Integers { AsFloats, AsIntegers };

  // Does nothing while the lists exist.
  void BuildFeatureLists(const Registry& registry, FeatureRange features, Integers integers);
  void Free();
  bool Exist() const { return m_count != 0; }
  uint32_t Count() const { return m_count; }
  std::optional<FeatureId> Find(std::string_view name) const;

  FeatureCapability GetCapability(FeatureId id) const { return m_capabilities[Index(id)].Load(); }
  FeatureValue GetValue(FeatureId id) const { return m_values[Index(id)].Load(); }
  template <typename Change>
  void UpdateCapability(FeatureId id, Change change) {
    m_capabilities[Index(id)].Update(change);
  }
  template <typename Change>
  void UpdateValue(FeatureId id, Change change) {
    m_values[Index(id)].Update(change);
  }
  void SetAvailable(FeatureRange features, bool available);
  void SetSupported(FeatureRange features, bool supported);

  bool IsAvailable(FeatureId id) const { return GetCapability(id).available; }
  bool IsUsable(FeatureId id) const { return IsAvailable(id) && GetCapability(id).supported; }
  bool IsEnabled(FeatureId id) const { return GetValue(id).enabled == 1; }
  bool IsOn(FeatureId id) const { return IsUsable(id) && IsEnabled(id); }
  // 0 means off and stays; another value outside the feature's range is reported.
  float GetClampedValueFromFeatureList(FeatureId id) const;

  Status SendNames(Device& device) const;
  Status SendCapabilities(Device& device) const;
  Status SendValue(Device& device, FeatureId id) const;
  Status ReadValues(Device& device);

 private:
  static size_t Index(FeatureId id) { return static_cast<size_t>(id); }

  FeatureId m_first{};
  uint32_t m_count = 0;
  std::array<SharedRecord<FeatureCapability>, kFeatureCount> m_capabilities;
  std::array<SharedRecord<FeatureValue>, kFeatureCount> m_values;
};

}  // namespace zyl
