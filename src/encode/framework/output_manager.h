// The worker of an encoder created with a notification callback: it waits for each submitted picture's fence and
// then tells the application that output is ready.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/status.h"
#include "runtime/threads/event_object.h"
#include "runtime/threads/thread_object.h"

namespace zyl {

// What the worker waits on: an engine's fence.
class SarnFenceWaiter {
 public:
  virtual Status WaitForFence(uint32_t value) = 0;

 protected:
  ~SarnFenceWaiter() = default;
};

// The application's callback.
struct SarnNotification {
  void* pContext = nullptr;
  void (*pFunction)(void* pContext) = nullptr;
};

class SarnOutputManager {
 public:
  explicit SarnOutputManager(SarnFenceWaiter& ring, SarnNotification notification = {})
      : m_ring(ring), m_notification(notification) {}
  SarnOutputManager(const SarnOutputManager&) = delete;
  SarnOutputManager& operator=(const SarnOutputManager&) = delete;
  virtual ~SarnOutputManager();

  // Starts the worker with a ring of `capacity` fence values. Ok at once when it runs already.
  Status Start(uint32_t capacity);
  // Called after each picture's submission. The ring grows when more pictures are in flight than it holds.
  void Post(uint32_t fenceValue);
  // Ends the worker and waits for it. Never from the worker itself. False when the worker would not end.
  bool Stop();
  bool IsStarted() const { return m_started; }

 protected:
  // On the worker's thread, outside the lock.
  virtual void OnOutput();

 private:
  void Process();
  bool TakeValue(uint32_t& value);
  bool Grow();

  SarnFenceWaiter& m_ring;
  SarnNotification m_notification;
  bool m_started = false;
  std::unique_ptr<ThreadObjectVista> m_pThread;
  std::unique_ptr<EventObjectVista> m_pWake;
  Mutex m_mutex;  // guards the fence ring
  HeapArray<uint32_t> m_fences;
  uint32_t m_write = 0;
  uint32_t m_read = 0;  // equal indices: empty
};

}  // namespace zyl
