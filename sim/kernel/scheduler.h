// The kernel driver's scheduler: contexts with their command buffers, sessions, and synchronisation objects.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "sim/kernel/engine.h"
#include "sim/kernel/recursive_lock.h"

namespace zyl::sim {

using SessionHandle = uint64_t;  // never 0
using SyncHandle = uint32_t;     // never 0

// Announces an allocation or carries a value. Addresses in the command words are final, so nothing is ever patched.
struct PatchEntry {
  static constexpr uint32_t kCompletionWord = 181;  // `value` is half of a CPU address: `extra` 0 low, 1 high
  static constexpr uint32_t kSessionId = 222;       // `value` is the id

  AllocationHandle allocation = 0;  // 0 for none
  uint32_t kind = 0;
  uint32_t value = 0;
  uint32_t extra = 0;
  uint32_t word = 0;  // where it lies, counted from the first word that the driver has not advanced over
};

struct CommandBufferInfo {
  uint32_t* cpuAddress = nullptr;  // of its start, as is gpuAddress
  GpuAddress gpuAddress = 0;
  uint32_t usedWords = 0;
  uint32_t freeWords = 0;
};

enum class RunMode {
  AtFlush,
  HoldBack,  // work waits for RunHeldWork, or for someone who waits for it
  Null,      // work is accepted and completes without running
};

// Any thread may call. A handle that is not alive gives a fault and the operation's failure.
class Scheduler {
 public:
  Scheduler(const Chip& chip, VideoMemory& memory, Faults& faults);
  ~Scheduler();

  // One engine may serve several classes.
  void Attach(EngineClass engineClass, std::shared_ptr<Engine> engine);
  // Hears of each flip entry once the work that it came with has run, with the words of that work from the entry's own
  // on: none when the entry lies outside them.
  using FlipListener =
      std::function<void(const PatchEntry&, std::shared_ptr<const Allocation>, std::span<const uint32_t>)>;
  void SetFlipListener(FlipListener listener);

  // Leaving HoldBack runs what was held.
  void SetRunMode(RunMode mode);
  void RunHeldWork();
  uint64_t SubmissionCount(EngineClass engineClass) const;

  // 0 when the chip has no engine of that class.
  ContextHandle CreateContext(EngineType type);
  bool DestroyContext(ContextHandle context);

  // Flushes when `words` do not fit behind what is there, and says whether it did.
  bool MakeRoom(ContextHandle context, uint32_t words);
  // Where the next words go, after making room for them.
  uint32_t* Reserve(ContextHandle context, uint32_t words);
  void Advance(ContextHandle context, uint32_t words);
  // A host reserves room for so many patch entries with its space; an entry past them is a fault. Until a host has
  // reserved any, entries are not counted.
  void ReservePatchEntries(ContextHandle context, uint32_t entries);
  void AddPatch(ContextHandle context, const PatchEntry& entry);
  CommandBufferInfo GetBufferInfo(ContextHandle context);
  // Submits the words and starts an empty buffer.
  void Flush(ContextHandle context);

  // Submit, WaitIdle and Signal leave the command buffers where they are, so the driver may be in the middle of one.
  void Submit(ContextHandle context);
  void SubmitWorkUsing(AllocationHandle allocation);
  bool IsBusy(AllocationHandle allocation) const;
  // SubmitWorkUsing, then IsBusy, under one hold of the lock: what a host asks before it hands out a picture.
  bool SubmitWorkUsingAndIsBusy(AllocationHandle allocation);
  void WaitIdle(AllocationHandle allocation);

  // Sessions whose id the driver chose, which it then names in patch entries.
  SessionHandle OpenSession(uint32_t sessionId);
  bool CloseSession(SessionHandle session);
  // Sessions whose id the kernel driver chooses.
  uint32_t RegisterSession();
  bool UnregisterSession(uint32_t sessionId);

  // An object serves as a fence or as a semaphore. A wait that could never end is a fault.
  SyncHandle CreateSyncObject();
  bool DestroySyncObject(SyncHandle object);
  bool SignalFence(SyncHandle object, ContextHandle context, uint64_t value);
  bool WaitForFence(SyncHandle object, uint64_t value);
  bool SignalSemaphore(SyncHandle object, ContextHandle context);
  bool WaitForSemaphore(SyncHandle object, ContextHandle context);

  // Adds a fault for each context, session and synchronisation object that is still alive.
  void ReportLeaks() const;

 private:
  struct Context;
  struct Work;
  struct Flip;

  Context* FindContext(ContextHandle handle);
  Context* FindContextSlowly(ContextHandle handle);
  uint64_t* FindSyncValue(SyncHandle handle);
  bool IsSessionAlive(uint32_t sessionId) const;
  bool IsHeldWorkUsing(AllocationHandle allocation) const;
  // What a patch entry that names no allocation says; a flip to hear of once its work has run.
  [[gnu::noinline]] void TakeValue(Context& context, const PatchEntry& entry);
  [[gnu::noinline]] static void KeepFlip(Context& context, const PatchEntry& entry, const Allocation& allocation);
  bool StartBuffer(Context& context, uint32_t words);
  void Submit(Context& context, bool bufferEnds = false);
  void RunFirstHeld();
  void Run(const Work& work);

  const Chip& m_chip;
  VideoMemory& m_memory;
  Faults& m_faults;

  mutable RecursiveLock m_mutex;
  FlipListener m_flipListener;
  RunMode m_mode = RunMode::AtFlush;
  // By class: every flush finds its engine and counts its submission.
  static constexpr size_t kEngineClasses = static_cast<size_t>(EngineClass::None) + 1;
  std::array<std::shared_ptr<Engine>, kEngineClasses> m_engines;
  std::array<uint64_t, kEngineClasses> m_submissionCounts{};
  // A few, in the order of their handles, which are given out in turn: the checks of every lock walk them all.
  std::vector<std::unique_ptr<Context>> m_contexts;
  Context* m_pLastContext = nullptr;  // the one found last
  std::deque<std::unique_ptr<Work>> m_held;
  // The room of the work that ran last, for the next.
  std::unique_ptr<Work> m_pSpareWork;
  std::vector<std::shared_ptr<const Allocation>> m_spareResident;
  std::map<SessionHandle, uint32_t> m_openSessions;
  std::set<uint32_t> m_registeredSessions;
  std::map<SyncHandle, uint64_t> m_syncValues;
  uint32_t m_nextHandle = 0x100;
};

}  // namespace zyl::sim
