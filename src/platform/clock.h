// Clocks and sleeping.
#pragma once

#include <cstdint>

namespace zyl::platform {

// Milliseconds since the system started.
uint64_t TickCount();

uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

struct TimeOfDay {
  uint32_t year = 0, month = 0, day = 0;
  uint32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};
TimeOfDay LocalTime();
// Milliseconds since 1970 in universal time; it stops where the other clocks stop.
uint64_t SystemTimeMilliseconds();

void Sleep(uint32_t milliseconds);

}  // namespace zyl::platform
