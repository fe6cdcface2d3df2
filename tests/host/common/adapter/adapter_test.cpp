/*
 * Checks what the adapter layer reports about the machine: engines, memory, displays, clocks,
 * system facts, tweaks and slider strengths. The tests put facts into the simulated kernel driver,
 * as fields of its adapter block or as handlers that answer escapes, and compare what the resource
 * collector makes of them. The device starts at the first device() or collector() call, so options
 * are set before it, and loops call Stop() where the next row needs a fresh start. The
 * AdapterBlocks and PixelFormatDepths tests call plain functions and need no device.
 */
#include <cstring>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/power/kesto_power_states.h"
#include "core/surface/surface_srv.h"
#include "host/common/adapter/adapter_blocks.h"
#include "host/common/adapter/resource_collector_vista.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "host/common/adapter_vista.h"
#include "host/common/events/events_vista.h"
#include "platform/control.h"
#include "support/device_fixture.h"
#include "zyl/bits.h"
#include "zyl/escape_adapter.h"
#include "zyl/escape_power.h"

namespace zyl::test {
namespace {

// The device hands out its collector by the base type, while the tests need members of the Vista
// one. Calling collector() also starts the device if it is not running.
class AdapterFacts : public DeviceTest {
 protected:
  ResourceCollectorVista& collector() { return static_cast<ResourceCollectorVista&>(device().GetResourceCollector()); }
};

TEST_F(AdapterFacts, AMissingBlockFailsTheStart) {
  // Either block may be the one that is missing, and each alone is enough to fail. Releasing after
  // a failed Init has to work, since nothing was set up.
  AdapterVista adapter;
  EXPECT_EQ(adapter.Init(nullptr, &kernel().KernelInfo()), Status::Fail);
  EXPECT_EQ(adapter.Init(&kernel().HostInfo(), nullptr), Status::Fail);
  adapter.ReleaseResources();
}

TEST(AdapterBlocks, TheEngineListNamesTheSlotsAndTheCores) {
  using enum EngineType;
  KernelAdapterInfo kernel{};
  // The list names engine types in no slot order, and the description sorts them into fixed slots.
  // An engine counts as available only if it is in this list and both halves of its node are set.
  kernel.engineTypes = {Graphics, SecondDecode, SecondHevcEncode, Jpeg, SharedQueue};
  kernel.engineNodes = {{{1, 1}, {1, 1}, {1, 1}, {1, 0}}};
  kernel.location = {.bus = 3, .device = 17, .function = 5};
  const AdapterDescription adapter = FillAdapterDescription({}, kernel);

  // SecondDecode is the only decoder listed, so the instance in use is 1, not 0.
  EXPECT_EQ(adapter.decoderInstance, 1);
  EXPECT_EQ(adapter.engineTypes[13], SecondHevcEncode);
  EXPECT_EQ(adapter.engineTypes[15], SharedQueueEncodeLowLatency);
  EXPECT_TRUE(adapter.engineAvailable[1]);
  EXPECT_FALSE(adapter.engineAvailable[8]) << "half of its node is 0";
  EXPECT_FALSE(adapter.engineAvailable[4]) << "it is not in the list";
  // The shared queue gives the first instance ring bit 3 and takes slot 15, under its low-latency
  // name.
  EXPECT_EQ(adapter.engineInstances[0].encodeRingMask, 0x8u);
  EXPECT_FALSE(adapter.engineInstances[1].lacksDecoder);
  EXPECT_TRUE(adapter.engineInstances[1].lacksJpeg);
  EXPECT_EQ(adapter.location, (platform::PciLocation{3, 17, 5}));
}

TEST(AdapterBlocks, EachEncodeTypeGivesItsRingToItsOwnInstance) {
  using enum EngineType;
  // The ring bit follows the kind of queue: 0x1 for the plain types, 0x2 for low latency, 0x4 for
  // real time. A type whose name begins with Second puts its bit into the second instance's mask.
  // The two low-latency HEVC types share slot 13, so there the instance alone tells them apart.
  const struct {
    EngineType type;
    uint32_t firstRings, secondRings;
    size_t slot;  // 0: none
  } cases[] = {{HevcEncode, 0x1, 0, 12},
               {HevcEncodeLowLatency, 0x2, 0, 13},
               {SecondHevcEncodeLowLatency, 0, 0x2, 13},
               {EncodeLowLatency, 0x2, 0, 5},
               {UnifiedEncode, 0x1, 0, 0},
               {SecondUnifiedEncode, 0, 0x1, 0},
               {UnifiedEncodeLowLatency, 0x2, 0, 15},
               {SecondUnifiedEncodeLowLatency, 0, 0x2, 22},
               {UnifiedEncodeRealTime, 0x4, 0, 16},
               {SecondUnifiedEncodeRealTime, 0, 0x4, 23}};
  for (const auto& c : cases) {
    KernelAdapterInfo kernel{};
    kernel.engineTypes = {c.type};
    const AdapterDescription adapter = FillAdapterDescription({}, kernel);
    EXPECT_EQ(adapter.engineInstances[0].encodeRingMask, c.firstRings) << static_cast<uint32_t>(c.type);
    EXPECT_EQ(adapter.engineInstances[1].encodeRingMask, c.secondRings) << static_cast<uint32_t>(c.type);
    // Slot 0 in the table means that no slot is checked for this type; only the masks are.
    if (c.slot) EXPECT_EQ(adapter.engineTypes[c.slot], c.type) << static_cast<uint32_t>(c.type);
  }
}

TEST(AdapterBlocks, EachDecodeAndJpegTypeEquipsItsOwnInstance) {
  using enum EngineType;
  // The table says what an instance has, whereas the description records what it lacks, hence the
  // negations below. The unified types must equip the same instance as their older counterparts.
  const struct {
    EngineType type;
    bool decoder[2], jpeg[2];
  } cases[] = {{Decode, {true, false}, {false, false}},        {SecondDecode, {false, true}, {false, false}},
               {UnifiedDecode, {true, false}, {false, false}}, {SecondUnifiedDecode, {false, true}, {false, false}},
               {Jpeg, {false, false}, {true, false}},          {SecondJpeg, {false, false}, {false, true}},
               {UnifiedJpeg, {false, false}, {true, false}}};
  for (const auto& c : cases) {
    KernelAdapterInfo kernel{};
    kernel.engineTypes = {c.type};
    const AdapterDescription adapter = FillAdapterDescription({}, kernel);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(!adapter.engineInstances[i].lacksDecoder, c.decoder[i]) << static_cast<uint32_t>(c.type) << " " << i;
      EXPECT_EQ(!adapter.engineInstances[i].lacksJpeg, c.jpeg[i]) << static_cast<uint32_t>(c.type) << " " << i;
    }
  }
}

TEST_F(AdapterFacts, ARegisteredBoardIsNoLongerAnOemOne) {
  // From sha256sum, over the GUID's digits and over "model x" with the suffix.
  const std::string valueName = "3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9";
  const std::string digest = "89a8a967ebf5ba63d5015b6684b2eacc79523b6dda547b2f1e51a656b0ecbd10";
  // The first two rows match the digest although case, outer blanks and a control character
  // differ, so the name is normalised before hashing. The last two hold a digest one digit short
  // and one with a letter that is not hexadecimal; both are ignored, and the board stays an OEM
  // one.
  const struct {
    const char* model;
    std::string registered;
    bool oem;
  } cases[] = {{" Model X\t", digest, false},
               {"Mo\001del X", digest, false},
               {"Model Y", digest, true},
               {"Model X", digest.substr(1), true},
               {"Model X", "g" + digest.substr(1), true}};
  AllowAssertions("ParseDigest");
  for (const auto& c : cases) {
    KernelAdapterInfo& info = kernel().KernelInfo();
    info.platform.oem = 1;
    info.adapterGuid = MakeGuid("01234567-89ab-cdef-0123-456789abcdef");
    std::strcpy(info.modelName.data(), c.model);
    platform::WriteRegistryText(R"(SOFTWARE\Harvik\Customer Feedback)", valueName, c.registered);
    EXPECT_EQ(collector().IsOem(), c.oem) << &c - cases;
    // The next row changes the adapter block, which a running device has already read.
    Stop();
  }
}

TEST_F(AdapterFacts, BiosTextsNeedNoTerminator) {
  // Captured by reference, so the loop further down changes the reply without serving the query
  // again.
  std::string type;
  kernel().GetEscapes().Serve<BiosInfoQuery>([&](const auto&, BiosInfoReply& reply) {
    reply.flags = BiosInfoReply::kHasMemoryType;
    // Fills the array to its last byte, leaving no terminator to find. The collector has to stop
    // by itself, and 23 characters remain.
    reply.version.fill('v');
    type.copy(reply.memoryType.data(), reply.memoryType.size());
  });
  // The texts without a digit count as the second generation: GDDR is Gddr2 and DDR is Ddr2. The
  // 48 letters match no name and come out as Unknown.
  const std::pair<std::string, MemoryType> cases[] = {
      {"GDDR5", MemoryType::Gddr5}, {"GDDR", MemoryType::Gddr2},
      {"DDR4", MemoryType::Ddr4},   {"DDR", MemoryType::Ddr2},
      {"DDR2", MemoryType::Ddr2},   {"DDR3", MemoryType::Ddr3},
      {"GDDR3", MemoryType::Gddr3}, {"GDDR4", MemoryType::Gddr4},
      {"HBM", MemoryType::Hbm},     {std::string(48, 'H'), MemoryType::Unknown}};
  for (const auto& [text, expected] : cases) {
    type = text;
    ASSERT_EQ(collector().UpdateStaticDeviceInfo(device()), Status::Ok);
    EXPECT_EQ(collector().GetMemoryType(), expected) << text;
  }
  EXPECT_EQ(collector().GetBiosInfo().version, std::string(23, 'v'));
}

TEST_F(AdapterFacts, DisplaysFollowTheKernelDriver) {
  EXPECT_EQ(collector().GetTotalPixelRate(device()), 1920u * 1080) << "without paths, the records stand in";
  // The fourth number of a display is its rotation in quarter turns, so 3 is reported as 270
  // degrees.
  kernel().SetDisplays({{1280, 720, 120}, {600, 800, 30, 3}});
  ASSERT_EQ(collector().UpdateDynamicDeviceInfo(device()), Status::Ok);

  EXPECT_EQ(collector().GetDisplayInfo(1)->rotation, 270u);
  EXPECT_EQ(collector().GetDisplayInfo(1)->bitsPerPixel, 32u);
  EXPECT_FALSE(collector().GetDisplayInfo(6));
  // Width and height are maximised separately. The result is 1280 x 800 here, a size that neither
  // display has.
  EXPECT_EQ(collector().GetLargestDisplaySize().width, 1280u);
  EXPECT_EQ(collector().GetLargestDisplaySize().height, 800u);
  // The first two codes are the texts NV12 and YUY2 read as little-endian numbers, the next is a
  // numbered format, and 353 belongs to none and gives 0.
  for (auto [format, bits] : {std::pair{0x3231564Eu, 8u}, {0x32595559, 16}, {360, 64}, {353, 0}})
    EXPECT_EQ(GetBitsPerPixel(format), bits);
}

// Every numbered code from 0 to 430, so that each range of the table is held at both of its ends.
TEST(PixelFormatDepths, EachCodeHasTheDepthOfItsRow) {
  // Each row is a depth in bits with the ranges of codes that have it, both ends included.
  const std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>>> rows = {
      {1, {{118, 118}, {402, 402}}},
      {2, {{73, 73}}},
      {8, {{27, 28}, {41, 41}, {50, 50}, {52, 52}, {85, 85}, {397, 401}, {407, 412}, {423, 428}}},
      {16,
       {{23, 26},
        {29, 30},
        {40, 40},
        {51, 51},
        {60, 61},
        {70, 70},
        {72, 72},
        {80, 81},
        {101, 101},
        {111, 111},
        {117, 117},
        {387, 396},
        {404, 406},
        {413, 418}}},
      {24, {{20, 20}}},
      {32,
       {{21, 22},
        {31, 35},
        {62, 65},
        {67, 67},
        {71, 71},
        {74, 79},
        {82, 83},
        {102, 102},
        {112, 112},
        {114, 114},
        {119, 119},
        {370, 386},
        {403, 403},
        {419, 422}}},
      {64, {{36, 36}, {110, 110}, {113, 113}, {115, 115}, {357, 367}}},
      {128, {{116, 116}, {350, 352}}}};
  for (uint32_t code = 0; code <= 430; ++code) {
    // A code in no row keeps 0, so the gaps between the ranges are tested too: 19 gives 0, and 20
    // gives 24.
    uint32_t expected = 0;
    for (const auto& [bits, ranges] : rows)
      for (const auto& [first, last] : ranges)
        if (first <= code && code <= last) expected = bits;
    EXPECT_EQ(GetBitsPerPixel(code), expected) << code;
  }
  const std::pair<const char*, uint32_t> fourccs[] = {
      {"NV12", 8},  {"NV21", 8},  {"YV12", 8},  {"DXT2", 8},  {"DXT3", 8},  {"DXT4", 8},  {"DXT5", 8},  {"BC5U", 8},
      {"UYVY", 16}, {"YUY2", 16}, {"DXT1", 16}, {"BC4U", 16}, {"AYUV", 32}, {"RGBG", 32}, {"GRGB", 32}, {"YV16", 0}};
  for (const auto& [text, bits] : fourccs) {
    uint32_t code = 0;
    // Copies the four letters in memory order, the way such codes are formed on a little-endian
    // machine.
    std::memcpy(&code, text, 4);
    EXPECT_EQ(GetBitsPerPixel(code), bits) << text;
  }
}

TEST_F(AdapterFacts, ClocksComeFromWhicheverSourceThereIs) {
  // The rows follow the order in which sources are tried. Cached power levels come first, and 700
  // is scaled to 70000 on chip 142 but not on 141. Next comes the clocks escape with its 1. Only
  // if that is not supported do the sensors answer, and their 2 MHz become 200. A failed escape
  // gives no clocks and does not fall back.
  const struct {
    ChipId chip;
    bool cached;
    uint32_t clocksAnswer;
    std::optional<uint32_t> engineClock;
  } cases[] = {{{142, 1}, true, kEscapeOk, 70000},
               {{141, 10}, true, kEscapeOk, 700},
               {{142, 1}, false, kEscapeOk, 1},
               {{142, 1}, false, kEscapeNotSupported, 200},
               {{142, 1}, false, kEscapeFailed, std::nullopt}};
  for (const auto& c : cases) {
    options = {c.chip, {{Setting::EnableVCOPforclocks, 1}}};
    kernel().KernelInfo().cachedClocks = c.cached;
    kernel().KernelInfo().powerLevels.fill({700, 900});
    kernel().GetEscapes().Serve<ClocksQuery>([&c](const auto&, ClocksReply& reply) {
      reply.engineClock = 1;
      return c.clocksAnswer;
    });
    // Served in every row, so a 200 in the wrong one would show that the sensors were asked too
    // early.
    kernel().GetEscapes().Serve<ClockSensorsQuery>([](const auto&, auto& reply) { reply.engineMegahertz = 2; });
    const auto clocks = collector().GetClocks(device());
    EXPECT_EQ(clocks ? std::optional(clocks->engine) : std::nullopt, c.engineClock) << &c - cases;
    Stop();
  }
}

TEST_F(AdapterFacts, PathsGiveTheRatesUpToTheFirstWithoutOne) {
  (void)device();
  // The fourth display has no refresh rate. The sums stop there, and the fifth is left out
  // although it has one.
  kernel().SetDisplays({{1280, 720, 120}, {600, 800, 30}, {7, 1, 50}, {640, 480, 0}, {100, 100, 60}});
  EventsVista::Of(device()).NotifyVideoProcess(device());
  ASSERT_EQ(collector().UpdateDynamicDeviceInfo(device()), Status::Ok);
  // The rate is counted in sixtieths of a second: 1280 x 720 at 120 Hz gives 921,600 * 120 / 60 =
  // 1,843,200. Each path is rounded down before the sum, so the 7 x 1 display at 50 Hz adds 5, not
  // 5.83.
  EXPECT_EQ(collector().GetTotalPixelRate(device()), 1843200u + 240000 + 5) << "divided per path";
  EXPECT_EQ(collector().GetTotalPixels(device()), 921600u + 480000 + 7);
  EXPECT_EQ(collector().GetRefreshRate(device(), 1), 30u);
  // Unlike the sums, a query by index reaches displays after the gap. An index past the last
  // display gives 0.
  EXPECT_EQ(collector().GetRefreshRate(device(), 4), 60u);
  EXPECT_EQ(collector().GetRefreshRate(device(), 6), 0u);
  EXPECT_EQ(collector().GetDisplayCount(device()), 6u);
  EXPECT_EQ(collector().GetOverlayCount(device()), 1u);

  // Here the very first display has no rate, so no path counts. Both totals then come from the
  // display records, which include that display: 307,200 + 921,600 pixels.
  kernel().SetDisplays({{640, 480, 0}, {1280, 720, 60}});
  EventsVista::Of(device()).NotifyVideoProcess(device());
  ASSERT_EQ(collector().UpdateDynamicDeviceInfo(device()), Status::Ok);
  EXPECT_EQ(collector().GetTotalPixelRate(device()), 640u * 480 + 1280 * 720) << "the records stand in";
  EXPECT_EQ(collector().GetTotalPixels(device()), 640u * 480 + 1280 * 720);
}

TEST_F(AdapterFacts, DualStreamClocksStayWithinTheClocksInForce) {
  // On chip 142 each dual-stream clock is the lower of its own maximum and the clock in force.
  // Without the cache, 90000 is held to 60000 while 50000 stays below 80000; with it, the limits
  // are 700 and 900. Chip 130 reports its dual-stream maxima unchanged.
  const struct {
    ChipId chip;
    bool cached;
    StateClocks expected;
  } cases[] = {{{142, 1}, false, {60000, 50000, 3, 4}},
               {{142, 1}, true, {700, 900, 3, 4}},
               {{130, 1}, false, {90000, 50000, 3, 4}}};
  for (const auto& c : cases) {
    options.chip = c.chip;
    kernel().KernelInfo().cachedClocks = c.cached;
    kernel().KernelInfo().powerLevels.fill({700, 900});
    kernel().GetEscapes().Serve<ClockLevelsQuery>([](const ClockLevelsQuery& query, auto& reply) {
      // The handler answers by the requested power state. Its engine clock is higher for dual
      // stream and its memory clock lower, so a limit applied to the wrong one of the two would be
      // noticed.
      const bool dual = query.powerState == ToUnderlying(KestoPowerState::DualStream);
      reply.clocks = {.maxEngineClock = dual ? 90000u : 60000u,
                      .maxMemoryClock = dual ? 50000u : 80000u,
                      .videoClock = 3,
                      .decodeClock = 4};
    });
    const auto clocks = collector().GetDualStreamClocks(device());
    ASSERT_TRUE(clocks) << &c - cases;
    EXPECT_EQ(clocks->engine, c.expected.engine) << &c - cases;
    EXPECT_EQ(clocks->memory, c.expected.memory) << &c - cases;
    EXPECT_EQ(clocks->video, c.expected.video) << &c - cases;
    EXPECT_EQ(clocks->decode, c.expected.decode) << &c - cases;
    // The high-definition query does not ask for the dual-stream state, so it gets 60000 in every
    // row, even with cached clocks of 700.
    EXPECT_EQ(collector().GetHighDefinitionClocks(device())->engine, 60000u);
    Stop();
  }
}

TEST_F(AdapterFacts, MemoryAndMultiGpuRepliesAreReadByTheirFlags) {
  // The reply fills in both memory sizes every time, so a value without its flag has to be dropped
  // rather than passed on. For multi-GPU, only an enabled of 1 counts as true, and a role of 3
  // turns into 0; the role is kept even when the mode is off.
  const struct {
    uint32_t memoryFlags, enabled, role;
    std::optional<uint32_t> local, system;
    bool multiEnabled;
    uint32_t multiRole;
  } cases[] = {{MemoryUsageReply::kHasLocal, 1, 2, 256, std::nullopt, true, 2},
               {MemoryUsageReply::kHasSystem, 2, 3, std::nullopt, 512, false, 0},
               {MemoryUsageReply::kHasLocal | MemoryUsageReply::kHasSystem, 0, 1, 256, 512, false, 1}};
  for (const auto& c : cases) {
    kernel().GetEscapes().Serve<MemoryUsageQuery>([&c](const auto&, MemoryUsageReply& reply) {
      reply.flags = c.memoryFlags;
      reply.localMebibytes = 256;
      reply.systemMebibytes = 512;
    });
    kernel().GetEscapes().Serve<MultiGpuQuery>([&c](const auto&, auto& reply) {
      reply.enabled = c.enabled;
      reply.role = c.role;
      reply.gpuCount = 3;
    });
    const auto memory = collector().GetMemoryUsage(device()).value();
    EXPECT_EQ(memory.localMebibytes, c.local) << &c - cases;
    EXPECT_EQ(memory.systemMebibytes, c.system) << &c - cases;
    const auto multi = collector().GetMultiGpuInfo(device()).value();
    EXPECT_EQ(multi.enabled, c.multiEnabled) << &c - cases;
    EXPECT_EQ(multi.role, c.multiRole) << &c - cases;
    EXPECT_EQ(multi.gpuCount, 3u);
    Stop();
  }
  // Only a reply of 1 says that the hybrid mode is active.
  for (const auto& [active, expected] : {std::pair{1u, true}, {2u, false}, {0u, false}}) {
    // There is no Stop() in this loop, so the running collector has to ask again at each call
    // instead of keeping its first answer.
    kernel().GetEscapes().Serve<HybridStateQuery>([active](const auto&, auto& reply) { reply.active = active; });
    EXPECT_EQ(collector().IsHybridActive(device()), expected) << active;
  }
}

TEST_F(AdapterFacts, TheSystemIsAskedAnewEachTime) {
  EXPECT_EQ(collector().GetOsVersion(), OsVersion::Windows10);
  EXPECT_FALSE(collector().IsXenHypervisor());
  EXPECT_FALSE(collector().GetConnection(nullptr).measured) << "the escape library is not installed";

  platform::control::SystemFacts facts;
  facts.windowsMajor = 6;
  facts.windowsMinor = 3;
  facts.hypervisor = "XenVMMXenVMM";
  // The facts change while the device runs, and the same collector must report the new ones.
  // Version 6.3 is given as Windows6_2, the value that also serves it.
  platform::control::SetSystemFacts(facts);
  EXPECT_EQ(collector().GetOsVersion(), OsVersion::Windows6_2);
  EXPECT_TRUE(collector().IsXenHypervisor());
}

TEST_F(AdapterFacts, TweaksAreReadLiveAndOnlyWhenSwitchedOn) {
  using Entry = TweakingParamsVista::Entry;
  // The test plays the tuning tool: it opens the shared memory by name and keeps it mapped across
  // the restart of the device.
  const auto tool =
      platform::SharedMemory::Open(TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(Entry));
  // The empty entry ends the list, which is why Hidden after it is not found. Fractions are cut
  // towards zero, so 2.9 reads as 2 and -0.5 as false. 1e30 does not fit an int, and the caller's
  // default is returned.
  const Entry entries[] = {{{"Gain"}, 2.9f}, {{"Switch"}, -0.5f}, {{"Vast"}, 1e30f}, {}, {{"Hidden"}, 1}};
  WriteRecord(tool->Bytes(), entries);
  EXPECT_EQ(device().GetTweakingParams().GetInt("Gain", 7), 7);
  Stop();

  options.settings = {{Setting::TPActive, 1}};
  const TweakingParams& tweaks = device().GetTweakingParams();
  EXPECT_EQ(tweaks.GetInt("Gain", 7), 2);
  EXPECT_FALSE(tweaks.GetBool("Switch", true));
  EXPECT_EQ(tweaks.GetInt("Vast", 7), 7);
  EXPECT_EQ(tweaks.GetUInt("Hidden", 0xFFFFFFFF), 0xFFFFFFFF);
  // Overwrites the first entry under a running device, and the same object sees it without a
  // restart. The -1 comes back as 0xFFFFFFFF when read unsigned, which cannot be mistaken for the
  // default of 7.
  WriteRecord(tool->Bytes(), Entry{{"Gain"}, -1});
  EXPECT_EQ(tweaks.GetUInt("Gain", 7), 0xFFFFFFFF);
}

TEST_F(AdapterFacts, TheScalerNoticeDescribesThePlanesThatThereAre) {
  options.chip = {130, 1};
  // Starts a fresh log before the call, so the first scaler entry in it belongs to this surface. A
  // failed notice gives nullopt and leaves the log unread.
  const auto notify = [this](SurfaceFormatId format) -> std::optional<ScalerTapsRequest> {
    const SurfacePtr surface = MakeSurface(device(), 64, 32, format);
    kernel().GetEscapes().StartLog();
    if (device().GetAdapter().GetScalerTapsNotifier().NotifyScaling(device(), *surface, 9) != Status::Ok)
      return std::nullopt;
    return ReadRecord<ScalerTapsRequest>(kernel().GetEscapes().TakeLog(EscapeCode::ScalerTaps).at(0).input);
  };
  const ScalerTapsRequest twoPlanes = notify(SurfaceFormatId::Nv12).value();
  EXPECT_EQ(twoPlanes.verticalTaps, 4u);
  EXPECT_EQ(twoPlanes.chromaPitch, twoPlanes.lumaPitch);
  // Chroma may begin only after the 32 luma rows. A format with a single plane reports a chroma
  // pitch of 0 instead.
  EXPECT_GE(twoPlanes.chromaOffset, 32 * twoPlanes.lumaPitch);
  EXPECT_EQ(notify(SurfaceFormatId::Argb8888).value().chromaPitch, 0u);

  const SurfacePtr frameless = MakeSurface(device(), 64, 32, SurfaceFormatId::Nv12);
  // The surface object remains but has no plane to describe, so the notice has to fail.
  frameless->DestroyPlanes();
  EXPECT_EQ(device().GetAdapter().GetScalerTapsNotifier().NotifyScaling(device(), *frameless, 9), Status::Fail);
}

TEST_F(AdapterFacts, SlidersBecomeStrengths) {
  // Settings are taken up when the device starts, so the old one is stopped before the new slider
  // values go in. The returned manager belongs to the new device and is valid until the next
  // start.
  const auto start = [this](uint32_t gamma) -> PAVOManager& {
    Stop();
    options.settings = {
        {Setting::PAVONextVideoSettings_NA, 1}, {Setting::StaticGamma, gamma}, {Setting::Fleshtone, 100}};
    return device().GetPavoManager();
  };
  EXPECT_EQ(start(0).GetStaticGamma(), 0);
  EXPECT_EQ(start(200).GetStaticGamma(), 0.5f);
  EXPECT_EQ(device().GetPavoManager().GetFleshtone(), 1);
  // The curve is steeper in its upper half: the first 200 steps add 0.5, the next 200 about 0.667.
  EXPECT_NEAR(start(400).GetStaticGamma(), 1.1667, 1e-4);
  ExpectAssertion("PAVOManager::GetStaticGamma");
}

}  // namespace
}  // namespace zyl::test
