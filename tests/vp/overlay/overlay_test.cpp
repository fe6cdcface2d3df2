/*
 * Checks an overlay by what it leaves behind: register accesses land in a map, command-stream
 * words in a recording engine, and both are compared with literal values. The usual path is to
 * initialise from a variation of one shared description, set the rectangle or the colour keys,
 * mark the surface dirty, update, and read the map. Overlays that own a chain are updated by
 * index, while borrowed ones are handed a surface that the test made. An initialised overlay keeps
 * its format and mode until it is reset, so loops reset it at the end of each pass.
 */
#include "vp/overlay/overlay.h"

#include <map>
#include <set>

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "sim/kernel/engine.h"
#include "support/device_fixture.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using testing::IsSupersetOf;

// An overlay whose display controllers are a plain register file.
class RecordedOverlay : public Overlay {
 public:
  using Overlay::Overlay;
  // Register number to last value. Looking up a number that is not there adds it with the value 0,
  // so an unwritten register compares equal to 0, and a read leaves a trace just as a write does.
  std::map<uint32_t, uint32_t> registers;

 private:
  uint32_t ReadRegister(Device&, uint32_t reg) override { return registers[reg]; }
  void WriteRegister(Device&, uint32_t reg, uint32_t value) override { registers[reg] = value; }
};

// Keeps the words of the latest submission only, since assign replaces what was there. A test must
// therefore search them right after the flip it is interested in.
struct RecordingEngine : sim::Engine {
  void Execute(const sim::Submission& submission) override {
    words.assign(submission.Words().begin(), submission.Words().end());
  }
  std::vector<uint32_t> words;
};

using OverlayTest = test::DeviceTest;

// The shared starting point, copied and altered by the tests. A controller mask of 3 selects both
// controllers, and 16 bits per pixel describes the desktop, not the source: it decides how the
// graphics key is split into components.
constexpr OverlayDesc kYuy2 = {
    .format = SurfaceFormatId::Yuy2, .width = 64, .height = 32, .bitsPerPixel = 16, .controllerMask = 3};

// Initialising again with the same description succeeds and keeps the very same surfaces, while a
// description of another mode is refused until the overlay is reset.
TEST_F(OverlayTest, FormatAndModeStayUntilResetAndAShortChainMayDo) {
  Overlay overlay(kBrescaOverlay);
  OverlayDesc desc = kYuy2;
  desc.mode = OverlayMode::Stereo;
  ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
  const Surface* first = overlay.GetSurface(0);
  EXPECT_EQ(first->GetFormat(), SurfaceFormatId::Xrgb8888);
  EXPECT_NE(overlay.GetSurface(3, true), nullptr);
  EXPECT_EQ(overlay.Initialize(device(), desc), Status::Ok);
  EXPECT_EQ(overlay.GetSurface(0), first);
  EXPECT_EQ(overlay.Initialize(device(), kYuy2), Status::Fail);
  overlay.Reset(device());

  AllowAssertions();
  desc = kYuy2;
  desc.minimumSurfaces = 2;
  std::set<uint32_t> counts;
  // Each pass makes a later callback fail, so that the chain breaks off at a different surface,
  // until n lies beyond the callbacks that initialising makes and the chain is whole.
  for (uint32_t n = 0; n < 30; ++n) {
    kernel().Failures().FailCallback(n);
    const Status status = overlay.Initialize(device(), desc);
    // Disarmed before the reset, so that a failure which initialising did not use up cannot strike
    // there.
    kernel().Failures().Disarm();
    EXPECT_EQ(status == Status::Ok, overlay.GetSurfaceCount() > 0);
    counts.insert(overlay.GetSurfaceCount());
    overlay.Reset(device());
  }
  // A count of 1 must not appear: with a minimum of 2, a chain that got no further than one
  // surface is given up whole and the call fails. Chains of 2 and 3 are kept and count as success.
  EXPECT_THAT(counts, testing::ElementsAre(0, 2, 3, 4));
}

// The chain's surfaces hold the source in the controller's own format: 32-bit RGB, or AYUV for video on the first
// controllers; 16-bit RGB keeps its format.
TEST_F(OverlayTest, TheChainHoldsTheSourceInTheControllersFormat) {
  options.host = sim::HostKind::D3d9;  // whose overlay service this is
  using enum SurfaceFormatId;
  // The second column is the chain's format on the first layout, the third that on both others. An
  // AYUV source stays AYUV on all three, although other video becomes 32-bit RGB on the later two.
  const struct {
    SurfaceFormatId source, pelvar, later;
  } cases[] = {
      {Xrgb8888, Xrgb8888, Xrgb8888}, {Argb8888, Xrgb8888, Xrgb8888}, {Rgb565, Rgb565, Rgb565},
      {Argb1555, Argb1555, Argb1555}, {Nv12, Ayuv8888, Xrgb8888},     {Yv12, Ayuv8888, Xrgb8888},
      {Yuy2, Ayuv8888, Xrgb8888},     {Uyvy, Ayuv8888, Xrgb8888},     {Ayuv8888, Ayuv8888, Ayuv8888},
  };
  for (const auto& [source, pelvar, later] : cases) {
    for (const OverlayLayout* pLayout : {&kPelvarOverlay, &kOldivarOverlay, &kBrescaOverlay}) {
      Overlay overlay(*pLayout);
      OverlayDesc desc = kYuy2;
      desc.format = source;
      ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok) << ToUnderlying(source);
      ASSERT_EQ(overlay.GetSurfaceCount(), 4u);
      EXPECT_EQ(overlay.GetSurface(3)->GetFormat(), pLayout == &kPelvarOverlay ? pelvar : later)
          << ToUnderlying(pLayout->generation) << " source " << ToUnderlying(source);
      overlay.Reset(device());
    }
  }
  // P010 has no chain format, so initialising fails and leaves no surface. The refusal belongs to
  // overlays that make their own chain: a borrowed one accepts P010, as the control word test
  // relies on.
  Overlay overlay(kBrescaOverlay);
  OverlayDesc desc = kYuy2;
  desc.format = P010;
  EXPECT_EQ(overlay.Initialize(device(), desc), Status::Fail);
  EXPECT_EQ(overlay.GetSurfaceCount(), 0u);
}

