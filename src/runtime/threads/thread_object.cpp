/*
 * Runs a procedure on the calling thread or on a platform thread, and tracks that thread through a
 * started and a stop event. Start and BeginThread lead to ThreadMain, which signals the start and
 * then calls the procedure; WaitForExit requests a stop, joins and drops the thread so that
 * another can begin.
 */
#include "runtime/threads/thread_object.h"

#include <utility>

#include "runtime/check.h"

namespace zyl {

ThreadObjectVista::~ThreadObjectVista() {
  if (!ZYL_CHECK(!m_pThread)) WaitForExit();
}

void ThreadObjectVista::Run() {
  if (!m_data.procedure) return;
  m_data.procedure();
  ReleaseThreadData();
}

void ThreadObjectVista::RunOnOwnThread() {
  if (!Start()) return;
  WaitForExitAndTerminate();
  // The thread calls the procedure out of m_data, so the data must outlive the join.
  ReleaseThreadData();
}

bool ThreadObjectVista::Start() {
  return m_data.procedure && BeginThread([this] { m_data.procedure(); });
}

bool ThreadObjectVista::BeginThread(Procedure procedure) {
  if (m_pThread) return true;
  m_threadProcedure = std::move(procedure);
  // Both events are cleared before the thread exists, because it sets the started event itself and
  // a later reset could erase that.
  m_startedEvent.Reset();
  m_stopEvent.Reset();
  m_pThread = platform::Thread::Start(&ThreadMain, this);
  return m_pThread != nullptr;
}

void ThreadObjectVista::ThreadMain(void* self) {
  auto& thread = *static_cast<ThreadObjectVista*>(self);
  thread.m_startedEvent.Set();
  thread.m_threadProcedure();
}

void ThreadObjectVista::WaitForStarted(uint32_t timeoutMs) {
  if (m_pThread) m_startedEvent.Wait(timeoutMs);
}

bool ThreadObjectVista::IsRunning() { return m_pThread && !m_pThread->Wait(0); }

bool ThreadObjectVista::WaitForExit(uint32_t timeoutMs, bool terminate) {
  if (!m_pThread) return true;
  // This wait has no limit of its own; timeoutMs bounds the one after the stop request.
  WaitForStarted();
  // Sampled before the stop request, or a procedure that obeys quickly would count as already
  // ended.
  const bool wasRunning = IsRunning();
  RequestStop();
  // After a time-out without termination the thread is kept, so the caller can wait again.
  if (!m_pThread->Wait(timeoutMs)) return terminate && Terminate(0);
  m_pThread.reset();
  return wasRunning;
}

void ThreadObjectVista::SetPriorityHighest() {
  if (m_pThread) m_pThread->SetPriority(platform::ThreadPriority::Highest);
}

void ThreadObjectVista::SetPriorityBelowNormal() {
  if (m_pThread) m_pThread->SetPriority(platform::ThreadPriority::BelowNormal);
}

bool ThreadObjectVista::Terminate(uint32_t exitCode) {
  if (!m_pThread) return true;
  RequestStop();
  if (!m_pThread->Terminate(exitCode)) return false;
  m_pThread.reset();
  return true;
}

bool ThreadObjectVista::Suspend() { return m_pThread && m_pThread->Suspend(); }

bool ThreadObjectVista::Resume() { return m_pThread && m_pThread->Resume(); }

}  // namespace zyl
