/*
 * Checks the device's dealings with its Direct3D 9 host: the function tables the two exchange,
 * small capability questions, overlay formats, events, command buffers, scheduler contexts and
 * hints, and escapes to the kernel driver. The device starts with the options in force when a test
 * first asks for it, so settings, chip and served escapes come before that, and Stop ends a pass
 * before the next options. Most checks read a log kept by the simulated kernel or host. Some tests
 * build a command buffer service of their own on the running device and must release its session
 * and resources themselves.
 */
#include <cstring>

#include "core/adapter/pavo_manager.h"
#include "core/cmd/cmd_buf.h"
#include "d3d9_fixture.h"
#include "host/d3d9/cmd_buf_srv_vista.h"
#include "host/d3d9/device_vista.h"
#include "sim/host/d3d9/d3d9_callbacks.h"
#include "sim/kernel/kernel.h"
#include "support/failure_sweep.h"
#include "zyl/bits.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

using namespace testing;
using C = VistaHostCallbacks;

using D3d9DeviceTest = D3d9Test;

TEST_F(D3d9DeviceTest, BindingAgainKeepsWhatTheNewBlockLacksAndForwardsToTheHost) {
  // Static so that the lambda below can reach it without a capture; a lambda with captures would
  // not convert to the plain function pointer in the table.
  static uint32_t forwarded;
  C block = sim::D3d9Device::Callbacks::Table();
  block.flipOverlay = [](d3d9::HostDevice, uint32_t overlay, const void*, OverlayReply*) {
    forwarded = overlay;
    return d3d9::Error::Failed;
  };
  // Binding writes into the block it is given, so the host's own pointers are copied before the
  // first call.
  const C first = block;
  VistaUmdFuncs funcs;
  zyldllInitUMDFuncs(&block, &funcs);
  block.allocateCommands = nullptr;
  block.destroyContext = nullptr;
  block.signalSemaphores = nullptr;
  block.convertColors = nullptr;
  // The second bind passes null for entries the first one supplied. The driver has to go on using
  // the earlier pointers, which the comparisons with the copy confirm.
  zyldllInitUMDFuncs(&block, &funcs);

  EXPECT_EQ(VistaCallbacks().allocateCommands, first.allocateCommands);
  EXPECT_EQ(VistaCallbacks().convertColors, first.convertColors);
  EXPECT_EQ(VistaCallbacks().signalSemaphores, first.signalSemaphores);
  EXPECT_NE(block.flipOverlay, first.flipOverlay);
  // The block now holds the driver's flipOverlay. Calling it must still end in the host's lambda,
  // with the overlay number 42 passed on and the host's error handed back.
  EXPECT_EQ(block.flipOverlay(1, 42, nullptr, nullptr), d3d9::Error::Failed);
  EXPECT_EQ(forwarded, 42u);
}

TEST_F(D3d9DeviceTest, WritesOnlyWhatTheHostsTablesHaveRoomForAndOnlyTheVideoEntries) {
  C block = sim::D3d9Device::Callbacks::Table();
  VistaUmdFuncs funcs{.size = 64};
  zyldllInitUMDFuncs(&block, &funcs);
  // The size goes in as the room the host has, 64, and comes back as 224.
  EXPECT_EQ(funcs.size, 224u);
  EXPECT_NE(funcs.isOverlayFormat, nullptr);
  EXPECT_EQ(funcs.lockSurface, nullptr);

  std::array<void*, sizeof(VistaDeviceFuncs) / sizeof(void*)> slots;
  // Copies the table of function pointers into an array of the same size, so that its entries can
  // be counted without naming them. Subtracting the null ones leaves the entries the driver filled
  // in.
  std::memcpy(slots.data(), &ddi9().Funcs(), sizeof slots);
  EXPECT_EQ(slots.size() - std::ranges::count(slots, nullptr), 19u);
}