// Black has ten-bit components in a wide overlay.
TEST_F(OverlayTest, NewSurfacesAreBlackInTheirOwnDepth) {
  // Black is zero luma with both chroma components at their midpoint. With eight bits that is 0x80
  // twice, 0x8080; with ten bits it is 0x200 << 10 | 0x200, which is 0x80200.
  for (auto [wide, black] : {std::pair{false, 0x8080u}, {true, 0x80200u}}) {
    Overlay overlay(kBrescaOverlay);
    OverlayDesc desc = kYuy2;
    desc.format = SurfaceFormatId::Ayuv8888;
    desc.wide = wide;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    {
      // The inner scope ends the lock before the overlay, and with it this surface, is reset.
      const SurfaceLock lock(device(), *overlay.GetSurface(3));
      ASSERT_TRUE(lock);
      EXPECT_EQ(lock.Data<uint32_t>()[0], black) << wide;
    }
    overlay.Reset(device());
  }
}

TEST_F(OverlayTest, AnUpdateWritesWhatChangedToBothControllers) {
  struct Case {
    const OverlayLayout& layout;
    // Only a sample of what the update writes, as the comparison allows further registers. The
    // sample is spread over both controllers: on the first layout the start position is looked up
    // at the first one's 0x1869, and the end position at the second one's 0x1A6A.
    std::vector<std::pair<const uint32_t, uint32_t>> expected;
  };
  // The left and right edges lie beyond every field width, so that each width keeps other bits of them: the start
  // positions have 13 bits and the ends 14, or 14 and 15 on the latest controllers.
  const Case cases[] = {
      {kPelvarOverlay,
       {{0x1869, 0x1005 << 16 | 20},
        {0x1A6A, 0x3005 << 16 | 1100},
        {0x18C4, 31 << 16 | 31},
        {0x1AC8, 0x800080},
        {0x1A60, 1}}},
      {kOldivarOverlay,
       {{0x1A25, 0x1005 << 16 | 20}, {0x1D26, 0x3005 << 16 | 1100}, {0x1D51, 31 << 16 | 31}, {0x1A4D, 2}}},
      // Both keys share their registers, and the overlay's is written last.
      {kBrescaOverlay,
       {{0x1D25, 0x3005 << 16 | 20},
        {0x1A26, 0x7005u << 16 | 1100},
        {0x1A55, 0x800080},
        {0x1A56, 1023 << 16},
        {0x1D53, 4},
        {0x1A27, 0},
        {0x1DEF, 0x10}}},
  };
  for (const auto& [layout, expected] : cases) {
    RecordedOverlay overlay(layout);
    ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
    // Fractions are dropped, then the field cuts the number. Left becomes 0x7005, of which 13 bits
    // keep 0x1005 and 14 bits keep 0x3005; right becomes 0xF005, of which 14 bits keep 0x3005 and
    // 15 bits keep 0x7005.
    overlay.SetDestRect({0x7005 + 0.7f, 20.2f, 0xF005 + 0.9f, 1100});
    // On a 16-bit desktop 0xF800 is full red, so the red register holds the range 31 to 31. The
    // overlay key 0x80 is a luma for this source: one range is 0x80 to 0x80, and chroma is left
    // open from 0 to 1023.
    overlay.SetGraphicsColorKey({true, 0xF800});
    overlay.SetOverlayColorKey({true, 0x80});
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 2);
    EXPECT_THAT(overlay.registers, IsSupersetOf(expected));
    EXPECT_EQ(overlay.registers[layout.addressLow], Low32(overlay.GetSurface(2)->GetPlane()->GetGpuAddress()));
    // The mask picks bits 0 to 1, 8 to 10 and 20 to 24, leaving out the tiling fields in between.
    // The array mode sits in bits 20 to 23.
    EXPECT_EQ(overlay.registers[layout.control] & 0x1F00703, 0x1100002u) << "a linear plane has array mode 1";

    EXPECT_FALSE(overlay.IsFlipPending(device()));
    // Only the second controller reports two queued flips, which with a chain of four is the
    // limit. One busy controller in the mask is enough to make the flip pending.
    overlay.registers[layout.flipStatus + layout.controllerStride] = 2;
    EXPECT_TRUE(overlay.IsFlipPending(device()));
    overlay.Reset(device());
  }
}

