// What the stand-ins for Windows services share among themselves.
#pragma once

#include <mutex>
#include <utility>

#include "platform/control.h"

namespace zyl::platform {

// Process-wide state behind a lock. It is never destroyed, since the driver may still call while the process exits.
template <typename State>
class Locked {
 public:
  Locked() : m_lock(Instance().first) {}
  State* operator->() const { return &Instance().second; }
  State& operator*() const { return Instance().second; }
  std::unique_lock<std::mutex>& Lock() { return m_lock; }

 private:
  static std::pair<std::mutex, State>& Instance() {
    static auto* instance = new std::pair<std::mutex, State>();
    return *instance;
  }

  std::unique_lock<std::mutex> m_lock;
};

using Facts = Locked<control::SystemFacts>;

void ResetRegistry();

}  // namespace zyl::platform
