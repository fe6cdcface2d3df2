// Times stretches of CPU work by the performance counter.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace zyl {

class Stopwatch {
 public:
  void Start() { m_start = platform::PerformanceCounter(); }
  // The stretch since Start in microseconds, which is also added to the total.
  uint64_t Stop() {
    const uint64_t ticks = platform::PerformanceCounter() - m_start;
    const uint64_t frequency = platform::PerformanceFrequency();
    const uint64_t micros =
        frequency == 0 ? 0 : ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
    m_total += micros;
    ++m_runs;
    return micros;
  }

  uint64_t TotalMicroseconds() const { return m_total; }
  uint32_t Runs() const { return m_runs; }

 private:
  uint64_t m_start = 0;
  uint64_t m_total = 0;
  uint32_t m_runs = 0;
};

}  // namespace zyl
