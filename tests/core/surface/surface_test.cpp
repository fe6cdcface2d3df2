/*
 * Checks that a surface's planes, addresses and share of the memory statistics keep up with its
 * description, and how a request's pool and allocation width are chosen. Subclasses replace
 * locking and building, so a layout can be set up from a host's pitch without an allocation. A
 * surface is described first, then given planes by SetupPlanes or SetupLocalPlanes, and only then
 * locked. Options are set before the device is asked for, and tests that change them between
 * devices call Stop in between.
 */
#include "core/surface/surface.h"

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "core/surface/underlay.h"
#include "support/bitmap_file.h"
#include "support/device_fixture.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;
using SurfaceTest = DeviceTest;

// A surface without memory, to be laid out by hand.
struct BareSurface : Surface {
  using Surface::Surface;
  // Refuses, as there is nothing to map; the tests that use this type directly do not lock it.
  Status Lock(Device&, uint32_t) override { return Status::Fail; }
  Status Build(Device&) override { return Status::Ok; }
};

// Its lock maps a block of the test's own memory.
struct MappedSurface : BareSurface {
  using BareSurface::BareSurface;
  // Hands over the base address alone. The planes' own addresses follow from it and their offsets.
  Status Lock(Device&, uint32_t) override {
    SetLockedAddress(memory.data());
    return Status::Ok;
  }

  // Gathers the planes of the frame and of both fields. GetPlane answers null for a plane or
  // sample that the layout lacks, so the length of the result is the number of planes that exist.
  std::vector<Plane*> AllPlanes() const {
    std::vector<Plane*> planes;
    for (SampleIndex sample : {SampleIndex::Frame, SampleIndex::TopField, SampleIndex::BottomField}) {
      for (uint32_t i = 0; i < Sample::kMaxPlanes; ++i)
        if (Plane* plane = GetPlane(i, sample)) planes.push_back(plane);
    }
    return planes;
  }

  // 128 rows at the test's pitch of 256 bytes, more than the 64 rows of luma and the 32 rows'
  // worth of chroma need.
  std::vector<uint8_t> memory = std::vector<uint8_t>(64 * 256 * 2);
};

TEST_F(SurfaceTest, ALockAddressesEveryPlaneOfTheLatestLayoutAndAnUnlockNone) {
  MappedSurface surface(64, 64, Nv12);
  // Three samples of two planes make 6 for Nv12 and three of three make 9 for Yv12, while X8 has a
  // frame only. The same surface takes on all three layouts, so planes left from a larger one
  // would show in the count for X8.
  const std::pair<SurfaceFormatId, size_t> layouts[] = {{Nv12, 6}, {X8, 1}, {Yv12, 9}};
  for (const auto& [format, planeCount] : layouts) {
    // The description has to change before SetupPlanes, which lays out the format that the surface
    // has by then.
    surface.Redescribe({64, 64}, format);
    ASSERT_EQ(surface.SetupPlanes(device(), {.pitch = 256}), Status::Ok);
    ASSERT_EQ(surface.AllPlanes().size(), planeCount);

    ASSERT_EQ(surface.Lock(device(), 0), Status::Ok);
    EXPECT_TRUE(surface.IsLocked());
    for (const Plane* plane : surface.AllPlanes())
      EXPECT_EQ(plane->GetCpuAddress(), surface.memory.data() + plane->Layout().offset) << GetSurfaceFormatName(format);
    ASSERT_EQ(surface.Unlock(device()), Status::Ok);
    EXPECT_FALSE(surface.IsLocked());
    // An address kept beyond the unlock would point at memory that is no longer mapped.
    for (const Plane* plane : surface.AllPlanes())
      EXPECT_EQ(plane->GetCpuAddress(), nullptr) << GetSurfaceFormatName(format);
  }

  // A stacked surface has no frame from the moment that it is one.
  surface.Redescribe({64, 64}, Nv12Stacked);
  // No SetupPlanes comes between: Redescribe alone already decides which samples exist.
  EXPECT_EQ(surface.GetPlane(), nullptr);
  EXPECT_NE(surface.GetPlane(0, SampleIndex::TopField), nullptr);
}

