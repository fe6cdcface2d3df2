/*
 * Puts work items through the worker queues and checks that an item is either run or released, in
 * the order in which its owner posted it. An Owner makes Job items that report back to it: Run
 * adds the number to a list, ReleaseResources only marks the job done, and the destructor counts
 * it as finished. The queue tests compare that list and that count after they trigger, pause,
 * clean up or move items. Ring, ThreadObjectVista and the timers have a test each.
 */
#include <deque>
#include <random>
#include <thread>

#include "runtime/logged.h"
#include "runtime/threads/queues_controller.h"
#include "runtime/timer.h"

namespace zyl {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// What became of one owner's items.
struct Owner {
  std::unique_ptr<WorkItem> Item(int number) { return std::make_unique<Job>(*this, number); }
  // Copies the list under the lock, because a worker may be adding to it.
  std::vector<int> Ran() {
    std::scoped_lock lock(mutex);
    return ran;
  }

  struct Job : WorkItem {
    Job(Owner& owner, int number) : owner(owner), number(number) {}
    // A queue may not drop an item silently: it has to call Run or ReleaseResources first. The
    // count goes up only here, so finished covers items of both kinds and includes their deletion.
    ~Job() override {
      EXPECT_TRUE(done) << "neither run nor released";
      ++owner.finished;
    }
    void Run() override {
      // Gives other threads a chance to get in between, so that a mistake in ordering is more
      // likely to show.
      std::this_thread::yield();
      std::scoped_lock lock(owner.mutex);
      owner.ran.push_back(number);
      done = true;
    }
    void ReleaseResources() override { done = true; }
    const void* GetOwner() const override { return &owner; }

    Owner& owner;
    int number;
    bool done = false;
  };

  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<int> finished = 0;
};

class WorkerThreads : public Logged {
 protected:
  WorkerThreads() { EXPECT_EQ(queues.Create(), Status::Ok); }
  void Post(Owner& owner, int number, QueueId id) { EXPECT_EQ(queues.PostItem(owner.Item(number), id), Status::Ok); }