// A controller still taking an update is waited on, for at most a hundred reads, before its updates are locked; the
// first layout has no such bit and locks at once.
TEST_F(OverlayTest, UpdatesAreLockedOnceTheControllerHasTakenTheLastOne) {
  // Stands in for a controller whose busy bit, 0x2, goes out by itself after a set number of reads
  // of the watched register.
  class BusyOverlay : public Overlay {
   public:
    using Overlay::Overlay;
    std::map<uint32_t, uint32_t> registers;
    uint32_t watched = 0, reads = 0, busyReads = 0;

   private:
    uint32_t ReadRegister(Device&, uint32_t reg) override {
      // The count goes up only for the watched register, because the comparison is not reached for
      // others. With busyReads at 3 the first three reads return the bit set, and the fourth
      // clears it before returning; with 0 the first read already finds it clear.
      if (reg == watched && ++reads > busyReads) registers[reg] &= ~0x2u;
      return registers[reg];
    }
    void WriteRegister(Device&, uint32_t reg, uint32_t value) override { registers[reg] = value; }
  };
  // Far more than the hundred reads that the wait lasts, so the bit stays set throughout.
  constexpr uint32_t kStuck = 1000;
  // The least count is the length of the wait: 1 where there is none to speak of, 4 where the bit
  // goes out after three reads, 100 where it stays. The most leaves room for a few further reads
  // of the same register.
  const struct {
    const OverlayLayout& layout;
    uint32_t busyReads;
    uint32_t leastReads, mostReads;
  } cases[] = {
      {kPelvarOverlay, kStuck, 1, 5}, {kOldivarOverlay, kStuck, 100, 105}, {kBrescaOverlay, kStuck, 100, 105},
      {kOldivarOverlay, 3, 4, 8},     {kBrescaOverlay, 0, 1, 5},
  };
  for (const auto& c : cases) {
    BusyOverlay overlay(c.layout);
    OverlayDesc desc = kYuy2;
    // With one controller, the watched register is the only update lock in play and its count is
    // not split between two.
    desc.controllerMask = 1;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    overlay.watched = c.layout.updateLock;
    overlay.registers[c.layout.updateLock] = 0x2;
    overlay.busyReads = c.busyReads;
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 1);
    const auto where = testing::Message() << std::hex << c.layout.updateLock << std::dec << " busy " << c.busyReads;
    EXPECT_GE(overlay.reads, c.leastReads) << where;
    EXPECT_LE(overlay.reads, c.mostReads) << where;
    // These hold for the stuck controllers too: when the wait runs out, the update goes ahead, is
    // triggered and gives the lock back.
    EXPECT_EQ(overlay.registers[c.layout.updateLock] & 0x10000, 0u) << where << ": unlocked again";
    EXPECT_EQ(overlay.registers[c.layout.updateTrigger] & 0x10, 0x10u) << where;
    overlay.Reset(device());
  }
}

// The controller's array mode for each tile mode of the plane shown, from 0 to 18, on a chip whose planes have tile
// modes.
TEST_F(OverlayTest, TheControlWordCarriesTheArrayModeOfThePlanesTileMode) {
  options.chip = {130, 80};
  // The position in each array is the tile mode. The later layouts know fewer modes and show the
  // rest as 1, which is linear: tile mode 3 gives 8 on the first layout but 1 on the others.
  const std::pair<const OverlayLayout&, std::array<uint32_t, 19>> cases[] = {
      {kPelvarOverlay, {1, 1, 2, 8, 1, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 1}},
      {kOldivarOverlay, {1, 1, 2, 1, 1, 1, 3, 4, 1, 1, 7, 1, 1, 1, 12, 13, 1, 1, 1}},
      {kBrescaOverlay, {1, 1, 2, 1, 1, 1, 3, 4, 1, 1, 7, 1, 1, 1, 12, 13, 1, 1, 1}},
  };
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888, {MemoryPool::Local, 0});
  ASSERT_NE(pShown, nullptr);
  for (const auto& [layout, arrayModes] : cases) {
    RecordedOverlay overlay(layout);
    OverlayDesc desc = kYuy2;
    // Borrowed mode shows a surface that the test owns, so its planes can be set up anew for each
    // tile mode while the overlay stays initialised.
    desc.mode = OverlayMode::Borrowed;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    for (uint32_t tileMode = 0; tileMode < arrayModes.size(); ++tileMode) {
      ASSERT_EQ(pShown->SetupPlanes(device(), {.pitch = 256, .tileMode = tileMode}), Status::Ok);
      // The surface handed over is the same one each time, so the overlay is told that its
      // contents of the control word are due again.
      overlay.MarkSurfaceDirty();
      overlay.Update(device(), *pShown);
      EXPECT_EQ(Bits(overlay.registers[layout.control], 20, 4), arrayModes[tileMode])
          << ToUnderlying(layout.generation) << " tile mode " << tileMode;
    }
    overlay.Reset(device());
  }
}

