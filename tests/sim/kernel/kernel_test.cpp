/*
 * Drives the simulated kernel through its scheduler, with a small engine whose only command stores
 * one word. A test reserves words, fills them, announces the allocations they touch, advances, and
 * then flushes or waits; what arrived is read straight from the allocation's bytes. Mistakes in
 * the work are recorded as faults, and the fixture's destructor fails a test that leaves one
 * untaken, so a test that provokes a fault must collect it with TakeFaults.
 */
#include "sim/kernel/kernel.h"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

#include "zyl/escape_adapter.h"

namespace zyl::sim {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Its command is three words: an address and the value to store there.
class StoreEngine : public Engine {
 public:
  // Stores run in the order they were written, so several in one buffer share a submission. One or
  // two words left at the end are ignored.
  void Execute(const Submission& submission) override {
    for (auto words = submission.Words(); words.size() >= 3; words = words.subspan(3))
      submission.Write(SplitU64{words[0], words[1]}.Value(), words[2], "a store");
  }
};

class KernelTest : public ::testing::Test {
 protected:
  KernelTest() { scheduler.Attach(EngineClass::Graphics, std::make_shared<StoreEngine>()); }
  ~KernelTest() override { EXPECT_THAT(kernel.TakeFaults(), IsEmpty()); }

  std::shared_ptr<const Allocation> Allocate(uint64_t size) {
    return kernel.Memory().Allocate({.size = size, .name = "a buffer"});
  }

  // With `announce` false the command still holds the address, but no patch entry names the
  // allocation for it.
  void Store(const Allocation& target, uint64_t offset, uint32_t value, bool announce = true) {
    StoreIn(context, target, offset, value, announce);
  }
  // The words are copied into the reserved room before Advance counts them as written, and the
  // patch entry goes in between, so the command and its announcement belong to the same
  // submission.
  void StoreIn(ContextHandle into, const Allocation& target, uint64_t offset, uint32_t value, bool announce = true) {
    const SplitU64 address = SplitU64::Of(target.Address() + offset);
    std::ranges::copy(std::array{address.low, address.high, value}, scheduler.Reserve(into, 3));
    if (announce) scheduler.AddPatch(into, {.allocation = target.Handle()});
    scheduler.Advance(into, 3);
  }
  // The address of the host's word travels as two entries, the low half with extra 0 and the high
  // half with extra 1. The word must outlive the submission, which writes to it when it completes.
  void AskForCompletion(ContextHandle into, uint32_t& completion) {
    const SplitU64 address = SplitU64::AddressOf(&completion);
    scheduler.AddPatch(into, {.kind = PatchEntry::kCompletionWord, .value = address.low, .extra = 0});
    scheduler.AddPatch(into, {.kind = PatchEntry::kCompletionWord, .value = address.high, .extra = 1});
  }

  static uint32_t WordOf(const Allocation& allocation, uint64_t offset = 0) {
    return *LoadRecord<uint32_t>(allocation.Bytes(offset, sizeof(uint32_t)));
  }

  // What four untouched bytes read as. Tests compare against it to show that a store has not run.
  static constexpr uint32_t kPoisonWord = 0xCDCDCDCD;
  // The order of these members matters: the scheduler belongs to the kernel, and the context is
  // created through the scheduler.
  Kernel kernel{*FindChip(142, 1)};
  Scheduler& scheduler = kernel.GetScheduler();
  ContextHandle context = scheduler.CreateContext(EngineType::Graphics);
};

TEST(Chips, EachRowIsFoundByItsOwnRevisionAndGapsByNone) {
  EXPECT_EQ(Chips().size(), 22u);
  // Looking a row up by its own family and revision must give that same row, so no other row may
  // claim the pair first.
  for (const Chip& chip : Chips()) EXPECT_EQ(FindChip(chip.family, chip.revision)->name, chip.name);
  EXPECT_EQ(FindChip(151, 7)->family, 151u);
  for (auto [family, revision] : {std::pair{0, 0}, {112, 1}, {120, 19}, {135, 70}, {143, 224}})
    EXPECT_FALSE(FindChip(family, revision)) << family << ":" << revision;
}

TEST_F(KernelTest, FreshMemoryIsPoisonedWithoutLosingEarlierWrites) {
  const auto huge = Allocate(716'636'160);
  EXPECT_EQ(huge->Address() % 256, 0u);
  // This write comes before anything reads the memory, so poison that is filled in late has to
  // spare these four bytes.
  StoreRecord(huge->Bytes(8, 4), 7u);
  EXPECT_THAT(huge->Bytes(4096, 64), Each(kPoison));
  EXPECT_EQ(huge->Bytes().size(), huge->Size());
  EXPECT_EQ(WordOf(*huge, 0), kPoisonWord);
  EXPECT_EQ(WordOf(*huge, 8), 7u);
}

// A host keeps room for as many patch entries as the driver reserves with its words, and no more.
TEST_F(KernelTest, PatchEntriesPastTheReservedNumberAreAFault) {
  const auto buffer = Allocate(16);
  // Each Store adds one entry, so the first two fit and the third is one too many.
  scheduler.ReservePatchEntries(context, 2);
  Store(*buffer, 0, 1);
  Store(*buffer, 4, 2);
  EXPECT_THAT(kernel.TakeFaults(), IsEmpty());
  Store(*buffer, 8, 3);
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("more patch entries than it had reserved")));
  // Room for one more entry lets the fourth store through, and the destructor checks that it
  // raised no further fault.
  scheduler.ReservePatchEntries(context, 1);
  Store(*buffer, 12, 4);
  scheduler.Flush(context);
  EXPECT_EQ(WordOf(*buffer, 12), 4u);
}

