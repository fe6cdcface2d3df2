/*
 * Checks what the power code sends to the kernel and how it takes the answers. Most tests start
 * the log of escapes, or have the simulated kernel serve or refuse one, then call the
 * VoltraneInterface or one of its power state objects and compare the logged records and the
 * returned status. The spreading of encode clocks is tested without a device, as a plain function
 * of its entries.
 */
#include <gmock/gmock.h>

#include "core/device.h"
#include "host/common/power/power_states_vista.h"
#include "host/common/power/voltrane_interface_vista.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Pair;

constexpr ClockRequest kClocks{.engine = 30000, .memory = 40000, .decodeA = 50000};

VoltraneInterface& PowerOf(TestDevice& test) { return test.device().GetAdapter().GetPowerInterface(); }

TEST(DecodePowerStates, EnterTheNewOneBeforeLeavingTheOld) {
  TestDevice test({.chip = {130, 80}});
  const MultiKestoPowerStatesInterface* states = PowerOf(test).GetKestoPowerStates();
  ASSERT_EQ(PowerOf(test).Initialize(test.device()), Status::Ok);
  EXPECT_EQ(PowerOf(test).GetKestoPowerStates(), states) << "a second device must keep the first one's objects";

  test.kernel().GetEscapes().StartLog();
  for (auto state : {KestoPowerState::StandardDefinition, KestoPowerState::HighDefinition, KestoPowerState::None})
    EXPECT_EQ(PowerOf(test).RequestKestoPowerState(test.device(), state, 0, true), Status::Ok);
  std::vector<std::pair<uint32_t, uint32_t>> sent;
  for (const auto& escape : test.kernel().GetEscapes().TakeLog(EscapeCode::DecodePowerState)) {
    const auto request = ReadRecord<DecodePowerStateRequest>(escape.input);
    sent.emplace_back(request->enter, request->powerState);
  }
  // StandardDefinition enters 0x10002; HighDefinition enters 0x18003 and only then leaves 0x10002;
  // None enters nothing and just leaves 0x18003.
  EXPECT_THAT(sent, ElementsAre(Pair(1, 0x10002), Pair(1, 0x18003), Pair(0, 0x10002), Pair(0, 0x18003)));

  // A refused escape must leave the kept state as it was: the request for Idle fails and the
  // current state is still None.
  test.kernel().GetEscapes().Refuse(EscapeCode::DecodePowerState);
  EXPECT_EQ(PowerOf(test).RequestKestoPowerState(test.device(), KestoPowerState::Idle, 0, true), Status::Fail);
  EXPECT_EQ(states->GetCurrentState(), KestoPowerState::None);
}

TEST(ClockRequests, GoOutOnlyWhereTheChipAndTheSettingsWantThem) {
  struct Row {
    uint32_t family, revision, contextBased, forced;
    Engine engine;
    size_t sent;
  };
  // The first row sends its request. The next three change one thing each, the setting, the engine
  // or the chip, and send nothing; the last forces the request out on the chip that held it back.
  // A request held back still answers Ok.
  for (const Row& row : {Row{130, 80, 1, 0, Engine::Graphics, 1}, Row{130, 80, 0, 0, Engine::Graphics, 0},
                         Row{130, 80, 1, 0, Engine::SecondOrvaEncode, 0}, Row{142, 150, 1, 0, Engine::Graphics, 0},
                         Row{142, 150, 1, 1, Engine::Graphics, 1}}) {
    TestDevice test({.chip = {row.family, row.revision},
                     .settings = {{"Cm_EnableContextBasedPowerManagement", row.contextBased},
                                  {"EnableClkRqstLussen10Above", row.forced},
                                  {"EnableVCOPforclocks", 0}}});
    VoltraneInterface& power = PowerOf(test);
    test.kernel().GetEscapes().StartLog();
    EXPECT_EQ(power.RequestHardwareClocksKq(test.device(), kClocks, ClockRequestKind::Require, row.engine, nullptr),
              Status::Ok);
    EXPECT_EQ(test.kernel().GetEscapes().TakeLog(ServiceFunction::ClockRequest).size(), row.sent) << row.family;
  }
}