// Every register that an update writes, at its number for each controller, with a queued chain on both.
TEST_F(OverlayTest, AnUpdateFillsEachControllersRegisterBlock) {
  // Absolute register numbers for one controller. They are spelled out, not computed from the
  // layout under test, so that a wrong offset or stride in the layout shows. The two blocks lie
  // 0x200 apart on the first layout and 0x300 apart on the others.
  struct Block {
    uint32_t base, keyControl, graphicsMask, graphicsRed, overlayKey, trigger;
  };
  const struct {
    const OverlayLayout& layout;
    std::array<Block, 2> blocks;
    uint32_t pitch;       // its offset from the base
    uint32_t keyControl;  // after the key is turned on
  } cases[] = {
      {kPelvarOverlay,
       {{{0x1860, 0x18C0, 0x18C7, 0x18C4, 0x18C8, 0x194D}, {0x1A60, 0x1AC0, 0x1AC7, 0x1AC4, 0x1AC8, 0x1B4D}}},
       6,
       2},
      {kOldivarOverlay,
       {{{0x1A1C, 0x1A4D, 0x1A54, 0x1A51, 0x1A55, 0x1AEF}, {0x1D1C, 0x1D4D, 0x1D54, 0x1D51, 0x1D55, 0x1DEF}}},
       5,
       2},
      {kBrescaOverlay,
       {{{0x1A1C, 0x1A53, 0x1A54, 0x1A55, 0x1A55, 0x1AEF}, {0x1D1C, 0x1D53, 0x1D54, 0x1D55, 0x1D55, 0x1DEF}}},
       5,
       4},
  };
  for (const auto& [layout, blocks, pitch, keyControl] : cases) {
    RecordedOverlay overlay(layout);
    ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
    const bool bresca = &layout == &kBrescaOverlay;
    // The format control starts as all ones so that cleared bits become visible: the latest
    // controllers clear bits 4 to 9, giving 0xFFFFFC0F, and the others must leave the register as
    // it is.
    for (const Block& block : blocks) overlay.registers[block.base + 3] = 0xFFFFFFFF;
    overlay.SetDestRect({10.7f, 20.2f, 1930.9f, 1100.0f});
    // In 5-6-5 bits this is red 31, green 0 and blue 31, which the three range registers hold in
    // that order, the upper limit in the high half and the lower limit in the low half.
    overlay.SetGraphicsColorKey({true, 0xF81F});
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 1);
    const Plane& plane = *overlay.GetSurface(1)->GetPlane();
    const uint64_t address = plane.GetGpuAddress();
    for (const Block& block : blocks) {
      const auto where = testing::Message() << ToUnderlying(layout.generation) << " block " << std::hex << block.base;
      std::vector<std::pair<const uint32_t, uint32_t>> expected = {
          {block.base + 0, 1},
          {block.base + 1, 0x1100002},
          {block.base + 2, 0},
          {block.base + 4, Low32(address)},
          {block.base + pitch, plane.GetPitch()},
          {block.base + 9, 10 << 16 | 20},
          {block.base + 10, 1930 << 16 | 1100},
          {block.base + 11, 0},
          {block.base + 13, 1},
          {block.keyControl, keyControl},
          {block.graphicsMask, 0xFFFF0000},
          {block.graphicsRed, 31 << 16 | 31},
          {block.graphicsRed + 1, 0},
          {block.graphicsRed + 2, 31 << 16 | 31},
          {block.trigger, 0x10},
      };
      // On the first layout base + 6 is the pitch, so the high half of the address is expected
      // there only on the others.
      if (&layout != &kPelvarOverlay) expected.emplace_back(block.base + 6, High32(address));
      // Only the latest controllers read the format control; a video source clears its channel order.
      expected.emplace_back(block.base + 3, bresca ? 0xFFFFFC0F : 0xFFFFFFFF);
      EXPECT_THAT(overlay.registers, IsSupersetOf(expected)) << where;
    }

    // Set in a second update because the latest controllers keep both keys in the same registers:
    // it would have overwritten the graphics key checked above. A YUY2 pixel has luma in its low
    // byte, so 0x1234 keys luma 0x34 and ignores 0x12.
    overlay.SetOverlayColorKey({true, 0x1234});
    overlay.UpdateByIndex(device(), 1);
    for (const Block& block : blocks) {
      EXPECT_THAT(overlay.registers, IsSupersetOf({std::pair<const uint32_t, uint32_t>{block.overlayKey, 0x340034},
                                                   {block.overlayKey + 1, 1023 << 16},
                                                   {block.overlayKey + 2, 1023 << 16}}))
          << ToUnderlying(layout.generation);
    }
    overlay.Reset(device());
  }
}

// Each bit of the mask names one controller: the second alone leaves the first's registers as they were.
TEST_F(OverlayTest, AControllerLeftOutOfTheMaskIsNotWritten) {
  for (const OverlayLayout* pLayout : {&kPelvarOverlay, &kOldivarOverlay, &kBrescaOverlay}) {
    RecordedOverlay overlay(*pLayout);
    OverlayDesc desc = kYuy2;
    desc.controllerMask = 2;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    overlay.SetDestRect({10, 20, 200, 100});
    overlay.SetGraphicsColorKey({true, 0xF81F});
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 1);
    const uint32_t second = pLayout->controllerStride;
    EXPECT_EQ(overlay.registers[pLayout->enable + second], 1u) << ToUnderlying(pLayout->generation);
    EXPECT_EQ(overlay.registers[pLayout->start + second], 10u << 16 | 20) << ToUnderlying(pLayout->generation);
    // The enable register is the lowest of a controller's block, so anything below the second
    // one's belongs to the first. As reads add entries to the map as well, this also shows that
    // the first controller was not even read.
    for (const auto& [reg, value] : overlay.registers)
      EXPECT_GE(reg, pLayout->enable + second) << ToUnderlying(pLayout->generation) << " wrote " << std::hex << reg;
    overlay.Reset(device());
  }
}

