/*
 * Carries notices from devices to the capability manager and its core. Most become commands: Call
 * posts one and waits for its status, while a bare Post lets the caller go on at once if the
 * strategy is queued. The passthrough strategy runs a command under its mutex before Post returns;
 * the queued one wraps it in a CmQueueItem for a worker. A few notices skip this path and call the
 * core on the caller's thread. Initialize has to come first, since everything else reaches the
 * manager through the adapter it stores.
 */
#include "capability/cm_strategies.h"

#include <new>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/threads/queues_controller.h"

namespace zyl {

Status CmCommandStrategy::Initialize(Adapter& adapter) {
  m_pAdapter = &adapter;
  return Status::Ok;
}

Status CmCommandStrategy::Create() { return GetManager().CreateCore(*m_pAdapter); }

void CmCommandStrategy::Release() { GetManager().ReleaseCore(); }

CapManager& CmCommandStrategy::GetManager() const { return m_pAdapter->GetCapManager(); }

CMCoreInterface* CmCommandStrategy::GetCore() const { return GetManager().GetCore(); }

// The notices that a device raises as it attaches must not run beside the rest of its start.
void CmCommandStrategy::AttachDevice(Device& device) {
  // Commands already posted for this device must be done before the core is called directly on
  // this thread.
  Finish(device);
  if (CMCoreInterface* core = GetCore()) core->UpdateAvailableModes(device);
}

Status CmCommandStrategy::RegisterVideoPlayback(Device& device, bool highDefinition) {
  // If the command cannot be posted, Call returns the OutOfMemory that its status starts with.
  return Call(device, [&] { return GetManager().RegisterVideoPlayback(device, highDefinition); });
}

void CmCommandStrategy::UnregisterVideoPlayback(Device& device) {
  // There is no status to bring back, so this posts and waits by itself. It waits only if the post
  // succeeded, as otherwise there is nothing to wait for.
  if (Post(device, [&] { GetManager().UnregisterVideoPlayback(device); })) Finish(device);
}

Status CmCommandStrategy::RegisterDecodeStream(Device& device, const DecodeCreateParams& params, uint32_t stream) {
  return Call(device, [&] { return GetManager().RegisterDecodeStream(device, params.picture, stream); });
}

Status CmCommandStrategy::UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) {
  return Call(device, [&] { return GetManager().UpdateDecodeStream(device, width, height, stream); });
}

Status CmCommandStrategy::UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) {
  return Call(device, [&] { return GetManager().UpdateDecodeDownsampling(device, output, stream); });
}

void CmCommandStrategy::UnregisterDecodeStream(Device& device, uint32_t stream) {
  static_cast<void>(Call(device, [&] { return GetManager().UnregisterDecodeStream(device, stream); }));
}

void CmCommandStrategy::NotifyVideoProcessCreated() {
  if (CMCoreInterface* core = GetCore()) core->NotifyVideoProcessCreated();
}

void CmCommandStrategy::NotifyVideoProcessDestroyed() {
  if (CMCoreInterface* core = GetCore()) core->NotifyVideoProcessDestroyed();
}

// A blit without video tells the core nothing.
void CmCommandStrategy::SetStreamInfoDX9(Device& device, const VideoProcessParamsBlt& blt, const Surface& target) {
  static_cast<void>(Call(device, [&] { return GetManager().SetStreamInfoFromBlt(device, blt, target); }));
}

void CmCommandStrategy::SetStreamInfoDX11(Device& device, std::span<const ProcessorStream> streams,
                                          const Surface& target) {
  if (!GetCore()) return;
  // The streams are summed up on the caller's thread, and the command sees only the summary. That
  // local may be captured by reference because Call does not return before the command is done.
  const ProcessorStreamInfo info = CapManager::SetStreamInfoData(streams, target);
  static_cast<void>(Call(device, [&] { return GetCore()->SetStreamInfoDX11(device, info); }));
}

void CmCommandStrategy::SetStreamInfoPCOM(Device& device, const PcomStreamInfo& info) {
  // Nobody waits for this command, so it takes its own copy of the info; the caller's may be gone
  // by the time it runs. The device is still held by reference.
  if (GetCore()) Post(device, [this, &device, info] { static_cast<void>(GetCore()->SetStreamInfoPCOM(device, info)); });
}