TEST_F(D3d9DeviceTest, AnswersTheHostsSmallQuestions) {
  const sim::D3d9Adapter& adapter = ddi9().GetAdapter();
  const VistaUmdFuncs& funcs = adapter.Funcs();
  constexpr uint32_t kOverlay = d3d9::ResourceDescription::kOverlay;
  EXPECT_TRUE(funcs.isOverlayFormat(adapter.Handle(), d3d9::Format::Yuy2, kOverlay));
  // The same format is refused without the overlay flag, so the answer depends on the flag as well
  // as on the format.
  EXPECT_FALSE(funcs.isOverlayFormat(adapter.Handle(), d3d9::Format::Yuy2, 0));
  EXPECT_FALSE(funcs.isOverlayFormat(adapter.Handle(), d3d9::Format::P010, kOverlay));
  EXPECT_EQ(funcs.getCaps(nullptr, nullptr), HResult::InvalidCall);
  EXPECT_EQ(funcs.createDevice(0, adapter.Handle()), nullptr);
  EXPECT_EQ(funcs.alwaysZero(), 0u);
  EXPECT_EQ(funcs.alwaysOne(), 1u);

  const d3d9::DeviceQuery input;
  // The second block claims 60 bytes, too short for an answer: its overlayCount stays 0 where the
  // full-sized block gets 1.
  d3d9::DeviceQuery output, tooShort{.size = 60};
  ddi9().Call(&VistaUmdFuncs::queryDevice, &input, &output);
  ddi9().Call(&VistaUmdFuncs::queryDevice, &input, &tooShort);
  EXPECT_EQ(output.overlayCount, 1u);
  EXPECT_EQ(tooShort.overlayCount, 0u);
}

// The display hears of a full-screen picture only where the setting lets it, and only with access to the hardware.
TEST_F(D3d9DeviceTest, FullScreenOptimisationIsAskedOfTheHardwareWhenTheSettingAllows) {
  for (uint32_t allowed : {0, 1}) {
    options.settings = {{Setting::SORTEnableFullScreenOpt, allowed}};
    // The log is started before the device, so it also catches the escapes of the start; taking it
    // by code leaves those out.
    kernel().GetEscapes().StartLog();
    EXPECT_EQ(device().SetFullScreenOptimization(true), allowed ? Status::Ok : Status::Fail);
    const auto escapes = kernel().GetEscapes().TakeLog(EscapeCode::FullScreenOptimisation);
    // The setting doubles as the expected number of escapes: none at 0, one at 1. The assertion
    // also guards the access to the first element below.
    ASSERT_EQ(escapes.size(), allowed) << allowed;
    if (allowed) {
      EXPECT_TRUE(escapes[0].hardwareAccess);
      using Words = std::array<uint32_t, 4>;
      EXPECT_EQ(sim::LoadRecord<Words>(escapes[0].input), (Words{16, 0, 1, 0}));
    }
    Stop();
  }
}

TEST_F(D3d9DeviceTest, TheOverlayTakesItsOwnFormatsAndNoOthers) {
  using enum d3d9::Format;
  // Refusals are listed beside the formats that are taken, so that an answer of yes to everything
  // would fail. The rows with a bare number are all refused.
  const std::pair<d3d9::Format, bool> cases[] = {
      {Nv12, true},
      {Yv12, true},
      {Yuy2, true},
      {Uyvy, true},
      {Rgbg, true},
      {Nv11, true},
      {d3d9::Format{19}, false},
      {R8G8B8, true},
      {A1R5G5B5, true},
      {d3d9::Format{26}, false},
      {A2B10G10R10, false},
      {A8B8G8R8, true},
      {X8B8G8R8, true},
      {d3d9::Format{34}, false},
      {Ayuv, false},
      {P010, false},
  };
  const sim::D3d9Adapter& adapter = ddi9().GetAdapter();
  for (auto [format, offered] : cases) {
    // The overlay flag is passed for every row, since without it even an accepted format is turned
    // down.
    EXPECT_EQ(adapter.Funcs().isOverlayFormat(adapter.Handle(), format, d3d9::ResourceDescription::kOverlay), offered)
        << ToUnderlying(format);
  }
}

