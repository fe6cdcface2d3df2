#include "sim/kernel/scheduler.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "zyl/escape_overlay.h"
#include "zyl/split_u64.h"

namespace zyl::sim {
namespace {

constexpr uint32_t kBufferWords = 64 * 1024;

bool IsFlip(const PatchEntry& entry) {
  switch (FlipPatchKind{entry.kind}) {
    using enum FlipPatchKind;
    case Overlay:
    case HostOverlay:
    case Secondary:
    case WithState:
    case WithRecord: return true;
  }
  return false;
}

// Kept out of the patch entries' road, which the driver takes every few words.
[[gnu::cold]] void FaultDeadSession(Faults& faults, uint32_t sessionId) {
  faults.Add("Session " + Hex(sessionId) + " was named but is not alive");
}

}  // namespace

struct Scheduler::Flip {
  PatchEntry entry;
  std::shared_ptr<const Allocation> allocation;
  uint32_t word = 0;                // in the context's buffer
  std::span<const uint32_t> words;  // from there to the end of its submission, once submitted
};

struct Scheduler::Context {
  ContextHandle handle = 0;
  EngineType type = EngineType::None;

  std::shared_ptr<const Allocation> buffer;
  std::span<uint32_t> words;
  uint32_t used = 0;
  uint32_t submitted = 0;

  // What the patch entries have said since the buffer began, in the order in which they first named it. Cleared, it
  // keeps its room.
  std::vector<std::shared_ptr<const Allocation>> announced;
  // Each of those by its handle: open addressing, where a slot that no entry of this buffer filled counts as empty, so
  // that a new buffer clears none. `announced` holds what a filled slot points to.
  struct Slot {
    AllocationHandle allocation = 0;
    uint32_t bufferNumber = 0;
    const Allocation* pAllocation = nullptr;
  };
  std::vector<Slot> slots = std::vector<Slot>(64);
  size_t slotMask = 63;  // of the table's size, a power of two
  uint32_t bufferNumber = 1;
  // What earlier buffers announced, by the low bits of the handle: a new buffer names the same few allocations as the
  // last, and finds them here without asking the video memory. Weak, so that a freed one's memory still goes.
  std::array<std::weak_ptr<const Allocation>, 128> known;
  uint32_t sessionId = 0;
  std::optional<uint32_t> patchRoom;  // entries left of the last reservation
  SplitU64 completionAddress{};
  std::vector<Flip> flips;  // not yet submitted

