// The tail of every encoder pipeline: it closes each task, submits it when the engine has room for its output,
// and hands the outputs back in submission order.
#pragma once

#include <cstdint>
#include <vector>

#include "encode/framework/pipeline_node.h"
#include "encode/framework/scratch_packer.h"

namespace zyl {

class SarnCommandRing;
class SarnOutputManager;

class SarnTaskScheduler final : public SarnPipelineNode {
 public:
  // Without an output manager the encoder's output is synchronous and no fence is signalled.
  SarnTaskScheduler(SarnResource* pResource, SarnCommandRing* pRing, SarnOutputManager* pOutputManager = nullptr);
  ~SarnTaskScheduler() override;

  void Connect(SarnPipelineNode*) override {}
  // Takes the task when it could be queued; a task whose push failed stays with the caller.
  Status PushTask(Device& device, SarnTaskPtr& pTask) override;
  Status Flush(Device&) override { return Status::Ok; }
  // Recycles every task; waits at most a second for the engine to finish one.
  Status Purge(Device& device) override;
  void Release(Device& device) override { static_cast<void>(Purge(device)); }

  // Submits the oldest waiting task when its output has room.
  Status CheckAndSubmitTask(Device& device);
  // Ok: a piece of output is in the record. Busy: nothing yet. Fail: a task failed.
  Status GetNextOutput(Device& device, SarnOutputRecord& record);

  uint32_t GetPendingCount() const { return static_cast<uint32_t>(m_pending.size()); }
  uint32_t GetInFlightCount() const { return static_cast<uint32_t>(m_inFlight.size()); }
  uint32_t GetPendingCapacity() const { return static_cast<uint32_t>(m_pending.capacity()); }
  uint32_t GetInFlightCapacity() const { return static_cast<uint32_t>(m_inFlight.capacity()); }
  uint32_t GetFenceValue() const { return m_fenceValue; }

 private:
  static constexpr uint32_t kPendingGrowth = 8;
  static constexpr uint32_t kInFlightGrowth = 4;

  Status AddBufferPackages(SarnTask& task);
  Status Submit(Device& device, SarnTask& task);
  void Recycle(Device& device, SarnTaskPtr pTask);

  SarnResource* m_pResource;
  SarnCommandRing* m_pRing;
  SarnOutputManager* m_pOutputManager;
  std::vector<SarnTaskPtr> m_pending;     // ended, not yet submitted; oldest first
  std::vector<SarnTaskPtr> m_inFlight;    // submitted; oldest first
  std::vector<SarnTask*> m_inFlightView;  // the same tasks, as the output handlers see them
  uint32_t m_fenceValue = 0;
  SarnScratchPacker m_bufferPackages;
  SarnScratchPacker m_submission;
};

}  // namespace zyl