TEST_F(D3d9DeviceTest, AsksForPollEventsOnlyOutsideTheEmulator) {
  // Events are asked for in one combination, with the emulator setting at 0 and registration at 1.
  // Either setting on the wrong side must give an empty list.
  const struct {
    uint32_t palladium, registerForEvents;
    std::vector<uint32_t> kinds;
  } cases[] = {{0, 1, {1, 2, 5, 6, 7}}, {1, 1, {}}, {0, 0, {}}};
  for (const auto& c : cases) {
    options.settings = {{Setting::Palladium, c.palladium}, {Setting::RegisterForSupportedEvents, c.registerForEvents}};
    if (c.palladium) AllowAssertions("EventsVista::HandleEvent");  // a power notice finds no feature manager
    // Starts at 99 so that a count of 0 has to be written by the call.
    d3d9::SupportedEvents events{.count = 99};
    ddi9().Call(&VistaUmdFuncs::getSupportedEvents, &events);
    std::vector<uint32_t> kinds;
    // The bound keeps the loop inside the array even if the count is left at 99; the comparison
    // after it then reports the mismatch.
    for (uint32_t i = 0; i < std::min<uint32_t>(events.count, std::size(events.kinds)); ++i)
      kinds.push_back(ToUnderlying(events.kinds[i]));
    EXPECT_EQ(events.count, c.kinds.size()) << c.palladium << c.registerForEvents;
    EXPECT_EQ(kinds, c.kinds) << c.palladium << c.registerForEvents;
    Stop();
  }
}

TEST_F(D3d9DeviceTest, ASecondDeviceSurvivesEveryFailureOfItsStartAndLeavesTheFirstWorking) {
  AllowAssertions();
  // The second device lives only for the length of the call, so each attempt covers its
  // destruction as well as its start.
  const auto startSecond = [&] { return ResultOf([&] { sim::D3d9Device second(ddi9().GetAdapter()); }); };
  // A start with nothing failing has to work first, or the refusals counted below would prove
  // nothing.
  ASSERT_EQ(startSecond(), HResult::Ok);
  uint32_t refusals = 0;
  for (const Failing failing : {Failing::Allocations, Failing::Callbacks})
    for (FailureSweep sweep(failing); sweep.Next();) refusals += sweep.Run(kernel(), startSecond) != HResult::Ok;
  // A start may also get past a failure, so not every run has to be refused; the minimum shows
  // that the sweep really reached the start.
  EXPECT_GT(refusals, 20u);

  const Picture bars = ColorBars(Format::Nv12, 64, 16);
  // The first device was running throughout and must still produce a correct picture, to within 1
  // per value.
  EXPECT_THAT(host().Blit(bars, Format::Nv12), PixelsNear(bars, 1));
}

TEST_F(D3d9DeviceTest, AControlCentreChoiceArrivesWithAndWithoutARunningVideo) {
  // Both passes use the same device, so the second has to replace the first one's value: preset 16
  // gives a brightness of -10 with no video run, then preset 8 gives -3 after a blit.
  for (const bool processing : {false, true}) {
    const auto pSurface = Upload(Gradient(Format::Nv12, 32, 16)), pTarget = Upload(Gradient(Format::Nv12, 32, 16));
    const auto pProcessor = host().CreateProcessor({32, 16, 32, 16});
    if (processing) pProcessor->Blit(*pTarget, {pSurface.get()});
    kernel().GetControlCentre().Choose("Preset", processing ? 8 : 16);
    kernel().AnnounceVideoSettings();
    EXPECT_EQ(device().GetPavoManager().GetBrightness(), processing ? -3 : -10);
  }
}

