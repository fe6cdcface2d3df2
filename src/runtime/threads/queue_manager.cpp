/*
 * Runs a thread that serves one queue according to its rules. Serve waits for work and marks the
 * queue busy around each pass, and RunPass takes items out until none is offered, a stop is
 * requested or the gate must be checked again.
 */
#include "runtime/threads/queue_manager.h"

#include <utility>

namespace zyl {

bool QueueManager::Start(ZylQueue& queue, const WorkerRules& rules) {
  // The stop flag and the queue's wake-up are left over from an earlier Stop. Both must be cleared
  // before the thread begins, or it would end at once.
  m_stop = false;
  queue.Rearm();
  if (!m_thread.BeginThread([this, &queue, rules] { Serve(queue, rules); })) return false;
  if (rules.belowNormalPriority) m_thread.SetPriorityBelowNormal();
  m_pQueue = &queue;
  return true;
}

void QueueManager::Stop() {
  if (!IsStarted()) return;
  m_stop = true;
  // The stop flag is set first, so a worker woken here sees it and takes no further item.
  std::exchange(m_pQueue, nullptr)->WakeAll();
  m_thread.WaitForExit();
}

void QueueManager::Serve(ZylQueue& queue, const WorkerRules& rules) {
  if (rules.trigger == WorkerRules::Trigger::Once) queue.WaitForExecutionTrigger();
  while (!m_stop) {
    rules.trigger == WorkerRules::Trigger::EveryPass ? queue.WaitForExecutionTrigger() : queue.WaitWhileEmpty();
    queue.SetProccssingEvent(rules.gate != WorkerRules::Gate::Ignored);
    RunPass(queue, rules);
    queue.ResetProccssingEvent();
  }
}

void QueueManager::RunPass(ZylQueue& queue, const WorkerRules& rules) {
  while (!m_stop) {
    ZylQueue::Item item = queue.RemoveItem();
    if (!item) return;
    rules.ownThreadPerItem ? item->RunOnOwnThread() : item->Run();
    if (rules.releaseAfterRun) item->ReleaseResources();
    // The item is destroyed before the queue can report itself empty or idle, so whoever waits for
    // that finds it gone.
    item.reset();
    queue.SignalIfEmpty();
    if (rules.gate == WorkerRules::Gate::EveryItem) return;
  }
}

}  // namespace zyl
