// A stopwatch for a filter that paces its own work.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace zyl {

class ElapsedTimer {
 public:
  // Microseconds since the timer was made.
  int64_t Stop() const {
    constexpr int64_t kMicrosecondsPerSecond = 1'000'000;
    const auto ticks = static_cast<int64_t>(platform::PerformanceCounter() - m_start);
    return ticks * kMicrosecondsPerSecond / static_cast<int64_t>(platform::PerformanceFrequency());
  }

 private:
  uint64_t m_start = platform::PerformanceCounter();
};

}  // namespace zyl
