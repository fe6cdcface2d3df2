// Runs an action on every exit from a scope.
#pragma once

#include <utility>

namespace zyl {

template <typename Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : m_action(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (m_armed) m_action();
  }

  // Calls the action off, typically once the step that it would undo has succeeded.
  void Dismiss() { m_armed = false; }

 private:
  Action m_action;
  bool m_armed = true;
};

}  // namespace zyl
