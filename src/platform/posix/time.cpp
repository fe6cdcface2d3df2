#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <list>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/posix/stand_in.h"
#include "platform/timer.h"

namespace zyl::platform {

using Nanoseconds = std::chrono::nanoseconds;
using Milliseconds = std::chrono::milliseconds;

struct Timer {
  TimerCallback callback = nullptr;
  void* context = nullptr;
  std::optional<Nanoseconds> due;  // nothing once a one-shot timer has fired
  Milliseconds period{};
};

namespace {

Nanoseconds RealTime() { return std::chrono::steady_clock::now().time_since_epoch(); }

// What the clocks are read from without the lock. The state below publishes it under the lock whenever it moves the
// clocks: the offset first, so that a reader who finds them running finds the offset that goes with it.
struct PublishedClock {
  static constexpr int64_t kRunning = INT64_MIN;
  std::atomic<int64_t> offset{0};            // nanoseconds on top of the real time
  std::atomic<int64_t> frozenNow{kRunning};  // where the clocks stand while they are frozen
};
constinit PublishedClock g_clock;

Nanoseconds Now() {
  const int64_t frozenNow = g_clock.frozenNow.load(std::memory_order_acquire);
  if (frozenNow != PublishedClock::kRunning) return Nanoseconds(frozenNow);
  return RealTime() + Nanoseconds(g_clock.offset.load(std::memory_order_acquire));
}

struct TimeState {
  Nanoseconds offset{};
  std::optional<Nanoseconds> frozenAt;

  std::list<Timer> timers;
  std::list<Timer> spare;  // stopped timers' nodes, which a timer that starts takes before it allocates
  bool callbackRunning = false;
  const Timer* running = nullptr;
  bool threadRunning = false;
  std::condition_variable changed;

  Nanoseconds Now() const { return frozenAt.value_or(RealTime()) + offset; }

  void Publish() const {
    g_clock.offset.store(offset.count(), std::memory_order_release);
    g_clock.frozenNow.store(frozenAt ? Now().count() : PublishedClock::kRunning, std::memory_order_release);
  }

  Timer* Earliest() {
    Timer* earliest = nullptr;
    for (Timer& timer : timers)
      if (timer.due && (!earliest || timer.due < earliest->due)) earliest = &timer;
    return earliest;
  }

  bool AnyDue(Nanoseconds time) {
    const Timer* timer = Earliest();
    return timer && timer->due <= time;
  }
};
using Time = Locked<TimeState>;

void Fire(Time& time, Timer& timer) {
  timer.due = timer.period.count() ? std::optional(time->Now() + timer.period) : std::nullopt;
  const Timer fired = timer;  // the callback may free it
  time->running = &timer;
  time->callbackRunning = true;
  time.Lock().unlock();
  fired.callback(fired.context);
  time.Lock().lock();
  time->callbackRunning = false;
  time->changed.notify_all();
}

// The timer thread starts with the first timer and then waits for timers for good, so that starting one again after
// the last has gone costs no thread.
[[noreturn]] void RunTimers() {
  Time time;
  for (;;) {
    Timer* next = time->Earliest();
    if (!next)
      time->changed.wait(time.Lock());
    else if (Nanoseconds left = *next->due - time->Now(); left.count() > 0)
      time->changed.wait_for(time.Lock(), left);
    else
      Fire(time, *next);
  }
}

}  // namespace

uint64_t TickCount() { return std::chrono::duration_cast<Milliseconds>(Now()).count(); }

// Windows counts in steps of 100 ns.
uint64_t PerformanceCounter() { return Now().count() / 100; }
uint64_t PerformanceFrequency() { return 10'000'000; }

TimeOfDay LocalTime() {
  auto now =
      std::chrono::duration_cast<Milliseconds>(std::chrono::system_clock::now().time_since_epoch() + Time()->offset);
  std::time_t seconds = now.count() / 1000;
  std::tm parts{};
  localtime_r(&seconds, &parts);
  auto word = [](int64_t value) { return static_cast<uint32_t>(value); };
  return {word(parts.tm_year + 1900), word(parts.tm_mon + 1), word(parts.tm_mday),     word(parts.tm_hour),
          word(parts.tm_min),         word(parts.tm_sec),     word(now.count() % 1000)};
}

uint64_t SystemTimeMilliseconds() {
  // The calendar as it stood when the clocks started, moved on as they move.
  static const Nanoseconds kStart = std::chrono::system_clock::now().time_since_epoch() - RealTime();
  return static_cast<uint64_t>(std::chrono::duration_cast<Milliseconds>(kStart + Now()).count());
}

void Sleep(uint32_t milliseconds) {
  if (Time time; time->frozenAt) {
    time->offset += Milliseconds(milliseconds);
    time->Publish();
    time->changed.notify_all();
    milliseconds = 0;
  }
  if (milliseconds == 0) return std::this_thread::yield();
  std::this_thread::sleep_for(Milliseconds(milliseconds));
}

Timer* StartTimer(TimerCallback callback, void* context, uint32_t dueMs, uint32_t periodMs) {
  Time time;
  const Timer timer{callback, context, time->Now() + Milliseconds(dueMs), Milliseconds(periodMs)};
  if (time->spare.empty()) {
    time->timers.push_back(timer);
  } else {
    time->timers.splice(time->timers.end(), time->spare, time->spare.begin());
    time->timers.back() = timer;
  }
  if (!std::exchange(time->threadRunning, true)) std::thread(RunTimers).detach();
  time->changed.notify_all();
  return &time->timers.back();
}

bool RestartTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs) {
  Time time;
  if (std::ranges::none_of(time->timers, [&](const Timer& live) { return &live == timer; })) return false;
  if (!timer->due) return true;
  timer->due = time->Now() + Milliseconds(dueMs);
  timer->period = Milliseconds(periodMs);
  time->changed.notify_all();
  return true;
}

bool StopTimer(Timer* timer, bool waitForCallback) {
  Time time;
  const auto live = std::ranges::find_if(time->timers, [&](const Timer& each) { return &each == timer; });
  if (live == time->timers.end()) return false;
  time->spare.splice(time->spare.end(), time->timers, live);
  time->changed.notify_all();
  if (waitForCallback)
    time->changed.wait(time.Lock(), [&] { return !time->callbackRunning || time->running != timer; });
  return true;
}

void control::AdvanceClock(uint32_t milliseconds) {
  Time time;
  time->offset += Milliseconds(milliseconds);
  time->Publish();
  time->changed.notify_all();
  time->changed.wait(time.Lock(), [&, now = time->Now()] { return !time->callbackRunning && !time->AnyDue(now); });
}

void control::FreezeClock(bool frozen) {
  Time time;
  if (time->frozenAt) time->offset -= RealTime() - *time->frozenAt;
  time->frozenAt = frozen ? std::optional(RealTime()) : std::nullopt;
  time->Publish();
  time->changed.notify_all();
}

size_t control::LiveTimerCount() { return Time()->timers.size(); }

}  // namespace zyl::platform
