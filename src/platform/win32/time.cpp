#include "platform/clock.h"

#include <new>
#include "platform/timer.h"
#include "platform/win32/win32.h"

namespace zyl::platform {

struct Timer {
  HANDLE handle = nullptr;
};

uint64_t TickCount() { return GetTickCount64(); }

uint64_t PerformanceCounter() {
  LARGE_INTEGER count{};
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

uint64_t PerformanceFrequency() {
  LARGE_INTEGER frequency{};
  QueryPerformanceFrequency(&frequency);
  return frequency.QuadPart;
}

TimeOfDay LocalTime() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

uint64_t SystemTimeMilliseconds() {
  constexpr uint64_t kFrom1601To1970 = 116444736000000000;  // in the file time's steps of 100 ns
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const uint64_t steps = (uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  return (steps - kFrom1601To1970) / 10000;
}

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

Timer* StartTimer(TimerCallback callback, void* context, uint32_t dueMs, uint32_t periodMs) {
  std::unique_ptr<Timer> timer(new (std::nothrow) Timer);
  // The system passes a second argument, which this calling convention lets the callback ignore. Being called directly,
  // the callback never touches the Timer, which may be freed while it runs.
  auto routine = reinterpret_cast<WAITORTIMERCALLBACK>(reinterpret_cast<void*>(callback));
  if (!timer ||
      !CreateTimerQueueTimer(&timer->handle, nullptr, routine, context, dueMs, periodMs, WT_EXECUTEINTIMERTHREAD))
    return nullptr;
  return timer.release();
}

bool RestartTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs) {
  return ChangeTimerQueueTimer(nullptr, timer->handle, dueMs, periodMs);
}

bool StopTimer(Timer* timer, bool waitForCallback) {
  const std::unique_ptr<Timer> owned(timer);
  // "Pending" means that the timer goes when its running callback returns.
  return DeleteTimerQueueTimer(nullptr, timer->handle, waitForCallback ? INVALID_HANDLE_VALUE : nullptr) ||
         GetLastError() == ERROR_IO_PENDING;
}

}  // namespace zyl::platform
