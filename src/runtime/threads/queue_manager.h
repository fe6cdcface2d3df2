// The worker thread of one queue.
#pragma once

#include <atomic>

#include "runtime/threads/queue.h"
#include "runtime/threads/thread_object.h"

namespace zyl {

// How a worker treats its queue.
struct WorkerRules {
  enum class Trigger { None, Once, EveryPass };
  enum class Gate { Ignored, EveryPass, EveryItem };

  Trigger trigger = Trigger::None;
  Gate gate = Gate::Ignored;
  bool ownThreadPerItem = false;
  bool releaseAfterRun = false;
  bool belowNormalPriority = false;
};

class QueueManager {
 public:
  bool Start(ZylQueue& queue, const WorkerRules& rules);
  // Lets the running item finish and leaves the others queued.
  void Stop();
  bool IsStarted() const { return m_pQueue != nullptr; }
  bool ResumeAll() { return m_thread.Resume(); }

 private:
  void Serve(ZylQueue& queue, const WorkerRules& rules);
  void RunPass(ZylQueue& queue, const WorkerRules& rules);

  ZylQueue* m_pQueue = nullptr;
  ThreadObjectVista m_thread;
  std::atomic<bool> m_stop = true;
};

}  // namespace zyl
