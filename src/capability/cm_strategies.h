// The two front ends of the feature manager. They pass on the same commands, and differ in who runs them.
#pragma once

#include <atomic>
#include <functional>

#include "core/caps/cm_strategy.h"
#include "runtime/mutex.h"
#include "runtime/threads/work_item.h"

namespace zyl {

class CapManager;
class CMCoreInterface;
class QueuesController;

// Turns each notice into a command for the capability manager. Commands never overlap.
class CmCommandStrategy : public CmStrategy {
 public:
  Status Initialize(Adapter& adapter) override;
  Status Create() override;
  void Release() override;

  void AttachDevice(Device& device) override;

  Status RegisterVideoPlayback(Device& device, bool highDefinition) override;
  void UnregisterVideoPlayback(Device& device) override;
  Status RegisterDecodeStream(Device& device, const DecodeCreateParams& params, uint32_t stream) override;
  Status UpdateDecodeStream(Device& device, uint32_t width, uint32_t height, uint32_t stream) override;
  Status UpdateDecodeDownsampling(Device& device, const DecodePictureDesc& output, uint32_t stream) override;
  void UnregisterDecodeStream(Device& device, uint32_t stream) override;
  // The cores go by the registered streams, not by their pace.
  void NotifyDecodeActivity(Device&) override {}

  void NotifyVideoProcessCreated() override;
  void NotifyVideoProcessDestroyed() override;
  void SetStreamInfoDX9(Device& device, const VideoProcessParamsBlt& blt, const Surface& target) override;
  void SetStreamInfoDX11(Device& device, std::span<const ProcessorStream> streams, const Surface& target) override;
  void SetStreamInfoPCOM(Device& device, const PcomStreamInfo& info) override;
  void NotifyBltStarted(Device& device) override { Finish(device); }
  void NotifyBltCompleted(Device& device) override;
  void NotifyDemoModeEvent(Device& device, DemoPhase phase) override;
  void NotifyFilterBegin() override { ++m_runningFilters; }
  void NotifyFilterEnd() override;

  void NotifyPowerEvent(Device& device) override;
  void NotifyPavoEvent(Device& device) override;
  void NotifyTargetInfoEvent(Device& device) override;
  void NotifyUnderlayEvent(Device& device) override;
  void NotifyWorkloadEvent(Device& device, uint32_t value) override;
  void NotifyKestoPowerStateChanged(Device& device) override;

 protected:
  using Command = std::function<void()>;

  // Runs the command now or later; false when it never will.
  virtual bool Post(Device& device, Command command) = 0;
  // Returns when the device's commands have run.
  virtual void Finish(Device& device) = 0;

 private:
  // Posts and finishes, so that the command may refer to the caller's variables. The command is kept by reference,
  // so that what it holds never needs memory of its own.
  template <typename Command>
  Status Call(Device& device, const Command& command) {
    Status status = Status::OutOfMemory;
    if (Post(device, [&status, &command] { status = command(); })) Finish(device);
    return status;
  }
  CapManager& GetManager() const;
  CMCoreInterface* GetCore() const;

  Adapter* m_pAdapter = nullptr;
  std::atomic<uint32_t> m_runningFilters = 0;
};

// Runs each command on its caller's thread.
class CmStrategyPassthrough final : public CmCommandStrategy {
 public:
  void DetachDevice(Device&) override {}

 private:
  bool Post(Device& device, Command command) override;
  void Finish(Device&) override {}

  Mutex m_mutex;
};

class CmQueueItem final : public WorkItem {
 public:
  CmQueueItem(const Device& owner, std::function<void()> command) : m_owner(owner), m_command(std::move(command)) {}

  void Run() override;
  const void* GetOwner() const override { return &m_owner; }

 private:
  const Device& m_owner;
  std::function<void()> m_command;
};

// Runs the commands on the adapter's queue for them, so that a notice never holds up the thread that brings it.
class CmStrategyQueued final : public CmCommandStrategy {
 public:
  Status Initialize(Adapter& adapter) override;
  void Release() override;
  void DetachDevice(Device& device) override;

 private:
  bool Post(Device& device, Command command) override { return AddCmItemToActiveQueue(device, std::move(command)); }
  bool AddCmItemToActiveQueue(Device& device, Command command);
  void Finish(Device& device) override;

  QueuesController* m_pQueues = nullptr;
};

}  // namespace zyl