// What a blit says of its streams does not outlast it.
void CmCommandStrategy::NotifyBltCompleted(Device&) {
  if (CMCoreInterface* core = GetCore()) core->SetAutoProcessingOff(false);
}

void CmCommandStrategy::NotifyDemoModeEvent(Device&, DemoPhase phase) {
  if (ZYL_CHECK(GetCore())) GetCore()->NotifyDemoModeEvent(phase);
}

void CmCommandStrategy::NotifyFilterEnd() {
  // An end without a begin leaves the count at 0 instead of wrapping round. When two threads end
  // at a count of 1, one stores 0; the other's exchange fails, reloads running as 0 and leaves the
  // loop.
  uint32_t running = m_runningFilters;
  while (running != 0 && !m_runningFilters.compare_exchange_weak(running, running - 1)) {
  }
}

void CmCommandStrategy::NotifyPowerEvent(Device& device) {
  Post(device, [this, &device] { GetManager().NotifyPowerEvent(device); });
}

void CmCommandStrategy::NotifyPavoEvent(Device& device) {
  Post(device, [this, &device] { GetManager().NotifyPavoEvent(device); });
}

void CmCommandStrategy::NotifyTargetInfoEvent(Device& device) {
  Post(device, [this, &device] { GetManager().NotifyTargetInfoEvent(device); });
}

void CmCommandStrategy::NotifyUnderlayEvent(Device& device) {
  Post(device, [this, &device] { GetManager().UpdateDecodeStreamRegisteration(device); });
}

void CmCommandStrategy::NotifyWorkloadEvent(Device& device, uint32_t) {
  // The value that comes with the notice is not used; the modes are refreshed whatever it is.
  Post(device, [this, &device] { GetManager().RefreshModes(device); });
}

// This comes with the power state's mutex held, for which a command may be waiting: so it is no command.
void CmCommandStrategy::NotifyKestoPowerStateChanged(Device& device) {
  if (CMCoreInterface* core = GetCore()) core->UpdateAvailableModes(device);
}

// The command has finished when this returns, which is why Finish has nothing to do here. The
// mutex keeps commands from different threads apart.
bool CmStrategyPassthrough::Post(Device&, Command command) {
  std::scoped_lock lock(m_mutex);
  command();
  return true;
}

// No entry point stands above a worker to catch this.
void CmQueueItem::Run() {
  try {
    m_command();
  } catch (const std::bad_alloc&) {
    // If the command came from Call, its status was not yet assigned, so the waiting caller gets
    // OutOfMemory.
    ZYL_REPORT();
  }
}

Status CmStrategyQueued::Initialize(Adapter& adapter) {
  m_pQueues = adapter.GetDisplayTarget().GetQueuesController();
  // Without a queues controller the base class is not initialized either, and the adapter stays
  // unset.
  return m_pQueues ? CmCommandStrategy::Initialize(adapter) : Status::Fail;
}

void CmStrategyQueued::Release() {
  // The queue is dealt with before the core goes, because queued commands use the manager and the
  // core.
  m_pQueues->TriggerQueueCleanUp(QueueId::FeatureCommands, nullptr, true);
  CmCommandStrategy::Release();
}

void CmStrategyQueued::DetachDevice(Device& device) {
  // Items keep a reference to their device, so none may be left when it goes away. The address
  // passed here is the one that CmQueueItem::GetOwner returns.
  m_pQueues->TriggerQueueCleanUp(QueueId::FeatureCommands, &device);
  Finish(device);
}

bool CmStrategyQueued::AddCmItemToActiveQueue(Device& device, Command command) {
  auto item = Make<CmQueueItem>(device, std::move(command));
  // False tells the caller that the command will never run, so Call and UnregisterVideoPlayback do
  // not wait for it.
  if (!ZYL_CHECK(item) || m_pQueues->PostItem(std::move(item), QueueId::FeatureCommands) != Status::Ok) return false;
  m_pQueues->TriggerQueue(QueueId::FeatureCommands);
  return true;
}

void CmStrategyQueued::Finish(Device& device) {
  m_pQueues->TriggerQueueAndWaitForCompletion(QueueId::FeatureCommands, &device);
}

}  // namespace zyl
