/*
 * Gives each queue a lane with its own worker and routes posting, triggering, pausing and waiting
 * to it. Queues without a trigger get their worker when an item is posted, the others when they
 * are triggered or waited on with work pending. A lane's workerMutex guards the worker's start and
 * stop, its completionMutex keeps that worker for a completion wait, and the controller's m_mutex
 * orders pauses, clean-ups and moves. Release retires the lanes before it frees them.
 */
#include "runtime/threads/queues_controller.h"

#include <utility>

#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using Trigger = WorkerRules::Trigger;
using Gate = WorkerRules::Gate;

// The table is indexed by QueueId, so its rows must keep the enum's order. The gate rule decides
// how long a pause waits: HostEvents finishes its whole pass, FeatureCommands just the item it is
// running.
const WorkerRules& RulesOf(QueueId id) {
  static constexpr WorkerRules kRules[kQueueCount] = {
      /* HostEvents */ {.trigger = Trigger::EveryPass, .gate = Gate::EveryPass},
      /* PowerEvents */ {.ownThreadPerItem = true},
      /* Notifications */ {.ownThreadPerItem = true},
      /* TraceDumps */ {},
      /* FeatureCommands */
      {.trigger = Trigger::Once, .gate = Gate::EveryItem, .releaseAfterRun = true, .belowNormalPriority = true},
  };
  return kRules[ToUnderlying(id)];
}

bool NeedsTrigger(QueueId id) { return RulesOf(id).trigger != Trigger::None; }

void Discard(const std::vector<ZylQueue::Item>& items) {
  for (const ZylQueue::Item& item : items) item->ReleaseResources();
}

Status AddOrDiscard(ZylQueue* queue, ZylQueue::Item& item) {
  if (queue && queue->AddItem(item) == Status::Ok) return Status::Ok;
  // The item is still here because a failed AddItem does not take it; it may also have been null
  // from the start.
  if (item) item->ReleaseResources();
  return Status::Fail;
}

}  // namespace

Status QueuesController::Create() {
  for (std::unique_ptr<Lane>& lane : m_lanes) {
    lane = Make<Lane>();
    if (!ZYL_CHECK(lane && lane->queue.Create() == Status::Ok)) return Status::Fail;
  }
  return Status::Ok;
}

// A running item may still post to another queue, so no queue goes before every worker has stopped for good.
void QueuesController::Release() {
  for (std::unique_ptr<Lane>& lane : m_lanes) {
    if (!lane) continue;
    std::unique_lock lock(lane->workerMutex);
    lane->retired = true;
    // The lock is dropped before the worker is joined. Its running item may post to this same
    // queue and need workerMutex, and would otherwise block the join for ever. The retired flag
    // already keeps a new worker from starting.
    lock.unlock();
    lane->manager.Stop();
  }
  for (std::unique_ptr<Lane>& lane : m_lanes) {
    if (lane) Discard(lane->queue.RemoveItemsOf(std::nullopt));
    lane.reset();
  }
}

QueuesController::Lane* QueuesController::GetLane(QueueId id) {
  return GetQueue(id) ? m_lanes[ToUnderlying(id)].get() : nullptr;
}

ZylQueue* QueuesController::GetQueue(QueueId id) {
  const uint32_t index = ToUnderlying(id);
  return ZYL_CHECK(index < kQueueCount && m_lanes[index]) ? &m_lanes[index]->queue : nullptr;
}

Status QueuesController::StartQueueManager(QueueId id) {
  Lane* lane = GetLane(id);
  if (!lane) return Status::Fail;
  std::scoped_lock lock(lane->workerMutex);
  if (lane->retired) return Status::Fail;
  // A worker that is already there counts as success, so callers need not check first.
  return ToStatus(lane->manager.IsStarted() || ZYL_CHECK(lane->manager.Start(lane->queue, RulesOf(id))));
}

Status QueuesController::PostItem(std::unique_ptr<WorkItem> item, QueueId id) {
  ZylQueue* queue = GetQueue(id);
  // The worker is started before the item is queued, so a failed start leaves no item behind
  // without anyone to run it.
  const bool served = queue && (NeedsTrigger(id) || StartQueueManager(id) == Status::Ok);
  return AddOrDiscard(served ? queue : nullptr, item);
}

