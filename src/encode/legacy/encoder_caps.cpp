#include "encode/legacy/encoder_caps.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/adapter.h"
#include "core/config/device_caps_info.h"
#include "core/device.h"
#include "core/power/lanth_power_states.h"
#include "core/power/voltrane_interface.h"
#include "encode/framework/level_tables.h"
#include "encode/legacy/h264_full_encoder.h"

namespace zyl {
namespace {

using namespace lanth_caps;

constexpr uint32_t kEngineUsages[] = {1, 2, 3, 4};
constexpr uint32_t kMaxListedReferenceFrames = 16;
constexpr uint32_t kUnmanagedClock = 70'000;
constexpr uint32_t kLowClock = 37'501;

// Copies a list behind its count, as many as the record has room for.
void PutList(LanthCapabilityRecord& record, uint32_t countWord, uint32_t firstWord, std::span<const uint32_t> values,
             uint32_t room) {
  const auto count = static_cast<uint32_t>(std::min<size_t>(values.size(), room));
  record.words[countWord] = count;
  std::copy_n(values.begin(), count, record.words.begin() + firstWord);
}

void Describe(const LanthModeCaps& caps, bool scalable, LanthCapabilityRecord& record) {
  record = {};
  record.words[kMaxWidth] = caps.maxSize.width;
  record.words[kMinWidth] = caps.minSize.width;
  record.words[kMaxHeight] = caps.maxSize.height;
  record.words[kMinHeight] = caps.minSize.height;
  record.words[kMaxBitRate] = caps.maxBitRate;
  PutList(record, kUsageCount, kUsages, kEngineUsages, 10);
  PutList(record, kProfileCount, kProfiles, caps.profiles, 8);
  PutList(record, kLevelCount, kLevels, caps.levels, 16);
  record.SetByte(kBPicturesByte, caps.bFrames ? 1 : 0);
  const uint32_t throughput = scalable ? kScalableThroughput : kThroughput;
  for (uint32_t k = 0; k < caps.throughput.size(); ++k) {
    record.words[throughput + 2 * k] = caps.throughput[k].clock;
    record.words[throughput + 2 * k + 1] = caps.throughput[k].macroblocksPerSecond;
  }
  if (!caps.sliceModes.empty()) PutList(record, kDisplaySliceModeCount, kDisplaySliceModes, caps.sliceModes, 8);
  if (scalable) {
    record.words[kHighestTemporalLayer] = std::max(caps.maxTemporalLayers, 1u) - 1;
    record.words[kHighestSpatialLayer] = std::max(caps.maxSpatialLayers, 1u) - 1;
    PutList(record, kScalableRateControlCount, kScalableRateControlMethods, caps.rateControlMethods, 10);
  } else {
    PutList(record, kRateControlCount, kRateControlMethods, caps.rateControlMethods, 16);
  }
}

// x + trunc(x * f).
uint32_t Scale(uint32_t value, double factor) {
  return value + static_cast<uint32_t>(std::trunc(static_cast<double>(value) * factor));
}

struct ThroughputFactors {
  double fastest = 0;        // of T1 and S1
  double secondFastest = 0;  // of S1 after the first
  double balanced = 0;       // of T5 and S5
  double quality = 0;        // of S10
};

// By the number of instances and the two speed grades.
ThroughputFactors FactorsOf(uint32_t instances, bool first, bool second) {
  if (instances == 1 && !first && second) return {0.05, 0.13, 0.2, 0.13};
  if (instances == 1 && !first && !second) return {1.04, 0.65, 0.75, 0.65};
  if (instances == 1 && first && !second) return {0.18, 0, 0, 0};
  if (instances == 2 && !first && second) return {1.12, 0.98, 1.1, 0.98};
  if (instances == 2 && !first && !second) return {3.38, 1.95, 2.18, 1.95};
  if (instances == 2 && first && second) return {0.59, 0.46, 0.54, 0.46};
  return {};
}

std::pair<uint32_t, uint32_t> LevelRange(const LanthCapabilityRecord& record) {
  const uint32_t count = std::min(record.words[kLevelCount], 16u);
  if (count == 0) return {0, 0};
  const auto levels = std::span(record.words).subspan(kLevels, count);
  return {*std::ranges::min_element(levels), *std::ranges::max_element(levels)};
}

bool ListsLevel(const LanthCapabilityRecord& record, uint32_t level) {
  const uint32_t count = std::min(record.words[kLevelCount], 16u);
  const auto levels = std::span(record.words).subspan(kLevels, count);
  return std::ranges::find(levels, level) != levels.end();
}

}  // namespace

void LanthCapabilityRecord::SetByte(uint32_t offset, uint8_t value) {
  const uint32_t shift = offset % 4 * 8;
  uint32_t& word = words[offset / 4];
  word = (word & ~(0xFFu << shift)) | uint32_t{value} << shift;
}

LanthStatus GetEncoderCaps(Device& device, uint32_t mask, LanthCapabilityRecord& record) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || (mask & ~pCaps->GetSettings().modes) != 0) return LanthStatus::Fail;
  const LANTHEncoderHardwareConfig& hardware = pCaps->GetHardwareConfig();
  const bool scalable = hardware.IsModeSupported(mask) && (mask & -mask) == lanth_mode::kSvc;
  Describe(hardware.GetModeCaps(mask), scalable, record);
  if (mask == lanth_mode::kFull) {
    const LanthModeCaps& caps = hardware.GetModeCaps(mask);
    for (uint32_t k = 0; k < caps.featureFlags.size(); ++k) record.SetByte(kFeatureBytes + k, caps.featureFlags[k]);
    record.words[kMaxReferenceFrames] = kMaxListedReferenceFrames;
    record.words[kMinReferenceFrames] = 1;
  } else if (mask == lanth_mode::kSvc) {
    record.words[kScalableMaxReferenceFrames] = kMaxListedReferenceFrames;
    record.words[kScalableMinReferenceFrames] = 1;
  }
  return LanthStatus::Ok;
}

