// Timers on the system's timer thread.
#pragma once

#include <cstdint>

#include "platform/timer.h"
#include "runtime/status.h"

namespace zyl {

namespace Utility {

// A timer that is not one-shot repeats with its due time. Null, reported, on failure.
platform::Timer* CreateTimer(platform::TimerCallback callback, void* context, uint32_t dueMs, bool oneShot);

// Arms a pending timer anew, to fire once.
Status ChangeTimer(platform::Timer* timer, uint32_t dueMs);

// Does not wait for a running callback, so the callback itself may call it.
Status DeleteTimer(platform::Timer* timer);

// Afterwards the callback neither runs nor will. Hold no lock that it waits for.
Status DeleteTimerAndWait(platform::Timer* timer);

}  // namespace Utility

}  // namespace zyl
