// What the two settings managers share: the feature lists, their exchange with the control centre, and web profiles.
#pragma once

#include <atomic>

#include "core/adapter/pavo_manager.h"
#include "host/common/control_centre/feature_lists.h"
#include "zyl/poll_events.h"

namespace zyl {

class AppProfileVista;

class ControlCentreManager : public PAVOManager {
 public:
  ~ControlCentreManager() override;

  void FreeFeatureLists() override { m_lists.Free(); }

  Status ReportFeatureLists(Device& device) override;
  Status QueryWebVideoProfile(Device& device) override;
  Status RefreshWebVideoProfile(Device& device) override;

 protected:
  explicit ControlCentreManager(const Registry& registry) : m_registry(registry) {}

  Status UpdateAndReport(Device& device, bool send);
  // Sets which features are available and supported by what the feature manager offers now.
  virtual void UpdateFeatureStates(Device& device) = 0;
  virtual Status LoadProfile(Device& device, AppProfileVista& profile) = 0;

  // The settings as the registry has them: the user's where there is one, else the default.
  LegacyVideoSettings ReadRegistrySettings() const;
  static DynamicRangeMode ToDynamicRangeMode(uint32_t value);

  const Registry& m_registry;
  FeatureLists m_lists;

 private:
  // An application's own values must not reach the control centre as the user's.
  std::atomic<bool> m_profileInForce = false;
};

}  // namespace zyl
