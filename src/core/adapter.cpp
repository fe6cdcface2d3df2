/*
 * Builds, connects and tears down the services that the devices of one GPU share. Init works in
 * stages: log settings, host services, the capability context and user settings, the factory, the
 * feature manager with its strategy, and last the chip objects. Later stages use what earlier ones
 * made, so their order matters. A failing stage returns at once and leaves the finished parts in
 * place for ReleaseResources, which tests for missing ones. Devices are attached only after a
 * successful Init.
 */
#include "core/adapter.h"

#include <span>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/adapter/pavo_manager.h"
#include "core/adapter/tweaking_params.h"
#include "core/caps/cap_manager.h"
#include "core/caps/cm_context.h"
#include "core/caps/cm_strategy.h"
#include "core/config/asic_caps.h"
#include "core/decode_hw_config.h"
#include "core/factory.h"
#include "core/power/voltrane_interface.h"
#include "core/resource_collector.h"
#include "runtime/check.h"
#include "runtime/log/logger.h"
#include "runtime/memory.h"
#include "runtime/utility.h"
#include "zyl/bits.h"

namespace zyl {

Adapter::Adapter(CmStrategyKind wantedKind) : m_cmStrategyKind(wantedKind) {}

// ReleaseResources has to run first. Left to themselves, the smart pointers would only delete the
// objects, without the explicit release calls made there and without giving back the log levels.
Adapter::~Adapter() {
  ZYL_CHECK(!m_pCapManager);
  ZYL_CHECK(!m_pDisplayTarget);
  ZYL_CHECK(!m_pFactory);
  ZYL_CHECK(!m_pRegistry);
  ZYL_CHECK(!m_pResourceCollector);
  ZYL_CHECK(!m_pEvents);
  ZYL_CHECK(!m_pPowerInterface);
  ZYL_CHECK(!m_pDecodeHWConfig);
  ZYL_CHECK(!m_pAsicCaps);
  ZYL_CHECK(!m_pTweakingParams);
  ZYL_CHECK(!m_pCmAdapterContext);
  ZYL_CHECK(!m_pPavoManager);
  ZYL_CHECK(!m_pCmStrategy);
  ZYL_CHECK(!m_pExtension);
}

Status Adapter::Init() {
  if (!ZYL_CHECK(m_pRegistry && m_pResourceCollector)) return Status::Fail;
  ApplyLogSettings();
  ZYL_TRY(CreateHostServices());
  m_pCmAdapterContext = Make<CMAdapterContext>(*this);
  if (!ZYL_CHECK(m_pCmAdapterContext)) return Status::OutOfMemory;
  // The capability class comes from the context, so the context must exist before the settings are
  // loaded.
  ZYL_TRY(m_pPavoManager->LoadSettings(m_pCmAdapterContext->GetCapabilityClass()));
  m_pFactory = AllocateFactory();
  if (!m_pFactory) return Status::Fail;
  ZYL_TRY(CreateFeatureManager());
  return CreateChipObjects();
}

void Adapter::ApplyLogSettings() {
  LogLevelTable::ApplyRegistrySettings(*m_pRegistry);
  // Lets ReleaseResources give the table back exactly once, and not at all if Init stopped before
  // this point.
  m_holdsLogLevels = true;
  if (ZylLogger* logger = ZylLogger::GetInstance()) logger->ApplySettings(*m_pRegistry);

  // A value of 1 wins over a configured directory. With neither setting, the log path is left
  // alone.
  if (m_pRegistry->Raw(Setting::LoggerTempFolderUsage) == 1)
    Utility::SetLogPathToTempFolder();
  else if (const auto folder = m_pRegistry->GetString(StringSetting::LoggerDirectoryPath))
    Utility::SetLogPath(*folder);
}

Status Adapter::CreateHostServices() {
  m_pDisplayTarget = AllocateDisplayTarget();
  if (!ZYL_CHECK(m_pDisplayTarget)) return Status::Fail;
  ZYL_TRY(m_pDisplayTarget->TargetInit(*m_pRegistry));
  m_pEvents = AllocateEvents();
  if (!m_pEvents) return Status::Fail;
  m_pPowerInterface = AllocatePowerInterface();
  if (!m_pPowerInterface) return Status::Fail;
  m_pTweakingParams = AllocateTweakingParams();
  if (!m_pTweakingParams) return Status::Fail;
  m_pPavoManager = AllocatePavoManager();
  return ToStatus(ZYL_CHECK(m_pPavoManager));
}

Status Adapter::CreateFeatureManager() {
  if (m_pRegistry->IsOn(Setting::Palladium))
    m_pCapManager = Make<CapManagerPassthrough>();
  else
    m_pCapManager = Make<CapManager>();
  if (!ZYL_CHECK(m_pCapManager)) return Status::Fail;

  const bool needsNoQueue = m_pCmAdapterContext->GetCapabilityClass() < CMAdapterContext::kFirstManagedClass ||
                            CapManager::IsAfsSelected(*this);
  // The constructor's wish counts only if the adapter needs a queue. A registry decision then
  // overrides both: the value of Queued selects it even where no queue is needed, and any other
  // value selects Passthrough.
  CmStrategyKind kind = needsNoQueue ? CmStrategyKind::Passthrough : m_cmStrategyKind;
  if (const auto decision = m_pRegistry->Get(Setting::CmStrategyDecision))
    kind = *decision == ToUnderlying(CmStrategyKind::Queued) ? CmStrategyKind::Queued : CmStrategyKind::Passthrough;

  // A strategy that cannot be made or initialised is replaced by the passthrough one, and the
  // start fails only if that fails too. An error from Create below has no such fallback.
  if (CreateCmStrategy(kind) != Status::Ok && !ZYL_CHECK(CreateCmStrategy(CmStrategyKind::Passthrough) == Status::Ok))
    return Status::Fail;
  const Status status = m_pCmStrategy->Create();
  ZYL_CHECK(status == Status::Ok, "Failed to initialize CapManager");
  return status;
}

Status Adapter::CreateCmStrategy(CmStrategyKind kind) {
  std::unique_ptr<CmStrategy> strategy = m_pFactory->CreateCmStrategy(kind);
  if (!strategy) return Status::Fail;
  // Initialised while still a local, so that a failure leaves the members untouched and
  // m_cmStrategyKind names the strategy really in use.
  ZYL_TRY(strategy->Initialize(*this));
  m_pCmStrategy = std::move(strategy);
  m_cmStrategyKind = kind;
  return Status::Ok;
}

Status Adapter::CreateChipObjects() {
  const AdapterDescription& description = m_pResourceCollector->GetDescription();
  m_pDecodeHWConfig = m_pFactory->CreateDecodeHWConfig(*m_pRegistry, *m_pResourceCollector);
  if (!ZYL_CHECK(m_pDecodeHWConfig)) return Status::Fail;
  // A failed update does not stop the start.
  static_cast<void>(m_pDecodeHWConfig->Update());
  m_pDecodeHWConfig->SetAnnouncesArrayOfTextures(description.arrayOfTextures);
  m_pDecodeHWConfig->SetDecoderInstance(description.decoderInstance);

  m_pAsicCaps = m_pFactory->CreateAsicCaps();
  // The count is as reported and may exceed the array. It must be checked before first(), whose
  // behaviour is undefined for a count beyond the span.
  if (!ZYL_CHECK(m_pAsicCaps) || !ZYL_CHECK(description.engineInstanceCount <= kMaxEngineInstances))
    return Status::Fail;
  m_pAsicCaps->SelectInstance(std::span(description.engineInstances).first(description.engineInstanceCount));

  // Null is no error here; HasExtension tells callers whether there is one.
  m_pExtension = m_pFactory->CreateAdapterExtension();
  return Status::Ok;
}

// The registry and the resource collector go last, because objects released above were set up with
// references to them. Each pointer is tested before a call and then cleared, so a second run does
// nothing.
void Adapter::ReleaseResources() {
  m_pExtension.reset();
  if (m_pCmStrategy) m_pCmStrategy->Release();
  m_pCmStrategy.reset();
  m_pCapManager.reset();
  m_pFactory.reset();
  m_pEvents.reset();
  if (m_pPowerInterface) m_pPowerInterface->ReleaseResources();
  m_pPowerInterface.reset();
  m_pDecodeHWConfig.reset();
  m_pAsicCaps.reset();
  m_pTweakingParams.reset();
  m_pCmAdapterContext.reset();
  if (m_pPavoManager) m_pPavoManager->FreeFeatureLists();
  m_pPavoManager.reset();
  if (m_pDisplayTarget) m_pDisplayTarget->TargetRelease();
  m_pDisplayTarget.reset();
  if (std::exchange(m_holdsLogLevels, false)) LogLevelTable::Release();
  m_pResourceCollector.reset();
  m_pRegistry.reset();
}

// The pointers are not tested, unlike in DetachDevice, so this needs a completed Init. A failure
// to report the video capabilities is ignored.
void Adapter::AttachDevice(Device& device) {
  m_pEvents->AttachDevice(device);
  m_pDisplayTarget->AttachDevice(device);
  m_pCmStrategy->AttachDevice(device);
  static_cast<void>(m_pPavoManager->ReportVideoCaps(device));
}

// The events go first: they feed the feature manager.
void Adapter::DetachDevice(Device& device) {
  if (m_pEvents) m_pEvents->DetachDevice(device);
  if (m_pCmStrategy) m_pCmStrategy->DetachDevice(device);
}

void Adapter::ForgetDevice(Device& device) {
  if (m_pPowerInterface) m_pPowerInterface->ForgetDevice(device);
}

}  // namespace zyl
