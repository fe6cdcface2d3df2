// Finds out which application the driver is working for, and fetches its video profile from the kernel-mode driver.
#pragma once

#include <optional>
#include <string>

#include "core/device_parts.h"
#include "host/common/control_centre/profile_blob.h"
#include "runtime/mutex.h"

namespace zyl {

// The settings of a load stay as they were when it fails, and when the application has no profile or a disabled one.
class AppProfileVista final : public AppProfile {
 public:
  static AppProfileVista* Of(const Device& device);

  Status LoadProfile(Device& device, FeatureLists& lists, LegacyVideoSettings& legacy);
  Status LoadProfileDx11(Device& device, const FeatureLists& lists, VideoSettings& settings);
  // Tells the control centre that the loaded profile's application is playing.
  Status RefreshProfile(Device& device);
  void Release() override;

  bool IsProfileEnabled() const { return m_enabled; }
  bool IsListedApplication(Device& device);
  static bool IsUrlSettingSet(const Device& device);

 private:
  // The control centre numbers the profiles of the protected pipelines that a browser has started.
  struct RegisteredProcess {
    uint32_t processId = 0xFFFFFFFF;
    uint32_t profileNumber = 0xFFFFFFFF;
  };

  Status FetchProfile(Device& device, const FeatureLists& lists, std::optional<ProfileBlob>& enabledProfile);
  Status DetermineProfileName(Device& device);
  Status NameProtectedPipeline(Device& device);
  Status NotifyProfileEscape(Device& device) const;
  static void NotifyMfpmpProcessEscape(Device& device, uint32_t parentId);

  Mutex m_mutex;  // a poll event and a blit may both ask
  std::array<RegisteredProcess, 5> m_registered;
  std::string m_name;
  bool m_inBrowser = false;
  bool m_loaded = false;
  std::atomic<bool> m_enabled = false;
};

}  // namespace zyl
