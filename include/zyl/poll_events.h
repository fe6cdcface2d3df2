// The changes that the kernel driver reports and the host passes on: power, displays and quality settings.
#pragma once

#include <array>

#include "zyl/layout.h"

namespace zyl {

enum class PollEventType : uint32_t {
  PowerPolicy = 1,    // PowerPolicyEvent
  VideoSettings = 2,  // LegacyVideoSettings, or nothing
  DisplayPaths = 5,   // DisplayPathsEvent
  Underlay = 6,       // UnderlayEvent
  Workload = 7,       // WorkloadEvent
  PowerSettings = 9,  // PowerSettings
};

// The events that the driver asks a host for; it learns the power settings from the system itself.
inline constexpr std::array kSupportedPollEvents = {PollEventType::PowerPolicy, PollEventType::VideoSettings,
                                                    PollEventType::DisplayPaths, PollEventType::Underlay,
                                                    PollEventType::Workload};

struct PowerPolicyEvent {
  static constexpr uint32_t kHasPowerSource = 1u << 0;  // in `valid`
  static constexpr uint32_t kHasPolicy = 1u << 3;
  static constexpr uint32_t kOnBattery = 1u << 1;    // in `powerSource`
  static constexpr uint32_t kPolicyValid = 1u << 0;  // in `policyValid`
  static constexpr uint32_t kPerformance = 1u << 9;  // in `policy`

  uint32_t valid = 0;
  uint32_t powerSource = 0;
  uint32_t reserved0[69]{};
  uint32_t policyValid = 0;
  uint32_t policy = 0;
  uint32_t reserved1[60]{};
};
ZYL_SIZE(PowerPolicyEvent, 532);
ZYL_OFFSET(PowerPolicyEvent, policyValid, 284);

// The choices of a control centre that knows no feature lists.
struct LegacyVideoSettings {
  // Bits of `enabled`.
  static constexpr uint32_t kDenoise = 0x1;
  static constexpr uint32_t kDetail = 0x2;
  static constexpr uint32_t kColorVibrance = 0x4;
  static constexpr uint32_t kFleshtone = 0x8;
  static constexpr uint32_t kDynamicContrast = 0x10;
  static constexpr uint32_t kBlueStretch = 0x200;
  static constexpr uint32_t kStaticGamma = 0x400;
  static constexpr uint32_t kDynamicRange = 0x800;
  static constexpr uint32_t kOverridePA = 0x1000;
  static constexpr uint32_t kDeblocking = 0x4000;
  static constexpr uint32_t kMosquitoNoise = 0x8000;
  static constexpr uint32_t kInternetVideo = 0x10000;

  uint32_t size = sizeof(LegacyVideoSettings);
  uint32_t reserved0 = 0;
  uint32_t secondaryOverlay = 0;
  uint32_t pullDown = 0;
  uint32_t reserved1 = 0;
  uint32_t denoise = 0;
  uint32_t detail = 0;
  uint32_t colorVibrance = 0;
  uint32_t fleshtone = 0;
  uint32_t reserved2[2]{};
  uint32_t lrtcCoefficient = 0;
  int32_t brightness = 0;
  int32_t contrast = 0;
  int32_t tint = 0;
  int32_t saturation = 0;
  uint32_t useApplicationColors = 0;
  uint32_t dynamicContrast = 0;
  uint32_t reserved3 = 0;
  uint32_t enabled = 0;
  uint32_t deinterlaceMethod = 0;
  uint32_t staticGamma = 0;
  uint32_t dynamicRange = 0;
  uint32_t overridePA = 0;
  uint32_t demoMode = 0;
  uint32_t deblocking = 0;
  uint32_t mosquitoNoise = 0;
  uint32_t reserved4 = 0;
  uint32_t internetVideo = 0;
  uint32_t reserved5[3]{};
};
ZYL_SIZE(LegacyVideoSettings, 128);
ZYL_OFFSET(LegacyVideoSettings, brightness, 48);
ZYL_OFFSET(LegacyVideoSettings, enabled, 76);
ZYL_OFFSET(LegacyVideoSettings, internetVideo, 112);

struct DisplayPath {
  static constexpr uint32_t kStereo = 1u << 2;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  uint32_t flags = 0;
  uint32_t reserved[12]{};
};
ZYL_SIZE(DisplayPath, 64);

inline constexpr uint32_t kMaxDisplayPaths = 6;

// Only `count` paths need follow the header.
struct DisplayPathsEvent {
  uint32_t size = sizeof(DisplayPathsEvent);
  uint32_t count = 0;
  uint32_t topology = 0;
  uint32_t primaryPath = 0;
  uint32_t reserved[4]{};
  std::array<DisplayPath, kMaxDisplayPaths> paths{};
};
ZYL_OFFSET(DisplayPathsEvent, paths, 32);

struct UnderlayEvent {
  static constexpr uint32_t kActive = 0x3;
  uint32_t size = sizeof(UnderlayEvent);
  uint32_t flags = 0;
  uint32_t reserved[14]{};
};
ZYL_SIZE(UnderlayEvent, 64);

struct WorkloadEvent {
  uint32_t size = sizeof(WorkloadEvent);
  uint32_t value = 0;
  uint32_t reserved[14]{};
};
ZYL_SIZE(WorkloadEvent, 64);

// The system's power settings; kUnknown until a value has been seen.
struct PowerSettings {
  static constexpr int32_t kUnknown = -1;
  int32_t onMains = kUnknown;
  int32_t batteryPercent = kUnknown;
  int32_t reserved0[2]{kUnknown, kUnknown};
  int32_t videoPlayback = kUnknown;  // 1 saves power, 2 balances, 3 favours quality
  int32_t reserved1 = kUnknown;
  int32_t scheme = kUnknown;  // 1 power saver, 2 balanced, 3 high performance
};
ZYL_SIZE(PowerSettings, 28);

}  // namespace zyl
