// The queue that carries work from any number of producers to one worker.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/ring.h"
#include "runtime/status.h"
#include "runtime/threads/work_item.h"

namespace zyl {

// One lock guards the items and every condition, so a waiter never sees half a change.
class ZylQueue {
 public:
  using Item = std::unique_ptr<WorkItem>;
  // Nothing stands for every owner.
  using OwnerFilter = std::optional<const void*>;

  static constexpr uint32_t kDefaultCapacity = 2048;

  // A full queue grows by this capacity.
  Status Create(uint32_t capacity = kDefaultCapacity);

  // On failure the item stays with the caller.
  Status AddItem(Item& item);
  // The oldest item; null, which also clears the trigger, when there is none.
  Item RemoveItem();
  // Takes an owner's items out, in order.
  std::vector<Item> RemoveItemsOf(OwnerFilter owner);
  bool IsEmpty();
  // Empty, with the worker idle.
  bool IsDrained();

  // The worker's side. It is busy from SetProccssingEvent to ResetProccssingEvent.
  void WaitWhileEmpty();
  void WaitForExecutionTrigger();
  void SetProccssingEvent(bool waitForGate);
  void ResetProccssingEvent();
  // An empty queue clears its trigger and opens its gate.
  void SignalIfEmpty();

  // A controller's side.
  void TriggerQueueExecution();
  void OpenGate();
  void CloseGate();
  void WaitWhileProccssing();
  void WaitUntilEmpty();
  // Has the worker run the owner's items, and no others, and returns when the last has finished. One caller at a time.
  void ServeOwner(const void* owner);

  // Ends the worker's waits, now and until Rearm, so that it can be stopped.
  void WakeAll();
  void Rearm();

 private:
  template <typename Condition>
  std::unique_lock<std::mutex> WaitUntil(Condition condition);
  template <typename Value>
  void Change(Value& member, Value value);
  std::optional<size_t> FindItem(OwnerFilter owner) const;
  bool IncreaseQueue();

  std::mutex m_mutex;
  std::condition_variable m_changed;
  Ring<Item> m_items;
  uint32_t m_growStep = 0;
  OwnerFilter m_servedOwner;
  bool m_triggered = false;
  bool m_gateOpen = true;
  bool m_processing = false;
  bool m_woken = false;
};

}  // namespace zyl