TEST(ClockRequests, PassOnACounterOfferAndSurviveAFailedEscape) {
  TestDevice test({.chip = {130, 80}, .settings = {{"Cm_EnableContextBasedPowerManagement", 1}}});
  ClockLevel granted;
  const auto request = [&] {
    return PowerOf(test).RequestHardwareClocksKq(test.device(), kClocks, ClockRequestKind::Require, Engine::Graphics,
                                                 &granted);
  };
  CacResult reading;
  ASSERT_EQ(PowerOf(test).CacRequest(test.device(), CacRequestKind::Read, &reading), Status::Ok);
  // The reading counts in hundredths of a megahertz: a chip at 500 MHz would read 50000.
  EXPECT_EQ(reading.engineClock, test.kernel().GetChip().engineMegahertz * 100);

  test.kernel().GetEscapes().Serve<ClockRequestRecord>([](const ClockRequestRecord& asked, auto& reply) {
    reply.status = reply.kCounterOffer;
    reply.offeredEngineClock = asked.engineClock / 2;
    reply.offeredMemoryClock = asked.memoryClock / 2;
  });
  // The offer is half of kClocks, 30000 to 15000 and 40000 to 20000. It reaches the caller through
  // granted, and the status of its own tells it from a plain grant.
  EXPECT_EQ(request(), kClocksAdjusted);
  EXPECT_THAT(std::pair(granted.engine, granted.memory), Pair(15000, 20000));

  test.kernel().GetEscapes().Refuse(ServiceFunction::ClockRequest);
  test.ExpectAssertion("RequestHardwareClocksKq");
  // A refused escape raises the assertion, but the caller is not given a failure.
  EXPECT_EQ(request(), Status::Ok);
}

TEST(EncodeClocks, AreSpreadOverSixLevelsWithoutReadingPastTheEntries) {
  // Entry i has the clock i + 1.
  const std::pair<uint32_t, std::array<uint32_t, 6>> rows[] = {
      {0, {0, 0, 0, 0, 0, 0}}, {1, {1, 1, 1, 1, 1, 1}}, {2, {2, 2, 2, 2, 2, 1}}, {3, {3, 2, 2, 3, 3, 1}},
      {4, {4, 3, 3, 3, 2, 1}}, {5, {5, 4, 3, 4, 2, 1}}, {8, {8, 7, 6, 3, 2, 1}}};
  for (const auto& [count, expected] : rows) {
    std::vector<LanthClockLevel> entries;
    for (uint32_t i = 0; i < count; ++i) entries.push_back({.encodeClock1 = i + 1});
    std::vector<uint32_t> clocks;
    // Level 0 takes the last entry and level 5 the first, but those between need not descend: five
    // entries give 5, 4, 3, 4, 2, 1. An empty list still gives six levels with an encode clock of
    // zero, and the 77 of the second argument goes into each level.
    for (const LanthClockLevel& level : LANTHPowerStatesVista::Spread(entries, {.engineClock = 77})) {
      clocks.push_back(level.encodeClock1);
      EXPECT_EQ(level.engineClock, 77u);
    }
    EXPECT_THAT(clocks, ElementsAreArray(expected)) << count;
  }
}

TEST(EncodeClocks, ASessionAsksForItsLevelEvenWhenTheKernelOverstatesItsList) {
  TestDevice test({.chip = {120, 20}, .settings = {{"LANTHEnableContextBasedPowerManagement", 0}}});
  sim::Escapes& escapes = test.kernel().GetEscapes();
  escapes.Serve(ServiceFunction::EncodeClockList, [](const sim::EscapeCall& call) {
    WriteRecord(call.output, EncodeClockListReply{.count = 1000});
    // The reply claims 1000 entries, but only four are written behind its header: 10000, 20000,
    // 30000 and 40000. The session's clock below is the second of them.
    for (uint32_t i = 0; i < 4; ++i)
      WriteRecord(call.output, 10000 * (i + 1), sizeof(EncodeClockListReply) + i * sizeof(EncodeClockListReply::Entry));
    return kEscapeOk;
  });

  LANTHPowerStates& states = *PowerOf(test).GetLanthPowerStates();
  escapes.StartLog();
  LANTHPowerStates::Registration registration;
  ASSERT_EQ(states.RegisterEncodeSession(test.device(), 3, Engine::LanthLowLatency, registration), Status::Ok);
  const auto requests = escapes.TakeLog(ServiceFunction::PowerRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(ReadRecord<PowerRequest>(requests[0].input)->firstEncodeClock, 20000u);
  EXPECT_EQ(states.UnregisterEncodeSession(test.device(), registration), Status::Ok);
}

}  // namespace
}  // namespace zyl::test