  // The slot of `allocation`, or the empty one where it would go. Handles are given out in turn, so their low bits
  // spread them.
  size_t SlotOf(AllocationHandle allocation) const {
    const size_t mask = slotMask;
    for (size_t at = allocation & mask;; at = (at + 1) & mask)
      if (slots[at].bufferNumber != bufferNumber || slots[at].allocation == allocation) return at;
  }
  bool Announces(AllocationHandle allocation) const { return slots[SlotOf(allocation)].bufferNumber == bufferNumber; }
  // The allocation that an entry names, which it adds to the buffer's the first time; null, and a fault, for one that
  // is not alive.
  const Allocation* Announce(AllocationHandle allocation, VideoMemory& memory) {
    for (size_t at = allocation & slotMask;; at = (at + 1) & slotMask) {
      Slot& slot = slots[at];
      if (slot.bufferNumber != bufferNumber) return AnnounceFirst(slot, allocation, memory);
      if (slot.allocation != allocation) continue;
      if (slot.pAllocation->IsAlive()) [[likely]]
        return slot.pAllocation;
      return FaultFreed(allocation, memory);
    }
  }
  const Allocation* AnnounceFirst(Slot& slot, AllocationHandle allocation, VideoMemory& memory) {
    std::weak_ptr<const Allocation>& earlier = known[allocation % known.size()];
    std::shared_ptr<const Allocation>& found = announced.emplace_back(earlier.lock());
    if (!found || found->Handle() != allocation || !found->IsAlive()) [[unlikely]]
      if (!LookUp(found, earlier, allocation, memory)) return nullptr;
    slot = {allocation, bufferNumber, found.get()};
    const size_t slotCount = slotMask + 1;
    if (announced.size() * 2 > slotCount) Rehash(slotCount * 2);
    return found.get();
  }
  // Asks the video memory for an allocation that earlier buffers did not name, or that has been freed since; takes
  // the place at the end of `announced` back when it is not alive.
  [[gnu::noinline]] bool LookUp(std::shared_ptr<const Allocation>& found, std::weak_ptr<const Allocation>& earlier,
                                AllocationHandle allocation, VideoMemory& memory) {
    found = memory.Get(allocation);
    if (!found) {
      announced.pop_back();
      return false;
    }
    earlier = found;
    return true;
  }
  [[gnu::cold]] static const Allocation* FaultFreed(AllocationHandle allocation, VideoMemory& memory) {
    memory.Get(allocation);  // faults for a freed one
    return nullptr;
  }
  void Rehash(size_t slotCount) {
    slots.assign(slotCount, {});
    slotMask = slotCount - 1;
    bufferNumber = 1;
    for (const auto& pAnnounced : announced)
      slots[SlotOf(pAnnounced->Handle())] = {pAnnounced->Handle(), bufferNumber, pAnnounced.get()};
  }
  // What `Submit` would hand on: words, or a completion word to be written.
  bool HasWorkToSubmit() const { return used > submitted || completionAddress.Value() != 0; }
  // Nothing has been written, named or asked for since the buffer began.
  bool IsUntouched() const {
    return used == 0 && announced.empty() && flips.empty() && sessionId == 0 && completionAddress.Value() == 0;
  }
  void ForgetAnnounced() {
    announced.clear();
    if (++bufferNumber == 0) Rehash(slots.size());
  }
};

struct Scheduler::Work {
  std::optional<Submission> submission;
  uint32_t* completionWord = nullptr;
  std::vector<Flip> flips;
};

// The driver writes into one context at a time, with a callback for every few words.
inline Scheduler::Context* Scheduler::FindContext(ContextHandle handle) {
  if (m_pLastContext && m_pLastContext->handle == handle) [[likely]]
    return m_pLastContext;
  return FindContextSlowly(handle);
}

Scheduler::Scheduler(const Chip& chip, VideoMemory& memory, Faults& faults)
    : m_chip(chip), m_memory(memory), m_faults(faults) {}

Scheduler::~Scheduler() = default;

void Scheduler::Attach(EngineClass engineClass, std::shared_ptr<Engine> engine) {
  RecursiveLock::Scope lock(m_mutex);
  m_engines[static_cast<size_t>(engineClass)] = std::move(engine);
}

void Scheduler::SetFlipListener(FlipListener listener) {
  RecursiveLock::Scope lock(m_mutex);
  m_flipListener = std::move(listener);
}

void Scheduler::SetRunMode(RunMode mode) {
  RecursiveLock::Scope lock(m_mutex);
  if (mode != RunMode::HoldBack) RunHeldWork();
  m_mode = mode;
}

void Scheduler::RunHeldWork() {
  RecursiveLock::Scope lock(m_mutex);
  while (!m_held.empty()) RunFirstHeld();
}

uint64_t Scheduler::SubmissionCount(EngineClass engineClass) const {
  RecursiveLock::Scope lock(m_mutex);
  return m_submissionCounts[static_cast<size_t>(engineClass)];
}

ContextHandle Scheduler::CreateContext(EngineType type) {
  // The encode engines differ from chip to chip, so a queue of a kind that this chip lacks has no node to run on.
  if (!m_chip.Has(ClassOf(type)) || (ClassOf(type) == EngineClass::Encode && !m_chip.Has(type))) return 0;
  RecursiveLock::Scope lock(m_mutex);
  auto context = std::make_unique<Context>();
  context->handle = m_nextHandle++;
  context->type = type;
  if (!StartBuffer(*context, kBufferWords)) return 0;
  const ContextHandle handle = context->handle;
  m_contexts.push_back(std::move(context));
  return handle;
}

bool Scheduler::DestroyContext(ContextHandle handle) {
  RecursiveLock::Scope lock(m_mutex);
  const Context* context = FindContext(handle);
  if (!context) return false;
  RunHeldWork();
  if (const auto& pEngine = m_engines[static_cast<size_t>(ClassOf(context->type))]) pEngine->OnContextDestroyed(handle);
  if (m_pLastContext == context) m_pLastContext = nullptr;
  std::erase_if(m_contexts, [context](const auto& pContext) { return pContext.get() == context; });
  return true;
}

bool Scheduler::MakeRoom(ContextHandle handle, uint32_t words) {
  RecursiveLock::Scope lock(m_mutex);
  Context* context = FindContext(handle);
  if (!context || words <= context->words.size() - context->used) return false;
  Submit(*context, /*bufferEnds=*/true);
  StartBuffer(*context, words);
  return true;
}

uint32_t* Scheduler::Reserve(ContextHandle handle, uint32_t words) {
  RecursiveLock::Scope lock(m_mutex);
  MakeRoom(handle, words);
  Context* context = FindContext(handle);
  return context && words <= context->words.size() - context->used ? context->words.data() + context->used : nullptr;
}

void Scheduler::Advance(ContextHandle handle, uint32_t words) {
  RecursiveLock::Scope lock(m_mutex);
  Context* context = FindContext(handle);
  if (!context) return;
  if (words > context->words.size() - context->used) return m_faults.Add("A command buffer was advanced past its end");
  context->used += words;
}

// The driver adds an entry for every few words that it writes, nearly all of them naming an allocation that the buffer
// has named before: that road stays short, and whatever else an entry does is a call away.
void Scheduler::ReservePatchEntries(ContextHandle handle, uint32_t entries) {
  RecursiveLock::Scope lock(m_mutex);
  if (Context* context = FindContext(handle)) context->patchRoom = entries;
}

void Scheduler::AddPatch(ContextHandle handle, const PatchEntry& entry) {
  RecursiveLock::Scope lock(m_mutex);
  Context* context = FindContext(handle);
  if (!context) return;
  if (context->patchRoom && (*context->patchRoom)-- == 0) [[unlikely]]
    return m_faults.Add("The driver added more patch entries than it had reserved");
  if (!entry.allocation) return TakeValue(*context, entry);
  // Only a new or freed allocation is looked up.
  const Allocation* pAllocation = context->Announce(entry.allocation, m_memory);
  if (pAllocation && IsFlip(entry)) [[unlikely]]
    KeepFlip(*context, entry, *pAllocation);
}

void Scheduler::TakeValue(Context& context, const PatchEntry& entry) {
  if (entry.kind == PatchEntry::kCompletionWord) {
    (entry.extra ? context.completionAddress.high : context.completionAddress.low) = entry.value;
  } else if (entry.kind == PatchEntry::kSessionId) {
    context.sessionId = entry.value;
    if (!IsSessionAlive(entry.value)) FaultDeadSession(m_faults, entry.value);
  }
}

void Scheduler::KeepFlip(Context& context, const PatchEntry& entry, const Allocation& allocation) {
  const auto held = std::ranges::find(context.announced, &allocation, &std::shared_ptr<const Allocation>::get);
  context.flips.push_back({entry, *held, context.used + entry.word});
}

CommandBufferInfo Scheduler::GetBufferInfo(ContextHandle handle) {
  RecursiveLock::Scope lock(m_mutex);
  const Context* context = FindContext(handle);
  if (!context) return {};
  return {context->words.data(), context->buffer->Address(), context->used,
          static_cast<uint32_t>(context->words.size()) - context->used};
}

void Scheduler::Flush(ContextHandle handle) {
  RecursiveLock::Scope lock(m_mutex);
  Context* context = FindContext(handle);
  if (!context) return;
  // The driver flushes wherever work might have to reach the GPU, mostly with nothing written since the last time;
  // then there is nothing to submit, and the buffer that nobody else reads is already as a new one.
  if (context->IsUntouched() && context->buffer.use_count() == 1) return;
  Submit(*context, /*bufferEnds=*/true);
  StartBuffer(*context, kBufferWords);
}

void Scheduler::Submit(ContextHandle handle) {
  RecursiveLock::Scope lock(m_mutex);
  if (Context* context = FindContext(handle)) Submit(*context);
}

// By index: running the work may make a context.
void Scheduler::SubmitWorkUsing(AllocationHandle allocation) {
  RecursiveLock::Scope lock(m_mutex);
  for (size_t i = 0; i < m_contexts.size(); ++i) {
    Context& context = *m_contexts[i];
    if (context.HasWorkToSubmit() && context.Announces(allocation)) Submit(context);
  }
}

bool Scheduler::IsBusy(AllocationHandle allocation) const {
  RecursiveLock::Scope lock(m_mutex);
  for (const auto& pContext : m_contexts)
    if (pContext->used > pContext->submitted && pContext->Announces(allocation)) return true;
  return IsHeldWorkUsing(allocation);
}

bool Scheduler::SubmitWorkUsingAndIsBusy(AllocationHandle allocation) {
  RecursiveLock::Scope lock(m_mutex);
  bool submitted = false;
  for (size_t i = 0; i < m_contexts.size(); ++i) {
    Context& context = *m_contexts[i];
    if (context.HasWorkToSubmit() && context.Announces(allocation)) {
      Submit(context);
      submitted = true;
    }
  }
  // Work that ran may have written more words; when none ran, no context has unsubmitted words that name it.
  return submitted ? IsBusy(allocation) : IsHeldWorkUsing(allocation);
}

void Scheduler::WaitIdle(AllocationHandle allocation) {
  RecursiveLock::Scope lock(m_mutex);
  SubmitWorkUsing(allocation);
  while (IsBusy(allocation)) RunFirstHeld();
}

SessionHandle Scheduler::OpenSession(uint32_t sessionId) {
  RecursiveLock::Scope lock(m_mutex);
  m_openSessions[m_nextHandle] = sessionId;
  return m_nextHandle++;
}

bool Scheduler::CloseSession(SessionHandle session) {
  RecursiveLock::Scope lock(m_mutex);
  if (m_openSessions.erase(session)) return true;
  m_faults.Add("Session " + Hex(session) + " was closed but is not open");
  return false;
}

uint32_t Scheduler::RegisterSession() {
  RecursiveLock::Scope lock(m_mutex);
  m_registeredSessions.insert(m_nextHandle);
  return m_nextHandle++;
}

bool Scheduler::UnregisterSession(uint32_t sessionId) {
  RecursiveLock::Scope lock(m_mutex);
  if (m_registeredSessions.erase(sessionId)) return true;
  m_faults.Add("Session " + Hex(sessionId) + " was unregistered but is not registered");
  return false;
}

SyncHandle Scheduler::CreateSyncObject() {
  RecursiveLock::Scope lock(m_mutex);
  m_syncValues[m_nextHandle] = 0;
  return m_nextHandle++;
}

bool Scheduler::DestroySyncObject(SyncHandle object) {
  RecursiveLock::Scope lock(m_mutex);
  return FindSyncValue(object) && m_syncValues.erase(object);
}

// Work runs in the order of submission, so a signal needs no place in the queue: it only has to push its work in.
bool Scheduler::SignalFence(SyncHandle object, ContextHandle handle, uint64_t value) {
  RecursiveLock::Scope lock(m_mutex);
  uint64_t* signalled = FindSyncValue(object);
  Context* context = FindContext(handle);
  if (!signalled || !context) return false;
  Submit(*context);
  *signalled = std::max(*signalled, value);
  return true;
}

bool Scheduler::WaitForFence(SyncHandle object, uint64_t value) {
  RecursiveLock::Scope lock(m_mutex);
  const uint64_t* signalled = FindSyncValue(object);
  if (!signalled) return false;
  if (value > *signalled) {
    m_faults.Add("Fence " + Hex(object) + " was awaited for " + std::to_string(value) + ", which nobody signalled");
    return false;
  }
  RunHeldWork();
  return true;
}

bool Scheduler::SignalSemaphore(SyncHandle object, ContextHandle context) {
  RecursiveLock::Scope lock(m_mutex);
  const uint64_t* count = FindSyncValue(object);
  return count && SignalFence(object, context, *count + 1);
}

bool Scheduler::WaitForSemaphore(SyncHandle object, ContextHandle context) {
  RecursiveLock::Scope lock(m_mutex);
  uint64_t* count = FindSyncValue(object);
  if (!count || !FindContext(context)) return false;
  if (*count == 0) {
    m_faults.Add("Semaphore " + Hex(object) + " was awaited, but nobody signalled it");
    return false;
  }
  --*count;
  return true;
}

void Scheduler::ReportLeaks() const {
  RecursiveLock::Scope lock(m_mutex);
  for (const auto& pContext : m_contexts)
    m_faults.Add("Leaked context " + Hex(pContext->handle) + " (" + std::string(NameOf(ClassOf(pContext->type))) + ")");
  for (const auto& [handle, id] : m_openSessions) m_faults.Add("Leaked session " + Hex(id));
  for (uint32_t id : m_registeredSessions) m_faults.Add("Leaked session " + Hex(id));
  for (const auto& [handle, value] : m_syncValues) m_faults.Add("Leaked synchronisation object " + Hex(handle));
}

Scheduler::Context* Scheduler::FindContextSlowly(ContextHandle handle) {
  if (const auto found = std::ranges::find(m_contexts, handle, [](const auto& pContext) { return pContext->handle; });
      found != m_contexts.end())
    return m_pLastContext = found->get();
  m_faults.Add("Context " + Hex(handle) + " was used but is not alive");
  return nullptr;
}

uint64_t* Scheduler::FindSyncValue(SyncHandle handle) {
  if (const auto found = m_syncValues.find(handle); found != m_syncValues.end()) return &found->second;
  m_faults.Add("Synchronisation object " + Hex(handle) + " was used but is not alive");
  return nullptr;
}

bool Scheduler::IsHeldWorkUsing(AllocationHandle allocation) const {
  return std::ranges::any_of(m_held, [&](const auto& work) { return work->submission->Uses(allocation); });
}

bool Scheduler::IsSessionAlive(uint32_t sessionId) const {
  return m_registeredSessions.contains(sessionId) ||
         std::ranges::any_of(m_openSessions, [&](const auto& session) { return session.second == sessionId; });
}

bool Scheduler::StartBuffer(Context& context, uint32_t words) {
  context.used = context.submitted = context.sessionId = 0;
  context.completionAddress = {};
  context.ForgetAnnounced();

  const bool heldWorkReadsIt = context.buffer.use_count() > 1;
  if (context.buffer && !heldWorkReadsIt && words <= context.words.size()) return true;
  const uint32_t capacity = std::max(words, kBufferWords);
  auto buffer = m_memory.Allocate({.size = uint64_t{capacity} * sizeof(uint32_t), .name = "the command buffer"});
  if (!buffer) return false;
  // The driver never gets a handle to it; it lives as long as the context or its work holds it.
  m_memory.Free(buffer->Handle());
  context.words = {reinterpret_cast<uint32_t*>(buffer->Bytes().data()), capacity};
  context.buffer = std::move(buffer);
  return true;
}

// When the buffer ends with this submission, its work takes the list of what it announced rather than a copy.
void Scheduler::Submit(Context& context, bool bufferEnds) {
  auto* completionWord = std::exchange(context.completionAddress, {}).AsPointer<uint32_t>();
  if (context.used == context.submitted && !completionWord) return;

  Submission::Contents contents{.context = context.handle,
                                .engineType = context.type,
                                .sessionId = context.sessionId,
                                .bufferAddress = context.buffer->Address(),
                                .words = context.words.subspan(context.submitted, context.used - context.submitted),
                                .resident = std::move(m_spareResident)};
  if (bufferEnds) {
    std::swap(contents.resident, context.announced);
    context.ForgetAnnounced();
  } else {
    contents.resident.reserve(context.announced.size() + 1);
    contents.resident.insert(contents.resident.end(), context.announced.begin(), context.announced.end());
  }
  contents.resident.push_back(context.buffer);
  for (Flip& flip : context.flips) {
    if (flip.word >= context.submitted && flip.word < context.used)
      flip.words = context.words.subspan(flip.word, context.used - flip.word);
  }
  context.submitted = context.used;
  ++m_submissionCounts[static_cast<size_t>(ClassOf(context.type))];

  std::unique_ptr<Work> work = m_pSpareWork ? std::move(m_pSpareWork) : std::make_unique<Work>();
  work->submission.emplace(m_chip, m_faults, std::move(contents));
  work->completionWord = completionWord;
  std::swap(work->flips, context.flips);
  m_held.push_back(std::move(work));
  if (m_mode != RunMode::HoldBack) RunHeldWork();
}

void Scheduler::RunFirstHeld() {
  Run(*m_held.front());
  std::unique_ptr<Work> done = std::move(m_held.front());
  m_held.pop_front();
  // What the work held goes now, as it would with the work; the room stays for the next.
  m_spareResident = done->submission->TakeResident();
  done->submission.reset();
  done->flips.clear();
  m_pSpareWork = std::move(done);
}

void Scheduler::Run(const Work& work) {
  const Submission& submission = *work.submission;
  if (!submission.Words().empty()) {
    Engine* pEngine = m_engines[static_cast<size_t>(ClassOf(submission.GetEngineType()))].get();
    if (m_mode == RunMode::Null) {
      if (pEngine) pEngine->Skip(submission);
    } else if (!pEngine) {
      submission.Fault("it got work, but is not simulated");
    } else if (ClassOf(submission.GetEngineType()) == EngineClass::Encode && !m_chip.Has(submission.GetEngineType())) {
      // The encode engines differ from chip to chip: a queue of a kind that this chip lacks runs nowhere.
      submission.Fault("this chip has no encode engine of type " +
                       std::to_string(static_cast<uint32_t>(submission.GetEngineType())));
    } else {
      pEngine->Execute(submission);
    }
  }
  if (work.completionWord) std::atomic_ref(*work.completionWord).store(1);
  if (!m_flipListener) return;
  for (const Flip& flip : work.flips) m_flipListener(flip.entry, flip.allocation, flip.words);
}

}  // namespace zyl::sim
