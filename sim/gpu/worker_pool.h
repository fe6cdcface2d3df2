// The threads over which the GPU spreads rows and work groups.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zyl::sim::gpu {

class WorkerPool {
 public:
  using Task = std::function<void(int64_t index)>;

  // `threads` counts the caller's; 0 means one for each core. They start when they are first needed.
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();

  // Runs the task for every index below `count`, and rethrows an exception that one of them threw. `items` is the
  // number of pixels or threads in all: a small launch is not worth waking anybody.
  void Run(int64_t count, int64_t items, const Task& task);

 private:
  void Serve();
  void Work();

  unsigned m_threadCount;
  std::vector<std::thread> m_threads;

  std::mutex m_mutex;
  std::condition_variable m_started;
  std::condition_variable m_finished;
  uint64_t m_round = 0;
  size_t m_working = 0;
  bool m_stopping = false;
  std::exception_ptr m_failure;

  const Task* m_pTask = nullptr;
  int64_t m_count = 0;
  std::atomic<int64_t> m_next = 0;
};

}  // namespace zyl::sim::gpu
