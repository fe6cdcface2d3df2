/*
 * Drives host events through the simulated kernel and the platform's control functions, and reads
 * what became of them from EventsVista, the power interface and PavoManager. With
 * EnableVistaQueuedEvents on, a raised event rests on a queue until NotifyVideoProcess runs it, so
 * those tests look at the state before that call; with it off, the event is taken inside the
 * raising call. The last test follows a pair of semaphores through a log of host callbacks.
 */
#include <gmock/gmock.h>

#include <thread>

#include "core/adapter/pavo_manager.h"
#include "core/caps/cm_strategy.h"
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "host/common/events/events_vista.h"
#include "host/common/events/synchronization_vista.h"
#include "platform/control.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using ::testing::ElementsAre;

constexpr Guid kPowerSource = MakeGuid("5d3e9a59-e9d5-4b00-a6bd-ff34ff516548");
constexpr Guid kVideoPlayback = MakeGuid("34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4");
constexpr Guid kSavePower = MakeGuid("16260968-c914-4aa1-8736-b7a6f3c5ae9b");

TEST(PollEvents, QueuedDisplaysArriveBeforeTheNextBlit) {
  TestDevice test({.settings = {{"EnableVistaQueuedEvents", 1}}});
  EventsVista& events = EventsVista::Of(test.device());
  test.kernel().SetDisplays({{1280, 720, 50}, {3840, 2160, 30}});
  EXPECT_TRUE(events.GetDisplayPaths().empty());
  events.NotifyVideoProcess(test.device());
  ASSERT_EQ(events.GetDisplayPaths().size(), 2u);
  EXPECT_EQ(events.GetDisplayPaths()[1].width, 3840u);

  test.kernel().SetDisplays({});  // still queued when the device goes
}

// While video plays, a power-policy event through the host's poll-event entry is queued, and the feature lists go to
// the control centre at once, before its work waits on the queue; with queued events off it is taken directly and
// leaves the lists as they were.
TEST(PollEvents, AQueuedPowerPolicyEventReportsTheFeatureListsAtOnce) {
  for (const bool queued : {true, false}) {
    TestDevice test({.settings = {{"EnableVistaQueuedEvents", queued}}, .host = sim::HostKind::D3d9});
    Device& device = test.device();
    ASSERT_EQ(device.GetCmStrategy().RegisterVideoPlayback(device, false), Status::Ok);
    EventsVista::Of(device).NotifyVideoProcess(device);  // nothing of the start is left on the queue
    // Logging begins after the queue has been drained, so the count below holds only what
    // RaisePollEvent itself sends. A NotifyVideoProcess between the two would hide whether the
    // report really goes out at once.
    test.kernel().GetEscapes().StartLog();
    const PowerPolicyEvent policy{.valid = PowerPolicyEvent::kHasPowerSource,
                                  .powerSource = PowerPolicyEvent::kOnBattery};
    test.kernel().RaisePollEvent(PollEventType::PowerPolicy, &policy);
    EXPECT_EQ(test.kernel().GetEscapes().TakeLog(EscapeCode::FeatureCapabilities).size(), queued ? 1u : 0u)
        << (queued ? "queued" : "direct");
    device.GetCmStrategy().UnregisterVideoPlayback(device);
  }
}

// While video plays, the system's power notices are queued, and the power state is kept at once: the power level is
// right before the queue runs their work.
TEST(PowerNotices, AQueuedPowerStateIsKeptAtOnce) {
  TestDevice test({.chip = {143, 40}, .settings = {{"EnabledPowerServices", 0xA1}, {"EnableVistaQueuedEvents", 1}}});
  Device& device = test.device();
  ASSERT_EQ(device.GetCmStrategy().RegisterVideoPlayback(device, false), Status::Ok);
  EventsVista& events = EventsVista::Of(device);
  events.NotifyVideoProcess(device);
  // The values alternate so that each notice changes the level. Nothing drains the queue inside
  // the loop, so a level that waited for the queue would fail here.
  for (const uint32_t onBattery : {1u, 0u, 1u}) {
    platform::control::SendPowerNotice(kPowerSource, BytesOf(onBattery));
    EXPECT_EQ(events.GetPowerLevel(), onBattery) << "on battery " << onBattery;
  }
  events.NotifyVideoProcess(device);
  device.GetCmStrategy().UnregisterVideoPlayback(device);
}

// Six displays is as many as the driver keeps, and is no fault.
TEST(PollEvents, SixDisplaysAreKeptWithoutAReport) {
  TestDevice test({.settings = {{"EnableVistaQueuedEvents", 0}}});
  const EventsVista& events = EventsVista::Of(test.device());
  DisplayPathsEvent six{.count = kMaxDisplayPaths};
  // Each path has its own width, so the last, 640 + 5 = 645, shows that the sixth entry is kept
  // and not just counted.
  for (uint32_t i = 0; i < kMaxDisplayPaths; ++i) six.paths[i] = {640 + i, 480, 60};
  test.kernel().RaisePollEvent(PollEventType::DisplayPaths, &six);
  ASSERT_EQ(events.GetDisplayPaths().size(), 6u);
  EXPECT_EQ(events.GetDisplayPaths()[5].width, 645u);
}

