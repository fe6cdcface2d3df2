// The encode queue's worker: it waits for each submission in turn, by the engine's fence or by locking the
// submission's instruction buffer, and tells the client which submission has completed.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime/memory.h"
#include "runtime/mutex.h"
#include "runtime/status.h"
#include "runtime/threads/event_object.h"
#include "runtime/threads/thread_object.h"
#include "zyl/encode_queue.h"

namespace zyl {

class CmdBuf;
class Device;
class Surface;

class ENCQUEUEOutputManager {
 public:
  struct Notification {
    encode_queue::CompletionCallback callback = nullptr;
    uint64_t context = 0;
  };

  // A ring of this many entries holds one fewer waiting submissions; a full ring grows by as many.
  static constexpr uint32_t kRingStep = 8;

  ENCQUEUEOutputManager(Device& device, CmdBuf& cmdBuf, Notification notification, bool fenceMode)
      : m_device(device), m_cmdBuf(cmdBuf), m_notification(notification), m_fenceMode(fenceMode) {}
  ENCQUEUEOutputManager(const ENCQUEUEOutputManager&) = delete;
  ENCQUEUEOutputManager& operator=(const ENCQUEUEOutputManager&) = delete;
  ~ENCQUEUEOutputManager();

  // Starts the worker: Ok, Fail when a part of it could not be made or started, OutOfMemory.
  Status Initialize();
  // Ends the worker, waiting for it, and frees the ring. Never from the worker itself.
  void Release();

  // One entry each, waited for in the order queued. OutOfMemory when a full ring cannot grow.
  Status QueueFence(uint32_t fenceValue, uint64_t submission);
  Status QueueSyncObject(Surface& syncObject, uint64_t submission);

  // The number of the last submission that the client was told of; 0 before the first.
  uint64_t GetLastCompletedValue() const;
  uint32_t GetCapacity() const;

 private:
  struct Entry {
    uint32_t fenceValue = 0;
    Surface* pSyncObject = nullptr;
    uint64_t submission = 0;
  };

  Status Queue(const Entry& entry);
  // The caller holds the mutex.
  Status GrowWhenFull();
  void Process();
  bool WaitFor(const Entry& entry);

  Device& m_device;
  CmdBuf& m_cmdBuf;
  const Notification m_notification;
  const bool m_fenceMode;
  bool m_initialized = false;
  std::unique_ptr<ThreadObjectVista> m_pThread;
  std::unique_ptr<EventObjectVista> m_pWork;

  mutable Mutex m_mutex;  // guards the ring, its indices, the last completed number and the work event
  HeapArray<Entry> m_ring;
  uint32_t m_write = 0;
  uint32_t m_read = 0;  // equal indices: empty
  uint64_t m_lastCompleted = 0;
};

}  // namespace zyl
