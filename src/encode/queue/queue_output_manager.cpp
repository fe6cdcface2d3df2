/*
 * Submissions pass from the client's thread to one worker thread through a ring of entries under a
 * mutex. Queueing stores an entry and sets the work event; the worker takes the entry at the head,
 * waits for the engine, records the submission's number, calls the client back and only then frees
 * the slot. Initialize must succeed before entries are accepted, and Release must run before
 * destruction.
 */
#include "encode/queue/queue_output_manager.h"

#include "core/cmd/cmd_buf.h"
#include "core/surface/surface.h"
#include "runtime/check.h"

namespace zyl {

ENCQUEUEOutputManager::~ENCQUEUEOutputManager() {
  ZYL_CHECK(!m_initialized, "The class object is not released properly.");
}

Status ENCQUEUEOutputManager::Initialize() {
  if (!m_notification.callback) return Status::Fail;
  HeapArray<Entry> ring(kRingStep);
  if (!ring) return Status::OutOfMemory;
  auto pThread = Make<ThreadObjectVista>();
  auto pWork = Make<EventObjectVista>(false);
  if (!pThread || !pWork) {
    ZYL_REPORT("The class object is not initialized properly.");
    return Status::Fail;
  }
  {
    // Ring, event and thread object must all be in place before BeginThread, since Process reads
    // them as soon as it runs.
    const std::scoped_lock lock(m_mutex);
    m_ring = std::move(ring);
    m_write = m_read = 0;
    m_lastCompleted = 0;
  }
  m_pWork = std::move(pWork);
  m_pThread = std::move(pThread);
  if (!m_pThread->BeginThread([this] { Process(); })) {
    ZYL_REPORT("The class object is not initialized properly.");
    m_pThread.reset();
    m_pWork.reset();
    return Status::Fail;
  }
  m_initialized = true;
  return Status::Ok;
}

void ENCQUEUEOutputManager::Release() {
  if (m_pThread) {
    // The stop request comes before the event, so that a worker woken by it finds the request and
    // leaves. A wait already under way is finished first; entries still in the ring are dropped
    // without a callback.
    m_pThread->RequestStop();
    m_pWork->Set();
    m_pThread->WaitForExit();
    m_pThread.reset();
  }
  m_pWork.reset();
  const std::scoped_lock lock(m_mutex);
  m_ring = {};
  m_write = m_read = 0;
  m_initialized = false;
}

Status ENCQUEUEOutputManager::QueueFence(uint32_t fenceValue, uint64_t submission) {
  return Queue({.fenceValue = fenceValue, .submission = submission});
}

Status ENCQUEUEOutputManager::QueueSyncObject(Surface& syncObject, uint64_t submission) {
  return Queue({.pSyncObject = &syncObject, .submission = submission});
}

uint64_t ENCQUEUEOutputManager::GetLastCompletedValue() const {
  const std::scoped_lock lock(m_mutex);
  return m_initialized ? m_lastCompleted : 0;
}

uint32_t ENCQUEUEOutputManager::GetCapacity() const {
  const std::scoped_lock lock(m_mutex);
  return static_cast<uint32_t>(m_ring.size());
}

Status ENCQUEUEOutputManager::Queue(const Entry& entry) {
  // Outside the span from Initialize to Release the entry is dropped with Ok, and no callback
  // follows for it.
  if (!m_initialized) return Status::Ok;
  const std::scoped_lock lock(m_mutex);
  ZYL_TRY(GrowWhenFull());
  m_ring[m_write] = entry;
  m_write = (m_write + 1) % m_ring.size();
  m_pWork->Set();
  return Status::Ok;
}

// One slot stays empty, so that equal indices mean an empty ring. The waiting entries move to the front in order.
Status ENCQUEUEOutputManager::GrowWhenFull() {
  const auto capacity = static_cast<uint32_t>(m_ring.size());
  if ((m_write + 1) % capacity != m_read) return Status::Ok;
  HeapArray<Entry> grown(capacity + kRingStep);
  if (!grown) return Status::OutOfMemory;
  // With capacity 8, read 5 and write 4, the seven entries at 5, 6, 7, 0, 1, 2, 3 move to 0
  // through 6; write becomes 7 and the capacity 16.
  for (uint32_t i = 0; i + 1 < capacity; ++i) grown[i] = m_ring[(m_read + i) % capacity];
  m_ring = std::move(grown);
  m_read = 0;
  m_write = capacity - 1;
  return Status::Ok;
}

bool ENCQUEUEOutputManager::WaitFor(const Entry& entry) {
  if (m_fenceMode) {
    return ZYL_CHECK(m_cmdBuf.GetService().WaitForFence(entry.fenceValue) == Status::Ok, "Failing to wait for fence!");
  }
  // The lock returns when the engine is done with the instruction buffer.
  const SurfaceLock lock(m_device, *entry.pSyncObject, lock_flag::kNoFlush);
  return static_cast<bool>(lock);
}

void ENCQUEUEOutputManager::Process() {
  ThreadObjectVista& thread = *m_pThread;
  while (!thread.IsStopRequested()) {
    m_pWork->Wait();
    if (thread.IsStopRequested()) break;
    Entry entry;
    {
      const std::scoped_lock lock(m_mutex);
      if (m_read == m_write) {
        // Queue sets the event under the same mutex, so this reset cannot wipe out the signal of
        // an entry that arrives in between.
        m_pWork->Reset();
        continue;
      }
      entry = m_ring[m_read];
    }
    // A failed wait leaves the entry at the head, and the event set: it is tried again at once.
    if (!WaitFor(entry)) continue;
    {
      const std::scoped_lock lock(m_mutex);
      // The number is stored before the callback, so a client that asks for it from inside the
      // callback already sees this submission.
      m_lastCompleted = entry.submission;
    }
    // The mutex is not held here, so the callback may queue further work.
    m_notification.callback(m_notification.context, entry.submission);
    const std::scoped_lock lock(m_mutex);
    // The slot is freed last. If the ring grew meanwhile, this entry moved to index 0 together
    // with m_read, so stepping by one still removes the right one.
    m_read = (m_read + 1) % m_ring.size();
  }
}

}  // namespace zyl
