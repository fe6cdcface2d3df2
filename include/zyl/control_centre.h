// What the driver shares with the control centre through the kernel driver: the lists of video features, application
// profiles and the display's colour controls.
#pragma once

#include <array>

#include "zyl/escape.h"
#include "zyl/split_u64.h"

namespace zyl {

using FeatureName = std::array<char, 16>;

enum class VariableType : uint32_t { Switch = 0, Integer = 1, Float = 2, Choice = 3, Text = 4, Invalid = 5 };

struct FeatureCapability {
  uint32_t size = sizeof(FeatureCapability);
  FeatureName name{};
  uint32_t group = 0;
  uint32_t page = 0;
  uint32_t kind = 0;
  uint32_t display = 0xFFFFFFFF;
  uint32_t available : 1 = 0;
  uint32_t supported : 1 = 0;
  uint32_t controlFlags : 4 = 0;
  uint32_t reserved0 : 1 = 0;
  uint32_t variableType : 5 = 0;
  uint32_t hidden : 1 = 0;
  uint32_t reserved1 : 19 = 0;
  uint32_t controlType = 0;
  uint32_t controlStyle = 0;
  uint32_t adjustmentType = 0;
  uint32_t secondControlStyle = 0;
  uint32_t enabled = 0;
  uint32_t integerMinimum = 0;
  uint32_t integerMaximum = 0;
  uint32_t integerStep = 0;
  uint32_t integer = 0;  // the value of an integer or a choice
  float minimum = 0;
  float maximum = 0;
  float step = 0;
  float value = 0;
  uint32_t allowedChoices = 0;
  uint32_t reserved2[8]{};
};
ZYL_SIZE(FeatureCapability, 128);
ZYL_OFFSET(FeatureCapability, controlType, 40);
ZYL_OFFSET(FeatureCapability, allowedChoices, 92);

struct FeatureValue {
  uint32_t size = sizeof(FeatureValue);
  FeatureName name{};
  uint32_t enabled = 0;
  uint32_t integer = 0;
  float value = 0;
  uint32_t choice = 0;  // one bit
  uint32_t reserved[7]{};
};
ZYL_SIZE(FeatureValue, 64);
ZYL_OFFSET(FeatureValue, choice, 32);

// Starts a list of names, capabilities or values. The capability list gives its count in the fourth word.
struct FeatureListHeader {
  uint32_t size = 0;
  uint32_t dataSize = 0;
  uint32_t count = 0;
  uint32_t capabilityCount = 0;
  uint32_t reserved[13]{};
};
ZYL_SIZE(FeatureListHeader, 68);

// What travels the other way when a list is sent or read.
using FeatureListReceipt = EmptyReply<68, 64>;

// Tells a control centre that knows no feature lists which controls to show.
struct VideoCapabilityRecord {
  static constexpr EscapeCode kCode = EscapeCode::VideoCapabilities;
  using Reply = EmptyReply<32, 0>;

  static constexpr uint32_t kBasicColorControls = 30;
  static constexpr uint32_t kLcdOverdrive = 1u << 4;
  static constexpr uint32_t kStaticGamma = 1u << 6;
  static constexpr uint32_t kColorVibrance = 1u << 0;
  static constexpr uint32_t kFleshtone = 1u << 1;
  static constexpr uint32_t kColorCorrection = 1u << 2;
  static constexpr uint32_t kBlueStretch = 1u << 3;
  static constexpr uint32_t kDemoBasics = 9;
  static constexpr uint32_t kDemoFullScreen = 1u << 1;
  static constexpr uint32_t kDemoSplitScreen = 1u << 2;

