/*
 * Keeps a signalled flag and a closed flag under one mutex, and wakes all waiters when either is
 * set. Reset clears the signal but not the closed state, so closing is final.
 */
#include "runtime/threads/event_object.h"

#include <chrono>

namespace zyl {

bool EventObjectVista::Wait(uint32_t timeoutMs) {
  std::unique_lock lock(m_mutex);
  auto satisfied = [this] { return m_signalled || m_closed; };
  // The result is the condition's value at the deadline, so a time-out of 0 polls the event.
  if (timeoutMs != kInfinite) return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), satisfied);
  m_changed.wait(lock, satisfied);
  return true;
}

void EventObjectVista::Set() {
  std::scoped_lock lock(m_mutex);
  m_signalled = true;
  m_changed.notify_all();
}

void EventObjectVista::Reset() {
  std::scoped_lock lock(m_mutex);
  m_signalled = false;
}

void EventObjectVista::Close() {
  std::scoped_lock lock(m_mutex);
  m_closed = true;
  m_changed.notify_all();
}

bool EventObjectVista::IsClosed() {
  std::scoped_lock lock(m_mutex);
  return m_closed;
}

}  // namespace zyl
