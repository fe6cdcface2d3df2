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
  std::map<uint32_t, uint32_t> registers;

 private:
  uint32_t ReadRegister(Device&, uint32_t reg) override { return registers[reg]; }
  void WriteRegister(Device&, uint32_t reg, uint32_t value) override { registers[reg] = value; }
};

struct RecordingEngine : sim::Engine {
  void Execute(const sim::Submission& submission) override {
    words.assign(submission.Words().begin(), submission.Words().end());
  }
  std::vector<uint32_t> words;
};

using OverlayTest = test::DeviceTest;

constexpr OverlayDesc kYuy2 = {
    .format = SurfaceFormatId::Yuy2, .width = 64, .height = 32, .bitsPerPixel = 16, .controllerMask = 3};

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
  for (uint32_t n = 0; n < 30; ++n) {
    kernel().Failures().FailCallback(n);
    const Status status = overlay.Initialize(device(), desc);
    kernel().Failures().Disarm();
    EXPECT_EQ(status == Status::Ok, overlay.GetSurfaceCount() > 0);
    counts.insert(overlay.GetSurfaceCount());
    overlay.Reset(device());
  }
  EXPECT_THAT(counts, testing::ElementsAre(0, 2, 3, 4));
}

// Black has ten-bit components in a wide overlay.
TEST_F(OverlayTest, NewSurfacesAreBlackInTheirOwnDepth) {
  for (auto [wide, black] : {std::pair{false, 0x8080u}, {true, 0x80200u}}) {
    Overlay overlay(kBrescaOverlay);
    OverlayDesc desc = kYuy2;
    desc.format = SurfaceFormatId::Ayuv8888;
    desc.wide = wide;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    {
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
    overlay.SetDestRect({0x7005 + 0.7f, 20.2f, 0xF005 + 0.9f, 1100});
    overlay.SetGraphicsColorKey({true, 0xF800});
    overlay.SetOverlayColorKey({true, 0x80});
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 2);
    EXPECT_THAT(overlay.registers, IsSupersetOf(expected));
    EXPECT_EQ(overlay.registers[layout.addressLow], Low32(overlay.GetSurface(2)->GetPlane()->GetGpuAddress()));
    EXPECT_EQ(overlay.registers[layout.control] & 0x1F00703, 0x1100002u) << "a linear plane has array mode 1";

    EXPECT_FALSE(overlay.IsFlipPending(device()));
    overlay.registers[layout.flipStatus + layout.controllerStride] = 2;
    EXPECT_TRUE(overlay.IsFlipPending(device()));
    overlay.Reset(device());
  }
}

// The controller's array mode for each tile mode of the plane shown, from 0 to 18, on a chip whose planes have tile
// modes.
TEST_F(OverlayTest, TheControlWordCarriesTheArrayModeOfThePlanesTileMode) {
  options.chip = {130, 80};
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
    desc.mode = OverlayMode::Borrowed;
    ASSERT_EQ(overlay.Initialize(device(), desc), Status::Ok);
    for (uint32_t tileMode = 0; tileMode < arrayModes.size(); ++tileMode) {
      ASSERT_EQ(pShown->SetupPlanes(device(), {.pitch = 256, .tileMode = tileMode}), Status::Ok);
      overlay.MarkSurfaceDirty();
      overlay.Update(device(), *pShown);
      EXPECT_EQ(Bits(overlay.registers[layout.control], 20, 4), arrayModes[tileMode])
          << ToUnderlying(layout.generation) << " tile mode " << tileMode;
    }
    overlay.Reset(device());
  }
}

TEST_F(OverlayTest, QueuedFlipsTravelInTheCommandStreamAndGoRound) {
  const auto engine = std::make_shared<RecordingEngine>();
  kernel().GetScheduler().Attach(sim::EngineClass::Graphics, engine);
  RecordedOverlay overlay(kBrescaOverlay);
  ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
  overlay.SetControllerMask(2);
  for (uint32_t index = 0; index < 4; ++index) {
    const Surface& surface = *overlay.GetSurface(index);
    EXPECT_EQ(overlay.FlipInternal(device(), surface), index == 3);
    EXPECT_EQ(overlay.GetCurrentIndex(), (index + 1) % 4);
    const uint64_t address = surface.GetPlane()->GetGpuAddress();
    const std::array<uint32_t, 6> flip = {0x1D29, 0x20, 0x1D22, High32(address), 0x1D20, Low32(address) | 1};
    EXPECT_FALSE(std::ranges::search(engine->words, flip).empty());
  }
  EXPECT_TRUE(overlay.registers.empty());
  overlay.Reset(device());

  // A chain of three queues one flip at a time: the fourth surface fails to be made.
  AllowAssertions();
  OverlayDesc desc = kYuy2;
  desc.minimumSurfaces = 2;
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
