/*
 * Builds threads, named mutexes and named shared memory from standard-library parts. Waiting goes
 * through a mutex paired with a condition variable, in state held by shared pointers. Named
 * objects are found through one table per type, within this process only; the table holds weak
 * references, so the last user to leave frees the object.
 */
#include "platform/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <system_error>
#include <thread>

#include "platform/posix/stand_in.h"
#include "platform/shared_memory.h"

namespace zyl::platform {
namespace {

// A lock with a condition on it. Sanitizers follow these, which they do not for timed mutexes.
struct Monitor {
  // The caller holds `lock`, and the condition is checked under it. False means that the time ran
  // out with the condition still unmet.
  template <typename Condition>
  bool Wait(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Condition condition) {
    if (timeoutMs != kInfinite) return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), condition);
    changed.wait(lock, condition);
    return true;
  }

  std::mutex mutex;
  std::condition_variable changed;
};

class PosixThread final : public Thread {
 public:
  PosixThread(Procedure procedure, void* argument)
      : m_thread([=, state = m_pState] {
          state->Change([&] { state->id = CurrentThreadId(); });
          procedure(argument);
          state->Change([&] { state->ended = true; });
        }) {}

  // A std::thread destroyed while joinable ends the process, so a finished one is joined and a
  // running one is left to itself.
  ~PosixThread() override { Wait(0) ? m_thread.join() : m_thread.detach(); }

  bool Wait(uint32_t timeoutMs) override {
    std::unique_lock lock(m_pState->mutex);
    return m_pState->Wait(lock, timeoutMs, [&] { return m_pState->ended; });
  }

  // Raising the priority needs a privilege; without it the thread stays as it is.
  void SetPriority(ThreadPriority priority) override {
    std::unique_lock lock(m_pState->mutex);
    // The new thread stores its own id, so a call right after the start has to wait for it.
    m_pState->Wait(lock, kInfinite, [&] { return m_pState->id != 0; });
    // The thread needs this lock to mark its end, so its id stays valid during the call. A lower
    // nice value means a higher priority, hence the subtraction.
    if (!m_pState->ended)
      setpriority(PRIO_PROCESS, m_pState->id, getpriority(PRIO_PROCESS, 0) - static_cast<int>(priority));
  }

  bool Terminate(uint32_t) override { return false; }
  bool Suspend() override { return false; }
  bool Resume() override { return false; }

 private:
  struct State : Monitor {
    void Change(auto change) {
      std::scoped_lock lock(mutex);
      change();
      changed.notify_all();
    }

    uint32_t id = 0;
    bool ended = false;
  };

  // Must stay declared before `m_thread`, whose initializer copies this pointer.
  std::shared_ptr<State> m_pState = std::make_shared<State>();
  std::thread m_thread;
};

// A named object lives as long as someone has it open.
template <typename T, typename... Args>
std::shared_ptr<T> OpenNamed(const std::string& name, Args... args) {
  Locked<std::map<std::string, std::weak_ptr<T>>> objects;
  // Null both for a new name and for one whose last user has gone.
  std::shared_ptr<T> object = (*objects)[name].lock();
  // The arguments count only for the first opener; later ones get the object as it is.
  if (!object) (*objects)[name] = object = std::make_shared<T>(args...);
  return object;
}

// Recursive: the owner may lock again, and other threads get in only after as many unlocks.
class PosixNamedMutex final : public NamedMutex {
 public:
  explicit PosixNamedMutex(const std::string& name) : m_pState(OpenNamed<State>(name)) {}

  bool TryLock(uint32_t timeoutMs) override {
    State& state = *m_pState;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(state.mutex);
    if (!state.Wait(lock, timeoutMs, [&] { return state.depth == 0 || state.owner == self; })) return false;
    state.owner = self;
    ++state.depth;
    return true;
  }

  void unlock() override {
    std::scoped_lock lock(m_pState->mutex);
    // Must be called by the owner. The old owner's id can stay, since a depth of 0 lets anyone in.
    if (--m_pState->depth == 0) m_pState->changed.notify_one();
  }

 private:
  struct State : Monitor {
    std::thread::id owner;
    uint32_t depth = 0;
  };

  std::shared_ptr<State> m_pState;
};

class PosixSharedMemory final : public SharedMemory {
 public:
  PosixSharedMemory(const std::string& name, size_t bytes) : m_pBytes(OpenNamed<std::vector<std::byte>>(name, bytes)) {}
  std::span<std::byte> Bytes() override { return *m_pBytes; }

 private:
  std::shared_ptr<std::vector<std::byte>> m_pBytes;
};

}  // namespace

uint32_t CurrentThreadId() { return gettid(); }

// std::thread throws when the system cannot start another thread; callers get null instead.
std::unique_ptr<Thread> Thread::Start(Procedure procedure, void* argument) try {
  return std::make_unique<PosixThread>(procedure, argument);
} catch (const std::system_error&) {
  return nullptr;
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  return std::make_unique<PosixNamedMutex>(name);
}

std::unique_ptr<SharedMemory> SharedMemory::Open(const std::string& name, size_t bytes) {
  auto memory = std::make_unique<PosixSharedMemory>(name, bytes);
  // The first opener sets the size. After an open with 64 bytes, asking for 128 gives null, and
  // asking for 32 gives all 64.
  return memory->Bytes().size() >= bytes ? std::move(memory) : nullptr;
}

}  // namespace zyl::platform