  uint32_t size = 64;
  uint32_t colorControls = kBasicColorControls;
  uint32_t reserved0 = 0;
  uint32_t pictureFeatures = 0;
  uint32_t colorFeatures = 0;
  uint32_t colorRange = 0;
  uint32_t internetVideo = 1;
  uint32_t reserved1[6]{};
  uint32_t demoModes = kDemoBasics;
  uint32_t presets = 15;
  uint32_t reserved2 = 0;
};
ZYL_SIZE(VideoCapabilityRecord, 64);
ZYL_OFFSET(VideoCapabilityRecord, demoModes, 52);

struct ProfileLookupRequest {
  static constexpr EscapeCode kCode = EscapeCode::ProfileLookup;
  struct Reply {
    uint32_t size = 64;
    uint32_t dataSize = 64;
    uint32_t blobSize = 0;  // 0: the application has no profile
    uint32_t blobId = 0;
    uint32_t reserved[13]{};
  };
  uint32_t size = 1152;
  uint32_t dataSize = 1152;
  std::array<char16_t, 574> name{};
};
ZYL_SIZE(ProfileLookupRequest, 1156);
ZYL_SIZE(ProfileLookupRequest::Reply, 68);

struct ProfileReadRequest {
  static constexpr EscapeCode kCode = EscapeCode::ProfileRead;
  struct Reply {
    uint32_t size = 64;
    uint32_t dataSize = 64;
    uint32_t delivered = 0;
    uint32_t reserved[14]{};
  };
  uint32_t size = 64;
  uint32_t dataSize = 64;
  uint32_t blobSize = 0;
  uint32_t blobId = 0;
  uint32_t reserved0 = 0;
  SplitU64 buffer{};
  uint32_t reserved1[10]{};
};
ZYL_SIZE(ProfileReadRequest, 68);
ZYL_SIZE(ProfileReadRequest::Reply, 68);

// Tells the control centre which application is playing video.
struct ProfileNotice {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  static constexpr uint32_t kVideoPlayback = 1u << 6;
  struct Reply {
    uint32_t size = 36;
    uint32_t dataSize = 36;
    uint32_t reserved[8]{};
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::ProfileNotice, 216);
  uint32_t dataSize = 196;
  std::array<char16_t, 64> name{};
  uint32_t reserved0[12]{};
  uint32_t flags = kVideoPlayback;
  uint32_t reserved1[3]{};
};
ZYL_SIZE(ProfileNotice, 216);
ZYL_OFFSET(ProfileNotice, flags, 200);
ZYL_SIZE(ProfileNotice::Reply, 40);

// A profile is this header and its entries; each entry is followed by its data, a byte or a u32.
struct ProfileBlobHeader {
  uint32_t reserved = 0;
  uint32_t entryCount = 0;
};

struct ProfileEntry {
  FeatureName name{};
  uint32_t dataSize = 0;

  // The distance to the next entry.
  constexpr uint64_t Stride() const { return (uint64_t{dataSize} + sizeof(ProfileEntry) + 7) & ~uint64_t{7}; }
};
ZYL_SIZE(ProfileEntry, 20);

enum class ColorControl : uint32_t { Brightness = 0, Contrast = 1, Hue = 2, Saturation = 3, Gamma = 4 };
inline constexpr size_t kColorControlCount = 5;

struct ColorControlState {
  float minimum = 0;
  float maximum = 0;
  float defaultValue = 0;
  float step = 0;
  float current = 0;
  float reserved0 = 0;
  uint32_t supported = 0;
  uint32_t reserved1[2]{};
};
ZYL_SIZE(ColorControlState, 36);

struct ColorControlsQuery {
  static constexpr EscapeCode kCode = EscapeCode::Service;
  struct Reply {
    uint32_t size = 2336;
    uint32_t reserved0[9]{};
    std::array<ColorControlState, kColorControlCount> controls{};
    uint32_t reserved1[530]{};
  };
  ServiceHeader header = ServiceHeader::For(ServiceFunction::ColorControls, 52);
  uint32_t dataSize = 32;
  uint32_t reserved[7]{};
};
ZYL_SIZE(ColorControlsQuery, 52);
ZYL_SIZE(ColorControlsQuery::Reply, 2340);

struct ColorAdjustment {
  uint32_t size = sizeof(ColorAdjustment);
  ColorControl control = ColorControl::Brightness;
  uint32_t reserved0 = 0;
  float value = 0;
  uint32_t reserved1[4]{};
};
ZYL_SIZE(ColorAdjustment, 32);

// Serves AdjustDisplay and SetColorControls. Only the entries in use are sent; the reply is one word.
struct ColorAdjustmentRequest {
  ServiceHeader header;
  uint32_t dataSize = 32;
  uint32_t reserved0[2]{};
  uint32_t count = 0;
  uint32_t reserved1[4]{};
  std::array<ColorAdjustment, kColorControlCount> entries{};

  constexpr uint32_t Bytes() const { return sizeof(*this) - (entries.size() - count) * sizeof(ColorAdjustment); }
};
ZYL_OFFSET(ColorAdjustmentRequest, entries, 52);

}  // namespace zyl
