#include "host/common/control_centre/app_profile.h"

#include "core/device.h"
#include "host/common/control_centre/feature_lists.h"
#include "platform/process.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/text.h"

namespace zyl {
namespace {

// Three hosts whose file name says nothing about what they play.
constexpr std::string_view kWebApplicationHost = "wwahost.exe";
constexpr std::string_view kBrowser = "iexplore.exe";
constexpr std::string_view kProtectedPipeline = "mfpmp.exe";

constexpr std::string_view kListedApplication = "LyncMX.exe";

// False when the name and its terminator do not fit.
bool StoreName(const std::string& name, std::span<char16_t> field) {
  const std::u16string wide = platform::Widen(name);
  if (wide.size() >= field.size()) return false;
  wide.copy(field.data(), wide.size());
  return true;
}

bool SendNotice(Device& device, const std::string& name) {
  ProfileNotice notice;
  if (!StoreName(name, notice.name)) return false;
  device.Query(notice);
  return true;
}

}  // namespace

AppProfileVista* AppProfileVista::Of(const Device& device) {
  return static_cast<AppProfileVista*>(device.GetAppProfile());
}

Status AppProfileVista::LoadProfile(Device& device, FeatureLists& lists, LegacyVideoSettings& legacy) {
  std::optional<ProfileBlob> profile;
  ZYL_TRY(FetchProfile(device, lists, profile));
  if (profile) profile->ApplyTo(legacy, lists);
  return Status::Ok;
}

Status AppProfileVista::LoadProfileDx11(Device& device, const FeatureLists& lists, VideoSettings& settings) {
  std::optional<ProfileBlob> profile;
  ZYL_TRY(FetchProfile(device, lists, profile));
  if (profile) profile->ApplyTo(settings);
  return Status::Ok;
}

Status AppProfileVista::RefreshProfile(Device& device) {
  std::scoped_lock lock(m_mutex);
  return m_loaded ? NotifyProfileEscape(device) : Status::Ok;
}

void AppProfileVista::Release() {
  std::scoped_lock lock(m_mutex);
  m_name.clear();
}

bool AppProfileVista::IsListedApplication(Device& device) {
  std::scoped_lock lock(m_mutex);
  return IsUrlSettingSet(device) && (!m_name.empty() || DetermineProfileName(device) == Status::Ok) &&
         EqualsIgnoringCase(m_name, kListedApplication);
}

bool AppProfileVista::IsUrlSettingSet(const Device& device) {
  return device.GetRegistry().GetString(StringSetting::Url0).has_value();
}

Status AppProfileVista::FetchProfile(Device& device, const FeatureLists& lists,
                                     std::optional<ProfileBlob>& enabledProfile) {
  std::scoped_lock lock(m_mutex);
  m_enabled = m_loaded = false;
  if (!lists.Exist()) return Status::Fail;
  for (uint32_t i = 0; i < m_registered.size(); ++i)
    m_registered[i] = {lists.GetValue(FeatureId::KXProcess0 + i).integer,
                       lists.GetValue(FeatureId::KXProfile0 + i).integer};
  ZYL_TRY(DetermineProfileName(device));

  ProfileLookupRequest lookup;
  if (m_name.empty() || !StoreName(m_name, lookup.name)) return Status::Ok;
  const auto found = device.Query(lookup);
  if (!found) return Status::Fail;
  if (found->blobSize == 0) return Status::Ok;

  HeapArray<std::byte> bytes(found->blobSize);
  if (!bytes) return Status::Fail;
  const auto read = device.Query(ProfileReadRequest{
      .blobSize = found->blobSize, .blobId = found->blobId, .buffer = SplitU64::AddressOf(bytes.data())});
  if (!read) return Status::Fail;
  if (read->delivered != found->blobSize) return Status::Ok;

  m_loaded = true;
  std::optional<ProfileBlob> profile = ProfileBlob::Parse(bytes);
  if (!profile) return Status::Fail;
  m_enabled = profile->IsEnabled();
  if (m_enabled) enabledProfile = std::move(profile);
  return Status::Ok;
}

// Can succeed without a name: the control centre has then been asked for one.
Status AppProfileVista::DetermineProfileName(Device& device) {
  m_name.clear();
  const std::string path = platform::ProcessImagePath();
  const std::string file = path.substr(path.find_last_of("\\/") + 1);
  if (EqualsIgnoringCase(file, kProtectedPipeline)) return NameProtectedPipeline(device);

  m_inBrowser = EqualsIgnoringCase(file, kBrowser);
  if (m_inBrowser) {
    m_name = platform::EnvironmentVariable("CrispaneUrl").value_or("");
  } else if (EqualsIgnoringCase(file, kWebApplicationHost)) {
    m_name = platform::PackageName().value_or("");
  } else {
    m_name = file;
  }
  return ToStatus(!m_name.empty());
}

Status AppProfileVista::NameProtectedPipeline(Device& device) {
  const std::string parent = platform::ParentProcessImageName();
  if (!EqualsIgnoringCase(parent, kBrowser)) {
    m_name = parent;
    return ToStatus(!m_name.empty());
  }
  for (const RegisteredProcess& process : m_registered) {
    if (process.processId != platform::CurrentProcessId()) continue;
    m_name = std::to_string(process.profileNumber);
    return Status::Ok;
  }
  NotifyMfpmpProcessEscape(device, platform::ParentProcessId());
  return Status::Ok;
}

Status AppProfileVista::NotifyProfileEscape(Device& device) const {
  if (m_name.empty()) return Status::Fail;
  const std::optional<std::string> tab = m_inBrowser ? platform::EnvironmentVariable("CrispaneTab") : std::nullopt;
  ZYL_CHECK(SendNotice(device, tab ? m_name + ":" + *tab : m_name), "crispaneProfileName is too long!");
  return Status::Ok;
}

void AppProfileVista::NotifyMfpmpProcessEscape(Device& device, uint32_t parentId) {
  SendNotice(device, std::string(kProtectedPipeline) + ":" + std::to_string(static_cast<int32_t>(parentId)));
}

}  // namespace zyl
