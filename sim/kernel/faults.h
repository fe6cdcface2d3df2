// Where the simulator collects what the driver did wrong, and how a test makes the driver's surroundings fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zyl::sim {

// Any thread may add.
class Faults {
 public:
  void Add(std::string text);
  bool IsEmpty() const;
  std::vector<std::string> Take();

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_texts;
};

// "0x1F00", for fault texts.
std::string Hex(uint64_t value);

// A host asks Strikes() once in each callback that can fail, with the callback's name.
class FailureInjector {
 public:
  // The n-th callback from now on fails; 0 is the next. With a name (a literal), only callbacks of that name count.
  void FailCallback(uint32_t n, const char* pName = nullptr) {
    m_struck = false;
    m_pName = pName;
    m_remaining = int64_t{n};
  }
  void Disarm() { m_remaining = -1; }
  bool HasStruck() const { return m_struck; }

  bool Strikes(std::string_view name) {
    const char* pName = m_pName;
    if (pName && name != pName) return false;
    if (m_remaining-- != 0) return false;
    m_struck = true;
    return true;
  }

 private:
  std::atomic<int64_t> m_remaining = -1;
  std::atomic<const char*> m_pName = nullptr;
  std::atomic<bool> m_struck = false;
};

}  // namespace zyl::sim
