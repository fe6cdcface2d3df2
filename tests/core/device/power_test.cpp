/*
 * Tests the requests for decode power states, the power source, the current clocks and the clocks
 * of encode sessions. Time stands still except where a test advances it, so the delay before a
 * state is lowered can be checked to the second. The simulated kernel driver answers queries and
 * logs the requests that reach it. Options take effect when device() starts the device, so tests
 * set them first and call Stop before changing them.
 */
#include "core/device.h"
#include "core/power/voltrane_interface.h"
#include "platform/control.h"
#include "support/device_fixture.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using enum KestoPowerState;
using platform::control::AdvanceClock;

constexpr uint32_t kDelaySeconds = 30;

// A chip whose kernel driver leaves the power states to the driver.
class Power : public DeviceTest {
 protected:
  // The clock is frozen before any test body runs; otherwise real time would count towards the
  // delays.
  Power() {
    options = {{120, 20}, {{Setting::HWKESTO_DelayedCreate, 0}}};
    platform::control::FreezeClock(true);
  }

  VoltraneInterface& power() { return device().GetAdapter().GetPowerInterface(); }
  // Answers the state in force right after the request, which is still the old one when a lowering
  // has to wait.
  KestoPowerState Request(KestoPowerState state) {
    EXPECT_EQ(power().RequestKestoPowerState(device(), state, kDelaySeconds, false), Status::Ok);
    return power().GetKestoPowerState();
  }
  KestoPowerState After(uint32_t seconds) {
    // The clock is advanced in milliseconds.
    AdvanceClock(seconds * 1000);
    return power().GetKestoPowerState();
  }
};
using PowerThreads = Power;

TEST_F(PowerThreads, RaisingIsImmediateAndLoweringWaits) {
  EXPECT_EQ(Request(DualStream), DualStream);
  EXPECT_EQ(Request(HighDefinition), DualStream);
  EXPECT_EQ(After(20), DualStream);
  EXPECT_EQ(Request(HighDefinition), DualStream) << "the same wish does not restart the delay";
  // The wait began with the first wish, so 20 + 10 seconds complete the 30.
  EXPECT_EQ(After(10), HighDefinition);
  EXPECT_EQ(Request(StandardDefinition), StandardDefinition) << "the request after a fired timer does not wait";

  EXPECT_EQ(Request(DualStream), DualStream);
  EXPECT_EQ(Request(HighDefinition), DualStream);
  EXPECT_EQ(After(20), DualStream);
  EXPECT_EQ(Request(Idle), DualStream);
  EXPECT_EQ(After(29), DualStream) << "another wish restarts it";
  // The wish for Idle replaced the earlier one after 20 seconds and began a new wait, which ends
  // at 29 + 1.
  EXPECT_EQ(After(1), Idle);
}

TEST_F(PowerThreads, ARaiseOrTheDevicesEndCancelsALowering) {
  Request(HighDefinition);
  Request(Idle);
  EXPECT_EQ(Request(DualStream), DualStream);
  // Twice the delay passes, so a lowering that had survived the raise would show here.
  EXPECT_EQ(After(60), DualStream);

  Request(Idle);
  power().ForgetDevice(device());
  EXPECT_EQ(After(60), DualStream);
  Stop();
  // Forgetting the device stops the pending change; after Stop the timer itself must be gone as
  // well.
  EXPECT_EQ(platform::control::LiveTimerCount(), 0u);
}

TEST_F(PowerThreads, QueuedChangesAreAppliedInOrderBeforeTheDeviceGoes) {
  options.settings = {{Setting::HWKESTO_DelayedCreate, 1}, {Setting::EnableKestoPowerQueue, 1}};
  // Starts the device before the log, so that requests made during the start do not appear in it.
  device();
  kernel().GetEscapes().StartLog();
  for (KestoPowerState state : {StandardDefinition, DualStream, HighDefinition})
    ASSERT_EQ(power().RequestKestoPowerState(device(), state, 0, false), Status::Ok);
  // The log is read straight afterwards, so this call has to return only when the queued changes
  // have been carried out.
  power().ForgetDevice(device());

  std::vector<KestoPowerState> entered;
  for (const sim::LoggedEscape& escape : kernel().GetEscapes().TakeLog(EscapeCode::DecodePowerState)) {
    const auto request = *ReadRecord<DecodePowerStateRequest>(escape.input);
    // The log also holds requests to leave a state; only those that enter one show the order.
    if (request.enter) entered.push_back(KestoPowerState{request.powerState});
  }
  EXPECT_THAT(entered, testing::ElementsAre(StandardDefinition, DualStream, HighDefinition));
}

