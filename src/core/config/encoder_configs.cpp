#include "core/config/encoder_configs.h"

#include "core/adapter.h"
#include "core/config/setting_overrides.h"
#include "core/resource_collector.h"

namespace zyl {
namespace {

// The kernel-mode driver learned it in an update of 2018.
bool KernelSupportsPreEncode(const AdapterDescription& adapter) {
  return adapter.driverYear > 2018 || (adapter.driverYear == 2018 && adapter.driverUpdate != 0);
}

}  // namespace

void SarnConfig::Initialize(Adapter& adapter) {
  const ResourceCollector& collector = adapter.GetResourceCollector();
  m_pAsicCaps = &adapter.GetAsicCaps();
  m_capabilities = m_pAsicCaps->GetEncodeCapabilities();
  m_capabilities.hevc &= adapter.OffersHevcDecoding() && collector.SupportsHevc();
  m_capabilities.preEncode &= KernelSupportsPreEncode(collector.GetDescription());
  m_orva3Instance = m_pAsicCaps->GetSelectedInstance();
  ApplySettings(adapter.GetRegistry());
}

void SarnConfig::ApplySettings(const Registry& registry) {
  EncodeCapabilities& caps = m_capabilities;
  ApplyOverrides(registry, {{Setting::SarnEnableHevc, caps.hevc},
                            {Setting::SarnEnableH264, caps.h264},
                            {Setting::SarnEnableOrva, caps.orva},
                            {Setting::SarnEnableOrva2, caps.orva2},
                            {Setting::SarnEnableOrva3, caps.orva3},
                            {Setting::SarnEnableAsw, caps.asw},
                            {Setting::SarnEnableSMIBS, m_smibs},
                            {Setting::SarnEnableCommandDump, m_commandDump},
                            {Setting::SarnEnableLogDump, m_logDump},
                            {Setting::SarnEnable8KEncoding, caps.encode8K},
                            {Setting::SarnOrva3EncodeMemoryLocalPreferable, caps.prefersLocalMemory},
                            {Setting::SarnOrva3EncodeInstance, m_orva3Instance},
                            {Setting::SarnEnableQpMap, caps.qpMap}});
  if (registry.Raw(Setting::SarnDisableHevc63) == 1) caps.hevc = false;

  // The encoders divide by both. Equal ring indices mean an empty ring, so one slot never delivers; the ring's byte
  // size must fit 32 bits, and the bytes a picture may take must not round down to nothing.
  const uint32_t ringSize = registry.Raw(Setting::SarnHevcFeedbackRingSize);
  if (registry.IsOn(Setting::SarnHevcFeedbackRingSize) && ringSize >= kMinFeedbackRingSize &&
      ringSize <= kMaxFeedbackRingSize) {
    m_feedbackRingSize = ringSize;
  }
  const uint32_t outputs = registry.Raw(Setting::SarnHevcNumWorstCaseOutputs);
  if (registry.IsOn(Setting::SarnHevcNumWorstCaseOutputs) && outputs <= kMaxWorstCaseOutputCount) {
    m_worstCaseOutputCount = outputs;
  }
}

HevcEncConfig::HevcEncConfig(const AsicCaps2& chip, const Registry& registry)
    : chip(chip),
      maxOutputsInFlight(registry.GetOr(Setting::HevcEncWorstCaseNumOutputs, 8)),
      enabled(registry.IsOn(Setting::HevcEncEnable)),
      cmodel(registry.IsOn(Setting::HevcEncEnableCmodel)),
      commandDump(registry.IsOn(Setting::HevcEncEnableCommandDump)),
      chromaWorkaround(registry.IsOn(Setting::HevcEncEnableChromaBugWA)),
      logDump(registry.IsOn(Setting::HevcEncEnableLogDump)) {}

}  // namespace zyl
