/*
 * Drives the path an encode task takes from pool to engine, one fixture to a stage. The pool hands
 * out numbered tasks that carry a command packer, the scheduler queues them until an output slot
 * is free, and the ring copies the packer's bytes, patches the addresses in and submits them. The
 * fixtures build on the same rig, whose state object sets the slots and failures and counts what
 * was made. Where a refusal raises an assertion, its text is announced with ExpectAssertion before
 * the call. Tasks and rings are given back while the device is still there.
 */
#include "encode/encode_rig.h"
#include "encode/framework/command_ring.h"
#include "encode/framework/task_scheduler.h"
#include "platform/clock.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

class CommandRing : public EncodeRig {
 protected:
  CommandRing() {
    Start();
    EXPECT_EQ(ring.Initialize(device()), Status::Ok);
  }
  // One test releases this ring itself before the destructor does, so Release has to accept a ring
  // that is already released.
  ~CommandRing() override { ring.Release(device()); }

  // A packer of `bytes` zero bytes with `patches` patches of the bitstream buffer, one word pair after another.
  FakeH264Packer Filled(uint32_t bytes, uint32_t patches) {
    FakeH264Packer packer(state);
    packer.SetUsed(bytes);
    for (uint32_t i = 0; i < patches; ++i) {
      // Patch i writes the high word at byte 8i and the low word at 8i + 4, so patch 63 fills
      // bytes 504 to 511, which are words 126 and 127.
      packer.AddRawPatch({.pResource = buffers[2].get(), .highOffset = 8 * i, .lowOffset = 8 * i + 4});
    }
    return packer;
  }

  SarnCommandRing ring;
};

TEST_F(CommandRing, SubmitsAFullBufferAndRefusesEverythingBeyondBeforeTheEngineSeesIt) {
  const uint64_t address = buffers[2]->GetPlane()->GetGpuAddress();
  // Both limits are reached at once, which shows that the greatest size and the greatest patch
  // count are still accepted.
  FakeH264Packer full = Filled(kIndirectBufferBytes, kMaxAddressPatches);
  ASSERT_EQ(ring.Submit(device(), full), Status::Ok);
  ASSERT_EQ(engine->Submissions().size(), 1u);
  const std::vector<uint32_t> words = engine->Submissions()[0];
  ASSERT_EQ(words.size(), kIndirectBufferBytes / 4);
  EXPECT_EQ(words[0], High32(address));
  EXPECT_EQ(words[1], Low32(address));
  EXPECT_EQ(words[127], Low32(address));
  // Word 128 is the first one behind the 64 patches and must keep the packer's zero.
  EXPECT_EQ(words[128], 0u);
  // The packer keeps its own bytes; only the ring's copy is patched.
  EXPECT_EQ(full.GetIBAddress()[4], 0);

  struct Case {
    const char* what;
    FakeH264Packer packer;
  };
  std::vector<Case> refused;
  refused.push_back({"a word too many", Filled(kIndirectBufferBytes + 4, 0)});
  refused.push_back({"a 65th patch", Filled(1024, kMaxAddressPatches + 1)});
  // Patch 0 fits in bytes 0 to 7, but the low word of patch 1 would start at byte 12, just where
  // the 12 bytes end.
  refused.push_back({"a patch past the end", Filled(12, 2)});
  refused.push_back({"a patch off a word", Filled(64, 0)});
  // Only the alignment is wrong here: offset 2 lies well inside the 64 bytes but is no multiple of
  // 4.
  refused.back().packer.AddRawPatch({.pResource = buffers[2].get(), .highOffset = 2, .lowOffset = 8});
  refused.push_back({"a patch without a plane", Filled(64, 0)});
  refused.back().packer.AddRawPatch({.pResource = nullptr, .highOffset = 0, .lowOffset = 4});
  refused.push_back({"half a word", Filled(62, 0)});
  ExpectAssertion("offset of address in IB is out of range.");
  ExpectAssertion("offset of address in IB is not DWORD aligned.");
  ExpectAssertion("Invalid plane pointer");
  ExpectAssertion("IB size is not DWORD aligned.");
  for (Case& c : refused) EXPECT_EQ(ring.Submit(device(), c.packer), Status::Fail) << c.what;
  // Still the one submission from the full buffer, so a refusal comes before anything is handed to
  // the engine.
  EXPECT_EQ(engine->Submissions().size(), 1u);
}

