/*
 * Checks how command buffer services acquire scheduler contexts, reserve ring space and report
 * clocks on the simulated D3D11 host, and how EngineNodes maps engine slots to host nodes. Tests
 * that hold a session follow one order: InitSchedulerContext fills it, AddRef counts it, and
 * Release with the same session gives it up. Several tests start a host with a creation hook that
 * copies the input, replaces one callback and passes the copy on, which lets them observe what the
 * driver sends to the host.
 */
#include "core/cmd/cmd_buf_srv.h"

#include "core/cmd/cmd_buf.h"
#include "host/d3d11/cmd_buf_srv_dxx.h"
#include "host/d3d11/device_dxx.h"
#include "host/d3d11/engine_nodes.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "zyl/bits.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using dxx::Node;
using testing::ElementsAre;

class CmdBufSrvTest : public DeviceTest {
 protected:
  CmdBufSrv& Service(Engine engine) { return device().GetCmdBuf(engine)->GetService(); }

  // The reference is added only after the context was set up, so a failed call leaves nothing
  // counted and its session must not be released.
  static Status Acquire(CmdBufSrv& service, EngineSession& session) {
    ZYL_TRY(service.InitSchedulerContext(session, {}));
    service.AddRef();
    return Status::Ok;
  }
};

TEST_F(CmdBufSrvTest, ARefusedReservationLeavesNoSpaceToWriteInto) {
  CmdBufSrv& service = Service(Engine::Graphics);
  ddi().StartCallLog();
  for (uint32_t failingCall : {0, 1}) {
    ASSERT_EQ(service.Reserve(16, 4), Status::Ok);
    EXPECT_EQ(service.IncPtr(), 0u);
    // The log covers both Reserve and IncPtr, so these four entries are the whole cost of one
    // successful round.
    EXPECT_THAT(ddi().TakeCallLog(),
                ElementsAre("MakeRoom", "AllocateCommands", "QueryCommandBuffer", "AdvanceCommands"));

    kernel().Failures().FailCallback(failingCall);
    EXPECT_EQ(service.Reserve(16, 4), Status::Fail);
    // The reservation before this one succeeded, so a refusal has to clear the old write pointer
    // and free count, or a caller could go on writing through them. The second pass also shows
    // that the service can reserve again after a refusal.
    EXPECT_EQ(service.GetReservation().write, nullptr);
    EXPECT_EQ(service.GetFreeEntries(), 0u);
    // Empties the log of the refused call, so that the next pass compares only its own entries.
    ddi().TakeCallLog();
  }
}

TEST_F(CmdBufSrvTest, SessionsShareOneContextThatGoesWithTheLast) {
  // The driver numbers the sessions of the first engine, the kernel driver those of the second.
  for (const auto& [chip, engine] : {std::pair{ChipId{120, 20}, Engine::Decode}, {{142, 1}, Engine::SecondDecode}}) {
    // The chip has to be chosen before Service asks for the device, and Stop ends each pass so
    // that the next chip can be set the same way.
    options.chip = chip;
    CmdBufSrv& service = Service(engine);
    EngineSession first, second;
    ASSERT_EQ(Acquire(service, first), Status::Ok);
    // Taken before the second session joins, so the comparison after the first release covers both
    // steps: neither joining nor leaving may replace the context while a session remains.
    const uint64_t context = service.GetCmdBufHandle();
    ASSERT_EQ(Acquire(service, second), Status::Ok);
    EXPECT_NE(first.id, second.id);

    service.Release(first);
    EXPECT_EQ(service.GetCmdBufHandle(), context);
    service.Release(second);
    EXPECT_EQ(service.GetCmdBufHandle(), 0u);
    Stop();
  }
}

TEST_F(CmdBufSrvTest, AContextThatFailsHalfWayLeavesNothingBehind) {
  AllowAssertions();
  CmdBufSrv& service = Service(Engine::SecondDecode);
  uint32_t failures = 0;
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    EngineSession session;
    const Status status = sweep.Run(kernel(), [&] { return Acquire(service, session); });
    // Only a successful pass holds a reference to give back. After either outcome the handle must
    // be zero again.
    if (status == Status::Ok) service.Release(session);
    failures += status != Status::Ok;
    EXPECT_EQ(service.GetCmdBufHandle(), 0u);
  }
  // Guards against a sweep that never struck: at least two different passes must have failed for
  // the test to say anything about half-built contexts.
  EXPECT_GE(failures, 2u);
}

