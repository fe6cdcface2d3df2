/*
 * Reads an application's profile, a header followed by named entries, and applies its keys to the
 * settings. Parse checks the bounds of each entry and reduces it to a key and a 32-bit value. The
 * two ApplyTo overloads look each key up in the tables below, one for the classic settings and
 * feature lists, the other for VideoSettings. Entries are applied in the order they arrive, so
 * when two write the same plain field, the later one wins.
 */
#include "host/common/control_centre/profile_blob.h"

#include <algorithm>

#include "host/common/control_centre/feature_lists.h"
#include "host/common/control_centre/video_settings.h"
#include "runtime/bytes.h"
#include "runtime/text.h"
#include "zyl/poll_events.h"

namespace zyl {
namespace {

using Entry = ProfileBlob::Entry;
using F = FeatureId;
using L = LegacyVideoSettings;
using V = VideoSettings;

// Pairs a profile key with what it changes: a pointer to a member, or a flag bit in
// kLegacySwitches.
template <typename Target>
struct Key {
  std::string_view name;
  Target target;
};

// Compares names exactly, including case, and returns a pointer into the table, or null when the
// key is not there. That is why callers dereference twice: once for the table's target and once
// for the member it points to.
template <typename Target, size_t N>
const Target* Find(const Key<Target> (&table)[N], const Entry& entry) {
  for (const Key<Target>& key : table)
    if (key.name == entry.key) return &key.target;
  return nullptr;
}

// The keys for the classic control centre.
constexpr Key<int32_t L::*> kLegacyColors[] = {{"BasicBrightness", &L::brightness},
                                               {"BasicContrast", &L::contrast},
                                               {"BasicTint", &L::tint},
                                               {"BasicSaturation", &L::saturation}};
// The targets are bits of legacy.enabled, not fields of their own.
constexpr Key<uint32_t> kLegacySwitches[] = {{"FTnCrctEnbl", L::kFleshtone},     {"ColorVibrance", L::kColorVibrance},
                                             {"DynamicRange", L::kDynamicRange}, {"StaticGamma", L::kStaticGamma},
                                             {"DeBlocking", L::kDeblocking},     {"InternetVideo", L::kInternetVideo}};
// These are copied whole, without the reduction to one byte that switches get.
constexpr Key<uint32_t L::*> kLegacyValues[] = {{"FTnCrct", &L::fleshtone},
                                                {"CVStrength", &L::colorVibrance},
                                                {"DRValue", &L::dynamicRange},
                                                {"SGStrength", &L::staticGamma},
                                                {"DBStrength", &L::deblocking}};
// A profile sets these by their own names.
constexpr FeatureRange kProfileFeatures[] = {F::BSAllFeatures,
                                             {F::EdgeEnhancement, F::DeNoise},
                                             {F::DNStrength, F::MNRStrength},
                                             {F::FalseContour, F::DynamicContrast},
                                             {F::DeintAutoDetect, F::DeintPullDown},
                                             {F::VQOnDX11, F::ColStretchGain}};

// Treats the key as a feature's name. A name the lists do not know, or a feature outside the
// ranges above, is dropped without an error.
void ApplyToFeature(const Entry& entry, FeatureLists& lists) {
  const std::optional<FeatureId> id = lists.Find(entry.key);
  // Both ends of a range are included. It dereferences id, so it may run only after the test for
  // an empty id, which the short-circuit below ensures.
  const auto holdsId = [&id](FeatureRange range) { return range.first <= *id && *id <= range.last; };
  if (!id || std::ranges::none_of(kProfileFeatures, holdsId)) return;
  const VariableType type = FeatureControlData::GetControlItem(*id)->variableType;
  lists.UpdateValue(*id, [&](FeatureValue& value) {
    // The feature's type decides which member is written, and a type other than these three leaves
    // the value unchanged. A switch looks at the low byte alone, so 0x100 counts as off.
    if (type == VariableType::Switch) value.enabled = entry.value & 0xFF;
    // Converted as a number, not as the bits of a float: 30 becomes 30.0.
    if (type == VariableType::Float) value.value = static_cast<float>(entry.value);
    if (type == VariableType::Choice) value.choice = entry.value;
  });
}

// The keys for the newer control centre.
constexpr Key<float V::*> kColors[] = {{"BasicBrightness", &V::brightness},
                                       {"BasicSaturation", &V::saturation},
                                       {"BasicContrast", &V::contrast},
                                       {"BasicTint", &V::tint}};
// Both ColorStretch keys drive one switch, so the later entry in the profile decides.
constexpr Key<V::Filter V::*> kFilterSwitches[] = {{"ColorStretchStd", &V::colorStretch},
                                                   {"ColorStretchAdv", &V::colorStretch},
                                                   {"FTnCrctEnbl", &V::fleshtone},
                                                   {"EdgeEnhancement", &V::detail},
                                                   {"DeNoise", &V::denoise},
                                                   {"MosquitoNoise", &V::mosquitoNoise},
                                                   {"FalseContour", &V::falseContour},
                                                   {"ColorVibrance", &V::colorVibrance},
                                                   {"StaticGamma", &V::staticGamma},
                                                   {"DeBlocking", &V::deblocking}};
// The seven gain keys share one strength, since the record keeps a single color stretch filter;
// the last of them in the profile decides.
constexpr Key<V::Filter V::*> kFilterStrengths[] = {{"ColStretchGain", &V::colorStretch},
                                                    {"ColStretchGain1", &V::colorStretch},
                                                    {"ColStretchGain2", &V::colorStretch},
                                                    {"ColStretchGain3", &V::colorStretch},
                                                    {"ColStretchGain4", &V::colorStretch},
                                                    {"ColStretchGain5", &V::colorStretch},
                                                    {"ColStretchGain6", &V::colorStretch},
                                                    {"FTnCrct", &V::fleshtone},
                                                    {"EEStrength", &V::detail},
                                                    {"DNStrength", &V::denoise},
                                                    {"MNRStrength", &V::mosquitoNoise},
                                                    {"FCStrength", &V::falseContour},
                                                    {"CVStrength", &V::colorVibrance},
                                                    {"SGStrength", &V::staticGamma},
                                                    {"DBStrength", &V::deblocking}};
// Stored as 0 or 1 through IsOn, whatever nonzero byte the profile holds.
constexpr Key<uint32_t V::*> kSwitches[] = {
    {"DynamicContrast", &V::dynamicContrast}, {"DeintAutoDetect", &V::deinterlaceAutoDetect},
    {"DeintPullDown", &V::pullDown},          {"VQOnDX11", &V::onDirect3D11},
    {"BSAllFeatures", &V::onBattery},         {"InternetVideo", &V::onInternetVideo}};
constexpr Key<uint32_t V::*> kValues[] = {{"DeintMethod", &V::deinterlaceMethod}, {"DRValue", &V::dynamicRange}};

}  // namespace

// Copies the keys and values out, so the result does not depend on the bytes staying alive. One
// bad entry rejects the whole profile, and so does an entry count of 0, because the master switch
// is then absent.
std::optional<ProfileBlob> ProfileBlob::Parse(std::span<const std::byte> bytes) {
  const auto header = ReadRecord<ProfileBlobHeader>(bytes);
  if (!header) return std::nullopt;

  ProfileBlob blob;
  size_t offset = sizeof(ProfileBlobHeader);
  for (uint32_t i = 0; i < header->entryCount; ++i) {
    const auto record = ReadRecord<ProfileEntry>(bytes, offset);
    // This check must come before the subspan below, whose start would otherwise lie past the end
    // of the bytes.
    if (!record) return std::nullopt;
    const std::string_view key = TerminatedText(record->name);
    const std::span<const std::byte> data = bytes.subspan(offset + sizeof(ProfileEntry));
    // A key that fills the whole name field has no terminator. The data size is compared with the
    // bytes left after the entry, so the copy below cannot read past them.
    if (key.size() == record->name.size() || record->dataSize > data.size()) return std::nullopt;

    Entry entry{std::string(key)};
    // Copies at most four bytes into a value that starts at 0. One byte of data fills only the
    // first byte, longer data is cut to four, and empty data leaves 0.
    std::memcpy(&entry.value, data.data(), std::min<size_t>(record->dataSize, sizeof(entry.value)));
    blob.m_entries.push_back(std::move(entry));
    offset += record->Stride();
  }
  // IsEnabled reads the first entry without a check, so a blob is handed out only when that entry
  // exists and is the master switch.
  if (blob.m_entries.empty() || blob.m_entries.front().key != "MstrEnbl") return std::nullopt;
  return blob;
}

// Each entry is used once: the three tables are tried in turn, and only a key found in none of
// them goes on to the feature lists.
void ProfileBlob::ApplyTo(LegacyVideoSettings& legacy, FeatureLists& lists) const {
  for (const Entry& entry : m_entries) {
    if (const auto* color = Find(kLegacyColors, entry)) {
      // The stored word is read as signed, so 0xFFFFFFF6 becomes -10.
      legacy.** color = static_cast<int32_t>(entry.value);
      // A profile that gives any color value takes over from the application's own colors.
      legacy.useApplicationColors = 0;
    } else if (const auto* bit = Find(kLegacySwitches, entry)) {
      if (entry.IsOn()) legacy.enabled |= *bit;  // a profile adds to these and never takes away
    } else if (const auto* value = Find(kLegacyValues, entry)) {
      legacy.** value = entry.value;
    } else {
      ApplyToFeature(entry, lists);
    }
  }
}

// The tables share no keys, so the order of the tests does not matter. Unlike the classic
// overload, a switch here can also be turned off by the profile.
void ProfileBlob::ApplyTo(VideoSettings& settings) const {
  for (const Entry& entry : m_entries) {
    if (const auto* color = Find(kColors, entry)) {
      // The step through int32_t keeps negative values: 0xFFFFFFF6 becomes -10, where a direct
      // conversion would give about 4.29 billion.
      settings.** color = static_cast<float>(static_cast<int32_t>(entry.value));
      settings.useApplicationColors = 0;
    }
    if (const auto* filter = Find(kFilterSwitches, entry)) (settings.**filter).on = entry.IsOn();
    // Only the strength changes; the filter's switch stays as it was unless the profile also
    // carries the switch's key.
    if (const auto* filter = Find(kFilterStrengths, entry)) (settings.**filter).strength = entry.value;
    if (const auto* field = Find(kSwitches, entry)) settings.** field = entry.IsOn();
    if (const auto* field = Find(kValues, entry)) settings.** field = entry.value;
  }
}

}  // namespace zyl
