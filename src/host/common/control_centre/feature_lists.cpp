/*
 * Keeps a capability record and a value record for each listed feature and exchanges them with the
 * control centre as escape messages. Building fills both from the feature table and the registry,
 * the capability first, since the default value is copied out of it. Records are stored under the
 * feature's id, while messages are packed from the first listed feature onwards, so m_first and
 * m_count tie the two numberings together. Reading values back fails until the lists have been
 * built.
 */
#include "host/common/control_centre/feature_lists.h"

#include <algorithm>

#include "core/device.h"
#include "runtime/check.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

// A list as it travels: the header and the entries in use.
template <typename Entry>
struct ListMessage {
  // The array has room for every feature, but only count entries travel: with a count of 2, the
  // header and two entries are used. The count must not exceed kFeatureCount.
  explicit ListMessage(uint32_t count) : used(sizeof(header) + count * sizeof(Entry)) {
    header.size = header.dataSize = used - kUncountedEscapeBytes;
    (std::is_same_v<Entry, FeatureCapability> ? header.capabilityCount : header.count) = count;
  }

  // The header must stay the first member with the entries right behind it, because the used bytes
  // are taken from the start of the object.
  std::span<std::byte> Bytes() { return WritableBytesOf(*this).first(used); }

  Status Send(Device& device, EscapeCode code) {
    FeatureListReceipt receipt;
    return ToStatus(device.Escape(code, Bytes(), WritableBytesOf(receipt), EscapeAccess::Software) == kEscapeOk);
  }

  FeatureListHeader header;
  std::array<Entry, kFeatureCount> entries{};
  uint32_t used;
};

// Without the advanced colour controls, the standard colour stretch is shown in place of the advanced one.
uint32_t ControlFlagsOf(const FeatureControlData& feature, const Registry& registry) {
  // With flags of 0x13, an advanced control is left with 0x10; a standard one with 0x10 gets 0x13.
  // The higher bits survive either way.
  constexpr uint32_t kShown = 0x3;
  if (registry.Raw(Setting::ColorUseAdvancedControls)) return feature.controlFlags;
  if (feature.group == FeatureGroup::AdvancedStretch) return feature.controlFlags & ~kShown;
  if (feature.group == FeatureGroup::StandardStretch) return feature.controlFlags | kShown;
  return feature.controlFlags;
}

FeatureCapability Describe(const FeatureControlData& feature, const Registry& registry,
                           FeatureLists::Integers integers) {
  const uint32_t value = registry.Raw(feature.value);
  const uint32_t flags = ControlFlagsOf(feature, registry);
  FeatureCapability capability{.group = ToUnderlying(feature.group),
                               .page = feature.page,
                               .kind = feature.kind,
                               .available = registry.Raw(feature.notAvailable) == 0,
                               .controlFlags = Bits(flags, 0, 4),
                               .variableType = ToUnderlying(feature.variableType),
                               .hidden = Bits(flags, 4, 1),
                               .adjustmentType = feature.adjustmentType,
                               .enabled = value != 0};
  // Copying at most one character less than the field holds leaves the last one for the
  // terminator. A longer name is cut here, but Find still matches it, as that compares the table's
  // names.
  feature.name.copy(capability.name.data(), capability.name.size() - 1);

  const FeatureControlData::Range& range = feature.range;
  if (feature.variableType == VariableType::Choice) {
    capability.allowedChoices = range.allowedChoices;
    capability.integer = value;
  } else if (feature.variableType == VariableType::Integer && integers == FeatureLists::Integers::AsIntegers) {
    capability.integerMinimum = static_cast<uint32_t>(range.minimum);
    capability.integerMaximum = static_cast<uint32_t>(range.maximum);
    capability.integerStep = static_cast<uint32_t>(range.step);
    capability.integer = value;
  } else {
    capability.minimum = range.minimum;
    capability.maximum = range.maximum;
    capability.step = range.step;
    // Going through a signed integer turns 0xFFFFFFF6 into -10 instead of 4294967286.
    capability.value = static_cast<float>(static_cast<int32_t>(value));  // brightness and angles can be negative
  }
  return capability;
}