TEST_F(CmdBufSrvTest, TheJpegEngineAsksForAClockThatFitsThePicture) {
  // Static because the callback below captures nothing and has no other place to leave what it
  // received.
  static std::vector<uint32_t> values;
  static uint32_t mask;
  const auto pHost = machine().StartHost(
      sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
        ZylDxxCreateDeviceInput input = *pInput;
        input.callbacks.sendSchedulerParameters = [](dxx::HostDevice, const dxx::SchedulerParameters* pParameters) {
          mask = pParameters->mask;
          // The host gets one value for each bit set in the mask, so the bit count is the array's
          // length. The mask 0x4426 expected below has five bits set, hence five values.
          values.assign(pParameters->pValues, pParameters->pValues + std::popcount(mask));
          return HResult::Ok;
        };
        return ZylDxxCreateDevice(&input, pOutput);
      }});
  CmdBufSrv& service = static_cast<DeviceDxx*>(pHost->DeviceHandle())->GetCmdBuf(Engine::SecondJpeg)->GetService();

  service.SetWorkloadInfo({.kind = 2, .value = 30, .width = 1920, .height = 1080});
  EXPECT_EQ(mask, 0x4426u);
  // The first value packs the width into the upper 16 bits and the height into the lower ones; the
  // rate of 30 comes second and the kind last.
  EXPECT_THAT(values, ElementsAre(1920 << 16 | 1080, 30, 3, 34'200, 2));
  service.SetWorkloadInfo({.kind = 2, .value = 30, .width = 3840, .height = 2160});
  // The fourth value is the clock. Four times the pixels raise it from 34,200 to 87,300, well
  // short of four times as much, so it does not simply scale with the picture area.
  EXPECT_EQ(values.at(3), 87'300u);
  for (const uint32_t kind : {1u, 3u}) {
    service.SetWorkloadInfo({.kind = kind, .value = 30, .width = 1920, .height = 1080});
    EXPECT_EQ(values.at(4), kind);
  }
}

// The older encoder's rings take the caller's node; the low-latency, real-time and display rings say so, and the
// rings without sessions take the plain flags.
TEST_F(CmdBufSrvTest, TheOlderEncodersRingsAskForContextsOfTheirOwnLatency) {
  options.chip = {110, 20};
  static std::vector<uint32_t> flags;
  const auto pHost = machine().StartHost(
      sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
        ZylDxxCreateDeviceInput input = *pInput;
        static decltype(input.callbacks.createContext) original;
        // Assigned apart from the declaration, because a static initializer would run only once
        // and a later device creation would then forward to the earlier host's callback.
        original = input.callbacks.createContext;
        input.callbacks.createContext = [](dxx::HostDevice host, const dxx::ContextDescription* pDescription,
                                           dxx::HandleRecord* pContext) {
          flags.push_back(pDescription->flags);
          return original(host, pDescription, pContext);
        };
        return ZylDxxCreateDevice(&input, pOutput);
      }});
  auto& device = *static_cast<DeviceDxx*>(pHost->DeviceHandle());
  // Pairs of slot and expected flags. Node bits of 5 are shifted left by one to 0xA, so slot 4
  // gives 0x8A, slot 6 adds bit 0 for 0x8B, slot 9 gives 0x18A and slot 10 gives 0xCA. Slots 3 and
  // 7 stay at 0x80: the node bits passed in do not show up there.
  const std::pair<uint32_t, uint32_t> cases[] = {{4, 0x80 | 5 << 1},
                                                 {5, 0x80 | 5 << 1},
                                                 {6, 0x80 | 5 << 1 | 1},
                                                 {11, 0x80 | 5 << 1 | 1},
                                                 {9, 0x180 | 5 << 1},
                                                 {10, 0x80 | 0x40 | 5 << 1},
                                                 {3, 0x80},
                                                 {7, 0x80}};
  for (const auto& [slot, expected] : cases) {
    CmdBufSrvDxx service(device, Engine{slot});
    // Cleared after construction, so the single element expected below means that setting up the
    // session created exactly one context.
    flags.clear();
    EngineSession session;
    ASSERT_EQ(service.InitSchedulerContext(session, {.nodeBits = 5}), Status::Ok) << slot;
    EXPECT_THAT(flags, ElementsAre(expected)) << slot;
    service.AddRef();
    service.Release(session);
  }
  // Slot 2 refuses the setup, so no AddRef or Release follows.
  CmdBufSrvDxx service(device, Engine{2});
  EngineSession session;
  EXPECT_EQ(service.InitSchedulerContext(session, {.nodeBits = 5}), Status::Fail);
}