// The host starts a new buffer whenever one is full, and tells nobody.
TEST_F(D3d9DeviceTest, CommandsAreNotLostWhenTheyFillSeveralOfTheHostsBuffers) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
  // Eight rounds of 20,000 words of 4 bytes come to 640,000 bytes.
  const std::vector<uint32_t> words(20'000);
  for (int i = 0; i < 8; ++i) {
    // Without the preamble the session holds the test's words and nothing else, so End must return
    // exactly 20,000. A smaller number would mean that words were lost at a change of buffer.
    CmdSession session(cmdBuf, words.size(), /*writePreamble=*/false);
    cmdBuf.WriteDwords(words);
    ASSERT_EQ(session.End(), words.size());
  }
  cmdBuf.Flush();
}

// Each value goes again once it was non-zero, and a send with nothing changed reaches nobody.
TEST_F(D3d9DeviceTest, EngineHintsCarryTheValuesThatChangedLowestFirst) {
  options.settings = {{Setting::EnableVCOPforclocks, 1}};
  kernel().KernelInfo().cachedClocks = 1;
  CmdBufSrv& service = device().GetGraphicsCmdBuf().GetService();
  // Drops the hints sent while the device started.
  static_cast<void>(ddi9().TakeEngineHints());
  // Fields that are not listed are sent as 0, so leaving one out of a later call is how a test
  // clears it. The result pairs each hint's mask with its values.
  const auto send = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    SchedulerParams params{};
    for (auto [number, value] : values) params[number] = value;
    service.UpdateSchedulerParams(params);
    service.SendSchedulerParams();
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> sent;
    for (const auto& hint : ddi9().TakeEngineHints()) sent.emplace_back(hint.mask, hint.values);
    return sent;
  };
  using Sent = std::vector<std::pair<uint32_t, std::vector<uint32_t>>>;
  EXPECT_EQ(send({}), Sent{});
  // Field n has bit n - 1 in the mask: field 3 gives 0x4 and field 9 gives 0x100, together 0x104.
  // The values follow the bits from the lowest up, so 7 comes before 2 although field 9 was listed
  // first.
  EXPECT_EQ(send({{9, 2}, {3, 7}}), (Sent{{0x104, {7, 2}}}));
  // Field 3 has dropped to 0 and is sent once more to say so. Field 9 goes again with its value
  // unchanged, because it was non-zero the last time.
  EXPECT_EQ(send({{9, 2}}), (Sent{{0x104, {0, 2}}}));
  // Field 3 was already 0 at the last send and is left out now; field 9 is cleared in its turn,
  // after which the next send has nothing to carry.
  EXPECT_EQ(send({}), (Sent{{0x100, {0}}}));
  EXPECT_EQ(send({}), Sent{});
  // The first and the last of the fifteen fields.
  EXPECT_EQ(send({{1, 5}, {15, 6}}), (Sent{{0x4001, {5, 6}}}));
  EXPECT_EQ(send({}), (Sent{{0x4001, {0, 0}}}));
  EXPECT_EQ(send({}), Sent{});
}

// The older encoder's rings take the caller's power node; the low-latency and real-time rings say so.
TEST_F(D3d9DeviceTest, TheOlderEncodersRingsAskForContextsOfTheirOwnLatency) {
  options.chip = {110, 20};
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  // The node bits, 5 here, are shifted left by one to leave bit 0 for low latency: 0x80 | 5 << 1
  // is 0x8A, and 0x8B with that bit. Engine 10 adds 0x40 for 0xCA, while engine 3 ignores the node
  // bits and asks for 0x80 alone.
  const std::pair<Engine, uint32_t> cases[] = {{Engine::Lanth, 0x80 | 5 << 1},
                                               {Engine::LanthLowLatency, 0x80 | 5 << 1 | 1},
                                               {Engine{10}, 0x80 | 0x40 | 5 << 1},
                                               {Engine{3}, 0x80}};
  for (const auto& [engine, flags] : cases) {
    CmdBufSrvVista service(dynamic_cast<DeviceVista&>(device()), engine);
    // Empties the list of earlier requests, so that the one counted below comes from
    // InitSchedulerContext.
    static_cast<void>(ddi9().TakeContextRequests());
    EngineSession session;
    ASSERT_EQ(service.InitSchedulerContext(session, {.nodeBits = 5}), Status::Ok) << ToUnderlying(engine);
    const auto requests = ddi9().TakeContextRequests();
    ASSERT_EQ(requests.size(), 1u) << ToUnderlying(engine);
    EXPECT_EQ(requests[0].flags, flags) << ToUnderlying(engine);
    // The service and the session are locals of this pass, so both are released here, the session
    // first, before the next engine is tried.
    service.Release(session);
    service.ReleaseResources(device());
  }
}