FeatureValue DefaultValueOf(const FeatureCapability& capability) {
  FeatureValue value{.name = capability.name, .enabled = capability.enabled, .value = capability.value};
  (capability.variableType == ToUnderlying(VariableType::Choice) ? value.choice : value.integer) = capability.integer;
  return value;
}

}  // namespace

void FeatureLists::BuildFeatureLists(const Registry& registry, FeatureRange features, Integers integers) {
  if (Exist()) return;
  m_first = features.first;
  // Counting as it goes leaves m_count at the size of the range, both ends included. The range
  // must lie within the feature table, since the looked-up item is dereferenced directly.
  for (FeatureId id = features.first; id <= features.last; id = id + 1, ++m_count) {
    const FeatureCapability capability = Describe(*FeatureControlData::GetControlItem(id), registry, integers);
    m_capabilities[Index(id)].Store(capability);
    m_values[Index(id)].Store(DefaultValueOf(capability));
  }
}

void FeatureLists::Free() {
  m_count = 0;
  for (auto& capability : m_capabilities) capability.Store({});
  for (auto& value : m_values) value.Store({});
}

std::optional<FeatureId> FeatureLists::Find(std::string_view name) const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (FeatureControlData::GetControlItem(m_first + i)->name == name) return m_first + i;
  return std::nullopt;
}

// Each feature is updated on its own, so a reader on another thread can find part of the range
// changed. The ends must be in enum order, or nothing is updated.
void FeatureLists::SetAvailable(FeatureRange features, bool available) {
  for (FeatureId id = features.first; id <= features.last; id = id + 1)
    UpdateCapability(id, [=](FeatureCapability& capability) { capability.available = available; });
}

void FeatureLists::SetSupported(FeatureRange features, bool supported) {
  for (FeatureId id = features.first; id <= features.last; id = id + 1)
    UpdateCapability(id, [=](FeatureCapability& capability) { capability.supported = supported; });
}

// For a range of 1 to 10, a value of 12 gives 10, -3 gives 1, and 0 stays 0 although it is below
// the minimum. It compares the float fields, which Describe leaves unset for choices and for
// integers built as integers.
float FeatureLists::GetClampedValueFromFeatureList(FeatureId id) const {
  const float value = GetValue(id).value;
  const FeatureCapability range = GetCapability(id);
  if (value == 0 || ZYL_CHECK(value >= range.minimum && value <= range.maximum, "Value is outside the range"))
    return value;
  return value > range.maximum ? range.maximum : range.minimum;
}

Status FeatureLists::SendNames(Device& device) const {
  ListMessage<FeatureName> message(m_count);
  for (uint32_t i = 0; i < m_count; ++i) message.entries[i] = GetCapability(m_first + i).name;
  return message.Send(device, EscapeCode::FeatureNames);
}

Status FeatureLists::SendCapabilities(Device& device) const {
  ListMessage<FeatureCapability> message(m_count);
  for (uint32_t i = 0; i < m_count; ++i) message.entries[i] = GetCapability(m_first + i);
  return message.Send(device, EscapeCode::FeatureCapabilities);
}

// Sends a list of one entry, so the other features' values take no part in the message.
Status FeatureLists::SendValue(Device& device, FeatureId id) const {
  ListMessage<FeatureValue> message(1);
  message.entries[0] = GetValue(id);
  return message.Send(device, EscapeCode::WriteFeatureValues);
}

// The roles of the buffers are the reverse of Send: an empty receipt goes out and the list message
// is filled in. After a failure the stored values are as they were.
Status FeatureLists::ReadValues(Device& device) {
  ListMessage<FeatureValue> message(m_count);
  if (!Exist() || device.Escape(EscapeCode::ReadFeatureValues, BytesOf(FeatureListReceipt{}), message.Bytes(),
                                EscapeAccess::Software) != kEscapeOk)
    return Status::Fail;
  // Replies are matched by position, not by name: if the list starts at id 10, entry 2 goes to id
  // 12.
  for (uint32_t i = 0; i < m_count; ++i) m_values[Index(m_first + i)].Store(message.entries[i]);
  return Status::Ok;
}

}  // namespace zyl