TEST_F(Power, TheSystemsSettingOverrulesTheBatteryOnlyOnLaterChips) {
  for (auto [chip, favoured] : {std::pair{ChipId{120, 20}, false}, {ChipId{142, 1}, true}}) {
    options.chip = chip;
    power().SetPowerSourceOverride(PowerSourceOverride::None);
    EXPECT_TRUE(power().IsOnMainsPower(device()));
    power().SetPollEventData(device(),
                             {.valid = PowerPolicyEvent::kHasPowerSource, .powerSource = PowerPolicyEvent::kOnBattery});
    EXPECT_FALSE(power().IsOnMainsPower(device()));
    power().SetPowerSourceOverride(PowerSourceOverride::FavourQuality);
    // Both chips are on battery here. Favouring quality makes the later chip count as on mains
    // power, while the earlier one ignores the setting.
    EXPECT_EQ(power().IsOnMainsPower(device()), favoured);
    Stop();
  }
}

TEST_F(Power, CurrentClocksFallBackToTheAverages) {
  CurrentClocksReply answer{.averageEngineClock = 50000, .averageMemoryClock = 80000, .averageActivity = 7};
  // The handler captures answer by reference, so a later change to it reaches the next query.
  kernel().GetEscapes().Serve<CurrentClocksQuery>([&](const auto&, auto& reply) { reply = answer; });
  kernel().KernelInfo().cachedClocks = 0;
  CurrentClocks clocks;
  ASSERT_EQ(power().GetCurrentClocks(device(), clocks), Status::Ok);
  // The reply's clocks are divided by 100: 50000 becomes 500 and 80000 becomes 800.
  EXPECT_EQ(clocks.engine, 500u);
  EXPECT_EQ(clocks.memory, 800u);

  // The current clocks are still zero. Activity next to them makes the query fail instead of
  // falling back to the averages.
  answer.activity = 1;
  EXPECT_EQ(power().GetCurrentClocks(device(), clocks), Status::Fail) << "activity without a clock";
  // Levels count from zero, so the count itself is the first one that does not exist.
  EXPECT_FALSE(GetAdapterClockLevel(device(), kPowerLevelCount));
}

// Remembers the encode clock last asked for. Level i has the clock 100 - 10 i.
class RecordingLanthStates final : public LANTHPowerStates {
 public:
  uint32_t clock = 0;

 private:
  Status LoadClockTable(Device&) override {
    for (uint32_t level = 0; level < m_clockTable.size(); ++level) m_clockTable[level].encodeClock1 = 100 - 10 * level;
    return Status::Ok;
  }
  Status RequestClocksPassThrough(Device&, const LanthClockLevel& clocks, Engine) override {
    clock = clocks.encodeClock1;
    return Status::Ok;
  }
  // Fails so that a test sees a clock only when it was requested by the pass-through call.
  Status RequestClocksEscape(Device&, uint8_t, const LanthClockLevel&, uint32_t&) override { return Status::Fail; }
};

TEST_F(Power, EncodeSessionsGetTheClocksOfTheHungriest) {
  options.settings = {{Setting::LANTHEnableContextBasedPowerManagement, 1}};
  power().SetPollEventData(device(),
                           {.valid = PowerPolicyEvent::kHasPowerSource, .powerSource = PowerPolicyEvent::kOnBattery});
  RecordingLanthStates states;
  std::array<LANTHPowerStates::Registration, LANTHPowerStates::kMaxSessions> sessions;
  LANTHPowerStates::Registration refused;
  EXPECT_EQ(states.RegisterEncodeSession(device(), 5, Engine::Lanth, refused), Status::Fail) << "no such usage";

  // The second session has usage 1 and all others usage 3. They fill the table, so the next
  // registration has to be refused.
  for (auto& session : sessions)
    ASSERT_EQ(states.RegisterEncodeSession(device(), &session == &sessions[1] ? 1 : 3, Engine::Lanth, session),
              Status::Ok);
  EXPECT_EQ(states.RegisterEncodeSession(device(), 0, Engine::Lanth, refused), Status::Fail) << "the table is full";
  // On battery the session with usage 1 decides for all: 80 is level 2. Once it leaves, usage 3
  // needs only level 4, which is 60.
  EXPECT_EQ(states.clock, 80u);

  EXPECT_EQ(states.UnregisterEncodeSession(device(), sessions[1]), Status::Ok);
  EXPECT_EQ(states.clock, 60u);
  // Event data without a valid power source counts as mains power. The clock follows at the notice
  // below, and level 0 gives 100.
  power().SetPollEventData(device(), {});
  states.NotifyPowerEvent(device());
  EXPECT_EQ(states.clock, 100u) << "on mains power";

  // The second session has already been removed, so removing it again must fail while the others
  // succeed.
  for (const auto& session : sessions)
    EXPECT_EQ(states.UnregisterEncodeSession(device(), session), ToStatus(&session != &sessions[1]));
}

}  // namespace
}  // namespace zyl::test