TEST_F(SurfaceTest, TheTiledFormatsHaveEitherAFrameOrFields) {
  options.chip = {130, 1};
  BareSurface tiled(1280, 720, Nv12Tiled);
  tiled.Traits().allowLocalLayout = true;
  ASSERT_EQ(tiled.SetupLocalPlanes(device(), {}), Status::Ok);
  EXPECT_TRUE(tiled.IsLocalLayout());
  EXPECT_EQ(tiled.GetSample(SampleIndex::TopField), nullptr);
  EXPECT_GE(tiled.GetPlane(1)->Layout().offset, tiled.GetPlane(0)->GetActualSize());

  BareSurface stacked(1280, 720, Nv12Stacked);
  ASSERT_EQ(stacked.SetupPlanes(device(), {}), Status::Ok);
  EXPECT_EQ(stacked.GetSample(), nullptr);
  // Carries the end of the plane before. The four planes must therefore lie in the order top luma,
  // top chroma, bottom luma, bottom chroma; gaps between them are allowed, overlaps are not.
  uint64_t end = 0;
  for (SampleIndex field : {SampleIndex::TopField, SampleIndex::BottomField}) {
    for (uint32_t i : {0, 1}) {
      const Plane& plane = *stacked.GetPlane(i, field);
      // A field has half of the 720 rows: 360 for its luma and 360 >> 1 = 180 for its chroma.
      EXPECT_EQ(plane.GetHeight(), 360u >> i);
      EXPECT_GE(plane.Layout().offset, end);
      end = plane.Layout().offset + plane.GetActualSize();
    }
  }
}

TEST_F(SurfaceTest, AFailedTilingQueryLeavesNoPlanes) {
  options.chip = {141, 1};  // from here on only the host knows layouts
  ExpectAssertion("Can't obtain surface tiling information!");
  BareSurface surface(64, 64, Nv12Tiled);
  surface.Traits().allowLocalLayout = true;
  // The host's layout succeeds first, so that there are planes to lose. After the failed local
  // query the frame sample still exists but holds none, and no stale offsets can be used.
  ASSERT_EQ(surface.SetupPlanes(device(), {.pitch = 256}), Status::Ok);
  EXPECT_EQ(surface.SetupLocalPlanes(device(), {.pitch = 256}), Status::Fail);
  EXPECT_EQ(surface.GetSample()->CountPlanes(), 0u);
}

TEST_F(SurfaceTest, ARebuildKeepsThePlanesThatOthersHold) {
  BareSurface surface(64, 64, Nv12);
  ASSERT_EQ(surface.SetupPlanes(device(), {.pitch = 256}), Status::Ok);
  // Taken before the second setup and read after it, so the planes have to be updated in place.
  // Replacing the objects would leave this reference dangling.
  const Plane& chroma = *surface.GetPlane(1);
  ASSERT_EQ(surface.SetupPlanes(device(), {.pitch = 512, .gpuBase = 0x1'0000'0000, .pipeBankSwizzle = 3}), Status::Ok);
  // The chroma follows 64 rows of 512 bytes, which is 0x8000, and the swizzle 3 enters shifted
  // left by eight bits, as 0x300.
  EXPECT_EQ(chroma.GetGpuAddress(), 0x1'0000'8300u);
  EXPECT_EQ(chroma.ScaleRect({4, 8, 12, 16}), (RectF{2, 4, 6, 8}));
  // The rectangle's only odd edge is its bottom, 1. The chroma plane accepts it, but in the luma
  // plane, where two rows share one row of chroma, it is refused.
  EXPECT_TRUE(chroma.IsAlignedForFormat({2, 0, 6, 1}));
  EXPECT_FALSE(surface.GetPlane()->IsAlignedForFormat({2, 0, 6, 1}));
}

TEST_F(SurfaceTest, StatisticsFollowSizeAndPool) {
  const AllocationStats& stats = device().GetSurfaceSrv().GetAllocationStats();
  // A copy of the counters as they were, while the reference above goes on following the live
  // ones.
  const AllocationStats before = stats;
  BareSurface surface(1, 1, X8);
  surface.Traits().local = true;
  surface.UpdateAllocationLocation(device(), MemoryPool::Visible);
  surface.UpdateAllocationSize(device(), 1000);
  // A new size replaces the old one, so 4096 bytes are counted and not 5096. The move to Cached
  // must then take them out of Visible, and comparing the whole struct catches a remainder there.
  surface.UpdateAllocationSize(device(), 4096);
  surface.UpdateAllocationLocation(device(), MemoryPool::Cached);

  AllocationStats expected = before;
  for (int64_t* counter : {&expected.total, &expected.local, &expected.pools.back()}) *counter += 4096;
  EXPECT_EQ(stats, expected);
  // Size zero takes the surface out of the counters altogether.
  surface.UpdateAllocationSize(device(), 0);
  EXPECT_EQ(stats, before);
}

