// The holder of an adapter's background services. Each exists only when its setting asks for it.
#pragma once

#include <memory>

#include "core/adapter/host_services.h"

namespace zyl {

class ZylPowerServiceVista;

class TargetVista final : public DisplayTarget {
 public:
  TargetVista();
  ~TargetVista() override;

  Status TargetInit(const Registry& registry) override;
  void TargetRelease() override;

  QueuesController* GetQueuesController() const override { return m_pQueues.get(); }
  void AttachDevice(Device& device) override;

 private:
  std::unique_ptr<QueuesController> m_pQueues;
  std::unique_ptr<ZylPowerServiceVista> m_pPowerService;
};

}  // namespace zyl