// The control word's depth and format field by source format, with and without the wide flag, and the format control
// of the latest controllers.
TEST_F(OverlayTest, TheControlWordCarriesTheSourceFormat) {
  using enum SurfaceFormatId;
  // Bit 24 marks the video sources, except P010. On the first controllers the 16-bit sources and
  // P010 leave the array mode at 0, while the later ones write 1, linear, for each source. In the
  // format control RGB and the first two video formats clear bits 4 to 9, AYUV clears bit 4 alone,
  // and P010 changes nothing.
  const struct {
    SurfaceFormatId format;
    uint32_t pelvar, later, formatControl;
  } cases[] = {
      {Xrgb8888, 0x100002, 0x100002, 0xFFFFFC0F},   {Argb8888, 0x100002, 0x100002, 0xFFFFFC0F},
      {Rgb565, 0x101, 0x100101, 0xFFFFFC0F},        {Argb1555, 0x1, 0x100001, 0xFFFFFC0F},
      {Nv12, 0x1100002, 0x1100002, 0xFFFFFC0F},     {Uyvy, 0x1100002, 0x1100002, 0xFFFFFC0F},
      {Ayuv8888, 0x1100002, 0x1100002, 0xFFFFFFEF}, {P010, 0, 0x100000, 0xFFFFFFFF},
  };
  // It stays 32-bit RGB for each case, so the differences in the control word come from the format
  // in the description and not from the surface shown.
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888);
  ASSERT_NE(pShown, nullptr);
  for (const OverlayLayout* pLayout : {&kPelvarOverlay, &kOldivarOverlay, &kBrescaOverlay}) {
    for (const auto& [format, pelvar, later, formatControl] : cases) {
      for (const bool wide : {false, true}) {
        RecordedOverlay overlay(*pLayout);
        OverlayDesc desc = kYuy2;
        desc.format = format;
        desc.mode = OverlayMode::Borrowed;
        desc.controllerMask = 1;
        desc.wide = wide;
        ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
        overlay.registers[0x1A1F] = 0xFFFFFFFF;
        overlay.MarkSurfaceDirty();
        overlay.Update(device(), *pShown);
        const auto where = testing::Message() << ToUnderlying(pLayout->generation) << " format " << ToUnderlying(format)
                                              << " wide " << wide;
        // The wide flag sets bit 8, and on the later layouts also clears bits 9 and 10. For
        // Xrgb8888 that turns 0x100002 into 0x100102, while Rgb565 already has the bit and keeps
        // its word.
        const uint32_t word =
            pLayout == &kPelvarOverlay ? pelvar | (wide ? 0x100 : 0) : (wide ? (later & ~0x600u) | 0x100 : later);
        EXPECT_EQ(overlay.registers[pLayout->generation == DisplayGeneration::Pelvar ? 0x1861 : 0x1A1D], word) << where;
        EXPECT_EQ(overlay.registers[0x1A1F], pLayout == &kBrescaOverlay ? formatControl : 0xFFFFFFFF) << where;
        overlay.Reset(device());
      }
    }
  }
}

// The later controllers take the plane's tiling word into the middle of the control word; how much of its top they
// take goes by chip family.
TEST_F(OverlayTest, TheControlWordCarriesThePlanesTilingWord) {
  options.chip = {130, 80};
  // Every word starts from 0x1100002, and each row moves one tiling field by its own shift. Bits 9
  // and 10 go up by nine, so 0x600 adds 0xC0000; bits 3 and 4 go up by three, so 0x18 adds 0xC0.
  // From bit 20 upwards the first column takes nothing, the early layout takes bits 20 to 24, and
  // the other takes 20 to 26, moved up by five. The last row is the sum of them all.
  const struct {
    uint32_t tiling, oldivar, bresca, earlyBresca;
  } cases[] = {
      {0x600, 0x11C0002, 0x11C0002, 0x11C0002},       {0xC0, 0x1101802, 0x1101802, 0x1101802},
      {0x18, 0x11000C2, 0x11000C2, 0x11000C2},        {0x3, 0x110000E, 0x110000E, 0x110000E},
      {0x7000, 0x110E002, 0x110E002, 0x110E002},      {0x1F00000, 0x1100002, 0x3F100002, 0x3F100002},
      {0xFE000000, 0x1100002, 0xC1100002, 0x1100002}, {0xFFFFFFFF, 0x11CF8CE, 0xFF1CF8CE, 0x3F1CF8CE},
  };
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888, {MemoryPool::Local, 0});
  ASSERT_NE(pShown, nullptr);
  for (const auto& [tiling, oldivar, bresca, earlyBresca] : cases) {
    ASSERT_EQ(pShown->SetupPlanes(device(), {.pitch = 256, .tileInfo = tiling}), Status::Ok);
    for (const auto& [pLayout, word] :
         {std::pair{&kOldivarOverlay, oldivar}, {&kBrescaOverlay, bresca}, {&kEarlyBrescaOverlay, earlyBresca}}) {
      RecordedOverlay overlay(*pLayout);
      OverlayDesc desc = kYuy2;
      desc.mode = OverlayMode::Borrowed;
      ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
      overlay.MarkSurfaceDirty();
      overlay.Update(device(), *pShown);
      EXPECT_EQ(overlay.registers[0x1A1D], word) << std::hex << "tiling " << tiling << " mask " << pLayout->tilingMask;
      overlay.Reset(device());
    }
  }
}

