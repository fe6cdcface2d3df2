#include "host/common/adapter_vista.h"

#include <utility>

#include "chips/chip_factory.h"
#include "decode/config/profile_table.h"
#include "host/common/adapter/adapter_blocks.h"
#include "host/common/adapter/oem_check.h"
#include "host/common/adapter/resource_collector_vista.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "host/common/control_centre/pavo_manager_vista.h"
#include "host/common/control_centre/pavo_next_vista.h"
#include "host/common/events/events_vista.h"
#include "host/common/events/target_vista.h"
#include "host/common/power/voltrane_interface_vista.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/telemetry.h"

namespace zyl {

Status AdapterVista::Init(const HostAdapterInfo* host, const KernelAdapterInfo* kernel) {
  if (!host || !kernel) return Status::Fail;
  AdapterDescription description = FillAdapterDescription(*host, *kernel);
  if (description.oem && description.guid != Guid{} &&
      BuildHashAndCheckRegistry(description.guid, description.modelName))
    description.oem = false;

  auto registry = Make<RegistryVista>();
  if (!registry) return Status::Fail;
  ZYL_TRY(registry->FillRegistryTable(description.registryPath));
  m_pRegistry = std::move(registry);
  if (m_pRegistry->IsOn(Setting::EnableUnderlayEmulation)) description.underlayPresent = true;

  m_pResourceCollector = Make<ResourceCollectorVista>(std::move(description));
  return Adapter::Init();
}

// Opening the channel can take seconds in a packaged process. Where it is quick, it is worth waiting for, so that the
// device's first reports are not lost.
void AdapterVista::StartWorker() {
  constexpr uint32_t kPatienceMs = 500;
  std::scoped_lock lock(m_workerMutex);
  m_worker.WaitForExit();
  if (!m_worker.BeginThread([this] { AdapterWorkerProc(); })) return;
  ++m_logChannelUsers;
  m_worker.WaitForExit(kPatienceMs);
}

void AdapterVista::AdapterWorkerProc() {
  static_cast<void>(TelemetryLog::Open(GetResourceCollector().GetPciLocation()));
}

void AdapterVista::StopWorker() {
  std::scoped_lock lock(m_workerMutex);
  m_worker.WaitForExit();
  if (m_logChannelUsers == 0) return;
  --m_logChannelUsers;
  TelemetryLog::Close();
}

bool AdapterVista::OffersHevcDecoding() {
  return IsHevcProfileEnabled(*this, profile::kHevcMain) || IsHevcProfileEnabled(*this, profile::kHevcMain10);
}

std::unique_ptr<DisplayTarget> AdapterVista::AllocateDisplayTarget() { return Make<TargetVista>(); }

std::unique_ptr<AdapterEvents> AdapterVista::AllocateEvents() {
  auto events = Make<EventsVista>(GetRegistry());
  ZYL_CHECK(events, "Failed to initialize EventsVista");
  return events;
}

std::unique_ptr<VoltraneInterface> AdapterVista::AllocatePowerInterface() { return Make<VoltraneInterfaceVista>(); }

std::unique_ptr<TweakingParams> AdapterVista::AllocateTweakingParams() {
  auto params = Make<TweakingParamsVista>();
  if (!ZYL_CHECK(params && params->Init(GetRegistry()) == Status::Ok, "Failed to initialize TweakingParamsVista"))
    return nullptr;
  return params;
}

std::unique_ptr<PAVOManager> AdapterVista::AllocatePavoManager() {
  if (GetRegistry().Raw(Setting::PAVONextVideoSettings_NA) == 1) return Make<PAVOManagerVista>(GetRegistry());
  return Make<PAVONextVista>(GetRegistry());
}

std::unique_ptr<Factory> AdapterVista::AllocateFactory() {
  return CreateFactory(GetResourceCollector().GetFamilyId(), GetResourceCollector().GetRevisionId());
}

}  // namespace zyl
