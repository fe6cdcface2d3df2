// A line on the terminal that counts pictures during long work, and goes away afterwards.
#pragma once

#include <chrono>
#include <cstdint>

namespace zyl::tool {

// Silent unless standard error is a terminal.
class Progress {
 public:
  // `total` is 0 when it is not known.
  explicit Progress(const char* activity, uint64_t total = 0) : m_activity(activity), m_total(total) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void Advance();

 private:
  const char* m_activity;
  uint64_t m_total;
  uint64_t m_done = 0;
  bool m_shown = false;
  std::chrono::steady_clock::time_point m_lastUpdate = std::chrono::steady_clock::now();
};

}  // namespace zyl::tool