// The key control bits that turning a key on and off sets in each mode, over a register of zeros and one of ones.
TEST_F(OverlayTest, TheKeyControlFollowsTheMode) {
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888);
  ASSERT_NE(pShown, nullptr);
  // Starting from zeros and from ones tells three things apart: a bit set in both results is set
  // by the update, one clear in both is cleared, and one that differs is left alone. On the older
  // layouts, turning a queued key on gives 0x2 and 0xFFFFFFFE, so bit 1 is set, bit 0 cleared and
  // the rest kept.
  const struct {
    OverlayMode mode;
    std::array<uint32_t, 4> older, bresca;  // on from 0, on from ~0, off from 0, off from ~0
  } cases[] = {
      {OverlayMode::Queued, {0x2, 0xFFFFFFFE, 0x1, 0xFFFFFFFD}, {0x4, 0xFFFFFFFC, 0x2, 0xFFFFFFFA}},
      {OverlayMode::Immediate, {0x10302, 0xFFFFFFFE, 0x1, 0xFFFEFCFD}, {0x4, 0xFFFFFFFC, 0x2, 0xFFFFFFFA}},
      {OverlayMode::Host, {0x2, 0xFFFFFFFE, 0x1, 0xFFFFFFFD}, {0x4, 0xFFFFFFFC, 0x2, 0xFFFFFFFA}},
      {OverlayMode::QueuedKeyed, {0x10302, 0xFFFFFFFE, 0x1, 0xFFFEFCFD}, {0x4, 0xFFFFFFFC, 0x2, 0xFFFFFFFA}},
      {OverlayMode::Secondary, {0x10302, 0xFFFFFFFE, 0x1, 0xFFFEFCFD}, {0x4, 0xFFFFFFFC, 0x2, 0xFFFFFFFA}},
      {OverlayMode::Borrowed, {0x300, 0xFFFEFFFC, 0x1, 0xFFFFFCFD}, {0x7, 0xFFFFFFFF, 0x0, 0xFFFFFFFE}},
  };
  for (const auto& [mode, older, bresca] : cases) {
    for (const OverlayLayout* pLayout : {&kPelvarOverlay, &kOldivarOverlay, &kBrescaOverlay}) {
      const std::array<uint32_t, 4>& expected = pLayout == &kBrescaOverlay ? bresca : older;
      for (uint32_t i = 0; i < expected.size(); ++i) {
        RecordedOverlay overlay(*pLayout);
        OverlayDesc desc = kYuy2;
        desc.mode = mode;
        desc.controllerMask = 1;
        ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
        // Cases 0 and 1 turn the key on, 2 and 3 turn it off; the odd ones start from ones. The
        // register is filled after initialising and before the update, so the result is what this
        // update made of it.
        overlay.registers[pLayout->keyControl] = i % 2 ? 0xFFFFFFFF : 0;
        overlay.SetGraphicsColorKey({i < 2, 0});
        overlay.Update(device(), *pShown);
        EXPECT_EQ(overlay.registers[pLayout->keyControl], expected[i])
            << ToUnderlying(pLayout->generation) << " mode " << ToUnderlying(mode) << " case " << i;
        overlay.Reset(device());
      }
    }
  }
}

// The overlay key keys each component of the source's own depth, or one luma with any chroma.
TEST_F(OverlayTest, TheOverlayKeyTakesTheSourcesComponents) {
  using enum SurfaceFormatId;
  using Ranges = std::array<uint32_t, 3>;
  // The key is 0x345616. A 16-bit source uses 0x5616: as 5-6-5 that is 0xA, 0x30 and 0x16, as
  // 1-5-5-5 it is 0x15, 0x10 and 0x16. Video takes one byte as luma, the lowest, 0x16, except
  // UYVY, whose luma is the second byte, 0x56. An AYUV source gets no ranges.
  const std::pair<SurfaceFormatId, Ranges> cases[] = {
      {Xrgb8888, {0x340034, 0x560056, 0x160016}},
      {Argb8888, {0x340034, 0x560056, 0x160016}},
      {Rgb565, {0xA000A, 0x300030, 0x160016}},
      {Argb1555, {0x150015, 0x100010, 0x160016}},
      {Nv12, {0x160016, 1023 << 16, 1023 << 16}},
      {Yv12, {0x160016, 1023 << 16, 1023 << 16}},
      {Yuy2, {0x160016, 1023 << 16, 1023 << 16}},
      {Uyvy, {0x560056, 1023 << 16, 1023 << 16}},
      {Ayuv8888, {0, 0, 0}},
  };
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888);
  ASSERT_NE(pShown, nullptr);
  for (const auto& [format, ranges] : cases) {
    for (const auto& [pLayout, first] : {std::pair{&kPelvarOverlay, 0x18C8u}, {&kOldivarOverlay, 0x1A55u}}) {
      RecordedOverlay overlay(*pLayout);
      OverlayDesc desc = kYuy2;
      desc.format = format;
      desc.mode = OverlayMode::Borrowed;
      desc.controllerMask = 1;
      ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
      overlay.SetOverlayColorKey({true, 0x345616});
      overlay.Update(device(), *pShown);
      const Ranges written = {overlay.registers[first], overlay.registers[first + 1], overlay.registers[first + 2]};
      EXPECT_EQ(written, ranges) << ToUnderlying(pLayout->generation) << " format " << ToUnderlying(format);
      overlay.Reset(device());
    }
  }
}

