// A piece of work that can run on the caller's thread, on a thread of its own, or from a worker queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/thread.h"
#include "runtime/threads/event_object.h"
#include "runtime/threads/work_item.h"

namespace zyl {

// The owner drives it from one thread at a time; the procedure may ask IsStopRequested.
class ThreadObjectVista final : public WorkItem {
 public:
  using Procedure = std::function<void()>;

  struct ThreadData {
    Procedure procedure;
    const void* owner = nullptr;
  };

  ThreadObjectVista() = default;
  explicit ThreadObjectVista(ThreadData data) : m_data(std::move(data)) {}
  // Reports a thread that was never waited for, and waits for it.
  ~ThreadObjectVista() override;

  void SetThreadData(ThreadData data) { m_data = std::move(data); }
  void ReleaseThreadData() { m_data = {}; }

  // Both release the thread data afterwards, and do nothing without it.
  void Run() override;
  void RunOnOwnThread() override;
  void ReleaseResources() override { ReleaseThreadData(); }
  const void* GetOwner() const override { return m_data.owner; }

  // Starts a thread on the thread data's procedure, or on the given one. With a thread already there, does nothing.
  bool Start();
  bool BeginThread(Procedure procedure);
  void WaitForStarted(uint32_t timeoutMs = kInfinite);
  bool IsRunning();

  void RequestStop() { m_stopEvent.Set(); }
  bool IsStopRequested() { return m_stopEvent.Wait(0); }

  // Waits for the procedure to return, without asking it to stop. True once it has, and when there is no thread.
  bool WaitForFinish(uint32_t timeoutMs = kInfinite) { return !m_pThread || m_pThread->Wait(timeoutMs); }
  // Requests a stop and waits. False on time-out, but also for a thread that had already ended, which is no error.
  bool WaitForExit(uint32_t timeoutMs = kInfinite, bool terminate = false);
  bool WaitForExitAndTerminate() { return WaitForExit(kInfinite, true); }

  void SetPriorityHighest();
  void SetPriorityBelowNormal();
  bool Terminate(uint32_t exitCode);
  bool Suspend();
  bool Resume();

 private:
  static void ThreadMain(void* self);

  ThreadData m_data;
  Procedure m_threadProcedure;
  std::unique_ptr<platform::Thread> m_pThread;
  EventObjectVista m_startedEvent;
  EventObjectVista m_stopEvent;
};

}  // namespace zyl
