// An application's profile as the kernel-mode driver delivers it, and what each of its keys changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zyl {

class FeatureLists;
struct LegacyVideoSettings;
struct VideoSettings;

class ProfileBlob {
 public:
  // Nothing unless every entry lies inside the bytes and the master switch comes first.
  static std::optional<ProfileBlob> Parse(std::span<const std::byte> bytes);

  bool IsEnabled() const { return m_entries.front().IsOn(); }
  // Keys that mean nothing to the target are skipped.
  void ApplyTo(LegacyVideoSettings& legacy, FeatureLists& lists) const;
  void ApplyTo(VideoSettings& settings) const;

  struct Entry {
    bool IsOn() const { return (value & 0xFF) != 0; }  // a switch is one byte

    std::string key;
    uint32_t value = 0;
  };

 private:
  std::vector<Entry> m_entries;
};

}  // namespace zyl