// The graphics key takes the desktop's depth, and ten-bit components where the latest controllers key at ten bits.
TEST_F(OverlayTest, TheGraphicsKeyTakesTheDesktopsComponents) {
  using Ranges = std::array<uint32_t, 3>;
  // The key is 0xA5C3E7. An 8-bit desktop uses the low byte for all three ranges, and a 16-bit one
  // splits 0xC3E7 into 0x18, 0x1F and 7. Ten-bit components are scaled by 1023 / 255 and rounded
  // down: 0xA5 is 165, which gives 661. A depth of 2 matters only on the latest layout, and there
  // only for 24 and 32 bits.
  const struct {
    const OverlayLayout& layout;
    uint32_t bitsPerPixel, keyDepth;
    Ranges ranges;
    bool on = true;
  } cases[] = {
      {kPelvarOverlay, 8, 1, {0xE700E7, 0xE700E7, 0xE700E7}},
      {kPelvarOverlay, 16, 1, {0x180018, 0x1F001F, 0x70007}},
      {kPelvarOverlay, 24, 1, {0xA500A5, 0xC300C3, 0xE700E7}},
      {kOldivarOverlay, 32, 2, {0xA500A5, 0xC300C3, 0xE700E7}},
      {kBrescaOverlay, 32, 1, {0xA500A5, 0xC300C3, 0xE700E7}},
      {kBrescaOverlay, 32, 2, {661 << 16 | 661, 782 << 16 | 782, 926 << 16 | 926}},
      {kBrescaOverlay, 24, 2, {661 << 16 | 661, 782 << 16 | 782, 926 << 16 | 926}},
      {kBrescaOverlay, 16, 2, {0x180018, 0x1F001F, 0x70007}},
      // A key switched off is not written.
      {kPelvarOverlay, 24, 1, {0, 0, 0}, false},
      {kOldivarOverlay, 32, 1, {0, 0, 0}, false},
      {kBrescaOverlay, 32, 2, {0, 0, 0}, false},
  };
  const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888);
  ASSERT_NE(pShown, nullptr);
  for (const auto& [layout, bitsPerPixel, keyDepth, ranges, on] : cases) {
    RecordedOverlay overlay(layout);
    OverlayDesc desc = kYuy2;
    desc.mode = OverlayMode::Borrowed;
    desc.controllerMask = 1;
    desc.bitsPerPixel = bitsPerPixel;
    desc.keyDepth = keyDepth;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    overlay.SetGraphicsColorKey({on, 0xA5C3E7});
    overlay.MarkSurfaceDirty();
    overlay.Update(device(), *pShown);
    const uint32_t first = layout.generation == DisplayGeneration::Pelvar   ? 0x18C4
                           : layout.generation == DisplayGeneration::Bresca ? 0x1A55
                                                                            : 0x1A51;
    const Ranges written = {overlay.registers[first], overlay.registers[first + 1], overlay.registers[first + 2]};
    EXPECT_EQ(written, ranges) << ToUnderlying(layout.generation) << " " << bitsPerPixel << " bits, depth " << keyDepth;
    EXPECT_EQ(overlay.registers[layout.generation == DisplayGeneration::Pelvar ? 0x18C7 : 0x1A54],
              on ? 0xFFFF0000u : 0u);
    overlay.Reset(device());
  }
}

// With nothing changed, the queued modes flip in the command stream and the immediate ones under the update lock; a
// change arms the flip control only where the flip is queued.
TEST_F(OverlayTest, AnUpdateFlipsAsItsModeSays) {
  const auto engine = std::make_shared<RecordingEngine>();
  kernel().GetScheduler().Attach(sim::EngineClass::Graphics, engine);
  using enum OverlayMode;
  // Stereo belongs to neither group: its update neither queues a flip nor writes the address
  // register, though a changed rectangle is still written.
  for (const OverlayMode mode : {Queued, Immediate, Host, QueuedKeyed, Secondary, Borrowed, Stereo}) {
    const bool queued = IsAnyOf(mode, Queued, Host, QueuedKeyed, Secondary);
    const bool immediate = IsAnyOf(mode, Immediate, Borrowed);
    RecordedOverlay overlay(kBrescaOverlay);
    OverlayDesc desc = kYuy2;
    desc.mode = mode;
    desc.controllerMask = 1;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    const SurfacePtr pShown = MakeSurface(device(), 64, 32, SurfaceFormatId::Xrgb8888);
    ASSERT_NE(pShown, nullptr);
    // Drops what initialising submitted, so that a match can come only from the update that
    // follows.
    engine->words.clear();
    overlay.Update(device(), *pShown);
    const auto where = testing::Message() << "mode " << ToUnderlying(mode);
    const uint64_t address = pShown->GetPlane()->GetGpuAddress();
    // The stream carries a register number followed by its value. Bit 0 of the low address word is
    // set in a queued flip, whereas the immediate modes write the plain address to the register.
    const std::array<uint32_t, 2> queuedAddress = {0x1A20, Low32(address) | 1};
    EXPECT_EQ(!std::ranges::search(engine->words, queuedAddress).empty(), queued) << where;
    EXPECT_EQ(overlay.registers[0x1A20], immediate ? Low32(address) : 0u) << where;
    EXPECT_EQ(overlay.registers[0x1AEF], immediate ? 0x10u : 0u) << where;
    // The index moves on in the modes that go round their own chain. A borrowed overlay flips at
    // once but stays at 0.
    EXPECT_EQ(overlay.GetCurrentIndex(), queued || mode == Immediate ? 1u : 0u) << where;

    overlay.SetDestRect({1, 2, 3, 4});
    overlay.Update(device(), *pShown);
    EXPECT_EQ(overlay.registers[0x1A29], queued ? 1u : 0u) << where;
    EXPECT_EQ(overlay.registers[0x1A25], 1u << 16 | 2) << where;
    overlay.Reset(device());
  }
}

