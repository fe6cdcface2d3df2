// An adapter's background work: five queues with a worker each.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "runtime/mutex.h"
#include "runtime/status.h"
#include "runtime/threads/queue.h"
#include "runtime/threads/queue_manager.h"

namespace zyl {

enum class QueueId : uint32_t {
  HostEvents = 0,  // runs only when triggered
  PowerEvents = 1,
  Notifications = 2,
  TraceDumps = 3,
  FeatureCommands = 4,  // runs from its first trigger on
};
inline constexpr uint32_t kQueueCount = 5;

class QueuesController {
 public:
  ~QueuesController() { Release(); }

  Status Create();
  // Stops every worker. Pending items are released, not run.
  void Release();

  // An item that cannot be queued is released.
  Status PostItem(std::unique_ptr<WorkItem> item, QueueId id);
  // Does not trigger the queue.
  Status PostItemAndWait(std::unique_ptr<WorkItem> item, QueueId id);
  void TriggerQueue(QueueId id);
  // Waits until the queue has run dry. The worker of the host events then stops until the next trigger.
  void WaitForQueue(QueueId id);

  void PauseQueue(QueueId id);
  void ResumeQueue(QueueId id);

  // Releases the owner's pending items, or everyone's, without running them.
  void TriggerQueueCleanUp(QueueId id, const void* owner, bool discardAll = false);
  // Runs the owner's pending items now, holding the others back, and returns when none of the owner's is left or
  // running.
  void TriggerQueueAndWaitForCompletion(QueueId id, const void* owner);
  void MoveItemFromQueueToQueueForDevice(QueueId from, QueueId to, const void* owner);

  // Null, reported, for a queue that does not exist.
  ZylQueue* GetQueue(QueueId id);

 private:
  struct Lane {
    ZylQueue queue;
    QueueManager manager;
    std::mutex workerMutex;      // starting and stopping the worker
    bool retired = false;        // no worker starts any more
    std::mutex completionMutex;  // keeps the worker alive for, and reserved to, one completion wait
  };

  Lane* GetLane(QueueId id);
  Status StartQueueManager(QueueId id);

  Mutex m_mutex;  // pausing and reordering
  std::array<std::unique_ptr<Lane>, kQueueCount> m_lanes;
};

}  // namespace zyl
