// The adapter of both hosts. It starts from the two blocks in which they describe the GPU.
#pragma once

#include "core/adapter.h"
#include "core/caps/cm_strategy.h"
#include "runtime/mutex.h"
#include "runtime/threads/thread_object.h"
#include "zyl/adapter_info.h"

namespace zyl {

class AdapterVista : public Adapter {
 public:
  explicit AdapterVista(CmStrategyKind wantedKind = CmStrategyKind::Passthrough) : Adapter(wantedKind) {}

  // After a failure the host calls ReleaseResources.
  Status Init(const HostAdapterInfo* host, const KernelAdapterInfo* kernel);

  // Each device brackets its life with these. The worker opens the kernel log channel.
  void StartWorker();
  void StopWorker();

  bool OffersHevcDecoding() override;

 protected:
  std::unique_ptr<AdapterEvents> AllocateEvents() override;

 private:
  std::unique_ptr<DisplayTarget> AllocateDisplayTarget() override;
  std::unique_ptr<VoltraneInterface> AllocatePowerInterface() override;
  std::unique_ptr<TweakingParams> AllocateTweakingParams() override;
  std::unique_ptr<PAVOManager> AllocatePavoManager() override;
  std::unique_ptr<Factory> AllocateFactory() override;

  void AdapterWorkerProc();

  Mutex m_workerMutex;
  ThreadObjectVista m_worker;
  uint32_t m_logChannelUsers = 0;
};

}  // namespace zyl