// A surface whose layout changes after it was counted, as a video processor's output may be laid out anew, is counted
// down from the counters that it went into.
TEST_F(SurfaceTest, StatisticsAreTakenBackFromWhereTheyWentThoughTheLayoutChanged) {
  const AllocationStats& stats = device().GetSurfaceSrv().GetAllocationStats();
  const AllocationStats before = stats;
  BareSurface surface(1, 1, X8);
  surface.Traits().tiled = true;
  // These bytes are counted as tiled. The next update comes after the traits have changed, and
  // must take 4096 from the tiled counter while it adds 1024 to the local one.
  surface.UpdateAllocationSize(device(), 4096);
  surface.Traits().tiled = false;
  surface.Traits().local = true;
  surface.UpdateAllocationSize(device(), 1024);

  AllocationStats expected = before;
  expected.total += 1024;
  expected.local += 1024;
  expected.OfPool(surface.GetPool()) += 1024;
  EXPECT_EQ(stats, expected);
  // The trait is off again, yet the 1024 bytes have to leave the local counter, where they were
  // put.
  surface.Traits().local = false;
  surface.UpdateAllocationSize(device(), 0);
  EXPECT_EQ(stats, before);
}

// A service that goes while a pool's counter is off, by a surface left over or by one counted down too far, says so,
// whichever pool it is.
TEST_F(SurfaceTest, AServiceReportsEachPoolCounterLeftOffWhenItGoes) {
  // Implements no more than the base class demands, as only the counters and the base's destructor
  // matter here.
  struct Service final : SurfaceSrv {
    Status CreateSurface(Device&, Surface*&, uint32_t, uint32_t, SurfaceFormatId, const SurfaceControlData&,
                         const SurfaceOptions&) override {
      return Status::Fail;
    }
    void DestroySurface(Device&, Surface&) override {}
  };
  using testing::ElementsAre;
  using testing::HasSubstr;
  static_cast<void>(device());
  for (size_t pool = 0; pool < AllocationStats{}.pools.size(); ++pool) {
    for (int64_t bytes : {4096, -4096}) {
      {
        // The inner block ends the service's life before the faults are read, so the destructor's
        // report is among them.
        Service service;
        AllocationStats left;
        // With 4096 only the destructor finds something to report. With -4096 the counter falls
        // below zero, which is reported at the update and then once more by the destructor.
        left.pools[pool] = bytes;
        service.UpdateAllocationStats(left);
      }
      const auto gone = HasSubstr("SurfaceSrv::~SurfaceSrv");
      if (bytes > 0)
        EXPECT_THAT(kernel().TakeFaults(), ElementsAre(gone)) << pool;
      else
        EXPECT_THAT(kernel().TakeFaults(), ElementsAre(HasSubstr("UpdateAllocationStats"), gone)) << pool;
    }
  }
}

TEST_F(SurfaceTest, ARequestWithoutAPoolGetsTheChipsDefault) {
  const std::pair<ChipId, MemoryPool> cases[] = {{{135, 1}, MemoryPool::PreferSystem},
                                                 {{143, 1}, MemoryPool::PreferVisible}};
  for (const auto& [chip, pool] : cases) {
    options.chip = chip;
    // Flags of zero mean that the request names no pool, which leaves the choice to the chip.
    EXPECT_EQ(HostSurfaceControlData().SetupSurfaceControlDataFlag(device(), {.flags = 0}), pool);
    Stop();
  }
}

// Each pool lies in its segment; a pool given with the exact-pool flag keeps it, and only the two that the device
// must not move are expected with it. The setting of the default heap replaces the chip's default.
TEST_F(SurfaceTest, EachPoolLiesInItsSegmentAndTheSettingReplacesTheDefault) {
  // Indexed by the pool's number, so the order of the MemoryPool values matters: pool 3, for
  // instance, lies in segment 6.
  constexpr uint32_t kSegments[] = {0, 2, 3, 6, 2, 3, 6, 2, 2, 0};
  for (uint32_t pool = 0; pool < std::size(kSegments); ++pool) {
    HostSurfaceControlData data;
    EXPECT_EQ(data.SetupSurfaceControlDataFlag(device(), {.pool = MemoryPool{pool}, .flags = surface_flag::kUsePool}),
              MemoryPool{pool});
    EXPECT_EQ(data.GetSegment(), kSegments[pool]) << "pool " << pool;
  }
  for (const MemoryPool pool : {MemoryPool::Visible, MemoryPool::Cached}) {
    EXPECT_EQ(HostSurfaceControlData().SetupSurfaceControlDataFlag(device(),
                                                                   {.pool = pool, .flags = surface_flag::kExactPool}),
              pool);
  }
  Stop();  // which judges that neither was reported
  // PreferCached with the exact-pool flag is reported, but the request still gets the pool it
  // asked for.
  ExpectAssertion("SetupSurfaceControlData");
  EXPECT_EQ(HostSurfaceControlData().SetupSurfaceControlDataFlag(
                device(), {.pool = MemoryPool::PreferCached, .flags = surface_flag::kExactPool}),
            MemoryPool::PreferCached);
  Stop();
  // Value 3 selects Local. It applies because the request, again with flags of zero, names no pool
  // itself.
  options.settings = {{Setting::DefaultMemoryHeapType, 3}};
  EXPECT_EQ(HostSurfaceControlData().SetupSurfaceControlDataFlag(device(), {.flags = 0}), MemoryPool::Local);
}

