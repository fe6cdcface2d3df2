/*
 * Applies a power state at once, or keeps one pending change until a timer fires, or posts the
 * change to a worker queue. The state mutex guards the pending change and the timer, and is held
 * while the subclass changes state. The queue mutex covers posting and draining the queue. Timer
 * and queue work both go back through the adapter's power interface, and ForgetDevice has to run
 * before a device they refer to goes away.
 */
#include "core/power/kesto_power_states.h"

#include <algorithm>
#include <utility>

#include "core/adapter/host_services.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "runtime/check.h"
#include "runtime/memory.h"
#include "runtime/threads/queues_controller.h"
#include "runtime/threads/thread_object.h"
#include "runtime/timer.h"

namespace zyl {
namespace {

// Caps the seconds before multiplying, so the product cannot wrap: 5000000 s becomes 4294967000
// ms.
uint32_t ToMilliseconds(uint32_t seconds) { return std::min(seconds, UINT32_MAX / 1000) * 1000; }

// Nobody is left to take the answer of a change that was put off.
void ApplyLater(Device& device, KestoPowerState state) {
  static_cast<void>(device.GetAdapter().GetPowerInterface().RequestKestoPowerState(device, state, 0, true));
}

}  // namespace

void MultiKestoPowerStatesInterface::Shutdown() {
  std::scoped_lock lock(m_stateMutex);
  m_pending.reset();
  DeleteTimer();
}

// The callback never waits for the state mutex, so its holder may wait for the callback.
void MultiKestoPowerStatesInterface::DeleteTimer() {
  if (m_pTimer) static_cast<void>(Utility::DeleteTimerAndWait(std::exchange(m_pTimer, nullptr)));
}

Status MultiKestoPowerStatesInterface::GetStateClocks(Device& device, KestoPowerState state, KestoClocks& clocks) {
  std::scoped_lock lock(m_stateMutex);
  return GetClocks(device, state, clocks);
}

Status MultiKestoPowerStatesInterface::SetKestoPowerState(Device& device, KestoPowerState state,
                                                          uint32_t delaySeconds) {
  std::scoped_lock lock(m_stateMutex);
  // A timer without a pending change has fired or had its change cancelled. In both cases a new
  // delay is ignored.
  if (m_pTimer && !m_pending) {
    // The delay is spent with its timer: this request is applied at once.
    DeleteTimer();
  } else if (delaySeconds != 0) {
    return Postpone(device, state, ToMilliseconds(delaySeconds));
  }
  if (state == m_currentState) return Status::Ok;
  // A failed change returns here, before the strategy is told of it.
  ZYL_TRY(SetKestoPowerStateInternal(device, state));
  device.GetCmStrategy().NotifyKestoPowerStateChanged(device);
  return Status::Ok;
}

Status MultiKestoPowerStatesInterface::Postpone(Device& device, KestoPowerState state, uint32_t delayMs) {
  // Asking again for the waiting state keeps the first deadline, so repeated requests cannot push
  // the change back. Another state replaces it and restarts the delay.
  if (m_pending && m_pending->state == state) return Status::Ok;
  m_pending = {&device, state};
  if (m_pTimer) return Utility::ChangeTimer(m_pTimer, delayMs);

  const auto onTimer = [](void* self) {
    static_cast<MultiKestoPowerStatesInterface*>(self)->KestoPowerStateTimerCallback();
  };
  m_pTimer = Utility::CreateTimer(onTimer, this, delayMs, true);
  // Without this, a later request for the same state would return Ok above with no timer to carry
  // it out.
  if (!m_pTimer) m_pending.reset();
  return ToStatus(m_pTimer);
}

void MultiKestoPowerStatesInterface::KestoPowerStateTimerCallback() {
  std::unique_lock lock(m_stateMutex, std::try_to_lock);
  // A firing that finds the mutex held does nothing and leaves the pending change in place.
  if (!lock || !m_pending) return;
  ApplyLater(*m_pending->device, m_pending->state);
  m_pending.reset();
}

Status MultiKestoPowerStatesInterface::SetDelayedKestoPowerState(Device& device, KestoPowerState state) {
  std::scoped_lock lock(m_queueMutex);
  QueuesController* queues = device.GetAdapter().GetDisplayTarget().GetQueuesController();
  // Without a queue the change is dropped and still reported as Ok. With one, Ok means that it was
  // queued, not that it was applied.
  if (!queues) return Status::Ok;

  auto work =
      Make<ThreadObjectVista>(ThreadObjectVista::ThreadData{[&device, state] { ApplyLater(device, state); }, &device});
  if (!ZYL_CHECK(work)) return Status::Fail;
  return queues->PostItem(std::move(work), QueueId::PowerEvents);
}

void MultiKestoPowerStatesInterface::CancelPendingKestoPowerState() {
  std::scoped_lock lock(m_stateMutex);
  m_pending.reset();
}

void MultiKestoPowerStatesInterface::ForgetDevice(Device& device) {
  if (QueuesController* queues = device.GetAdapter().GetDisplayTarget().GetQueuesController()) {
    // Holding the queue mutex keeps SetDelayedKestoPowerState from posting more work during the
    // wait. The state mutex is taken only afterwards, so queued work that needs it can finish.
    std::scoped_lock lock(m_queueMutex);
    queues->WaitForQueue(QueueId::PowerEvents);
  }
  std::scoped_lock lock(m_stateMutex);
  if (m_pending && m_pending->device == &device) m_pending.reset();
}

}  // namespace zyl
