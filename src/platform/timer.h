// Timers whose callbacks run, one at a time, on the system's timer thread.
#pragma once

#include <cstdint>

namespace zyl::platform {

struct Timer;
using TimerCallback = void (*)(void* context);

// A period of 0 fires once. Null on failure.
Timer* StartTimer(TimerCallback callback, void* context, uint32_t dueMs, uint32_t periodMs);

// Gives a timer a new due time and period. A one-shot timer that has fired stays as it is.
bool RestartTimer(Timer* timer, uint32_t dueMs, uint32_t periodMs);

// Ends and frees a timer. Its own callback may do so, but not with `waitForCallback`.
bool StopTimer(Timer* timer, bool waitForCallback);

}  // namespace zyl::platform