// Formats of one and two bytes a pixel are allocated in 32-bit units.
TEST_F(SurfaceTest, SmallPixelsAreAllocatedInWholeWords) {
  // 1921 pixels of X8 are 1921 / 4 = 480.25 words, rounded up to 481, and of Xx88 1921 * 2 / 4 =
  // 960.5, rounded up to 961. Nv12 keeps its width although its luma has one byte a pixel.
  const std::tuple<SurfaceFormatId, uint32_t, uint32_t> kCases[] = {
      {SurfaceFormatId::X8, 1921, 481},   {SurfaceFormatId::X8, 1920, 480},    {SurfaceFormatId::Xx88, 1921, 961},
      {SurfaceFormatId::Xx88, 1920, 960}, {SurfaceFormatId::Nv12, 1921, 1921}, {SurfaceFormatId::Xrgb8888, 7, 7},
  };
  for (const auto& [format, width, allocated] : kCases) {
    HostSurfaceControlData data;
    data.SetAllocationWidth(width, format);
    EXPECT_EQ(data.GetAllocationWidth(), allocated) << ToUnderlying(format) << " " << width;
  }
}

// An underlay hears the device's notices of types 30 and 31 only when both settings let it; the second also sets
// the state that it has reported.
TEST_F(SurfaceTest, AnUnderlayFollowsTheNoticesOnlyWhereTheSettingsAllow) {
  // Gives the test a way to read m_reportedState, for which it has to be a subclass.
  struct Stub final : Underlay {
    void UpdateUnderlayInfo(Device&, Surface&, bool) override {}
    UnderlayState Reported() const { return m_reportedState; }
  };
  const struct {
    uint32_t dispatcher, underlayEvents;
    bool hears;
  } kCases[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}};
  for (const auto& c : kCases) {
    options.settings = {{Setting::EnableEventDispatcher, c.dispatcher},
                        {Setting::EnableUnderlayEvents, c.underlayEvents}};
    Device& driver = device();
    Stub underlay;
    underlay.RegisterEvents(driver);
    // Type 30 changes the current state alone, so the reported one must still be Unknown
    // afterwards. Type 31 below changes both.
    ZylEventDispatcher::DispatchEvent({EventType{30}, &driver, ToUnderlying(UnderlayState::Off)});
    EXPECT_EQ(underlay.GetState(), c.hears ? UnderlayState::Off : UnderlayState::Unknown)
        << c.dispatcher << c.underlayEvents;
    EXPECT_EQ(underlay.Reported(), UnderlayState::Unknown);
    ZylEventDispatcher::DispatchEvent({EventType{31}, &driver, ToUnderlying(UnderlayState::On)});
    EXPECT_EQ(underlay.Reported(), c.hears ? UnderlayState::On : UnderlayState::Unknown);
    EXPECT_EQ(underlay.GetState(), c.hears ? UnderlayState::On : UnderlayState::Unknown);
    // The registration is taken back while the device still runs and before the stub goes out of
    // scope.
    underlay.UnregisterEvents(driver);
    Stop();
  }
}

TEST_F(SurfaceTest, BitmapsBecomeSurfacesRightWayUp) {
  const auto pattern = [](uint32_t x, uint32_t y) { return 0x40302010 + x + 0x100 * y; };
  // The value tells both coordinates: x is added to the lowest byte and y to the next, so a
  // mirrored or flipped picture gives a different number.
  std::vector<uint8_t> files = BitmapFile(3, 2, 24, pattern);
  // The second bitmap follows the first directly in one buffer, so the reader has to find where
  // the first one ends.
  for (uint8_t byte : BitmapFile(2, 3, 32, pattern)) files.push_back(byte);

  SurfacePtr surfaces[3];
  // Three surfaces are asked for but the buffer holds two bitmaps, which fails the call as a
  // whole.
  EXPECT_EQ(Surface::CreateFromBitmaps(device(), surfaces, files), Status::Fail);
  ASSERT_EQ(Surface::CreateFromBitmaps(device(), std::span(surfaces).first(2), files), Status::Ok);
  const SurfaceLock first(device(), *surfaces[0]), second(device(), *surfaces[1]);
  // Pixel (2, 1) is 0x40302010 + 2 + 0x100 = 0x40302112. With 24 bits its top byte is lost and
  // comes back as an opaque 0xFF, while the 32-bit picture below keeps its 0x40.
  EXPECT_EQ(surfaces[0]->GetPlane()->GetRow<uint32_t>(1)[2], 0xFF302112);
  EXPECT_EQ(surfaces[1]->GetPlane()->GetRow<uint32_t>(2)[1], 0x40302211u);
}

}  // namespace
}  // namespace zyl::test
