// The kernel driver's side of the control centre: the features that the driver published, the user's choices for them,
// application profiles, and the display's colour controls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/kernel/escapes.h"
#include "zyl/control_centre.h"

namespace zyl::sim {

struct ProfileSetting {
  std::string_view key;
  uint32_t value = 0;
};

// A well-formed profile, with its master switch on.
std::vector<std::byte> MakeProfileBlob(const std::vector<ProfileSetting>& settings);

class ControlCentre {
 public:
  explicit ControlCentre(Escapes& escapes);

  std::vector<FeatureCapability> Features() const;
  std::optional<FeatureCapability> Feature(std::string_view name) const;
  // What the user or the driver last set; else the default that the driver published.
  std::optional<FeatureValue> Value(std::string_view name) const;

  // A switch takes 0 or 1, a choice its bit. The driver learns of it with Kernel::AnnounceVideoSettings.
  void Choose(std::string_view name, double value);

  void SetProfile(std::u16string application, std::vector<std::byte> blob);
  std::u16string LastNoticedApplication() const;

  ColorControlState GetColorControl(ColorControl control) const;
  void SetColorControl(ColorControl control, const ColorControlState& state);

 private:
  void ServeFeatureLists();
  void ServeProfiles();
  void ServeColorControls();
  uint32_t TakeCapabilities(const EscapeCall& call);
  uint32_t ReadValues(const EscapeCall& call) const;
  uint32_t WriteValues(const EscapeCall& call);
  uint32_t AdjustColors(const EscapeCall& call);
  FeatureValue ValueOf(const FeatureCapability& feature) const;

  Escapes& m_escapes;
  std::vector<FeatureCapability> m_features;
  std::map<std::string, double, std::less<>> m_choices;
  std::vector<std::pair<std::u16string, std::vector<std::byte>>> m_profiles;
  std::u16string m_noticedApplication;
  std::array<ColorControlState, kColorControlCount> m_colorControls;
};

}  // namespace zyl::sim
