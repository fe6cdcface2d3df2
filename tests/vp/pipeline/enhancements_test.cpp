// Which enhancements a frame gets, and that a kept decision is the one that would be made afresh.
#include "vp/pipeline/enhancements.h"

#include "core/caps/cap_manager.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "support/device_fixture.h"

namespace zyl {
namespace {

using namespace test;
using enum SurfaceFormatId;

// What a frame may differ in, as far as the decision reads it.
struct FrameFacts {
  // Names the step in a failure's trace; it takes no part in the decision.
  const char* name;
  Size input = {720, 480};
  // Set apart from `input.width`, so that a step can narrow the source rectangle, to 718 of 720
  // columns say, while the surface keeps its size.
  float sourceWidth = 720;
  SurfaceFormatId destination = Nv12;
  bool processedInput = false;
  bool composedLater = false;
  uint32_t rateConversion = 0;
};

class Enhancements : public DeviceTest {
 protected:
  // Decides for one frame through `decision`, and checks that the kept flags are what a fresh decision gives.
  EnhancementFlags Decide(const FrameFacts& facts) {
    // Decide runs many times in a test, so a failure in here has to say which frame it was.
    SCOPED_TRACE(facts.name);
    const SurfacePtr input = MakeSurface(device(), facts.input.width, facts.input.height, Nv12);
    const SurfacePtr destination = MakeSurface(device(), 640, 360, facts.destination);
    if (facts.processedInput) EXPECT_EQ(input->Records().SetRecord(VpOutputRecord{.processed = true}), Status::Ok);
    if (facts.composedLater) EXPECT_EQ(destination->Records().SetRecord(CompositionMark{.set = true}), Status::Ok);

    const RectF source{0, 0, facts.sourceWidth, static_cast<float>(facts.input.height)};
    const VideoSample sample{.end = 100, .surface = input.get(), .srcRect = source, .dstRect = destination->GetRect()};
    VideoProcessParamsBlt blt;
    EXPECT_EQ(blt.InitFromSamples({&sample, 1}, false), Status::Ok);
    blt.frc.frame = facts.rateConversion;
    const BltFrame frame{device(), blt, *destination};

    // The fresh decision is made first, because it takes the flags of the frame before and
    // `decision.Decide` may replace them. The other way round, it would start from this frame's
    // own flags.
    const EnhancementFlags expected = DecideEnhancements(frame, decision.Flags());
    const EnhancementFlags flags = decision.Decide(frame);
    EXPECT_EQ(flags, expected);
    return flags;
  }

  void SetMode(Setting setting, uint32_t value) {
    // The value goes in before the modes are refreshed, so that the refresh can find it.
    device().GetRegistry().Set(setting, value);
    device().GetCapManager().RefreshModes(device());
  }

  EnhancementDecision decision;
};

// Each step differs from the one before in one fact that changes the flags, so a decision kept over it shows.
TEST_F(Enhancements, EachFactOfTheFrameThatTheFlagsFollowIsDecidedAgain) {
  options.settings = {
      {Setting::CmMode_StaticGamma, 1}, {Setting::CmMode_SuperRes, 1}, {Setting::CmMode_FrameRateConv, 1}};
  // The first two steps hold equal facts and must still give different flags: only the flags kept
  // from the frame before tell them apart. As for quads, 718 is 4 x 179 + 2, while 716 is 4 x 179.
  const FrameFacts steps[] = {
      {.name = "an uneven width takes super-resolution before any detail pass", .sourceWidth = 718},
      {.name = "after a detail pass it must be a width of quads", .sourceWidth = 718},
      {.name = "which it is now", .sourceWidth = 716},
      {.name = "an RGB output takes no static gamma", .sourceWidth = 716, .destination = Xrgb8888},
      {.name = "a YUV one does", .sourceWidth = 716},
      {.name = "unless a compositor converts it", .sourceWidth = 716, .composedLater = true},
      {.name = "frame-rate conversion", .sourceWidth = 716, .composedLater = true, .rateConversion = 1},
      {.name = "a processed input is not enhanced", .sourceWidth = 716, .processedInput = true},
      {.name = "a fresh one is", .sourceWidth = 716},
  };
  std::optional<EnhancementFlags> before;
  for (const FrameFacts& step : steps) {
    const EnhancementFlags flags = Decide(step);
    // The first step has nothing to be compared with. Each later one must differ from its
    // neighbour, or a decision wrongly kept would pass unseen.
    if (before) EXPECT_NE(flags, *before) << step.name;
    before = flags;
  }
  // Inequality alone would accept any change, so the flags of the last step are named.
  EXPECT_TRUE(before->outputEnhance && before->superResolution);
}

TEST_F(Enhancements, TheFlagsFollowAModeThatChangesBetweenTwoFrames) {
  const FrameFacts frame{"plain"};
  EXPECT_EQ(Decide(frame).color, ColorFilter::None);
  SetMode(Setting::CmMode_ColorVibrance, 1);
  EXPECT_NE(Decide(frame).color, ColorFilter::None);
  // Switching the mode off again shows that kept flags are given up in both directions.
  SetMode(Setting::CmMode_ColorVibrance, 0);
  EXPECT_EQ(Decide(frame).color, ColorFilter::None);
  SetMode(Setting::CmMode_DynamicContrast, 1);
  EXPECT_TRUE(Decide(frame).dynamicContrast);
}

TEST_F(Enhancements, TheFlagsFollowTheTuningToolsValuesAsTheyChange) {
  options.settings = {{Setting::TPActive, 1}};
  device();
  const auto pTool = platform::SharedMemory::Open(
      TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof(TweakingParamsVista::Entry));
  const FrameFacts frame{"plain"};
  // The value goes on, off and on again with the frame unchanged. Unlike SetMode, nothing here
  // refreshes the modes, so the decision has to notice the new value by itself.
  for (const float vibrance : {1.0f, 0.0f, 1.0f}) {
    WriteRecord(pTool->Bytes(), TweakingParamsVista::Entry{{"ColorVibrance"}, vibrance});
    EXPECT_EQ(Decide(frame).color != ColorFilter::None, vibrance != 0);
  }
}

}  // namespace
}  // namespace zyl
