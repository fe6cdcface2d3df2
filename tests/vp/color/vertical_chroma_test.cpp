// The vertical chroma corrector mends chroma that alternates from row to row over luma that does not.
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/filters/color_filters.h"
#include "zyl/settings.h"

namespace zyl::test {
namespace {

// Chroma rows alternate by `swing` around a colour; luma rows alternate by `lumaSwing` in the same rhythm.
Picture Combed(float swing, float lumaSwing, uint32_t width = 32, uint32_t height = 16) {
  return Picture::Paint(Format::Nv12, width, height, [=](uint32_t, uint32_t y) {
    const float sign = (y / 2) % 2 ? 1.0f : -1.0f;
    return Pixel{120 + sign * lumaSwing, 128 + sign * swing, 140 - sign * swing, 255};
  });
}

// Only the older control centre has the strength slider.
class VerticalChroma : public FilterRig {
 protected:
  Picture Corrected(const Picture& picture) {
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    const auto pFilter = device().GetFactory().CreateVerticalChromaCorrectorFilter();
    EXPECT_EQ(pFilter->Execute(device(), dst, Upload(picture), RectF::Of({picture.Width(), picture.Height()})),
              Status::Ok);
    pFilter->ReleaseResources(device());
    return Read(dst);
  }
};
INSTANTIATE_CHIPS(VerticalChroma, (std::vector<sim::ChipId>{{110, 20}, {130, 80}, {142, 1}}));

TEST_P(VerticalChroma, CombedChromaOverFlatLumaIsSmoothed) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 100}};
  // Five launch groups across and down: each thread mends four chroma pairs of a row.
  const Picture picture = Combed(20, 0, 160, 80);
  const Picture shown = Corrected(picture);
  int rough = 0;
  for (uint32_t y = 2; y < 78; y += 2)
    for (uint32_t x = 0; x < 160; x += 2)
      rough += std::abs(shown.Get(x, y)[1] - 128) >= 12 || std::abs(shown.Get(x, y)[2] - 140) >= 12;
  EXPECT_EQ(rough, 0) << "half way to its neighbours' mean";
  // The luma plane is the destination's own, untouched.
  EXPECT_THAT(LumaOf(shown), SamePixels(LumaOf(Backdrop(Format::Nv12, 160, 80))));
}

TEST_P(VerticalChroma, ChromaThatFollowsTheLumaIsDetailAndStays) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 100}};
  const Picture picture = Combed(20, 30);
  const Picture shown = Corrected(picture);
  for (uint32_t y : {2u, 6u, 10u}) {
    EXPECT_EQ(shown.Get(8, y)[1], picture.Get(8, y)[1]) << y;
    EXPECT_EQ(shown.Get(8, y)[2], picture.Get(8, y)[2]) << y;
  }
}

// The pass mends the chroma words whole within the rectangle's width, four columns to a word, and writes no others:
// a rectangle 42 wide mends columns 0 to 39, and past them the destination keeps what it had.
TEST_P(VerticalChroma, ANarrowRectangleMendsOnlyTheWordsWithinItsWidth) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 100}};
  const Picture picture = Combed(20, 0, 64, 16);
  Surface& dst = Blank(Format::Nv12, 64, 16);
  const auto pFilter = device().GetFactory().CreateVerticalChromaCorrectorFilter();
  EXPECT_EQ(pFilter->Execute(device(), dst, Upload(picture), RectF{0, 0, 42, 16}), Status::Ok);
  pFilter->ReleaseResources(device());
  const Picture shown = Read(dst), blank = Backdrop(Format::Nv12, 64, 16);
  for (uint32_t y = 2; y < 14; y += 2) {
    for (uint32_t x = 0; x < 64; x += 2) {
      if (x < 40) {
        EXPECT_NE(shown.Get(x, y)[1], blank.Get(x, y)[1]) << x << "," << y;
      } else {
        EXPECT_EQ(shown.Get(x, y)[1], blank.Get(x, y)[1]) << x << "," << y;
      }
    }
  }
}