TEST_F(CommandRing, ChoosesTheEngineRingByTheConfiguration) {
  EXPECT_EQ(ring.GetEngineIndex(), 14u);
  const struct {
    std::vector<SettingValue> settings;
    uint32_t instance;
    Status expected;
    // Zero means that the case checks no index. Some failing cases do name one, because the ring
    // is chosen before its context is asked for and stays readable after the failure.
    uint32_t engineIndex;
  } cases[] = {
      {{}, 2, Status::Ok, 16},
      {{}, 3, Status::Fail, 0},
      // Without a video-core generation the encode path has two rings. This chip has neither a second video core
      // nor the decode engine's encode queues, so the kernel gives the chosen ring no context.
      {{{Setting::SarnOrva3EncodeInstance, 1}}, 1, Status::Fail, 22},
      {{{Setting::SarnEnableOrva, 0}}, 1, Status::Fail, 13},
      {{{Setting::SarnEnableOrva, 0}}, 2, Status::Fail, 0},
  };
  // The fixture's ring and buffers belong to the first device and have to go before the loop stops
  // it.
  ring.Release(device());
  buffers.clear();
  state.buffers.clear();
  for (const auto& c : cases) {
    // Settings are changed only between Stop() and the next use of device(), so each case gets a
    // device that has read its own.
    Stop();
    options.settings = c.settings;
    SarnCommandRing other;
    other.SetInstance(c.instance);
    EXPECT_EQ(other.Initialize(device()), c.expected) << c.instance;
    if (c.engineIndex != 0) EXPECT_EQ(other.GetEngineIndex(), c.engineIndex);
    // Release is also called after a failed Initialize and has to cope with a ring that was set up
    // only in part.
    other.Release(device());
  }
}

class TaskPool : public EncodeRig {
 protected:
  TaskPool() { Start(); }
  ~TaskPool() override {
    for (SarnTaskPtr& pTask : held) pool.ReturnToPool(std::move(pTask), device());
  }

  // The returned reference stays valid while `held` grows, because the vector moves the pointers
  // and not the tasks.
  SarnTask& Take(SarnEncodeMode mode = SarnEncodeMode::Picture) {
    held.push_back(pool.GetTask(device(), mode));
    EXPECT_TRUE(held.back());
    return *held.back();
  }

  FakeH264Pool pool{&resource};
  std::vector<SarnTaskPtr> held;
};

TEST_F(TaskPool, NumbersEveryTaskAndKeepsSixteenIdleOnes) {
  EXPECT_EQ(Take().GetTaskId(), 1u);
  EXPECT_EQ(Take().GetTaskId(), 2u);
  for (SarnTaskPtr& pTask : held) pool.ReturnToPool(std::move(pTask), device());
  // The loop leaves moved-from pointers behind. Without the clear the destructor would return them
  // once more.
  held.clear();
  EXPECT_EQ(Take().GetTaskId(), 3u);  // a cached one, numbered anew
  EXPECT_EQ(state.handlersMade, 2u);

  state.failHandler = true;
  EXPECT_EQ(pool.GetTask(device(), SarnEncodeMode::Start), nullptr);  // needs a handler for the other mode
  state.failHandler = false;
  // The failed request used up no number: the last task was 3 and this one is 4.
  EXPECT_EQ(Take(SarnEncodeMode::Start).GetTaskId(), 4u);

  while (held.size() < 17) Take();
  for (SarnTaskPtr& pTask : held) pool.ReturnToPool(std::move(pTask), device());
  held.clear();
  // Seventeen tasks came back and sixteen are kept; the one above the limit is not cached.
  EXPECT_EQ(pool.GetCachedCount(), 16u);
}

