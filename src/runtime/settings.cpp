#include "runtime/settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "runtime/bytes.h"
#include "runtime/check.h"
#include "runtime/text.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"

namespace zyl {
namespace {

constexpr size_t kKeyPathCapacity = 256;
constexpr size_t kNameCapacity = 256;
constexpr size_t kDataCapacity = 256;
constexpr size_t kStringCapacity = 512;

std::string NarrowBytes(std::span<const uint8_t> utf16) {
  std::u16string text;
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) text += static_cast<char16_t>(utf16[i] | utf16[i + 1] << 8);
  return platform::Narrow(text);
}

// Settings are stored as text. Numbers and oversize values give nothing.
std::optional<std::string> TextOf(const platform::RegistryValue& value) {
  using platform::RegistryType;
  const auto& data = value.data;
  if (value.name.size() >= kNameCapacity) return std::nullopt;
  if ((value.type == RegistryType::Text || value.type == RegistryType::ExpandableText) && data.size() < kDataCapacity)
    return std::string(data.begin(), std::ranges::find(data, 0));
  if (value.type == RegistryType::Binary && data.size() < kDataCapacity - 1) return NarrowBytes(data);
  return std::nullopt;
}

// As strtoul reads a number where that has 32 bits: any base, a minus negates, and too large a number is all ones.
uint32_t ParseNumber(const std::string& text) {
  const int64_t value = std::strtoll(text.c_str(), nullptr, 0);
  return value > kSettingUnset || value < -int64_t{kSettingUnset} ? kSettingUnset : static_cast<uint32_t>(value);
}

Status SendRequest(const RegistryVista::Escape& escape, ServiceFunction function, const char* name,
                   platform::RegistryType type, std::span<const std::byte> data, const char* keySuffix) {
  const RegistryRequest request{.header = ServiceHeader::For(function, sizeof request),
                                .valueType = ToUnderlying(type),
                                .valueName = SplitU64::AddressOf(name),
                                .valueSize = Low32(data.size()),
                                .value = SplitU64::AddressOf(data.data()),
                                .keySuffix = SplitU64::AddressOf(keySuffix)};
  RegistryRequest::Reply reply;
  return ToStatus(escape(BytesOf(request), WritableBytesOf(reply)) == Status::Ok);
}

}  // namespace

Registry::Registry() {
  m_values.fill(kSettingUnset);
  for (const RegistryTableEntry& entry : kSettingTable) m_values[ToUnderlying(entry.id)] = entry.defaultValue;
  m_strings[ToUnderlying(StringSetting::LoggerDirectoryPath)].text = "C:\\";
}

uint32_t Registry::GetData(Setting id) const {
  if (!ZYL_CHECK(id < Setting::None, "Illegal registry table entry, out of range!  Illegal access!"))
    return kSettingUnset;
  return m_values[ToUnderlying(id)];
}

void Registry::Set(Setting id, uint32_t value) {
  if (!ZYL_CHECK(id < Setting::None)) return;
  m_values[ToUnderlying(id)] = value;
  ++m_changes;
}

std::optional<std::string_view> Registry::GetString(StringSetting id) const {
  const RegistryStringEntry& entry = m_strings[ToUnderlying(id)];
  return entry.present ? std::optional<std::string_view>(entry.text) : std::nullopt;
}

const std::string& Registry::GetStringOrDefault(StringSetting id) const { return m_strings[ToUnderlying(id)].text; }

void Registry::SetString(StringSetting id, std::string_view text) {
  m_strings[ToUnderlying(id)] = {std::string(text.substr(0, kStringCapacity)), true};
  ++m_changes;
}

Status RegistryVista::FillRegistryTable(std::string_view adapterPath) {
  ZYL_TRY(ReadKey(adapterPath, kSettingsSubkey));
  return ReadKey(kMachineSettingsKey, {});
}

// The path may be in the kernel's form. A key that does not exist simply holds no values.
Status RegistryVista::ReadKey(std::string_view path, std::string_view subkey) {
  size_t hive = path.find("SYSTEM");
  if (hive == std::string_view::npos) hive = path.find("SOFTWARE");
  if (hive == std::string_view::npos) return Status::Fail;

  std::string key(path.substr(hive));
  if (!subkey.empty()) key.append("\\").append(subkey);
  if (key.size() >= kKeyPathCapacity) {
    ReportAssertion({"RegistryVista::FillRegistryTable", __FILE__, __LINE__});
    return Status::Fail;
  }

  for (const platform::RegistryValue& value : platform::EnumerateRegistryValues(key))
    if (auto text = TextOf(value)) TakeValue(value.name, *text);
  return Status::Ok;
}

// Numeric settings match the whole name, string settings its beginning; one value can feed both.
void RegistryVista::TakeValue(std::string_view name, const std::string& text) {
  auto entry = std::ranges::find_if(kSettingTable, [&](const auto& row) { return EqualsIgnoringCase(name, row.name); });
  if (entry != std::end(kSettingTable)) Set(entry->id, ParseNumber(text));

  for (uint32_t i = 0; i < kStringSettingNames.size(); ++i)
    if (StartsWithIgnoringCase(name, kStringSettingNames[i])) SetString(StringSetting{i}, text);
}

Setting RegistryVista::FindSettingByName(std::string_view name) {
  auto entry =
      std::ranges::find_if(kSettingTable, [&](const auto& row) { return StartsWithIgnoringCase(name, row.name); });
  return entry == std::end(kSettingTable) ? Setting::None : entry->id;
}

const char* RegistryVista::GetSettingName(Setting id) {
  auto entry = std::ranges::find(kSettingTable, id, &RegistryTableEntry::id);
  return entry == std::end(kSettingTable) ? nullptr : entry->name;
}

Status RegistryVista::ReadValue(const Escape& escape, const char* name, std::span<std::byte> buffer,
                                const char* keySuffix, platform::RegistryType type) {
  constexpr auto kRead = ServiceFunction::RegistryRead;
  if (type != platform::RegistryType::Text) return SendRequest(escape, kRead, name, type, buffer, keySuffix);

  std::array<uint8_t, kStringCapacity - sizeof(char16_t)> wide{};
  ZYL_TRY(SendRequest(escape, kRead, name, type, WritableBytesOf(wide), keySuffix));
  const std::string text = NarrowBytes(wide);
  if (text.size() >= buffer.size()) return Status::Fail;
  std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
  return Status::Ok;
}

Status RegistryVista::WriteValue(const Escape& escape, const char* name, platform::RegistryType type,
                                 std::span<const std::byte> data, const char* keySuffix) {
  return SendRequest(escape, ServiceFunction::RegistryWrite, name, type, data, keySuffix);
}

}  // namespace zyl