TEST_F(KernelTest, WorkReachesOnlyWhatWasAnnouncedForIt) {
  const auto buffer = Allocate(16);
  Store(*buffer, 12, 1);
  // A word at offset 13 would end at byte 17 of 16, while the one at 12 ends exactly at the end.
  Store(*buffer, 13, 2);
  scheduler.Flush(context);
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("runs past the end of a buffer")));

  // The flush before this ended the earlier announcements, so naming the same buffer in the
  // previous submission does not help here.
  Store(*buffer, 12, 3, /*announce=*/false);
  scheduler.Flush(context);
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("no announced allocation")));
  // Still 1, so neither faulty store wrote anything, not even the bytes 13 to 15 that lay inside
  // the buffer.
  EXPECT_EQ(WordOf(*buffer, 12), 1u);
}

TEST_F(KernelTest, EachAllocationNamedInABufferReachesItsWorkInWhateverOrder) {
  const auto first = Allocate(16), second = Allocate(16), third = Allocate(16);
  // Two of the three are named twice, and not in the order of their creation, so a lookup that
  // relies on either would miss a store.
  for (const auto* pTarget : {&third, &first, &third, &second, &first}) Store(**pTarget, 4, 7);
  scheduler.Flush(context);
  for (const auto* pTarget : {&first, &second, &third}) EXPECT_EQ(WordOf(**pTarget, 4), 7u);

  // Named once more after it was freed, an allocation is a fault, though the buffer still holds it.
  Store(*first, 8, 1);
  ASSERT_TRUE(kernel.Memory().Free(first->Handle()));
  // The shared pointer keeps the Allocation object readable after Free, so its address and handle
  // can still go into a command.
  Store(*first, 8, 2);
  scheduler.Flush(context);
  // Two stores name the freed allocation in this submission, yet exactly one fault is expected.
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("was used but is not alive")));
}

TEST_F(KernelTest, PlacedPiecesShowTheMemoryOfTheirRange) {
  const auto range = Allocate(2048);
  const auto piece = Allocate(1024);
  // The piece now shows the second half of the range, so offset 1028 of the range is offset 4 of
  // the piece. The store announces only the range.
  ASSERT_TRUE(kernel.Memory().Place(piece->Handle(), range->Address() + 1024));
  Store(*range, 1028, 5);
  scheduler.Flush(context);
  EXPECT_EQ(WordOf(*piece, 4), 5u);
}

TEST_F(KernelTest, HeldWorkKeepsItsCommandsAndRunsInOrderUpToTheWait) {
  const auto first = Allocate(4);
  const auto second = Allocate(4);
  uint32_t completion = 0;
  const SplitU64 address = SplitU64::AddressOf(&completion);
  scheduler.SetRunMode(RunMode::HoldBack);
  Store(*first, 0, 1);
  // In HoldBack mode a flush submits the work but does not run it, and the next store must not
  // overwrite the commands that are waiting.
  scheduler.Flush(context);
  Store(*second, 0, 2);
  scheduler.AddPatch(context, {.kind = PatchEntry::kCompletionWord, .value = address.low, .extra = 0});
  scheduler.AddPatch(context, {.kind = PatchEntry::kCompletionWord, .value = address.high, .extra = 1});
  scheduler.Flush(context);
  EXPECT_TRUE(scheduler.IsBusy(first->Handle()));
  EXPECT_EQ(WordOf(*first), kPoisonWord);

  // Waiting runs held work only as far as the submission that uses `first`. The later one stays
  // held, together with its completion word.
  scheduler.WaitIdle(first->Handle());
  EXPECT_EQ(WordOf(*first), 1u);
  EXPECT_TRUE(scheduler.IsBusy(second->Handle()));
  EXPECT_EQ(completion, 0u);

  // Leaving HoldBack runs what is still held at once, without another flush.
  scheduler.SetRunMode(RunMode::AtFlush);
  EXPECT_EQ(WordOf(*second), 2u);
  EXPECT_EQ(completion, 1u);
}