TEST_F(TaskPool, ATaskKeepsItsHandlerForTheSameModeAndOpensItsRunOfPackages) {
  SarnTask& task = Take();
  FakeH264Task never(&resource, &pool);
  ExpectAssertion("command packer object is not instantiated.");
  EXPECT_EQ(never.EndTask(device()), Status::Fail);
  EXPECT_EQ(task.BeginTask(7, SarnEncodeMode::Picture), Status::Ok);
  EXPECT_EQ(state.handlersMade, 1u);
  // A change of mode replaces the output handler but not the packer, so the handler count rises to
  // 2 and the packer count stays at 1.
  EXPECT_EQ(task.BeginTask(8, SarnEncodeMode::End), Status::Ok);
  EXPECT_EQ(state.handlersMade, 2u);
  EXPECT_EQ(state.packersMade, 1u);
  EXPECT_EQ(task.GetOutputHandler()->GetTaskId(), 8u);
  const auto& packer = static_cast<const FakeH264Packer&>(*task.GetCommandPacker());
  // BeginTask ran twice on this packer and yet it holds a single package, so beginning a task
  // starts the packer over.
  EXPECT_THAT(packer.PackageIds(), ElementsAre(2));
  uint32_t length = 0;
  EXPECT_EQ(task.EndTask(device()), Status::Ok);
  // EndTask writes the length of the run at byte 8. It is 20 here; the package added below has no
  // payload and takes 8 bytes, so the second EndTask rewrites it to 28.
  std::memcpy(&length, packer.GetIBAddress() + 8, 4);
  EXPECT_EQ(length, 20u);

  FakeH264Packer stage(state);
  ASSERT_EQ(stage.Add(99, nullptr, 0), Status::Ok);
  EXPECT_EQ(task.AddIBPackage(&stage), Status::Ok);
  ExpectAssertion("Invalid pointer.");
  EXPECT_EQ(task.AddIBPackage(nullptr), Status::InvalidArgument);
  EXPECT_EQ(task.EndTask(device()), Status::Ok);
  std::memcpy(&length, packer.GetIBAddress() + 8, 4);
  EXPECT_EQ(length, 28u);
}

TEST_F(TaskPool, ThePrefixHoldsAKilobyteAndNotAByteMore) {
  SarnTask& task = Take();
  const std::vector<uint8_t> bytes(SarnTask::kNaluBufferBytes, 0x5A);
  EXPECT_EQ(task.AddPrefixNalu(bytes.data(), 1000), Status::Ok);
  // 1000 + 24 = 1024 bytes fill the buffer exactly, so the single byte that follows is refused and
  // the content stays as it was.
  EXPECT_EQ(task.AddPrefixNalu(bytes.data(), 24), Status::Ok);
  ExpectAssertion("Insufficient prefix NALU buffer size.");
  EXPECT_EQ(task.AddPrefixNalu(bytes.data(), 1), Status::OutOfMemory);
  EXPECT_THAT(task.GetPrefix(), ElementsAreArray(bytes));
  ExpectAssertion("Invalid pointer.");
  // The buffer is full by now, so this result also shows that the pointer is checked before the
  // room.
  EXPECT_EQ(task.AddPrefixNalu(nullptr, 4), Status::InvalidArgument);
}

TEST_F(TaskPool, APictureBufferIsItsPitchInBytesTimesItsRows) {
  SurfacePtr nv12 = MakeBuffer(1920, 1088, SurfaceFormatId::Nv12);
  SurfacePtr rgb = MakeBuffer(640, 360, SurfaceFormatId::Argb8888);
  const uint32_t nv12Pitch = nv12->GetPlane()->GetPitchInFormat(PlaneFormat::R8);
  EXPECT_GE(nv12Pitch, 1920u);
  // NV12 has a half-height chroma plane below the luma: 1088 * 3 / 2 = 1632 rows. The pitch is
  // taken from the plane because it may exceed the width.
  EXPECT_EQ(SarnTask::CalculatePictureBufferSize(nv12.get()), nv12Pitch * 1088 * 3 / 2);
  EXPECT_EQ(SarnTask::CalculatePictureBufferSize(rgb.get()), rgb->GetPlane()->GetPitchInFormat(PlaneFormat::R8) * 360);
  ExpectAssertion("Invalid pointer.");
  EXPECT_EQ(SarnTask::CalculatePictureBufferSize(nullptr), 0u);
}

class Scheduler : public EncodeRig {
 protected:
  Scheduler() {
    Start();
    EXPECT_EQ(ring.Initialize(device()), Status::Ok);
  }
  ~Scheduler() override {
    // The purge takes the remaining tasks off the scheduler before the ring they were submitted to
    // is released.
    static_cast<void>(scheduler.Purge(device()));
    ring.Release(device());
  }