// The control centre's value counts in tenths: 57 gives the strength 5, as the tuning tool's 5 does, and not 6.
TEST_P(VerticalChroma, TheSliderGivesATenthOfItselfAsStrength) {
  const Picture picture = Combed(20, 0);
  TuningTool tool;
  const auto corrected = [&](uint32_t slider, float tuned) {
    Stop();
    options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::ChromaCorrector_NA, 0},
                        {Setting::ChromaCorrectorStrenghth_DEF, slider},
                        {Setting::TPActive, 1}};
    if (tuned > 0) {
      tool.Set({{"ChromaCorrectorStrength", tuned}});
    } else {
      tool.Set({});
    }
    // Surfaces of this device alone, gone before the next one starts.
    const SurfacePtr src = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    const SurfacePtr dst = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    const auto pFilter = device().GetFactory().CreateVerticalChromaCorrectorFilter();
    EXPECT_EQ(pFilter->Execute(device(), *dst, *src, src->GetRect()), Status::Ok);
    pFilter->ReleaseResources(device());
    return FromSurface(device(), *dst, Format::Nv12);
  };
  const Picture fromSlider = corrected(57, 0);
  EXPECT_THAT(fromSlider, SamePixels(corrected(100, 5)));
  EXPECT_THAT(fromSlider, testing::Not(SamePixels(corrected(100, 6))));
  EXPECT_THAT(fromSlider, testing::Not(SamePixels(picture)));
  tool.Set({});
}

TEST_P(VerticalChroma, NoStrengthLeavesTheChromaAlone) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 1}};
  const Picture picture = Combed(20, 0);
  const Picture shown = Corrected(picture);
  for (uint32_t y : {2u, 6u, 10u}) EXPECT_EQ(shown.Get(8, y)[1], picture.Get(8, y)[1]) << y;
}

// Arguments that cannot be written leave the previous frame's in place, and the pass runs on them.
TEST_P(VerticalChroma, AFailedArgumentWriteRunsOnThePreviousArguments) {
  ExpectAssertion("CL kernel Argument Set-up Failed!");
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 100}};
  const Picture picture = Combed(20, 0);
  Surface& src = Upload(picture);
  const auto pFilter = device().GetFactory().CreateVerticalChromaCorrectorFilter();
  const auto run = [&](const RectF& rect, bool failing) {
    Surface& dst = Blank(Format::Nv12, 32, 16);
    if (failing) kernel().Failures().FailCallback(0);  // the lock of the arguments
    EXPECT_EQ(pFilter->Execute(device(), dst, src, rect), Status::Ok);
    kernel().Failures().Disarm();
    if (failing) EXPECT_TRUE(kernel().Failures().HasStruck());
    return Read(dst);
  };
  const RectF top = {0, 0, 32, 8};
  const Picture whole = run(src.GetRect(), false);
  const Picture topOnly = run(top, false);
  ASSERT_THAT(topOnly, testing::Not(SamePixels(whole)));
  static_cast<void>(run(src.GetRect(), false));
  EXPECT_THAT(run(top, true), SamePixels(whole));
  EXPECT_THAT(run(top, false), SamePixels(topOnly));
  pFilter->ReleaseResources(device());
}

// A frame whose buffers could not be made runs nothing and fails; the next one is whole.
TEST_P(VerticalChroma, AFailedFrameLeavesTheNextWhole) {
  AllowAssertions();
  ExpectAssertion("CL Execution Parameter Set-up Failed!");
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1},
                      {Setting::ChromaCorrector_NA, 0},
                      {Setting::ChromaCorrectorStrenghth_DEF, 100}};
  const Picture picture = Combed(20, 0);
  const Picture expected = Corrected(picture);
  for (Failing failing : {Failing::Allocations, Failing::Callbacks}) {
    for (FailureSweep sweep(failing); sweep.Next();) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, 32, 16);
      const auto pFilter = device().GetFactory().CreateVerticalChromaCorrectorFilter();
      static_cast<void>(sweep.Run(kernel(), [&] { return pFilter->Execute(device(), dst, src, src.GetRect()); }));
      EXPECT_EQ(pFilter->Execute(device(), dst, src, src.GetRect()), Status::Ok);
      EXPECT_THAT(Read(dst), SamePixels(expected));
      pFilter->ReleaseResources(device());
    }
  }
}

}  // namespace
}  // namespace zyl::test