TEST(PollEvents, BadPayloadsAreCutOrDropped) {
  TestDevice test({.settings = {{"EnableVistaQueuedEvents", 0}}});
  const EventsVista& events = EventsVista::Of(test.device());
  test.ExpectAssertion("EventsVista");
  // A count of 9 is more than the kMaxDisplayPaths entries of the array: the driver raises the
  // expected assertion and keeps six.
  const DisplayPathsEvent tooMany{.count = 9};
  test.kernel().RaisePollEvent(PollEventType::DisplayPaths, &tooMany);
  // Tries the type numbers 0 to 10 without a payload; the six paths kept from the call before must
  // still be there afterwards.
  for (uint32_t type = 0; type <= 10; ++type) test.kernel().RaisePollEvent(PollEventType{type}, nullptr);
  EXPECT_EQ(events.GetDisplayPaths().size(), kMaxDisplayPaths);
}

TEST(PowerNotices, ReachThePowerLevelAndThePowerInterface) {
  TestDevice test({.chip = {143, 40}, .settings = {{"EnabledPowerServices", 0xA1}}});
  Device& device = test.device();
  EXPECT_EQ(EventsVista::Of(device).GetPowerLevel(), 0u);
  platform::control::SendPowerNotice(kPowerSource, BytesOf(uint32_t{1}));
  EXPECT_EQ(EventsVista::Of(device).GetPowerLevel(), 1u);
  platform::control::SendPowerNotice(kPowerSource, {});
  EXPECT_EQ(EventsVista::Of(device).GetPowerLevel(), 1u);

  // The power source notice moved only the power level, and the power interface still answers
  // mains. That answer follows the video playback notice, whose payload is itself a Guid.
  EXPECT_TRUE(device.GetAdapter().GetPowerInterface().IsOnMainsPower(device));
  platform::control::SendPowerNotice(kVideoPlayback, BytesOf(kSavePower));
  EXPECT_FALSE(device.GetAdapter().GetPowerInterface().IsOnMainsPower(device));
}

TEST(PollEvents, SettingsChangeOnOtherThreadsWhileTheyAreRead) {
  TestDevice test;
  EventsVista& events = EventsVista::Of(test.device());
  constexpr int kRounds = 50;
  // Both threads are declared after the device, so their destructors join them before it is torn
  // down. Even rounds choose preset 16 and odd ones 8, so the setting keeps changing under the
  // reader.
  std::jthread controlCentre([&] {
    for (int i = 0; i < kRounds; ++i) {
      test.kernel().GetControlCentre().Choose("Preset", i % 2 ? 8 : 16);
      test.kernel().AnnounceVideoSettings();
    }
  });
  std::jthread system([] {
    for (int i = 0; i < kRounds; ++i) platform::control::SendPowerNotice(kVideoPlayback, BytesOf(kSavePower));
  });
  for (int i = 0; i < kRounds; ++i) {
    events.NotifyVideoProcess(test.device());
    EXPECT_THAT(test.device().GetPavoManager().GetBrightness(), ::testing::AnyOf(0, -3, -10));
    events.NotifyVideoProcessEnd(test.device());
  }
}

TEST(SurfaceSemaphores, NeverCountPastOneAndFallBackOnEachOther) {
  // The callbacks are lambdas without captures, so the only locals they can change are static
  // ones. Those outlive a run of the test, hence the reset before use.
  static std::vector<std::string> calls;
  static uint64_t lastHandle;
  calls.clear();
  lastHandle = 0;
  const HostSemaphores host{
      .create = [](uint64_t, uint32_t, uint32_t) { return ++lastHandle; },
      .destroy = [](uint64_t,
                    uint64_t semaphore) { return calls.push_back("destroy " + std::to_string(semaphore)), 0u; },
      .wait = [](uint64_t, uint64_t, uint32_t,
                 const uint64_t* semaphore) { return calls.push_back("wait " + std::to_string(*semaphore)), 0u; },
      .signal = [](uint64_t, uint64_t, uint32_t,
                   const uint64_t* semaphore) { return calls.push_back("signal " + std::to_string(*semaphore)), 0u; }};
  auto pair = SynchronizationVista::Create(host);
  pair->first->Signal(0);
  // The second signal finds the count already at one: it waits on semaphore 1 to take that count
  // back and then signals again, which logs signal 1, wait 1, signal 1.
  pair->first->Signal(0);
  // The second semaphore was not signalled, so this wait falls back on the first and logs wait 1.
  // That uses up the only count, and WaitFirst answers false without calling the host.
  EXPECT_TRUE(pair->WaitSecond(0));
  EXPECT_FALSE(pair->WaitFirst(0));
  // Reset before the check, so that the log also holds the destruction, semaphore 2 before
  // semaphore 1.
  pair.reset();
  EXPECT_THAT(calls, ElementsAre("signal 1", "wait 1", "signal 1", "wait 1", "destroy 2", "destroy 1"));
}

}  // namespace
}  // namespace zyl::test
