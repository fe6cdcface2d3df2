/*
 * Runs the output manager's thread against a simulated host and checks when and how often it calls
 * the application back. The test thread pushes tasks through the scheduler, the manager's thread
 * announces finished pictures through Client::Notify, and the test thread then drains the outputs
 * in task order. The two threads meet in Client, whose mutex guards the call count and the blocked
 * flag.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "encode/encode_rig.h"
#include "encode/framework/command_ring.h"
#include "encode/framework/output_manager.h"
#include "encode/framework/task_scheduler.h"
#include "platform/clock.h"
#include "sim/kernel/scheduler.h"

namespace zyl::test {
namespace {

using testing::ElementsAre;

// The application's callback; it may be told to wait before it returns.
struct Client {
  static void Notify(void* pContext) {
    auto& client = *static_cast<Client*>(pContext);
    std::unique_lock lock(client.mutex);
    ++client.calls;
    client.changed.notify_all();
    // The call is counted before this wait, so WaitForCalls can see an announcement that has not
    // returned yet. Waiting gives up the mutex, which lets the test thread read the count and call
    // Block.
    client.changed.wait(lock, [&] { return !client.blocked; });
  }
  // False when the count is not reached in a few seconds.
  bool WaitForCalls(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= count; });
  }
  void Block(bool block) {
    const std::scoped_lock lock(mutex);
    blocked = block;
    changed.notify_all();
  }
  int Calls() {
    const std::scoped_lock lock(mutex);
    return calls;
  }

  std::mutex mutex;
  std::condition_variable changed;
  int calls = 0;
  bool blocked = false;
};

class OutputWorker : public EncodeRig {
 protected:
  explicit OutputWorker(sim::HostKind host = sim::HostKind::D3d11) : EncodeRig(host) {
    Start();
    EXPECT_EQ(ring.Initialize(device()), Status::Ok);
    EXPECT_EQ(worker.Start(16), Status::Ok);
  }
  ~OutputWorker() override {
    // The thread stops first, so that it no longer uses the ring or the client while the tasks are
    // purged and the ring is released.
    worker.Stop();
    static_cast<void>(scheduler.Purge(device()));
    ring.Release(device());
  }

  Status Push() { return PushThrough(device(), pool, scheduler); }
  std::vector<uint32_t> Drain(uint32_t lastTask) { return DrainOutputs(device(), scheduler, state, lastTask); }

  // The order matters: the worker refers to the client and the ring, and the scheduler to the ring
  // and the worker, so each must be destroyed after its users.
  Client client;
  SarnCommandRing ring;
  SarnOutputManager worker{ring, {.pContext = &client, .pFunction = &Client::Notify}};
  FakeH264Pool pool{&resource};
  SarnTaskScheduler scheduler{&resource, &ring, &worker};
};

TEST_F(OutputWorker, ThreadAnnouncesEachPictureOnceItsFenceHasPassed) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::HoldBack);
  // Three output slots keep three of the six tasks in flight; the others get their turn when Drain
  // frees slots.
  state.outputSlots = 3;
  for (int i = 0; i < 6; ++i) ASSERT_EQ(Push(), Status::Ok);
  EXPECT_EQ(scheduler.GetInFlightCount(), 3u);
  // Waiting for a fence runs the work that was held back.
  ASSERT_TRUE(client.WaitForCalls(3));
  EXPECT_THAT(Drain(6), ElementsAre(1, 2, 3, 4, 5, 6));
  ASSERT_TRUE(client.WaitForCalls(6));
  // Stopping the thread before the count is read shows that no extra call came, which WaitForCalls
  // would let pass.
  worker.Stop();
  EXPECT_EQ(client.Calls(), 6);
  EXPECT_EQ(engine->Submissions().size(), 6u);
}

TEST_F(OutputWorker, ThreadAnnouncesWhatCompletedWhileTheClientWasBusy) {
  client.Block(true);
  ASSERT_EQ(Push(), Status::Ok);
  ASSERT_TRUE(client.WaitForCalls(1));
  // Three more complete while the first announcement is still running.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Push(), Status::Ok);
  client.Block(false);
  ASSERT_TRUE(client.WaitForCalls(4));
  EXPECT_THAT(Drain(4), ElementsAre(1, 2, 3, 4));
}

TEST_F(OutputWorker, ThreadAnnouncesNothingForAFailedPushAndStopsWhileItWaits) {
  SarnTaskPtr pTask = pool.GetTask(device(), SarnEncodeMode::Picture);
  static_cast<FakeH264Packer&>(*pTask->GetCommandPacker()).AddRawPatch({.highOffset = 0, .lowOffset = 4});
  ExpectAssertion("Invalid plane pointer");
  EXPECT_EQ(scheduler.PushTask(device(), pTask), Status::Fail);
  pool.ReturnToPool(std::move(pTask), device());
  ASSERT_EQ(Push(), Status::Ok);
  ASSERT_TRUE(client.WaitForCalls(1));
  EXPECT_THAT(Drain(2), ElementsAre(2));
  // A start task is no picture: no fence, no announcement.
  SarnTaskPtr pStart = pool.GetTask(device(), SarnEncodeMode::Start);
  // The failed task took id 1 and the picture id 2, so this one has id 3. It has no pieces to wait
  // for, and the last drain below lists just 2 and 4.
  state.piecesLeft[pStart->GetTaskId()] = 0;
  ASSERT_EQ(scheduler.PushTask(device(), pStart), Status::Ok);
  worker.Stop();
  EXPECT_EQ(client.Calls(), 1);
  // A new start makes a new thread with an empty ring.
  ASSERT_EQ(worker.Start(4), Status::Ok);
  ASSERT_EQ(Push(), Status::Ok);
  ASSERT_TRUE(client.WaitForCalls(2));
  EXPECT_THAT(Drain(4), ElementsAre(2, 4));
}

class OutputWorkerOnD3d9 : public OutputWorker {
 protected:
  OutputWorkerOnD3d9() : OutputWorker(sim::HostKind::D3d9) {}
};

TEST_F(OutputWorkerOnD3d9, ThreadAnnouncesEachPictureThoughTheHostHasNoFences) {
  // The failed wait is reported, and the thread announces the picture all the same.
  ExpectAssertion("Failing to wait for fence!");
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Push(), Status::Ok);
  ASSERT_TRUE(client.WaitForCalls(3));
  EXPECT_THAT(Drain(3), ElementsAre(1, 2, 3));
}

}  // namespace
}  // namespace zyl::test