TEST_F(KernelTest, AFlushOfNothingSubmitsNothingYetACompletionWordAloneIsSignalled) {
  uint32_t completion = 0;
  const SplitU64 address = SplitU64::AddressOf(&completion);
  scheduler.Flush(context);
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 0u);

  scheduler.AddPatch(context, {.kind = PatchEntry::kCompletionWord, .value = address.low, .extra = 0});
  scheduler.AddPatch(context, {.kind = PatchEntry::kCompletionWord, .value = address.high, .extra = 1});
  scheduler.Flush(context);
  // The first flush used up the completion entries, so this one has nothing to submit and the
  // count stays at 1.
  scheduler.Flush(context);
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 1u);
  EXPECT_EQ(completion, 1u);
}

TEST_F(KernelTest, AWaitInTheMiddleOfABufferRunsEachCommandOnce) {
  const auto buffer = Allocate(8);
  Store(*buffer, 0, 1);
  // Nothing was flushed, so the wait has to submit the unfinished buffer itself. Unlike a flush,
  // it leaves the allocation announced, which is why the next store can do without an entry.
  scheduler.WaitIdle(buffer->Handle());
  EXPECT_EQ(WordOf(*buffer), 1u);

  // Overwrites the first result, so that a second run of the first command would show as 1 instead
  // of 9.
  StoreRecord(buffer->Bytes(), 9u);
  Store(*buffer, 4, 2, /*announce=*/false);
  scheduler.Flush(context);
  EXPECT_EQ(WordOf(*buffer), 9u);
  EXPECT_EQ(WordOf(*buffer, 4), 2u);
}

TEST_F(KernelTest, UsingAnAllocationSubmitsTheContextsThatNamedItAndNoOther) {
  const auto named = Allocate(4), other = Allocate(4);
  const ContextHandle gone = scheduler.CreateContext(EngineType::Graphics);
  const ContextHandle second = scheduler.CreateContext(EngineType::Graphics);
  // Leaves a destroyed context between the two live ones, which the search for users of an
  // allocation has to pass over.
  ASSERT_TRUE(scheduler.DestroyContext(gone));
  scheduler.SetRunMode(RunMode::HoldBack);
  Store(*named, 0, 1);
  StoreIn(second, *other, 0, 2);
  scheduler.SubmitWorkUsing(named->Handle());
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 1u);
  // This store has not even been submitted, as the count of 1 shows, but its allocation already
  // counts as busy.
  EXPECT_TRUE(scheduler.IsBusy(other->Handle()));
  scheduler.WaitIdle(named->Handle());
  EXPECT_EQ(WordOf(*named), 1u);
  EXPECT_FALSE(scheduler.IsBusy(named->Handle()));

  // The buffer still names the allocation, so a completion word asked for since goes with its next use.
  uint32_t completion = 0;
  AskForCompletion(context, completion);
  scheduler.SubmitWorkUsing(named->Handle());
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 2u);
  scheduler.RunHeldWork();
  EXPECT_EQ(completion, 1u);
  // Running the held work does not reach a store that was never submitted, so the second context's
  // word is still poison.
  EXPECT_EQ(WordOf(*other), kPoisonWord);
  EXPECT_TRUE(scheduler.DestroyContext(second));
}

TEST_F(KernelTest, AskingWhetherAnAllocationIsBusySubmitsItsWorkFirst) {
  const auto named = Allocate(4);
  scheduler.SetRunMode(RunMode::HoldBack);
  Store(*named, 0, 1);
  EXPECT_TRUE(scheduler.SubmitWorkUsingAndIsBusy(named->Handle()));
  // With nothing left to submit, the work that is held still counts.
  EXPECT_TRUE(scheduler.SubmitWorkUsingAndIsBusy(named->Handle()));
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 1u);

  scheduler.SetRunMode(RunMode::AtFlush);
  // The change of mode ran the held store and nothing new was written, so there is neither work to
  // submit nor work to wait for.
  EXPECT_FALSE(scheduler.SubmitWorkUsingAndIsBusy(named->Handle()));
  Store(*named, 0, 2);
  // Here there is work to submit, but it runs as it is submitted, so the answer is already no.
  EXPECT_FALSE(scheduler.SubmitWorkUsingAndIsBusy(named->Handle()));
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 2u);
  EXPECT_EQ(WordOf(*named), 2u);
}