// A flip is pending while the chain's last free surface is being shown, or, when flips are immediate, while either
// update register says so. Controller 1 is asked only when controller 0 is not pending.
TEST_F(OverlayTest, AFlipIsPendingAsEachModeCounts) {
  RecordedOverlay overlay(kOldivarOverlay);
  ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
  ASSERT_EQ(overlay.GetSurfaceCount(), 4u);
  // The low bits count flips that are still queued, and a chain of four is full at 2. Bit 4 does
  // not count: 0x11 reads as 1 and 0x12 as 2.
  for (const auto& [status, pending] : {std::pair{0u, false}, {1u, false}, {2u, true}, {0x11u, false}, {0x12u, true}}) {
    overlay.registers[0x1A2A] = status;
    EXPECT_EQ(overlay.IsFlipPending(device()), pending) << status;
  }
  overlay.registers[0x1A2A] = 0;
  overlay.registers[0x1D2A] = 2;
  EXPECT_TRUE(overlay.IsFlipPending(device()));
  // A controller outside the mask is not asked, so the 2 left in the second one's register no
  // longer matters. With an empty mask nothing is pending, whatever the registers say.
  overlay.SetControllerMask(1);
  EXPECT_FALSE(overlay.IsFlipPending(device()));
  overlay.SetControllerMask(0);
  overlay.registers[0x1A2A] = 2;
  EXPECT_FALSE(overlay.IsFlipPending(device()));
  overlay.Reset(device());

  OverlayDesc desc = kYuy2;
  desc.mode = OverlayMode::Immediate;
  // Initialising takes the mask from the description again, which replaces the 0 set above, so
  // both controllers count below.
  ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
  overlay.registers.clear();
  EXPECT_FALSE(overlay.IsFlipPending(device()));
  // Two registers for each controller, the second pair 0x300 above the first. Here bit 0 means
  // pending and bit 1 does not, unlike the count that queued flips use.
  for (const uint32_t reg : {0x1A27u, 0x1BA3u, 0x1D27u, 0x1EA3u}) {
    overlay.registers.clear();
    overlay.registers[reg] = 2;
    EXPECT_FALSE(overlay.IsFlipPending(device())) << std::hex << reg;
    overlay.registers[reg] = 1;
    EXPECT_TRUE(overlay.IsFlipPending(device())) << std::hex << reg;
  }
  overlay.Reset(device());
}

TEST_F(OverlayTest, QueuedFlipsTravelInTheCommandStreamAndGoRound) {
  const auto engine = std::make_shared<RecordingEngine>();
  kernel().GetScheduler().Attach(sim::EngineClass::Graphics, engine);
  RecordedOverlay overlay(kBrescaOverlay);
  ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
  overlay.SetControllerMask(2);
  for (uint32_t index = 0; index < 4; ++index) {
    const Surface& surface = *overlay.GetSurface(index);
    // The result is true only for the flip that takes the index from the last surface back to 0.
    EXPECT_EQ(overlay.FlipInternal(device(), surface), index == 3);
    EXPECT_EQ(overlay.GetCurrentIndex(), (index + 1) % 4);
    const uint64_t address = surface.GetPlane()->GetGpuAddress();
    // The order within the stream matters to the search: flip control, high address, then low
    // address with bit 0 set. The mask of 2 leads to the second controller's numbers. The 0x20
    // stands for a chain of four; one of three has 0x10, as checked below.
    const std::array<uint32_t, 6> flip = {0x1D29, 0x20, 0x1D22, High32(address), 0x1D20, Low32(address) | 1};
    EXPECT_FALSE(std::ranges::search(engine->words, flip).empty());
  }
  // Queued flips bypass the register functions entirely: even a read would have left an entry.
  EXPECT_TRUE(overlay.registers.empty());
  overlay.Reset(device());

  // A chain of three queues one flip at a time: the fourth surface fails to be made.
  AllowAssertions();
  OverlayDesc desc = kYuy2;
  desc.minimumSurfaces = 2;
  // Which callback belongs to the fourth surface is not fixed, so the loop looks for it. The reset
  // comes first in each pass because an overlay that already has a chain would keep it, and the
  // condition ends the loop before a chain of three is reset.
  for (uint32_t n = 0; n < 30 && overlay.GetSurfaceCount() != 3; ++n) {
    overlay.Reset(device());
    kernel().Failures().FailCallback(n);
    static_cast<void>(overlay.Initialize(device(), desc));
    kernel().Failures().Disarm();
  }
  ASSERT_EQ(overlay.GetSurfaceCount(), 3u);
  overlay.FlipInternal(device(), *overlay.GetSurface(0));
  EXPECT_FALSE(std::ranges::search(engine->words, std::array{0x1D29u, 0x10u}).empty());
  overlay.Reset(device());
}

}  // namespace
}  // namespace zyl
