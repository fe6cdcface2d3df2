#include "core/config/device_caps_query.h"

#include "core/config/setting_overrides.h"
#include "core/decode_hw_config.h"
#include "core/device.h"
#include "core/resource_collector.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kLastBufferType = 2;

// The tracing setting counts only when it carries every bit of the guard, so that nobody sets it by accident.
uint32_t UnguardFeedbackTracing(uint32_t value) {
  return (value & kFeedbackTracingGuard) == kFeedbackTracingGuard ? value ^ (kFeedbackTracingGuard | 0x2) : 0;
}

}  // namespace

uint32_t GetOptionalDecodeProfileMode(Adapter& adapter) {
  constexpr uint32_t kAssumed = 2;
  constexpr uint64_t kSmallestMemory = 256 << 20;
  const DecodeHWConfig* config = adapter.GetDecodeHWConfig();
  if (config && config->NeedsApertureTest() && adapter.GetResourceCollector().GetMemorySize() < kSmallestMemory)
    return 0;
  const uint32_t mode = adapter.GetRegistry().GetOr(Setting::HWKESTO_H264Level51Support, kAssumed);
  return mode <= kAssumed ? mode : 0;
}

Status DeviceCapsQuery::Init(Device& device) {
  if (m_initialized) return Status::Ok;
  m_settings = {.inputBufferCount = 32,
                .preissueBlt = true,
                .adtMode = AdtMode::PerTarget,
                .apertureSurfaceCount = 16,
                .optionalProfileMode = GetOptionalDecodeProfileMode(device.GetAdapter())};
  LoadDefaults(device.GetRegistry());
  m_initialized = true;
  return Status::Ok;
}

void DeviceCapsQuery::LoadDefaults(const Registry& registry) {
  DecodeSettings& s = m_settings;
  s.delayedCreate |= registry.IsOn(Setting::EnableDx9MTDecoder);
  ApplyOverrides(registry, {{Setting::HWKESTO_NumInputBuffers, s.inputBufferCount},
                            {Setting::HWKESTO_DisableRenaming, s.renamingDisabled},
                            {Setting::HWKESTO_UseIntermediateBuffers, s.intermediateBuffers},
                            {Setting::ADT_PreissueBlt, s.preissueBlt},
                            {Setting::ADT_NumGartSurfaces, s.apertureSurfaceCount},
                            {Setting::HWKESTO_Profiling, s.profiling},
                            {Setting::HWKESTO_DelayedCreate, s.delayedCreate},
                            {Setting::KESTODecodePerformanceMode, s.performanceMode}});
  OverrideUpTo(registry, Setting::HWKESTO_BitstreamBufferType, kLastBufferType, s.bitstreamBufferType);
  OverrideUpTo(registry, Setting::HWKESTO_IDCTBufferType, kLastBufferType, s.idctBufferType);
  if (const auto mode = registry.Get(Setting::ADT_Mode); mode && *mode <= ToUnderlying(AdtMode::PerTarget))
    s.adtMode = AdtMode{*mode};
  s.feedbackTracing = UnguardFeedbackTracing(registry.GetOr(Setting::GetVS, 0));
  m_tossPoints = registry.GetOr(Setting::HWKESTO_TossPoints, 0);
}

MemoryPool DeviceCapsQuery::GetReferencePool(const Device& device) const {
  return device.GetDecodeHWConfig()->Traits().memory.reference;
}

MemoryPool DeviceCapsQuery::GetPostDecodePool(const Device& device) const {
  return device.GetDecodeHWConfig()->Traits().memory.postDecode;
}

MemoryPool DeviceCapsQuery::GetDecodeTargetPool(const Device& device) const {
  return device.GetDecodeHWConfig()->Traits().memory.decodeTarget;
}

bool DeviceCapsQuery::HasDecodeFeature(const Device& device) const {
  return device.GetDecodeHWConfig()->Traits().decodeFeature && device.GetResourceCollector().SupportsSyncObjects();
}

}  // namespace zyl