TEST_F(KernelTest, NullModeRunsNothing) {
  const auto buffer = Allocate(4);
  scheduler.SetRunMode(RunMode::Null);
  Store(*buffer, 0, 1);
  scheduler.Flush(context);
  // The submission is counted although its commands are skipped.
  EXPECT_EQ(scheduler.SubmissionCount(EngineClass::Graphics), 1u);
  EXPECT_EQ(WordOf(*buffer), kPoisonWord);
}

// The driver calls from any of its threads, and the scheduler's lock is its own: each thread's buffers must reach
// their work whole while the others write, flush and wait for the lock.
TEST_F(KernelTest, BuffersWrittenByThreadsAtOnceEachReachTheirWork) {
  constexpr uint32_t kThreads = 4, kStores = 400;
  std::vector<std::shared_ptr<const Allocation>> targets;
  for (uint32_t t = 0; t < kThreads; ++t) targets.push_back(Allocate(4 * kStores));
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, target = targets[t]] {
      // Each thread writes through a context of its own, so filling the reserved words needs no
      // lock shared with the others.
      const ContextHandle own = scheduler.CreateContext(EngineType::Graphics);
      for (uint32_t i = 0; i < kStores; ++i) {
        const SplitU64 address = SplitU64::Of(target->Address() + 4 * i);
        std::ranges::copy(std::array{address.low, address.high, i}, scheduler.Reserve(own, 3));
        scheduler.AddPatch(own, {.allocation = target->Handle()});
        scheduler.Advance(own, 3);
        // A flush after every eighth store makes 50 for each thread. The last falls on i = 399, so
        // the flush after the loop finds nothing new.
        if (i % 8 == 7) scheduler.Flush(own);
      }
      scheduler.Flush(own);
      scheduler.DestroyContext(own);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Steps of 57 sample eight words of each target, from 0 to 399, and so include the first and the
  // last.
  for (const auto& target : targets)
    for (uint32_t i = 0; i < kStores; i += 57) EXPECT_EQ(WordOf(*target, 4 * i), i);
}

TEST_F(KernelTest, EndlessWaitsAndLeaksAreFaults) {
  const SyncHandle semaphore = scheduler.CreateSyncObject();
  EXPECT_TRUE(scheduler.SignalSemaphore(semaphore, context));
  EXPECT_TRUE(scheduler.WaitForSemaphore(semaphore, context));
  // The single signal was used up by the wait before, so this wait could never end; it is refused
  // and recorded as a fault.
  EXPECT_FALSE(scheduler.WaitForSemaphore(semaphore, context));
  // Dropping the returned pointer does not free the allocation, so it is reported along with the
  // fixture's context and the semaphore.
  Allocate(4);
  kernel.ReportLeaks();
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("nobody signalled"), HasSubstr("Leaked a buffer"),
                                               HasSubstr("Leaked context"), HasSubstr("Leaked synchronisation")));
}

TEST_F(KernelTest, AnEnvelopeIsAnsweredBehindItsRequest) {
  struct {
    // The status starts as failed, so the later check for kEscapeOk passes only if the call wrote
    // it.
    EscapeHeader header{.code = EscapeCode::Service, .status = kEscapeFailed};
    BiosInfoQuery request;
    BiosInfoReply reply;
  } envelope;
  const auto bytes = std::as_writable_bytes(std::span(&envelope, 1));
  kernel.GetEscapes().Call(bytes, 0, false);
  EXPECT_EQ(envelope.header.status, kEscapeOk);
  EXPECT_STREQ(envelope.reply.memoryType.data(), "DDR4");

  // One byte short, the envelope cannot hold the whole reply and is refused as malformed. The call
  // after it has the full size but an unknown function.
  kernel.GetEscapes().Call(bytes.first(bytes.size() - 1), 0, false);
  envelope.request.header.function = ServiceFunction{0x123};
  kernel.GetEscapes().Call(bytes, 0, false);
  EXPECT_THAT(kernel.TakeFaults(), ElementsAre(HasSubstr("malformed"), "Unknown escape 0x123"));
}

}  // namespace
}  // namespace zyl::sim