// This host's HEVC encode engines ask for the lowest clocks of the power state in force.
TEST_F(D3d9DeviceTest, TheHevcEncodeEnginesAskForTheLowestClocksOfThePowerState) {
  options.chip = {130, 80};
  options.settings = {{Setting::Cm_EnableContextBasedPowerManagement, 1}, {Setting::EnableVCOPforclocks, 0}};
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  sim::Escapes& escapes = kernel().GetEscapes();
  // Served before the device is first asked for. The four clocks all differ, so taking a maximum
  // for a minimum, or memory for engine, would show in the checks.
  escapes.Serve<ClockLevelsQuery>([](const auto&, auto& reply) {
    reply.clocks = {
        .minMemoryClock = 60'000, .maxEngineClock = 90'000, .minEngineClock = 50'000, .maxMemoryClock = 120'000};
  });
  for (const Engine engine : {Engine::KestoEncode, Engine::KestoEncodeAlternate}) {
    CmdBufSrvVista service(dynamic_cast<DeviceVista&>(device()), engine);
    // Started once the service exists, so the single clock request found below comes from setting
    // up the context.
    escapes.StartLog();
    EngineSession session;
    ASSERT_EQ(service.InitSchedulerContext(session, {}), Status::Ok) << ToUnderlying(engine);
    const auto requests = escapes.TakeLog(ServiceFunction::ClockRequest);
    ASSERT_EQ(requests.size(), 1u) << ToUnderlying(engine);
    const auto record = ReadRecord<ClockRequestRecord>(requests[0].input);
    EXPECT_EQ(record->memoryClock, 60'000u) << ToUnderlying(engine);
    EXPECT_EQ(record->engineClock, 50'000u) << ToUnderlying(engine);
    service.Release(session);
    service.ReleaseResources(device());
  }
}

TEST_F(D3d9DeviceTest, AReservationWithoutAContextIsReportedAndLeftToTheHost) {
  kernel().GetScheduler().SetRunMode(sim::RunMode::Null);
  CmdBufSrvVista service(dynamic_cast<DeviceVista&>(device()), Engine::Decode);
  ExpectAssertion("CmdBufSrvVista::Reserve");
  // InitSchedulerContext was never called, so there is no context to reserve in. The call raises
  // the expected assertion, yet returns Ok and leaves a usable write pointer.
  EXPECT_EQ(service.Reserve(16, 0), Status::Ok);
  EXPECT_NE(service.GetReservation().write, nullptr);
  service.ReleaseResources(device());
}

TEST_F(D3d9DeviceTest, TagsGoToTheTracingToolInTheirOwnSizes) {
  options.settings = {{Setting::JobTagging, 1}};
  kernel().GetEscapes().StartLog();
  CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
  cmdBuf.SetJobTag(33);
  cmdBuf.SetShaderJobTag(1);
  cmdBuf.Flush();

  const auto events = kernel().GetEscapes().TakeLog(EscapeCode::TraceEvent);
  // Two tags make two trace events; escapes with other codes are not in this list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].input.size(), 67u);
  // The value 2 is found at offset 44 in the 67-byte event but at offset 40 in the 99-byte one, so
  // the two records are laid out differently.
  EXPECT_EQ(sim::LoadRecord<uint32_t>(events[0].input, 44), 2u);
  EXPECT_EQ(events[1].input.size(), 99u);
  EXPECT_EQ(sim::LoadRecord<uint32_t>(events[1].input, 40), 2u);
}

}  // namespace
}  // namespace zyl::test
