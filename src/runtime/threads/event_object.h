// A manual-reset event.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/thread.h"

namespace zyl {

using platform::kInfinite;

// A closed event satisfies every wait.
class EventObjectVista {
 public:
  explicit EventObjectVista(bool signalled = false) : m_signalled(signalled) {}

  // False on time-out.
  bool Wait(uint32_t timeoutMs = kInfinite);
  void Set();
  void Reset();
  void Close();
  bool IsClosed();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_signalled;
  bool m_closed = false;
};

}  // namespace zyl
