/*
 * Answers the driver's escapes about features, application profiles and colour controls, and
 * offers the same state to the simulation through locked getters and setters. The constructor
 * registers handlers that capture this object, so it must stay at its address while they can be
 * called. The driver publishes its capabilities first; until then there are no values to read. A
 * value is the published default with any choice from m_choices laid over it, whether the user or
 * the driver made that choice.
 */
#include "sim/kernel/control_centre.h"

#include <algorithm>

namespace zyl::sim {
namespace {

// Stops at the first zero, or after all N characters when there is none. The view points into the
// field and must not outlive it.
template <typename Char, size_t N>
std::basic_string_view<Char> TextOf(const std::array<Char, N>& field) {
  return {field.data(), static_cast<size_t>(std::ranges::find(field, Char{}) - field.begin())};
}

// The `count` entries behind a list's header, when the list holds that many.
template <typename Entry>
std::optional<std::vector<Entry>> LoadList(std::span<const std::byte> list, uint32_t FeatureListHeader::*count) {
  // The caller names the header field that holds the count, because capability lists use a
  // different one. The size must match exactly, and the count is widened to 64 bits so that a huge
  // one cannot wrap to a matching product. A count of 0 gives an empty list, not a failure.
  const auto header = LoadRecord<FeatureListHeader>(list);
  if (!header || list.size() != sizeof(FeatureListHeader) + uint64_t{(*header).*count} * sizeof(Entry))
    return std::nullopt;
  std::vector<Entry> entries;
  // The size check has shown that every entry lies wholly inside the list, so the loaded record is
  // used without a test.
  for (size_t offset = sizeof(FeatureListHeader); offset < list.size(); offset += sizeof(Entry))
    entries.push_back(*LoadRecord<Entry>(list, offset));
  return entries;
}

// A control starts out supported and at its neutral value.
constexpr ColorControlState Slider(float minimum, float maximum, float neutral, float step) {
  return {.minimum = minimum,
          .maximum = maximum,
          .defaultValue = neutral,
          .step = step,
          .current = neutral,
          .supported = 1};
}

}  // namespace

std::vector<std::byte> MakeProfileBlob(const std::vector<ProfileSetting>& settings) {
  std::vector<std::byte> blob(sizeof(ProfileBlobHeader));
  // One more than the settings, for the master switch that goes in front: two settings give a
  // count of 3.
  StoreRecord(blob, ProfileBlobHeader{.entryCount = static_cast<uint32_t>(settings.size() + 1)});
  const auto append = [&blob](const ProfileSetting& setting) {
    ProfileEntry entry{.dataSize = sizeof(setting.value)};
    setting.key.copy(entry.name.data(), entry.name.size() - 1);
    const size_t offset = blob.size();
    // Grows by the entry's stride, with the value right behind the entry's header. Any room left
    // after the value stays zero.
    blob.resize(offset + entry.Stride());
    StoreRecord(blob, entry, offset);
    StoreRecord(blob, setting.value, offset + sizeof(entry));
  };
  append({"MstrEnbl", 1});
  std::ranges::for_each(settings, append);
  return blob;
}

// The sliders stand in the order of ColorControl, whose value is the index into them. They are set
// before any handler that reads them is registered.
ControlCentre::ControlCentre(Escapes& escapes)
    : m_escapes(escapes),
      m_colorControls{Slider(-100, 100, 0, 1), Slider(0, 200, 100, 1), Slider(-30, 30, 0, 1), Slider(0, 200, 100, 1),
                      Slider(0.5f, 3.5f, 1, 0.01f)} {
  ServeFeatureLists();
  ServeProfiles();
  ServeColorControls();
}

std::vector<FeatureCapability> ControlCentre::Features() const {
  const auto lock = m_escapes.Lock();
  return m_features;
}

std::optional<FeatureCapability> ControlCentre::Feature(std::string_view name) const {
  const auto lock = m_escapes.Lock();
  for (const FeatureCapability& feature : m_features)
    if (TextOf(feature.name) == name) return feature;
  return std::nullopt;
}

std::optional<FeatureValue> ControlCentre::Value(std::string_view name) const {
  // Feature locks again while this lock is held, so the lock must let the same thread in twice.
  // Holding it throughout keeps the feature and its choice from changing between the two steps.
  const auto lock = m_escapes.Lock();
  const auto feature = Feature(name);
  return feature ? std::optional(ValueOf(*feature)) : std::nullopt;
}

// The choice is kept by name whether or not such a feature is published, so it can be made before
// the driver's list arrives and outlasts a new list.
void ControlCentre::Choose(std::string_view name, double value) {
  const auto lock = m_escapes.Lock();
  m_choices.insert_or_assign(std::string(name), value);
}

void ControlCentre::SetProfile(std::u16string application, std::vector<std::byte> blob) {
  const auto lock = m_escapes.Lock();
  // Removes the old profile first, so an application has at most one, and compares the name before
  // it is moved away. Blob ids are positions in this list, so replacing a profile renumbers those
  // behind it.
  std::erase_if(m_profiles, [&](const auto& profile) { return profile.first == application; });
  m_profiles.emplace_back(std::move(application), std::move(blob));
}

std::u16string ControlCentre::LastNoticedApplication() const {
  const auto lock = m_escapes.Lock();
  return m_noticedApplication;
}

ColorControlState ControlCentre::GetColorControl(ColorControl control) const {
  const auto lock = m_escapes.Lock();
  // A control outside the array throws std::out_of_range.
  return m_colorControls.at(static_cast<size_t>(control));
}

// Stores the state as given, limits included, without the clamping that AdjustColors does.
void ControlCentre::SetColorControl(ColorControl control, const ColorControlState& state) {
  const auto lock = m_escapes.Lock();
  m_colorControls.at(static_cast<size_t>(control)) = state;
}

void ControlCentre::ServeFeatureLists() {
  // The names are only checked for their size and then dropped; the capability list carries names
  // of its own.
  m_escapes.Serve(EscapeCode::FeatureNames, [](const EscapeCall& call) {
    return LoadList<FeatureName>(call.input, &FeatureListHeader::count) ? kEscapeOk : kEscapeBadSize;
  });
  m_escapes.Serve(EscapeCode::FeatureCapabilities, [this](const EscapeCall& call) { return TakeCapabilities(call); });
  m_escapes.Serve(EscapeCode::ReadFeatureValues, [this](const EscapeCall& call) { return ReadValues(call); });
  m_escapes.Serve(EscapeCode::WriteFeatureValues, [this](const EscapeCall& call) { return WriteValues(call); });
  m_escapes.Serve<VideoCapabilityRecord>([](const auto&, auto&) {});
}

void ControlCentre::ServeProfiles() {
  // An application without a profile leaves the reply as it was and is not an error. Names must
  // match exactly, including case.
  m_escapes.Serve<ProfileLookupRequest>([this](const auto& request, auto& reply) {
    for (uint32_t id = 0; id < m_profiles.size(); ++id) {
      if (m_profiles[id].first != TextOf(request.name)) continue;
      reply.blobSize = static_cast<uint32_t>(m_profiles[id].second.size());
      reply.blobId = id;
    }
  });
  m_escapes.Serve<ProfileReadRequest>([this](const ProfileReadRequest& request, auto& reply) {
    if (request.blobId >= m_profiles.size()) return kEscapeFailed;
    const std::vector<std::byte>& blob = m_profiles[request.blobId].second;
    // The request's size is the room in the caller's buffer: 100 bytes of room for a 300-byte
    // profile deliver the first 100.
    reply.delivered = std::min(request.blobSize, static_cast<uint32_t>(blob.size()));
    std::copy_n(blob.begin(), reply.delivered, request.buffer.AsPointer<std::byte>());
    return kEscapeOk;
  });
  m_escapes.Serve<ProfileNotice>([this](const auto& notice, auto&) { m_noticedApplication = TextOf(notice.name); });
}

void ControlCentre::ServeColorControls() {
  m_escapes.Serve<ColorControlsQuery>([this](const auto&, auto& reply) { reply.controls = m_colorControls; });
  for (ServiceFunction function : {ServiceFunction::AdjustDisplay, ServiceFunction::SetColorControls})
    m_escapes.Serve(function, [this](const EscapeCall& call) { return AdjustColors(call); });
}

// A list of the wrong size leaves the earlier features in place.
uint32_t ControlCentre::TakeCapabilities(const EscapeCall& call) {
  auto features = LoadList<FeatureCapability>(call.input, &FeatureListHeader::capabilityCount);
  if (!features) return kEscapeBadSize;
  m_features = std::move(*features);
  return kEscapeOk;
}

uint32_t ControlCentre::ReadValues(const EscapeCall& call) const {
  if (m_features.empty()) return kEscapeFailed;
  // The output buffer is also read: its header must announce as many values as there are features.
  // The values are then written in published order, whatever names the caller put there.
  const auto asked = LoadList<FeatureValue>(call.output, &FeatureListHeader::count);
  if (!asked || asked->size() != m_features.size()) return kEscapeBadSize;
  for (size_t i = 0; i < m_features.size(); ++i)
    StoreRecord(call.output, ValueOf(m_features[i]), sizeof(FeatureListHeader) + i * sizeof(FeatureValue));
  return kEscapeOk;
}

// Values take effect one by one. An unknown name ends the call with a failure, but the choices
// made before it remain.
uint32_t ControlCentre::WriteValues(const EscapeCall& call) {
  const auto values = LoadList<FeatureValue>(call.input, &FeatureListHeader::count);
  if (!values) return kEscapeBadSize;
  for (const FeatureValue& value : *values) {
    const auto feature = Feature(TextOf(value.name));
    if (!feature) return kEscapeFailed;
    // The published type, not the caller, decides which field is read; an unknown type counts as a
    // switch. The double that Choose takes holds any 32-bit integer exactly.
    switch (static_cast<VariableType>(feature->variableType)) {
      case VariableType::Integer: Choose(TextOf(value.name), value.integer); break;
      case VariableType::Float: Choose(TextOf(value.name), value.value); break;
      case VariableType::Choice: Choose(TextOf(value.name), value.choice); break;
      default: Choose(TextOf(value.name), value.enabled);
    }
  }
  return kEscapeOk;
}

uint32_t ControlCentre::AdjustColors(const EscapeCall& call) {
  ColorAdjustmentRequest request;
  // The request varies in length, so only what arrived is copied. The count is checked against the
  // array before Bytes and the span below use it.
  std::memcpy(static_cast<void*>(&request), call.input.data(), std::min(call.input.size(), sizeof(request)));
  if (request.count > request.entries.size() || call.input.size() != request.Bytes()) return kEscapeBadSize;
  for (const ColorAdjustment& entry : std::span(request.entries).first(request.count)) {
    const auto index = static_cast<size_t>(entry.control);
    if (index >= m_colorControls.size() || !m_colorControls[index].supported) return kEscapeFailed;
    ColorControlState& control = m_colorControls[index];
    // 250 on a slider from 0 to 200 becomes 200. The order of the arguments matters for a NaN: min
    // hands it on, then max compares false and returns the minimum.
    control.current = std::max(control.minimum, std::min(entry.value, control.maximum));
  }
  return kEscapeOk;
}

FeatureValue ControlCentre::ValueOf(const FeatureCapability& feature) const {
  FeatureValue value{.name = feature.name, .enabled = feature.enabled, .value = feature.value};
  // A choice travels in its own field, every other type in the integer field.
  uint32_t& integer =
      feature.variableType == static_cast<uint32_t>(VariableType::Choice) ? value.choice : value.integer;
  integer = feature.integer;
  // A choice replaces the default in all three forms at once: 2.5 gives enabled, 2.5 and 2.
  if (const auto chosen = m_choices.find(TextOf(feature.name)); chosen != m_choices.end()) {
    value.enabled = chosen->second != 0;
    value.value = static_cast<float>(chosen->second);
    // Goes through a signed 64-bit integer because converting a negative double straight to
    // unsigned is undefined. -1 becomes 0xFFFFFFFF.
    integer = static_cast<uint32_t>(static_cast<int64_t>(chosen->second));
  }
  return value;
}

}  // namespace zyl::sim