LanthStatus EstimatePerformanceCaps(Device& device, const LanthPerformanceQuery& query,
                                    uint32_t& macroblocksPerSecond) {
  const DeviceCapsInfo* pCaps = device.GetDeviceCapsInfo();
  if (!pCaps || (query.codec != 1 && query.codec != 2)) return LanthStatus::Fail;
  const LanthSettings& settings = pCaps->GetSettings();
  uint32_t clock = kUnmanagedClock;
  if (!settings.powerManagementDisabled) {
    LANTHPowerStates* pStates = device.GetAdapter().GetPowerInterface().GetLanthPowerStates();
    if (!pStates) return LanthStatus::Fail;
    ZYL_TRY(ToLanthStatus(pStates->LoadClockTable(device)));
    clock = pStates->GetClockTable()[0].encodeClock1;
  }
  // The record of the codec asked about: the scalable one keeps its throughput four words further on.
  LanthCapabilityRecord record;
  ZYL_TRY(GetEncoderCaps(device, query.codec == 1 ? lanth_mode::kFull : lanth_mode::kSvc, record));
  const auto& w = record.words;
  const ThroughputFactors f = FactorsOf(settings.instanceCount, settings.speedFlags[0], settings.speedFlags[1]);
  const uint32_t t1 = Scale(w[63], f.fastest);
  const uint32_t t5 = Scale(w[65], f.balanced);
  const uint32_t s1 = Scale(Scale(w[67], f.fastest), f.secondFastest);
  const uint32_t s5 = Scale(w[69], f.balanced);
  const uint32_t s10 = Scale(w[71], f.quality);

  const bool h264 = query.codec == 1;
  const bool low = clock < kLowClock;
  const auto at = [clock](uint32_t reference, uint32_t throughput) -> std::optional<uint32_t> {
    if (reference == 0) return std::nullopt;
    return static_cast<uint32_t>(std::trunc(static_cast<double>(clock) / reference * throughput));
  };
  std::optional<uint32_t> result;
  if (query.extraPass != 0) {
    result = low ? 108'000 : h264 ? at(w[64], t5) : at(w[68], s5);
  } else if (low) {
    result = query.preset == 5 ? 108'000 : query.preset == 10 ? 48'000 : 124'200;
  } else if (query.preset == 5) {
    result = h264 ? at(w[64], t5) : at(w[68], s5);
  } else if (query.preset == 10) {
    result = h264 ? at(w[66], s1) : at(w[70], s10);
  } else {
    result = h264 ? at(w[62], t1) : at(w[66], s1);
  }
  // A record without a reference clock gives no figure.
  if (!result) return LanthStatus::Fail;
  macroblocksPerSecond = *result;
  return LanthStatus::Ok;
}

