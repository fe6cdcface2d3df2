/*
 * Each blit records its time and makes sure that a periodic timer runs. The timer's callback
 * compares that time with the idle threshold, asks for the core's idle clocks once it has passed,
 * and then deletes the timer, so the next blit starts a new one. The mutex guards the timer
 * pointer, the time and the stop flag, which blits, callbacks and Stop share.
 */
#include "host/d3d11/blt_watchdog.h"

#include <utility>

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "platform/clock.h"
#include "runtime/timer.h"

namespace zyl {
namespace {

constexpr uint32_t kPeriodMs = 1000;
constexpr uint32_t kIdleThresholdMs = 500;

}  // namespace

uint32_t BltWatchdog::IntervalOr(uint32_t defaultMs) const {
  // A non-zero registry setting replaces both the timer's period and the idle threshold, since
  // both are read through here.
  const uint32_t interval = m_device.GetRegistry().GetOr(Setting::BltTimerFrequency, 0);
  return interval != 0 ? interval : defaultMs;
}

void BltWatchdog::NoteBlt() {
  std::scoped_lock lock(m_mutex);
  m_lastBltMs = platform::TickCount();
  if (m_pTimer || m_stopped) return;
  const auto callback = [](void* pSelf) { static_cast<BltWatchdog*>(pSelf)->OnTimer(); };
  m_pTimer = Utility::CreateTimer(callback, this, IntervalOr(kPeriodMs), /*oneShot=*/false);
}

void BltWatchdog::Stop() {
  std::unique_lock lock(m_mutex);
  m_stopped = true;
  platform::Timer* pTimer = std::exchange(m_pTimer, nullptr);
  lock.unlock();  // a callback may be waiting for the mutex
  if (pTimer) static_cast<void>(Utility::DeleteTimerAndWait(pTimer));
}

void BltWatchdog::OnTimer() {
  std::scoped_lock lock(m_mutex);
  // A null pointer means that Stop took the timer while this callback waited for the mutex. The
  // delete here must not wait, because it would wait for the callback it runs in.
  if (m_pTimer && LowerClocksWhenIdle()) static_cast<void>(Utility::DeleteTimer(std::exchange(m_pTimer, nullptr)));
}

bool BltWatchdog::LowerClocksWhenIdle() {
  const CMCoreInterface* pCore = m_device.GetCapManager().GetCore();
  if (!pCore || !pCore->IsActive()) return true;
  // With the defaults and a last blit at 800 ms, the tick at 1000 sees 200 ms and goes on, while
  // the tick at 2000 sees 1200 ms and lowers the clocks.
  if (platform::TickCount() - m_lastBltMs <= IntervalOr(kIdleThresholdMs)) return false;

  const ClockLevel idle = pCore->GetIdleClocks();
  static_cast<void>(m_device.GetAdapter().GetPowerInterface().RequestHardwareClocksKqExt(
      m_device, {.engine = idle.engine, .memory = idle.memory}, ClockRequestKind::Require, Engine::Graphics,
      /*notify=*/false));
  return true;
}

}  // namespace zyl
