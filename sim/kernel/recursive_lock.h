// A lock that its holder may take again, for objects whose operations call one another. The driver calls some of them
// for every few words that it writes, so the lock is taken and given back with one atomic operation each when nobody
// waits for it: the wait of a recursive mutex costs several times as much.
#pragma once

#include <atomic>
#include <cstdint>

namespace zyl::sim {

class RecursiveLock {
 public:
  // Holds the lock for as long as it lives, as a standard guard does, but inline like the lock itself.
  class Scope {
   public:
    [[gnu::always_inline]] explicit Scope(RecursiveLock& lock) : m_lock(lock) { m_lock.lock(); }
    [[gnu::always_inline]] ~Scope() { m_lock.unlock(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    RecursiveLock& m_lock;
  };

  // Always inline, and the waits out of line: in a large source the compiler stops inlining of its own accord, and a
  // call and a return are a good part of taking a lock that nobody holds.
  [[gnu::always_inline]] void lock() {
    const void* self = Self();
    // Only this thread ever stores its own mark, so a relaxed load tells whether it holds the lock.
    if (m_owner.load(std::memory_order_relaxed) == self) {
      ++m_depth;
      return;
    }
    uint32_t state = kFree;
    if (!m_state.compare_exchange_strong(state, kHeld, std::memory_order_acquire)) WaitFor(state);
    m_owner.store(self, std::memory_order_relaxed);
    m_depth = 1;
  }

  [[gnu::always_inline]] void unlock() {
    if (--m_depth != 0) return;
    m_owner.store(nullptr, std::memory_order_relaxed);
    if (m_state.exchange(kFree, std::memory_order_release) == kContended) WakeOne();
  }

 private:
  // Each thread's mark: the address of a variable of its own, one or two instructions away rather than a call.
  static const void* Self() {
    static thread_local const char kOfThisThread = 0;
    return &kOfThisThread;
  }

  // Free, held, or held while someone waits: a holder who gives it back then wakes one waiter.
  enum : uint32_t { kFree, kHeld, kContended };

  [[gnu::noinline]] void WaitFor(uint32_t state) {
    if (state != kContended) state = m_state.exchange(kContended, std::memory_order_acquire);
    while (state != kFree) {
      m_state.wait(kContended, std::memory_order_relaxed);
      state = m_state.exchange(kContended, std::memory_order_acquire);
    }
  }

  [[gnu::noinline]] void WakeOne() { m_state.notify_one(); }

  std::atomic<uint32_t> m_state = kFree;
  std::atomic<const void*> m_owner = nullptr;
  uint32_t m_depth = 0;
};

}  // namespace zyl::sim