  Status Push(SarnEncodeMode mode = SarnEncodeMode::Picture) { return PushThrough(device(), pool, scheduler, mode); }
  std::vector<uint32_t> Drain(uint32_t lastTask) { return DrainOutputs(device(), scheduler, state, lastTask); }

  SarnCommandRing ring;
  FakeH264Pool pool{&resource};
  // Declared after the ring whose address it is given, so it is destroyed first.
  SarnTaskScheduler scheduler{&resource, &ring};
};

TEST_F(Scheduler, SubmitsWhenTheEngineHasRoomAndReturnsOutputsInOrder) {
  state.outputSlots = 2;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(scheduler.GetInFlightCount(), 2u);
  EXPECT_EQ(scheduler.GetPendingCount(), 3u);
  EXPECT_EQ(engine->Submissions().size(), 2u);
  SarnOutputRecord record{};
  EXPECT_EQ(scheduler.GetNextOutput(device(), record), Status::Busy);  // the engine has not finished
  EXPECT_THAT(Drain(5), ElementsAre(1, 2, 3, 4, 5));
  EXPECT_EQ(engine->Submissions().size(), 5u);
  EXPECT_EQ(scheduler.GetFenceValue(), 0u);  // no worker: no fence
}

TEST_F(Scheduler, TheListsGrowInStepsOfEightAndFour) {
  state.outputSlots = 0;
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Push(), Status::Ok);
  // The ninth waiting task exceeds the first step of eight, so the capacity goes to 16.
  EXPECT_EQ(scheduler.GetPendingCapacity(), 16u);
  state.outputSlots = 100;
  EXPECT_EQ(Push(), Status::Ok);  // one submission per push
  for (int i = 0; i < 4; ++i) ASSERT_EQ(scheduler.CheckAndSubmitTask(device()), Status::Ok);
  // One submission from the push and one from each of the four checks make five, which takes the
  // second list from 4 to 8.
  EXPECT_EQ(scheduler.GetInFlightCount(), 5u);
  EXPECT_EQ(scheduler.GetInFlightCapacity(), 8u);
}

TEST_F(Scheduler, APushThatCannotBeSubmittedLeavesItsTaskWithTheCaller) {
  SarnTaskPtr pTask = pool.GetTask(device(), SarnEncodeMode::Picture);
  auto& packer = static_cast<FakeH264Packer&>(*pTask->GetCommandPacker());
  packer.AddRawPatch({.pResource = nullptr, .highOffset = 0, .lowOffset = 4});
  ExpectAssertion("Invalid plane pointer");
  EXPECT_EQ(scheduler.PushTask(device(), pTask), Status::Fail);
  // PushTask takes the pointer by reference and empties it only on success, so the caller still
  // owns the task and has to return it.
  ASSERT_TRUE(pTask);
  EXPECT_EQ(scheduler.GetPendingCount(), 0u);
  pool.ReturnToPool(std::move(pTask), device());

  // A good picture afterwards goes out alone.
  EXPECT_EQ(Push(), Status::Ok);
  // The refused task had number 1, so the good one is number 2.
  EXPECT_THAT(Drain(2), ElementsAre(2));
}

TEST_F(Scheduler, DrainingSubmitsAPictureThatWaitedForRoom) {
  state.outputSlots = 0;
  ASSERT_EQ(Push(), Status::Ok);
  state.outputSlots = 1;
  EXPECT_THAT(Drain(1), ElementsAre(1));
  EXPECT_EQ(scheduler.GetPendingCount() + scheduler.GetInFlightCount(), 0u);
}

TEST_F(Scheduler, APurgeWaitsASecondForATaskThatNeverEnds) {
  ASSERT_EQ(Push(), Status::Ok);
  ASSERT_EQ(Push(), Status::Ok);
  state.piecesLeft[2] = 3;  // the second one finishes, the first never does
  const uint64_t start = platform::TickCount();
  EXPECT_EQ(scheduler.Purge(device()), Status::Ok);
  EXPECT_GT(platform::TickCount() - start, 1000u);
  EXPECT_EQ(scheduler.GetInFlightCount(), 0u);
  // Both tasks are back in the pool, the unfinished one too: after the wait the purge gives up on
  // the engine but not on the task.
  EXPECT_EQ(pool.GetCachedCount(), 2u);
}

}  // namespace
}  // namespace zyl::test