Status QueuesController::PostItemAndWait(std::unique_ptr<WorkItem> item, QueueId id) {
  ZYL_TRY(AddOrDiscard(StartQueueManager(id) == Status::Ok ? GetQueue(id) : nullptr, item));
  WaitForQueue(id);
  return Status::Ok;
}

void QueuesController::TriggerQueue(QueueId id) {
  ZylQueue* queue = GetQueue(id);
  if (!queue || (NeedsTrigger(id) && StartQueueManager(id) != Status::Ok)) return;
  // A trigger on an empty queue is dropped; kept, it would let an item posted later run without a
  // trigger of its own.
  if (!queue->IsEmpty()) queue->TriggerQueueExecution();
}

void QueuesController::WaitForQueue(QueueId id) {
  Lane* lane = GetLane(id);
  if (!lane) return;
  lane->queue.WaitUntilEmpty();
  if (id != QueueId::HostEvents) return;
  // An item that arrived meanwhile may have been triggered already, and needs its worker.
  std::scoped_lock lock(lane->completionMutex, lane->workerMutex);
  if (lane->queue.IsDrained()) lane->manager.Stop();
}

void QueuesController::PauseQueue(QueueId id) {
  // Clean-ups and moves call this with m_mutex already held, so that mutex must allow the same
  // thread to lock it again.
  std::scoped_lock lock(m_mutex);
  ZylQueue* queue = GetQueue(id);
  if (!queue) return;
  // The gate closes before the wait; in the other order a new pass could begin between the two.
  queue->CloseGate();
  queue->WaitWhileProccssing();
}

void QueuesController::ResumeQueue(QueueId id) {
  std::scoped_lock lock(m_mutex);
  ZylQueue* queue = GetQueue(id);
  if (!queue) return;
  queue->OpenGate();
  TriggerQueue(id);
}

void QueuesController::TriggerQueueCleanUp(QueueId id, const void* owner, bool discardAll) {
  std::scoped_lock lock(m_mutex);
  ZylQueue* queue = GetQueue(id);
  if (!queue) return;
  PauseQueue(id);
  Discard(queue->RemoveItemsOf(discardAll ? std::nullopt : ZylQueue::OwnerFilter(owner)));
  // A worker that ignores the gate may have taken one of the owner's items since the pause.
  queue->WaitWhileProccssing();
  // If the clean-up emptied the queue, its old trigger goes too. If others' items remain, the
  // trigger stays and they run once the gate is open.
  queue->SignalIfEmpty();
  queue->OpenGate();
}

void QueuesController::TriggerQueueAndWaitForCompletion(QueueId id, const void* owner) {
  Lane* lane = GetLane(id);
  if (!lane) return;
  std::scoped_lock lock(lane->completionMutex);
  // An empty queue can still have its last item running, so that one is waited for without
  // starting a worker.
  if (lane->queue.IsEmpty())
    lane->queue.WaitWhileProccssing();
  else if (StartQueueManager(id) == Status::Ok)
    lane->queue.ServeOwner(owner);
}

void QueuesController::MoveItemFromQueueToQueueForDevice(QueueId from, QueueId to, const void* owner) {
  if (!ZYL_CHECK(from != to)) return;
  ZylQueue* source = GetQueue(from);
  ZylQueue* target = GetQueue(to);
  if (!source || !target || source->IsEmpty()) return;

  std::scoped_lock lock(m_mutex);
  // Both gates are closed so that a gated worker does not run the items halfway through the move.
  // They join the end of the target in their old order.
  PauseQueue(to);
  PauseQueue(from);
  for (ZylQueue::Item& item : source->RemoveItemsOf(owner)) ZYL_CHECK(PostItem(std::move(item), to) == Status::Ok);
  source->SignalIfEmpty();
  target->SignalIfEmpty();
  // Resuming also triggers, so the moved items, and those left in the source, need no further
  // trigger.
  ResumeQueue(from);
  ResumeQueue(to);
}

}  // namespace zyl
