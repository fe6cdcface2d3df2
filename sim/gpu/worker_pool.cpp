/*
 * Spreads the indices of one job over the calling thread and lazily started helpers. Run publishes
 * the task under the mutex, opens a new round and joins in, while Serve lets each helper enter a
 * round at most once. All of them draw indices from one atomic counter in Work, and Run returns
 * only when no helper is still inside the task.
 */
#include "sim/gpu/worker_pool.h"

#include <algorithm>
#include <utility>

namespace zyl::sim::gpu {
namespace {

constexpr int64_t kFewItems = 4096;

}  // namespace

WorkerPool::WorkerPool(unsigned threads)
    : m_threadCount(threads ? threads : std::max(std::thread::hardware_concurrency(), 1u)) {}

WorkerPool::~WorkerPool() {
  {
    std::scoped_lock lock(m_mutex);
    m_stopping = true;
  }
  m_started.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void WorkerPool::Run(int64_t count, int64_t items, const Task& task) {
  // This path runs on the caller alone, so an exception leaves at once and the later indices never
  // run.
  if (count == 1 || items <= kFewItems) {
    for (int64_t index = 0; index < count; ++index) task(index);
    return;
  }

  std::unique_lock lock(m_mutex);
  while (m_threads.size() + 1 < m_threadCount) m_threads.emplace_back([this] { Serve(); });
  m_pTask = &task;
  m_count = count;
  m_next = 0;
  ++m_round;
  lock.unlock();
  m_started.notify_all();

  Work();

  // The task belongs to the caller, so it must stay alive until the last helper leaves; clearing
  // the pointer under the same lock keeps late wakers out.
  lock.lock();
  m_finished.wait(lock, [this] { return m_working == 0; });
  m_pTask = nullptr;
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
}

// A thread that wakes after its round is over sits that round out, so a busy machine does not hold up the caller.
void WorkerPool::Serve() {
  std::unique_lock lock(m_mutex);
  for (uint64_t served = 0;;) {
    m_started.wait(lock, [&] { return m_stopping || (m_pTask && m_round != served); });
    if (m_stopping) return;
    served = m_round;
    ++m_working;
    lock.unlock();
    Work();
    lock.lock();
    if (--m_working == 0) m_finished.notify_one();
  }
}

void WorkerPool::Work() {
  try {
    for (int64_t index = m_next++; index < m_count; index = m_next++) (*m_pTask)(index);
  } catch (...) {
    // Moving the counter to the end stops further indices from being handed out, though those
    // already running still finish. Only the first exception is kept.
    m_next = m_count;
    std::scoped_lock lock(m_mutex);
    if (!m_failure) m_failure = std::current_exception();
  }
}

}  // namespace zyl::sim::gpu
