#include "vp/overlay/overlay.h"

#include <map>
#include <set>

#include "core/device.h"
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

TEST_F(OverlayTest, AnUpdateWritesWhatChangedToBothControllers) {
  struct Case {
    const OverlayLayout& layout;
    std::vector<std::pair<const uint32_t, uint32_t>> expected;
  };
  const Case cases[] = {
      {kPelvarOverlay,
       {{0x1869, 10 << 16 | 20},
        {0x1A6A, 1930 << 16 | 1100},
        {0x18C4, 31 << 16 | 31},
        {0x1AC8, 0x800080},
        {0x1A60, 1}}},
      {kOldivarOverlay, {{0x1A25, 10 << 16 | 20}, {0x1D26, 1930 << 16 | 1100}, {0x1D51, 31 << 16 | 31}, {0x1A4D, 2}}},
      // Both keys share their registers, and the overlay's is written last.
      {kBrescaOverlay,
       {{0x1D25, 10 << 16 | 20}, {0x1A55, 0x800080}, {0x1A56, 1023 << 16}, {0x1D53, 4}, {0x1A27, 0}, {0x1DEF, 0x10}}},
  };
  for (const auto& [layout, expected] : cases) {
    RecordedOverlay overlay(layout);
    ASSERT_EQ(overlay.Initialize(device(), kYuy2), Status::Ok);
    overlay.SetDestRect({10.7f, 20.2f, 1930.9f, 1100});
    overlay.SetGraphicsColorKey({true, 0xF800});
    overlay.SetOverlayColorKey({true, 0x80});
    overlay.MarkSurfaceDirty();
    overlay.UpdateByIndex(device(), 2);
    EXPECT_THAT(overlay.registers, IsSupersetOf(expected));
    EXPECT_EQ(overlay.registers[layout.addressLow], Low32(overlay.GetSurface(2)->GetPlane()->GetGpuAddress()));
    EXPECT_EQ(overlay.registers[layout.control] & 0x1000703, 0x1000002u);

    EXPECT_FALSE(overlay.IsFlipPending(device()));
    overlay.registers[layout.flipStatus + layout.controllerStride] = 2;
    EXPECT_TRUE(overlay.IsFlipPending(device()));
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
}

}  // namespace
}  // namespace zyl
