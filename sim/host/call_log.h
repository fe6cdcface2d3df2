// How a simulated host's callbacks reach its device, and the record of them that tests can read.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace zyl::sim {

class CallLog {
 public:
  // From now on the name of every callback that the driver makes is kept for Take.
  void Start() {
    std::scoped_lock lock(m_mutex);
    m_names.emplace();
    m_started = true;
  }
  std::vector<std::string_view> Take() {
    std::scoped_lock lock(m_mutex);
    return std::exchange(m_names.value(), {});
  }
  // Every callback comes here, so until a test starts the log this is one load where it is called.
  void Add(std::string_view name) {
    if (m_started.load(std::memory_order_acquire)) Keep(name);
  }

 private:
  [[gnu::noinline]] void Keep(std::string_view name) {
    std::scoped_lock lock(m_mutex);
    m_names->push_back(name);
  }

  std::atomic<bool> m_started = false;
  std::mutex m_mutex;
  std::optional<std::vector<std::string_view>> m_names;
};

// A plain function that makes a `Callbacks` object from the host's handle of the device, and calls one of its methods.
template <typename Handle, auto kMethod>
struct CallbackThunk;

template <typename Handle, typename Callbacks, typename Result, typename... Args, Result (Callbacks::*kMethod)(Args...)>
struct CallbackThunk<Handle, kMethod> {
  static inline std::string_view name;

  static Result Call(Handle device, Args... args) { return (Callbacks(device, name).*kMethod)(args...); }

  static auto Named(std::string_view text) {
    name = text;
    return &Call;
  }
};

}  // namespace zyl::sim
