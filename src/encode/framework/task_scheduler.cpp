#include "encode/framework/task_scheduler.h"

#include <new>

#include "encode/framework/command_ring.h"
#include "encode/framework/output_manager.h"
#include "platform/clock.h"
#include "runtime/check.h"

namespace zyl {
namespace {

constexpr uint64_t kPurgeTimeoutMs = 1'000;

// Grows a full list by `growth` entries. False when there is no memory; the list is then unchanged.
template <typename T>
bool MakeRoom(std::vector<T>& list, size_t growth) try {
  if (list.size() == list.capacity()) list.reserve(list.capacity() + growth);
  return true;
} catch (const std::bad_alloc&) {
  return false;
}

}  // namespace

SarnTaskScheduler::SarnTaskScheduler(SarnResource* pResource, SarnCommandRing* pRing, SarnOutputManager* pOutputManager)
    : m_pResource(pResource), m_pRing(pRing), m_pOutputManager(pOutputManager) {
  ZYL_CHECK(pResource && pRing, "Invalid pointer.");
}

SarnTaskScheduler::~SarnTaskScheduler() { ZYL_CHECK(m_pending.empty() && m_inFlight.empty(), "Memory leak"); }

// The feedback ring and the bitstream buffer, which every task names.
Status SarnTaskScheduler::AddBufferPackages(SarnTask& task) {
  SarnCommandPacker* pPacker = m_bufferPackages.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  SarnResource& resource = *m_pResource;
  ZYL_TRY(pPacker->AddIbParamFeedbackBuffer(resource.GetFeedbackRing(), resource.GetFeedbackSlotSize(),
                                            resource.GetFeedbackSlotCount(), resource.GetFeedbackRingSize()));
  ZYL_TRY(pPacker->PackBitstreamBuffer(resource.GetBitstreamBuffer(), resource.GetBitstreamBufferSize()));
  return task.AddIBPackage(pPacker);
}

Status SarnTaskScheduler::PushTask(Device& device, SarnTaskPtr& pTask) {
  if (!ZYL_CHECK(pTask, "Invalid Pointer.")) return Status::InvalidArgument;
  if (!ZYL_CHECK(m_pResource && m_pRing, "Invalid pointer.")) return Status::Fail;
  if (!MakeRoom(m_pending, kPendingGrowth)) return Status::OutOfMemory;
  ZYL_TRY(AddBufferPackages(*pTask));
  ZYL_TRY(pTask->EndTask(device));

  m_pending.push_back(std::move(pTask));
  const Status status = CheckAndSubmitTask(device);
  // The caller takes back a task that could not be queued, and must not find it pending after that. An older
  // task that failed stays where it is.
  if (status != Status::Ok && !m_pending.empty()) {
    pTask = std::move(m_pending.back());
    m_pending.pop_back();
  }
  return status;
}

Status SarnTaskScheduler::Submit(Device& device, SarnTask& task) {
  SarnCommandPacker* pPacker = m_submission.Take(*m_pResource);
  if (!pPacker) return Status::OutOfMemory;
  ZYL_TRY(pPacker->OpenSessionHeader());
  ZYL_TRY(pPacker->PackSessionInfo(m_pRing->GetContextId(), m_pResource->GetSessionBuffer(),
                                   m_pResource->GetSessionBufferSize()));
  if (!ZYL_CHECK(task.GetCommandPacker(), "Invalid pointer.")) return Status::Fail;
  ZYL_TRY(pPacker->Append(*task.GetCommandPacker()));
  ZYL_TRY(pPacker->FinalizeSessionHeader());
  return m_pRing->Submit(device, *pPacker);
}

Status SarnTaskScheduler::CheckAndSubmitTask(Device& device) {
  if (m_pending.empty()) return Status::Ok;
  SarnTask* pHead = m_pending.front().get();
  if (!ZYL_CHECK(pHead && pHead->GetOutputHandler(), "Invalid pointer.")) return Status::Fail;

  if (!pHead->GetOutputHandler()->IsOutputResourceAvailable(m_inFlightView)) return Status::Ok;
  if (!MakeRoom(m_inFlight, kInFlightGrowth) || !MakeRoom(m_inFlightView, kInFlightGrowth)) {
    return Status::OutOfMemory;
  }

  ZYL_TRY(Submit(device, *pHead));
  m_inFlightView.push_back(pHead);
  m_inFlight.push_back(std::move(m_pending.front()));
  m_pending.erase(m_pending.begin());

  // The worker announces each picture once the engine has passed its fence. A host without fences fails the signal
  // and the wait, and the worker announces the picture all the same.
  if (pHead->GetEncodeMode() == SarnEncodeMode::Picture && m_pOutputManager) {
    static_cast<void>(m_pRing->SignalFence(m_fenceValue));
    m_pOutputManager->Post(m_fenceValue);
  }
  return Status::Ok;
}

void SarnTaskScheduler::Recycle(Device& device, SarnTaskPtr pTask) {
  SarnTaskPool* pPool = pTask->GetPool();
  if (ZYL_CHECK(pPool, "Invalid pointer.")) pPool->ReturnToPool(std::move(pTask), device);
}

Status SarnTaskScheduler::GetNextOutput(Device& device, SarnOutputRecord& record) {
  // A picture whose submission failed while it waited for room must not vanish while the encoder drains.
  if (m_inFlight.empty() && !m_pending.empty() && CheckAndSubmitTask(device) != Status::Ok) return Status::Fail;
  while (!m_inFlight.empty()) {
    SarnTask& oldest = *m_inFlight.front();
    switch (oldest.GetNextOutput(device, record)) {
      case SarnTaskOutput::Piece: static_cast<void>(CheckAndSubmitTask(device)); return Status::Ok;
      case SarnTaskOutput::Done: {
        SarnTaskPtr pDone = std::move(m_inFlight.front());
        m_inFlight.erase(m_inFlight.begin());
        m_inFlightView.erase(m_inFlightView.begin());
        Recycle(device, std::move(pDone));
        static_cast<void>(CheckAndSubmitTask(device));
        continue;
      }
      case SarnTaskOutput::NotReady: return Status::Busy;
      default: return Status::Fail;
    }
  }
  return Status::Busy;
}

Status SarnTaskScheduler::Purge(Device& device) {
  for (SarnTaskPtr& pTask : m_pending) Recycle(device, std::move(pTask));
  m_pending.clear();

  bool waiting = true;
  for (SarnTaskPtr& pTask : m_inFlight) {
    const uint64_t start = platform::TickCount();
    while (waiting) {
      const SarnTaskOutput result = pTask->DiscardNextOutput(device);
      if (result == SarnTaskOutput::Done) break;
      if (result == SarnTaskOutput::Piece) continue;
      // Once one task outlasts the wait, the engine is taken to have stopped: no further task is waited for.
      // The wait is in whole milliseconds: a yield alone would spin a core, and would never end on a clock that runs
      // only when the driver sleeps.
      if (platform::TickCount() - start > kPurgeTimeoutMs)
        waiting = false;
      else
        platform::Sleep(1);
    }
  }
  for (SarnTaskPtr& pTask : m_inFlight) Recycle(device, std::move(pTask));
  m_inFlight.clear();
  m_inFlightView.clear();
  return Status::Ok;
}

}  // namespace zyl
