/*
 * Checks the demo mode, which shows a baseline picture beside the normally processed one. The
 * first test covers the rectangle arithmetic alone. The others send a blit through BltWithDemo
 * with two recording engines, then look at what each engine was given, what the caller's
 * parameters hold afterwards and which pixels the divider covers.
 */
#include "core/video/demo.h"

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "core/video/video_process_engine.h"
#include "core/video/video_process_params.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

TEST(DemoRectangles, EachHalfShowsItsPartOfTheSource) {
  using enum Demo::Side;
  using enum Demo::SplitView;
  // At a scale of one, a destination that starts at 900 has 60 pixels left of the split at 960, so
  // the right half's source begins at 60. From 899 it would be 61, which goes up to 64, the next
  // multiple of four, while the left half still ends at 61. A destination that does not reach into
  // a half gives an empty placement.
  const RectF source = {0, 0, 720, 480};
  const struct {
    RectF dst;
    Demo::Side side;
    Demo::SplitView view;
    Demo::Placement part;
  } cases[] = {
      {{0, 0, 1920, 1080}, Right, Continuous, {{360, 0, 720, 480}, {960, 0, 1920, 1080}}},
      {{900, 0, 1620, 480}, Right, Continuous, {{60, 0, 720, 480}, {960, 0, 1620, 480}}},
      {{899, 0, 1619, 480}, Right, Continuous, {{64, 0, 720, 480}, {960, 0, 1619, 480}}},
      {{899, 0, 1619, 480}, Left, Continuous, {{0, 0, 61, 480}, {899, 0, 960, 480}}},
      {{0, 0, 720, 480}, Right, Continuous, {}},
      {{0, 0, 720, 480}, Left, Continuous, {source, {0, 0, 720, 480}}},
      {{0, 0, 1920, 1080}, Right, LeftTwice, {{0, 0, 360, 480}, {960, 0, 1920, 1080}}},
      {{0, 0, 1920, 1080}, Left, RightTwice, {{360, 0, 720, 480}, {0, 0, 960, 1080}}},
      {{0, 0, 1920, 1080}, Left, MiddleTwice, {{180, 0, 540, 480}, {0, 0, 960, 1080}}},
  };
  for (const auto& test : cases) {
    const RectF half = test.side == Right ? RectF{960, 0, 1920, 1080} : RectF{0, 0, 960, 1080};
    EXPECT_EQ(Demo::ComputeSplitRectangles({source, test.dst}, half, test.side, test.view), test.part)
        << "case " << &test - cases;
  }
}

// Draws nothing and notes its calls, so the pixels found later come from the demo itself.
struct RecordingEngine : VideoProcessEngine {
  Status Blt(Device&, VideoProcessParamsBlt& params) override {
    // Stored as a copy, since the caller's parameters are changed for a pass and restored after
    // it.
    blits.push_back(params);
    return answer;
  }
  Surface* GetDestination() const override { return destination; }
  const uint32_t* GetIdentityToken() const override { return nullptr; }

  Surface* destination = nullptr;
  Status answer = Status::Ok;
  std::vector<VideoProcessParamsBlt> blits;
};

class DemoTest : public DeviceTest {
 protected:
  Status Blt() {
    // Made at the first blit and not in a constructor, so that a test can set its options before
    // the device starts. The odd width of 65 shows how the split rounds.
    if (!m_pTarget) m_pTarget = MakeSurface(device(), 65, 8, SurfaceFormatId::Xrgb8888, {MemoryPool::PreferVisible});
    m_normal.destination = m_baseline.destination = m_pTarget.get();
    const VideoSample sample = {.surface = m_pTarget.get(), .srcRect = kWhole, .dstRect = kWhole};
    // Built anew for each blit, so nothing that an earlier one left behind can hide a missing
    // restore.
    m_params = {};
    // Differs from the default, which tells the normal pass from the baseline.
    m_params.procAmp = {.brightness = 20};
    ZYL_TRY(m_params.InitFromSamples({&sample, 1}, false));
    return device().GetDemo().BltWithDemo(device(), m_normal, &m_baseline, m_params);
  }

  static constexpr RectF kWhole = {0, 0, 65, 8};
  SurfacePtr m_pTarget;
  RecordingEngine m_normal, m_baseline;
  VideoProcessParamsBlt m_params;
};

TEST_F(DemoTest, SwitchedOffItOnlyPassesTheBlitOn) {
  ASSERT_EQ(Blt(), Status::Ok);
  ASSERT_EQ(m_normal.blits.size(), 1u);
  EXPECT_FALSE(m_normal.blits[0].historyReset);
  EXPECT_TRUE(m_baseline.blits.empty());
}

TEST_F(DemoTest, ASplitScreenHasABaselineOnTheLeftAndADivider) {
  options.settings = {{"CmMode_DemoMode", 2}};
  ASSERT_EQ(Blt(), Status::Ok);
  // The second blit shows that the history is reset only once, when the split begins. The
  // references below are taken after it, as another push_back could move the records.
  ASSERT_EQ(Blt(), Status::Ok);
  const VideoProcessParamsBlt& right = m_normal.blits.at(0);
  const VideoProcessParamsBlt& left = m_baseline.blits.at(0);
  // 65 / 2 rounds down to 32, so the left half has 32 columns and the right one 33.
  EXPECT_EQ(right.GetMainSample()->srcRect, (RectF{32, 0, 65, 8}));
  EXPECT_EQ(right.procAmp.brightness, 20);
  EXPECT_EQ(left.targetRect, (RectF{0, 0, 32, 8}));
  EXPECT_EQ(left.procAmp, ProcAmp{});
  EXPECT_TRUE(right.historyReset);
  EXPECT_FALSE(m_normal.blits.at(1).historyReset);

  // The caller gets its own rectangles and brightness back, although both passes ran with changed
  // ones.
  EXPECT_EQ(m_params.targetRect, kWhole);
  EXPECT_EQ(m_params.GetMainSample()->srcRect, kWhole);
  EXPECT_EQ(m_params.procAmp.brightness, 20);

  const SurfaceLock lock(device(), *m_pTarget);
  const uint32_t* row = m_pTarget->GetPlane()->GetRow<uint32_t>(7);
  // The divider is two pixels wide, columns 32 and 33, and reaches the last row. The mask drops
  // the unused top byte of Xrgb8888.
  for (uint32_t x = 30; x < 36; ++x) EXPECT_EQ((row[x] & 0xFFFFFF) == 0xA00000, x == 32 || x == 33) << x;
}

TEST_F(DemoTest, AFailedNormalPassFailsTheBlit) {
  options.settings = {{"CmMode_DemoMode", 2}};
  // The engine's own status has to come back unchanged, and the parameters are restored on this
  // path as well.
  m_normal.answer = Status::OutOfMemory;
  EXPECT_EQ(Blt(), Status::OutOfMemory);
  EXPECT_EQ(m_params.targetRect, kWhole);
}

}  // namespace
}  // namespace zyl::test
