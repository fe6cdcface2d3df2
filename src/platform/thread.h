// Threads, and mutexes that are shared by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyl::platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

uint32_t CurrentThreadId();

enum class ThreadPriority { BelowNormal = -1, Highest = 2 };

// A started thread. Destroying the object lets go of the thread; it does not end it.
class Thread {
 public:
  using Procedure = void (*)(void* argument);

  // Null on failure.
  static std::unique_ptr<Thread> Start(Procedure procedure, void* argument);
  virtual ~Thread() = default;

  // True once the thread has ended.
  virtual bool Wait(uint32_t timeoutMs) = 0;
  virtual void SetPriority(ThreadPriority priority) = 0;

  // Only Windows can do these to a running thread; elsewhere they answer false.
  virtual bool Terminate(uint32_t exitCode) = 0;
  virtual bool Suspend() = 0;
  virtual bool Resume() = 0;
};

// A recursive mutex that every module which opens the same name shares. Works with std::scoped_lock.
class NamedMutex {
 public:
  // Creates or opens it. Null on failure.
  static std::unique_ptr<NamedMutex> Open(const std::string& name);
  virtual ~NamedMutex() = default;

  virtual bool TryLock(uint32_t timeoutMs) = 0;
  virtual void unlock() = 0;
  void lock() { TryLock(kInfinite); }
  bool try_lock() { return TryLock(0); }
};

}  // namespace zyl::platform
