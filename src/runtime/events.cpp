/*
 * Keeps one table of receivers per event type and calls the matching ones on the sender's thread.
 * A receiver has one entry in a type's table, listing the devices it registered for, and its own
 * id for that type is the index of that entry, so finding it needs no search. Registering and
 * unregistering keep the table, the id and the receiver count in step, and sending reads the count
 * first to skip the lock. The instance must exist before these calls; without one they report and
 * do nothing.
 */
#include "runtime/events.h"

#include <array>
#include <atomic>
#include <utility>

#include "runtime/check.h"
#include "runtime/memory.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

constexpr uint32_t kReceiversPerType = 100;

// Recursive, since a handler may send, register and unregister. It guards the others, which are also read without
// it so that an event that nobody receives costs no wait.
Mutex g_mutex;
std::atomic<ZylEventDispatcher*> g_pDispatcher = nullptr;
uint32_t g_referenceCount = 0;
std::array<std::atomic<uint32_t>, kEventTypeCount> g_receiverCounts{};  // the tables' used counts

// Only the range is checked, so a number between the named types, such as 2, passes and has a
// table like the rest.
bool IsValid(EventType type) { return ToUnderlying(type) < kEventTypeCount; }

}  // namespace

uint32_t ZylEventReceiver::GetReceiverId(EventType type) const {
  return ZYL_CHECK(IsValid(type)) ? m_ids[ToUnderlying(type)] : kNoId;
}

void ZylEventReceiver::SetReceiverId(uint32_t id, EventType type) {
  if (ZYL_CHECK(IsValid(type))) m_ids[ToUnderlying(type)] = id;
}

void ZylEventDispatcher::CreateInstance() {
  std::scoped_lock lock(g_mutex);
  // Each call counts, even one that is refused. After two creates the first destroy finds 1,
  // reports and deletes nothing; the second reaches 0 and deletes.
  if (!ZYL_CHECK(g_referenceCount++ == 0)) return;
  for (std::atomic<uint32_t>& count : g_receiverCounts) count = 0;
  g_pDispatcher = Make<ZylEventDispatcher>().release();
  ZYL_CHECK(g_pDispatcher.load());
}

void ZylEventDispatcher::DestroyInstance() {
  std::scoped_lock lock(g_mutex);
  if (g_referenceCount > 0 && ZYL_CHECK(--g_referenceCount == 0)) delete g_pDispatcher.exchange(nullptr);
}

ZylEventDispatcher* ZylEventDispatcher::GetInstance() {
  ZylEventDispatcher* dispatcher = g_pDispatcher;
  ZYL_CHECK(dispatcher);
  return dispatcher;
}

ZylEventDispatcher::ReceiverTable* ZylEventDispatcher::FindTable(EventType type) {
  ZylEventDispatcher* dispatcher = GetInstance();
  return dispatcher && ZYL_CHECK(IsValid(type)) ? &dispatcher->m_tables[ToUnderlying(type)] : nullptr;
}

ZylEventDispatcher::ReceiverEntry* ZylEventDispatcher::FindEventReciever(ReceiverTable& table,
                                                                         const ZylEventReceiver& receiver,
                                                                         EventType type) {
  const uint32_t id = receiver.GetReceiverId(type);
  // kNoId is never below a capacity, so an unregistered receiver gives null without a report. An
  // id that leads to another receiver's entry is reported.
  ReceiverEntry* entry = id < table.GetCapacity() ? table.GetTableData(id) : nullptr;
  return entry && ZYL_CHECK(entry->receiver == &receiver) ? entry : nullptr;
}

void ZylEventDispatcher::RegisterEvent(ZylEventReceiver& receiver, Device* device, EventType type) {
  ZYL_CHECK(device);
  std::scoped_lock lock(g_mutex);
  ReceiverTable* table = FindTable(type);
  if (!table || (table->GetCapacity() == 0 && table->AllocateResources(kReceiversPerType) != Status::Ok)) return;

  if (ReceiverEntry* entry = FindEventReciever(*table, receiver, type)) {
    // Not compared with the devices already listed, so a device registered twice must be
    // unregistered twice.
    entry->registrations.TableAdd(device);
    return;
  }
  // The device list is built before the entry goes into the table, so a failed allocation leaves
  // neither an empty entry nor an id behind.
  ReceiverEntry entry{&receiver};
  if (entry.registrations.AllocateResources(1) != Status::Ok) return;
  entry.registrations.TableAdd(device);
  receiver.SetReceiverId(table->TableAdd(std::move(entry)), type);
  g_receiverCounts[ToUnderlying(type)] = table->GetUsedCount();
}

void ZylEventDispatcher::UnRegisterEvent(ZylEventReceiver& receiver, Device* device, EventType type) {
  ZYL_CHECK(device);
  std::scoped_lock lock(g_mutex);
  ReceiverTable* table = FindTable(type);
  ReceiverEntry* entry = table ? FindEventReciever(*table, receiver, type) : nullptr;
  if (!entry) return;

  ZylTable<Device*>& registrations = entry->registrations;
  for (uint32_t i = 0; i < registrations.GetCapacity(); ++i) {
    if (Device** registered = registrations.GetTableData(i); registered && *registered == device) {
      registrations.TableRemove(i);
      break;
    }
  }
  if (registrations.GetUsedCount() > 0) return;
  // The entry goes with its last device. The id must be read for the removal before it is reset.
  table->TableRemove(receiver.GetReceiverId(type));
  receiver.SetReceiverId(ZylEventReceiver::kNoId, type);
  g_receiverCounts[ToUnderlying(type)] = table->GetUsedCount();
}

void ZylEventDispatcher::DispatchEvent(const ZylEvent& event) {
  // Most types have nobody registered, and a decoder sends two events a frame.
  if (IsValid(event.type) && g_pDispatcher && g_receiverCounts[ToUnderlying(event.type)] == 0) return;
  // An invalid type or a missing dispatcher also comes this far, so FindTable reports it.
  std::scoped_lock lock(g_mutex);
  ReceiverTable* table = FindTable(event.type);
  if (!table || table->GetUsedCount() == 0) return;

  for (uint32_t id = 0; id < table->GetCapacity(); ++id) {
    // A handler may change the tables, so the entry is looked up anew for each registration.
    for (uint32_t i = 0;; ++i) {
      ReceiverEntry* entry = table->GetTableData(id);
      if (!entry || i >= entry->registrations.GetCapacity()) break;
      Device** device = entry->registrations.GetTableData(i);
      if (device && (!event.device || event.device == *device))
        entry->receiver->HandleEvent({event.type, *device, event.data});
    }
  }
}

// The lock is the first member, so it is taken before the first event goes out. The destructor's
// body runs before the members are destroyed, so the second event is still sent under it. The
// device's lock is thus taken before the dispatcher's.
HostCallEvent::HostCallEvent(Mutex& deviceLock, EventType type, Device* device, bool dispatch)
    : m_lock(deviceLock), m_event{type, device, ZylEvent::kBefore}, m_dispatch(dispatch) {
  if (m_dispatch) ZylEventDispatcher::DispatchEvent(m_event);
}

HostCallEvent::~HostCallEvent() {
  m_event.data = ZylEvent::kAfter;
  if (m_dispatch) ZylEventDispatcher::DispatchEvent(m_event);
}

}  // namespace zyl
