// Lowers the clocks once the video-processor blits have stopped.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/timer.h"

namespace zyl {

class Device;

class BltWatchdog {
 public:
  explicit BltWatchdog(Device& device) : m_device(device) {}

  // Starts the timer unless it runs.
  void NoteBlt();
  // For good. Returns when the timer's callback neither runs nor will.
  void Stop();

 private:
  void OnTimer();
  // Whether there is nothing left to watch for.
  bool LowerClocksWhenIdle();
  uint32_t IntervalOr(uint32_t defaultMs) const;

  Device& m_device;
  std::mutex m_mutex;
  platform::Timer* m_pTimer = nullptr;
  uint64_t m_lastBltMs = 0;
  bool m_stopped = false;
};

}  // namespace zyl
