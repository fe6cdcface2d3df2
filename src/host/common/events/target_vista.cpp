#include "host/common/events/target_vista.h"

#include "host/common/power/power_service.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/threads/queues_controller.h"

namespace zyl {

TargetVista::TargetVista() = default;
TargetVista::~TargetVista() = default;

Status TargetVista::TargetInit(const Registry& registry) {
  Status status = Status::Ok;
  if (registry.Raw(Setting::EnableZYLQueues)) {
    m_pQueues = Make<QueuesController>();
    if (ZYL_CHECK(m_pQueues)) status = m_pQueues->Create();
  }
  if (registry.Raw(Setting::EnabledPowerServices)) {
    m_pPowerService = Make<ZylPowerServiceVista>();
    if (ZYL_CHECK(m_pPowerService)) m_pPowerService->Create(registry);
  }
  return status;
}

void TargetVista::TargetRelease() {
  m_pQueues.reset();
  m_pPowerService.reset();
}

void TargetVista::AttachDevice(Device& device) {
  if (m_pPowerService) m_pPowerService->DispatchEvent(&device);
}

}  // namespace zyl
