/*
 * Tracks one command from queued through submitted to complete, or a status that the application
 * sets. SetMarker enters Submitted once the command has run. Nothing moves the event on from there
 * by itself: UpdateStatus enters Complete when it finds the marker reached, and Wait, GetInfo and
 * GetProfilingInfo call it. Each of these changes passes through Enter, which calls the callback
 * registered for the new status.
 */
#include "compute/queues/event.h"

#include "compute/objects/query.h"
#include "compute/queues/command_queue.h"
#include "platform/clock.h"

namespace zyl {

using enum cl::ExecutionStatus;

KolmEvent::KolmEvent(KolmCommandQueue& queue, cl::CommandType type)
    : KolmBase(&queue.GetContext()),
      m_context(queue.GetContext()),
      m_pQueue(queue.GetLink()),
      m_type(type),
      m_status(Queued) {}

cl::ExecutionStatus KolmEvent::GetStatus() const {
  std::scoped_lock lock(m_mutex);
  return m_status;
}

void KolmEvent::Enter(cl::ExecutionStatus status, std::unique_lock<Mutex> lock) {
  m_status = status;
  // Copied under the mutex but called after the unlock, since a callback may use the event, which
  // locks the same mutex, or release it. Nothing of the event is touched after the call.
  const Callback callback = m_callbacks[static_cast<size_t>(status)];
  lock.unlock();
  if (callback.pFunction) callback.pFunction(callback.pEvent, status, callback.pUserData);
}

cl::Error KolmEvent::SetStatus(cl::ExecutionStatus status) {
  ZYL_TRY(Require(static_cast<uint32_t>(status) < kStatusCount));
  std::unique_lock lock(m_mutex);
  // The application completes only user events, and nothing stamps those: their times are the first pair's.
  if (status == Complete) m_times = CompletionMarker::First(m_context.GetDevice()).GetTimes();
  Enter(status, std::move(lock));
  return cl::Error::Ok;
}

void KolmEvent::SetMarker(const CompletionMarker& marker) {
  std::unique_lock lock(m_mutex);
  m_marker = marker;
  Enter(Submitted, std::move(lock));
}

void KolmEvent::UpdateStatus() {
  std::unique_lock lock(m_mutex);
  // Only a submitted event goes on, so later checks do not call the completion callback again.
  if (IsUserEvent() || m_status != Submitted || !m_marker.IsReached()) return;
  m_times = m_marker.GetTimes();
  Enter(Complete, std::move(lock));
}

cl::Error KolmEvent::Wait() {
  // A user event has no marker to wait for, so its status is polled until SetStatus enters
  // Complete.
  if (IsUserEvent()) {
    while (GetStatus() != Complete) platform::Sleep(1);
    return cl::Error::Ok;
  }
  if (KolmCommandQueue* pQueue = GetQueue(); pQueue && GetStatus() == Queued) pQueue->RunThrough(*this);
  // The event is still queued if its queue is gone or stopped at a failed command; there is then
  // no marker to wait for.
  ZYL_TRY(Require(GetStatus() != Queued, cl::Error::InvalidOperation));
  m_marker.Wait(m_context.GetDevice());
  UpdateStatus();
  return cl::Error::Ok;
}

cl::Error KolmEvent::SetCallback(const cl::SetEventCallbackCall& call) {
  const auto status = static_cast<uint32_t>(call.status);
  ZYL_TRY(Require(status < kStatusCount));
  std::scoped_lock lock(m_mutex);
  m_callbacks[status] = {call.pCallback, call.pEventArgument, call.pUserData};
  return cl::Error::Ok;
}

cl::Error KolmEvent::GetInfo(cl::Info name, const cl::Query& query) {
  const Ref<KolmEvent> self(*this);  // a callback may release the event
  UpdateStatus();
  ZYL_TRY(Require(name == cl::Info::EventCommandExecutionStatus));
  return Answer(query, GetStatus(), QuerySize::Exact);
}

cl::Error KolmEvent::GetProfilingInfo(cl::Info name, const cl::Query& query) {
  constexpr double kNanosecondsPerSecond = 1e9;
  const Ref<KolmEvent> self(*this);
  UpdateStatus();
  ZYL_TRY(Require(name == cl::Info::ProfilingCommandStart || name == cl::Info::ProfilingCommandEnd));
  std::scoped_lock lock(m_mutex);
  const double seconds = name == cl::Info::ProfilingCommandStart ? m_times.start : m_times.end;
  return Answer(query, static_cast<uint64_t>(seconds * kNanosecondsPerSecond), QuerySize::Exact);
}

}  // namespace zyl