// This host's HEVC encode engines start from the highest clocks of the power state in force, capped for encoding.
TEST_F(CmdBufSrvTest, TheHevcEncodeEnginesAskForTheHighestClocksOfThePowerState) {
  options.chip = {130, 80};
  options.settings = {{Setting::Cm_EnableContextBasedPowerManagement, 1}, {Setting::EnableVCOPforclocks, 0}};
  sim::Escapes& escapes = kernel().GetEscapes();
  escapes.Serve<ClockLevelsQuery>([](const auto&, auto& reply) {
    reply.clocks = {
        .minMemoryClock = 60'000, .maxEngineClock = 50'000, .minEngineClock = 40'000, .maxMemoryClock = 120'000};
  });
  auto& dxxDevice = static_cast<DeviceDxx&>(device());
  for (const Engine engine : {Engine::KestoEncode, Engine::KestoEncodeAlternate}) {
    CmdBufSrvDxx service(dxxDevice, engine);
    // Logging starts after construction, so the one request counted below comes from
    // InitSchedulerContext.
    escapes.StartLog();
    EngineSession session;
    ASSERT_EQ(service.InitSchedulerContext(session, {}), Status::Ok) << ToUnderlying(engine);
    const auto requests = escapes.TakeLog(ServiceFunction::ClockRequest);
    ASSERT_EQ(requests.size(), 1u) << ToUnderlying(engine);
    const auto record = ReadRecord<ClockRequestRecord>(requests[0].input);
    // The reported maximum of 120,000 is cut to 100,000 for memory, while the engine maximum of
    // 50,000 passes unchanged.
    EXPECT_EQ(record->memoryClock, 100'000u) << ToUnderlying(engine);
    EXPECT_EQ(record->engineClock, 50'000u) << ToUnderlying(engine);
    service.AddRef();
    service.Release(session);
  }
}

// A ring without a fence of its own fails the wait without asking the host about a null object.
TEST_F(CmdBufSrvTest, ARingWithoutAFenceWaitsForNothing) {
  static std::vector<uint32_t> waited;
  // The static list outlives the test body, so a repeated run in the same process would otherwise
  // start with old entries.
  waited.clear();
  const auto pHost =
      machine().StartHost(sim::HostKind::D3d11, {[](const ZylDxxCreateDeviceInput* pInput, auto* pOutput) {
                            ZylDxxCreateDeviceInput input = *pInput;
                            static decltype(input.callbacks.waitForSyncObject) original;
                            original = input.callbacks.waitForSyncObject;
                            input.callbacks.waitForSyncObject = [](dxx::HostDevice host, const dxx::SyncWait* pWait) {
                              waited.push_back(pWait->handle);
                              return original(host, pWait);
                            };
                            return ZylDxxCreateDevice(&input, pOutput);
                          }});
  // The wait comes straight after construction, with no InitSchedulerContext in between.
  CmdBufSrvDxx service(*static_cast<DeviceDxx*>(pHost->DeviceHandle()), Engine::Decode);
  EXPECT_EQ(service.WaitForFence(1), Status::Fail);
  // Fail alone could also be the host's own answer; the empty list shows that the host was never
  // asked.
  EXPECT_THAT(waited, testing::IsEmpty());
}

TEST(EngineNodesTest, TheSecondInstanceTakesTheLowLatencySlotOnlyWhileNobodyElseHas) {
  // Each list is adopted by a fresh EngineNodes, so the cases cannot influence one another.
  const auto hevcNodesAfter = [](std::vector<EngineType> engines) {
    EngineNodes nodes;
    nodes.Adopt(engines);
    return std::pair(nodes.GetDxxZylSchedId(Engine::KestoEncode), nodes.GetDxxZylSchedId(Engine::KestoEncodeAlternate));
  };
  // Alone, the second instance serves both slots. Once the low-latency engine was adopted before
  // it, the alternate slot keeps that node and only KestoEncode goes to the second instance.
  EXPECT_EQ(hevcNodesAfter({EngineType::SecondHevcEncode}), std::pair(Node::SecondHevcEncode, Node::SecondHevcEncode));
  EXPECT_EQ(hevcNodesAfter({EngineType::HevcEncodeLowLatency, EngineType::SecondHevcEncode}),
            std::pair(Node::SecondHevcEncode, Node::HevcEncodeLowLatency));
}

// Each queue of the chip's list gives its slots their host node and its own kind; the first row of the second shared
// queue keeps its node.
TEST(EngineNodesTest, EachQueueOfTheListTakesItsSlots) {
  struct Row {
    EngineType type;
    std::vector<std::pair<uint32_t, uint32_t>> nodes;  // slot, node
  };
  // The same slot leads to different nodes depending on the queue: slot 18 gives 24, 30 or 13, and
  // slot 15 gives 26 or 16. Every row therefore gets its own EngineNodes below.
  const Row rows[] = {
      {EngineType::SharedQueue, {{18, 24}, {14, 25}, {15, 26}, {16, 27}}},
      {EngineType::SecondSharedQueue, {{18, 30}, {21, 35}, {22, 36}, {23, 37}}},
      {EngineType::EncodeLowLatency, {{5, 6}}},
      {EngineType::UnifiedDecode, {{18, 13}}},
      {EngineType::UnifiedEncodeLowLatency, {{15, 16}}},
      {EngineType::UnifiedEncodeRealTime, {{16, 17}}},
      {EngineType::SecondUnifiedEncodeLowLatency, {{22, 32}}},
      {EngineType::SecondUnifiedEncodeRealTime, {{23, 33}}},
  };
  for (const Row& row : rows) {
    EngineNodes nodes;
    nodes.Adopt(std::vector{row.type});
    for (const auto& [slot, node] : row.nodes) {
      const auto engine = static_cast<Engine>(slot);
      EXPECT_EQ(static_cast<uint32_t>(nodes.GetDxxZylSchedId(engine)), node)
          << static_cast<uint32_t>(row.type) << " " << slot;
      // The kernel-side kind is the adopted queue type itself, the same for all slots of a row,
      // even where their host nodes differ.
      EXPECT_EQ(nodes.GetKmdSchedId(engine), row.type) << slot;
    }
  }
}

}  // namespace
}  // namespace zyl::test