bool GetCapabilitiesForMode(Device& device, const LanthModeQuery& q, LanthModeAnswer& a) {
  if (q.codec != 1 && q.codec != 2) return false;
  LanthCapabilityRecord record;
  if (GetEncoderCaps(device, q.codec == 1 ? lanth_mode::kFull : lanth_mode::kSvc, record) != LanthStatus::Ok)
    return false;
  const auto& w = record.words;
  const bool h264 = q.codec == 1;
  const uint32_t minWidth = w[kMinWidth], maxWidth = w[kMaxWidth];
  const uint32_t minHeight = w[kMinHeight], maxHeight = w[kMaxHeight];
  a = {};
  a.bPictures = record.Byte(kBPicturesByte) != 0;
  const uint32_t fewestListed = h264 ? w[kMinReferenceFrames] : w[kScalableMinReferenceFrames];
  a.mostReferenceFrames = h264 ? w[kMaxReferenceFrames] : w[kScalableMaxReferenceFrames];
  a.mostTemporalLayers = h264 ? 1 : w[kHighestTemporalLayer] + 1;
  a.fewestTemporalLayers = 1;

  if (q.hasLevel) {
    if (!ListsLevel(record, q.level)) return false;
    a.level = a.highestLevel = q.level;
  } else {
    std::tie(a.level, a.highestLevel) = LevelRange(record);
  }
  uint32_t maxFrameSize = 0;
  uint32_t maxDpbMbs = 0;
  if (!GetLevelLimits(a.highestLevel, maxFrameSize, maxDpbMbs)) return false;

  // A side that the client leaves open reaches from its lowest to what the level's frame size allows.
  const uint64_t pixels = uint64_t{maxFrameSize} * 256;
  const auto within = [](uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; };
  const auto clampInto = [](uint64_t value, uint32_t low, uint32_t high) {
    return static_cast<uint32_t>(std::clamp<uint64_t>(value, low, high));
  };
  if (q.hasWidth && !within(q.width, minWidth, maxWidth)) return false;
  if (q.hasHeight && !within(q.height, minHeight, maxHeight)) return false;
  if (q.hasWidth && q.hasHeight) {
    if (LanthMacroblocks(q.width) * LanthMacroblocks(q.height) > maxFrameSize) return false;
    a.width = a.highestWidth = q.width;
    a.height = a.highestHeight = q.height;
  } else if (q.hasWidth) {
    a.width = a.highestWidth = q.width;
    a.height = minHeight;
    a.highestHeight = q.width ? clampInto(pixels / q.width, minHeight, maxHeight) : maxHeight;
  } else if (q.hasHeight) {
    a.height = a.highestHeight = q.height;
    a.width = minWidth;
    a.highestWidth = q.height ? clampInto(pixels / q.height, minWidth, maxWidth) : maxWidth;
  } else {
    a.width = minWidth;
    a.height = minHeight;
    a.highestWidth = minHeight ? clampInto(pixels / minHeight, minWidth, maxWidth) : maxWidth;
    a.highestHeight = minWidth ? clampInto(pixels / minWidth, minHeight, maxHeight) : maxHeight;
  }

  const uint32_t largest = std::min(maxFrameSize, LanthMacroblocks(a.highestWidth) * LanthMacroblocks(a.highestHeight));
  const uint32_t ceiling = largest ? std::min(maxDpbMbs / largest, kH264MaxDpbFrames) : 0;
  if (ceiling == 0) return false;
  a.fewestReferenceFrames = std::max(fewestListed, 1u);
  a.longTerm = 0;

  const bool bRequested = q.hasBPictures && q.bPictures;
  if (bRequested) {
    if (!a.bPictures || a.mostReferenceFrames < 2 || ceiling < 2) return false;
    a.fewestReferenceFrames = 2;
  }
  if (q.hasBPictures) a.bPictures = q.bPictures;

  uint32_t references = ceiling;
  if (q.hasReferenceFrames) {
    references = q.referenceFrames;
    if (references < a.fewestReferenceFrames || references > a.mostReferenceFrames || references > ceiling)
      return false;
    if (references < 2) {
      if (bRequested) return false;
      a.bPictures = false;
    }
    a.fewestReferenceFrames = references;
  }
  a.mostReferenceFrames = references;

  if (q.hasLongTerm && q.longTerm != 0) {
    if (bRequested || q.longTerm + 1 > references) return false;
    a.bPictures = false;
    a.longTerm = a.mostLongTerm = q.longTerm;
    a.fewestReferenceFrames = std::max(a.fewestReferenceFrames, q.longTerm + 1);
  } else if (!q.hasLongTerm) {
    a.mostLongTerm = bRequested ? 0 : references - 1;
  }

  if (!q.hasLevel) {
    // The lowest level that holds the picture with its references.
    constexpr uint32_t kChoices[] = {10, 11, 12, 21, 22, 31, 32, 40, 42, 50};
    const uint32_t frame = std::max(LanthMacroblocks(a.width) * LanthMacroblocks(a.height), 1u);
    a.level = 51;
    for (uint32_t level : kChoices) {
      const H264LevelLimits* pLimits = FindH264Level(level);
      if (pLimits && pLimits->maxFrameSize >= frame && pLimits->maxDpbMbs / frame >= a.fewestReferenceFrames) {
        a.level = level;
        break;
      }
    }
  }

  if (!h264) {
    if (bRequested) return false;
    if (!q.hasLongTerm || q.longTerm == 0)
      a.mostTemporalLayers = std::min(a.mostTemporalLayers, a.mostReferenceFrames + 1);
    else if (a.mostReferenceFrames == 0 || a.mostReferenceFrames == q.longTerm)
      a.mostTemporalLayers = std::min(a.mostTemporalLayers, 2u);
    else
      a.mostTemporalLayers = std::min(a.mostTemporalLayers, 4u);
  }
  if (q.hasTemporalLayers) {
    if (q.temporalLayers > a.mostTemporalLayers || (h264 && q.temporalLayers > 1)) return false;
    a.fewestTemporalLayers = a.mostTemporalLayers = q.temporalLayers;
  }
  return true;
}

}  // namespace zyl
