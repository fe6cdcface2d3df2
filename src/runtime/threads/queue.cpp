/*
 * Holds work items in a growing ring and coordinates producers, one worker and its controllers
 * through a few flags. Each state change that can end a wait is made under the one mutex and
 * announced on the one condition variable, and each waiter rechecks its own condition. The worker
 * waits for items or a trigger, passes the gate, marks itself busy, takes items out and then marks
 * itself idle.
 */
#include "runtime/threads/queue.h"

#include <utility>

#include "runtime/check.h"

namespace zyl {
namespace {

bool Matches(const WorkItem& item, ZylQueue::OwnerFilter owner) { return !owner || item.GetOwner() == *owner; }

}  // namespace

// The lock comes back still held, so a caller can act on the condition before another thread
// changes it. Callers that ignore the result release it at once.
template <typename Condition>
std::unique_lock<std::mutex> ZylQueue::WaitUntil(Condition condition) {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, condition);
  return lock;
}

template <typename Value>
void ZylQueue::Change(Value& member, Value value) {
  std::scoped_lock lock(m_mutex);
  member = value;
  m_changed.notify_all();
}

Status ZylQueue::Create(uint32_t capacity) {
  // A capacity of 0 becomes the default, because IncreaseQueue needs a step above zero.
  m_growStep = capacity != 0 ? capacity : kDefaultCapacity;
  return ToStatus(m_items.Grow(m_growStep));
}

bool ZylQueue::IncreaseQueue() { return ZYL_CHECK(m_growStep > 0 && m_items.Grow(m_growStep)); }

std::optional<size_t> ZylQueue::FindItem(OwnerFilter owner) const {
  for (size_t i = 0; i < m_items.Count(); ++i)
    if (Matches(*m_items[i], owner)) return i;
  return std::nullopt;
}

Status ZylQueue::AddItem(Item& item) {
  std::scoped_lock lock(m_mutex);
  // Room is made before the item is moved, which is why a failed call leaves it with the caller.
  if (!item || (m_items.IsFull() && !IncreaseQueue())) return Status::Fail;
  m_items.Push(std::move(item));
  m_changed.notify_all();
  return Status::Ok;
}

ZylQueue::Item ZylQueue::RemoveItem() {
  std::scoped_lock lock(m_mutex);
  // With no served owner the filter matches everything, and index 0 is taken. While an owner is
  // served, null can also mean that just the others' items are left, and then the trigger stays
  // set.
  if (std::optional<size_t> index = FindItem(m_servedOwner)) return m_items.Take(*index);
  if (m_items.IsEmpty()) m_triggered = false;
  return nullptr;
}

std::vector<ZylQueue::Item> ZylQueue::RemoveItemsOf(OwnerFilter owner) {
  std::vector<Item> removed;
  std::scoped_lock lock(m_mutex);
  removed.reserve(m_items.Count());
  // Goes round the ring once, putting the items to keep back behind the rest. For owner A, the
  // queue A1 B1 A2 C1 gives A1 A2 and leaves B1 C1 in their old order. The push needs no growth,
  // since the take has just freed a slot.
  for (size_t left = m_items.Count(); left > 0; --left) {
    Item item = m_items.Take();
    Matches(*item, owner) ? removed.push_back(std::move(item)) : m_items.Push(std::move(item));
  }
  m_changed.notify_all();
  return removed;
}

bool ZylQueue::IsEmpty() {
  std::scoped_lock lock(m_mutex);
  return m_items.IsEmpty();
}

bool ZylQueue::IsDrained() {
  std::scoped_lock lock(m_mutex);
  return m_items.IsEmpty() && !m_processing;
}

void ZylQueue::WaitWhileEmpty() {
  WaitUntil([this] { return m_woken || FindItem(m_servedOwner); });
}

// While one owner is served, its items stand in for the trigger, and the others' trigger keeps until afterwards.
void ZylQueue::WaitForExecutionTrigger() {
  WaitUntil([this] { return m_woken || (m_servedOwner ? FindItem(m_servedOwner).has_value() : m_triggered); });
}

void ZylQueue::SetProccssingEvent(bool waitForGate) {
  // The lock is held until the busy flag is set. Otherwise a controller could close the gate and
  // find the worker idle just before it starts a pass.
  auto lock = WaitUntil([&] { return m_woken || m_gateOpen || m_servedOwner || !waitForGate; });
  m_processing = true;
}

void ZylQueue::ResetProccssingEvent() { Change(m_processing, false); }

void ZylQueue::SignalIfEmpty() {
  std::scoped_lock lock(m_mutex);
  if (!m_items.IsEmpty()) return;
  m_triggered = false;
  m_gateOpen = true;
  m_changed.notify_all();
}

void ZylQueue::TriggerQueueExecution() { Change(m_triggered, true); }

void ZylQueue::OpenGate() { Change(m_gateOpen, true); }

void ZylQueue::CloseGate() { Change(m_gateOpen, false); }

void ZylQueue::WaitWhileProccssing() {
  WaitUntil([this] { return !m_processing; });
}

void ZylQueue::WaitUntilEmpty() {
  WaitUntil([this] { return m_items.IsEmpty() && !m_processing; });
}

void ZylQueue::ServeOwner(const void* owner) {
  Change(m_servedOwner, OwnerFilter(owner));
  // The busy flag matters as well as the queue, because an item being run has already left the
  // ring. The lock then covers the reset, so the worker sees the served owner go and the gate open
  // as one change.
  auto lock = WaitUntil([this] { return !m_processing && !FindItem(m_servedOwner); });
  m_servedOwner.reset();
  m_gateOpen = true;
  m_changed.notify_all();
}

void ZylQueue::WakeAll() { Change(m_woken, true); }

void ZylQueue::Rearm() { Change(m_woken, false); }

}  // namespace zyl