  // Declared before the queues and so destroyed after them: items still queued at the end refer to
  // their owner until they are released.
  Owner a, b;
  QueuesController queues;
};

TEST(Ring, KeepsItsOrderThroughGrowthWhileWrapped) {
  std::mt19937 random(2);
  Ring<int> ring;
  std::deque<int> model;
  for (int step = 0; step < 3000; ++step) {
    // Three steps in five push, so the ring keeps growing, to some 600 items by the end. Half of
    // the takes are from the front, which moves the start along and makes the contents wrap; the
    // others may be from any place.
    if (model.empty() || random() % 5 < 3) {
      ASSERT_TRUE(!ring.IsFull() || ring.Grow(7));
      ring.Push(step);
      model.push_back(step);
    } else {
      const size_t index = random() % 2 ? 0 : random() % model.size();
      ASSERT_EQ(ring.Take(index), model[index]);
      model.erase(model.begin() + index);
    }
  }
}

TEST_F(WorkerThreads, HostEventsWaitForTheirTriggerAndOneOwnerCanGoFirst) {
  for (int number : {1, 2, 3}) {
    Post(a, number, QueueId::HostEvents);
    Post(b, number, QueueId::HostEvents);
  }
  // Runs the three items of b, although those of a were posted between them and stay queued.
  queues.TriggerQueueAndWaitForCompletion(QueueId::HostEvents, &b);
  EXPECT_THAT(b.Ran(), ElementsAre(1, 2, 3));
  EXPECT_THAT(a.Ran(), IsEmpty());

  Post(b, 4, QueueId::HostEvents);
  // Item 4 is released without running, so b's list is still 1, 2, 3 after the trigger.
  queues.TriggerQueueCleanUp(QueueId::HostEvents, &b);
  queues.TriggerQueue(QueueId::HostEvents);
  queues.WaitForQueue(QueueId::HostEvents);
  EXPECT_THAT(a.Ran(), ElementsAre(1, 2, 3));
  EXPECT_THAT(b.Ran(), ElementsAre(1, 2, 3));

  Post(a, 5, QueueId::HostEvents);
  Post(b, 6, QueueId::HostEvents);
  // Only a's item moves, and it runs without a trigger in its new queue. Item 6 stays behind
  // untriggered until the fixture is torn down.
  queues.MoveItemFromQueueToQueueForDevice(QueueId::HostEvents, QueueId::TraceDumps, &a);
  queues.WaitForQueue(QueueId::TraceDumps);
  EXPECT_EQ(a.Ran().back(), 5);
}

TEST_F(WorkerThreads, FeatureCommandsNeedOneTriggerAndCanBePaused) {
  Post(a, 1, QueueId::FeatureCommands);
  queues.TriggerQueue(QueueId::FeatureCommands);
  // No second trigger is needed for this queue. Without that rule the call would wait forever.
  EXPECT_EQ(queues.PostItemAndWait(a.Item(2), QueueId::FeatureCommands), Status::Ok);
  queues.PauseQueue(QueueId::FeatureCommands);
  Post(a, 3, QueueId::FeatureCommands);
  // Time enough for a worker that ignored the pause to run item 3 and be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_THAT(a.Ran(), ElementsAre(1, 2));
  queues.Release();
  EXPECT_THAT(a.Ran(), ElementsAre(1, 2));
  // Release ends the paused item without running it, so three are finished while two ran.
  EXPECT_EQ(a.finished, 3);
}

TEST_F(WorkerThreads, UnderContentionEveryItemEndsOnceAndInOrder) {
  // Three owners share a queue, so a trigger or cleanup for one of them happens while the others
  // are posting.
  std::deque<Owner> owners(3 * kQueueCount);
  std::vector<std::jthread> producers;
  for (uint32_t i = 0; i < owners.size(); ++i) {
    producers.emplace_back(
        [this, &owner = owners[i], id = QueueId{i % kQueueCount}, random = std::mt19937(i)]() mutable {
          for (int posted = 1; posted <= 150; ++posted) {
            Post(owner, posted, id);
            // The last post always takes choice 0 and waits, so no item of the owner is left when
            // its thread ends. After choices 0 and 1 all that the owner has posted must be
            // finished, whether run or released.
            const uint32_t choice = posted == 150 ? 0 : random() % 12;
            if (choice == 0) queues.TriggerQueueAndWaitForCompletion(id, &owner);
            if (choice == 1) queues.TriggerQueueCleanUp(id, &owner);
            if (choice == 2) queues.TriggerQueue(id);
            if (choice <= 1) ASSERT_EQ(owner.finished, posted);
          }
        });
  }
  // Joins the producers, after which the lists can be read without their locks.
  producers.clear();
  // Looks for a number not greater than the one before it. Finding none rules out repeats and
  // wrong order, while gaps are allowed because a cleanup releases items without running them.
  for (Owner& owner : owners) EXPECT_EQ(std::ranges::adjacent_find(owner.ran, std::greater_equal()), owner.ran.end());
}

TEST_F(WorkerThreads, AThreadObjectRunsItsWorkOnceWhereverItIsAsked) {
  std::vector<std::thread::id> threads;
  ThreadObjectVista work({[&] { threads.push_back(std::this_thread::get_id()); }, &a});
  EXPECT_EQ(work.GetOwner(), &a);
  work.RunOnOwnThread();
  // The work has already been done on the other thread, so this adds no second entry.
  work.Run();
  EXPECT_THAT(threads, ElementsAre(testing::Ne(std::this_thread::get_id())));

  ASSERT_TRUE(work.BeginThread([&] {
    while (!work.IsStopRequested()) std::this_thread::yield();
  }));
  // The thread loops until it is asked to stop, so WaitForExit has to make that request itself
  // before it waits.
  EXPECT_TRUE(work.WaitForExit());
  ASSERT_TRUE(work.BeginThread([] {}));
  while (work.IsRunning()) std::this_thread::yield();
  EXPECT_FALSE(work.WaitForExit()) << "it had already ended";
}

TEST_F(WorkerThreads, TimersFollowTheClockAndMayDeleteThemselves) {
  using platform::control::AdvanceClock;
  // Time now passes only through AdvanceClock, so the ticks can be compared exactly after each
  // second.
  platform::control::FreezeClock(true);
  struct Ticker {
    platform::Timer* timer = nullptr;
    int ticks = 0;
  } once, twice;
  auto tick = [](void* context) {
    auto& ticker = *static_cast<Ticker*>(context);
    // Deletes the timer from inside its own callback, which must neither deadlock nor let a third
    // tick through. The one-shot timer ticks once and never gets here.
    if (++ticker.ticks == 2) EXPECT_EQ(Utility::DeleteTimer(ticker.timer), Status::Ok);
  };
  once.timer = Utility::CreateTimer(tick, &once, 1000, true);
  twice.timer = Utility::CreateTimer(tick, &twice, 1000, false);
  // Replaces the first due time of 1000, so the single tick comes at second 30.
  EXPECT_EQ(Utility::ChangeTimer(once.timer, 30000), Status::Ok);
  for (int second = 1; second <= 32; ++second) {
    AdvanceClock(1000);
    EXPECT_EQ(once.ticks, second >= 30);
    EXPECT_EQ(twice.ticks, std::min(second, 2));
  }
  EXPECT_EQ(Utility::DeleteTimerAndWait(once.timer), Status::Ok);
  EXPECT_EQ(platform::control::LiveTimerCount(), 0u);
  EXPECT_EQ(Utility::CreateTimer(nullptr, nullptr, 1, true), nullptr);
  ExpectAssertion("Utility::CreateTimer");
}

}  // namespace
}  // namespace zyl
