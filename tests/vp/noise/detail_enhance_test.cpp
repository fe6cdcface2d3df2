// The second detail enhancement: its parameters from the control centre's level and the sizes, and what it does to a
// picture.
#include <algorithm>
#include <cmath>

#include "compute/kernel_launch.h"
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/tuning_tool.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/detail/detail_enhance_ver2_filter.h"
#include "vp/qad_visualizer.h"

namespace zyl::test {
namespace {

// One filter object serves a whole test, so the parameters and the kernel that one frame leaves
// behind meet the next frame unless the test calls ReleaseResources. Sharpen sends a picture
// through the filter, while ParametersFor only computes the parameters and launches nothing
// itself.
class DetailVer2 : public FilterRig {
 protected:
  DetailVer2() { SetLevel(100); }
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Sharpen(const Picture& picture) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    const RectF rect = RectF::Of({picture.Width(), picture.Height()});
    EXPECT_EQ(m_filter.Execute(device(), dst, src, rect, rect), Status::Ok);
    // The flush has a status of its own, checked here before the destination is read back, so a
    // failure that shows only when the kernels are flushed is not taken for a wrong picture.
    EXPECT_EQ(FlushKernels(device()), Status::Ok);
    return Read(dst);
  }

  // This assigns the whole settings list, so whatever a test has pushed before is dropped. Further
  // settings must be pushed after this call, and Stop comes before the list is touched.
  void SetLevel(uint32_t percent) {
    Stop();
    options.settings = {{Setting::CmMode_DetailEnhance, 2}, {Setting::Detail, percent}};
  }

  // The output rectangle comes first and the input second, as in UpdateParameters. The result is a
  // copy, so the values of one call can still be compared after the next call has changed the
  // filter's own.
  DetailParameters ParametersFor(uint32_t percent, RectF output, RectF input) {
    SetLevel(percent);
    EXPECT_TRUE(m_filter.UpdateParameters(device(), output, input));
    return m_filter.GetParameters();
  }

  MoravelDetailEnhanceVer2Filter m_filter;
};
INSTANTIATE_CHIPS(DetailVer2, (std::vector<ChipId>{{110, 20}, {130, 80}}));

TEST_P(DetailVer2, TheLevelSetsTheParametersAndEnlargementAndSmallPicturesTemperThem) {
  // Equal rectangles make the ratio 1, so only the level acts. At level 100 each parameter has its
  // high value.
  const RectF hd = {0, 0, 1920, 1080};
  const DetailParameters full = ParametersFor(100, hd, hd);
  EXPECT_FLOAT_EQ(full.gain, 6.0f);
  EXPECT_FLOAT_EQ(full.zeroCrossing, 25.0f / 255);
  EXPECT_FLOAT_EQ(full.edgeStrength, 1.0f / 3);
  EXPECT_FLOAT_EQ(full.overshootGain, 0.95f);

  // The control centre's lowest step is 1 of 1 to 100.
  const DetailParameters low = ParametersFor(1, hd, hd);
  // The parameters run on a line through level 0.1 (k = -1, the low values) and level 1 (k = 0,
  // the high ones), with k = (level - 1) / 0.9. Percent 1 is level 0, beyond the low end: k =
  // -1.111, and the gain is 6 - 1.111 x 4.5 = 1. The 4.5 is 6 less the halved low gain of 1.5.
  const float k = -1 / 0.9f;
  EXPECT_NEAR(low.gain, 6 + k * 4.5f, 1e-5f) << "the low end halved below 0.09";
  EXPECT_NEAR(low.zeroCrossing, (25 + k * 15) / 255, 1e-6f);
  EXPECT_NEAR(low.edgeStrength, 1.0f / 3 + k * (1.0f / 3 - 40.0f / 255), 1e-6f);
  EXPECT_FLOAT_EQ(low.overshootGain, 0.475f);
  // Percent 0 gives the same gain as percent 1, so the level does not run on below 0.
  EXPECT_NEAR(ParametersFor(0, hd, hd).gain, 1.0f, 1e-5f);

  // 720 x 576 onto 3840 x 2160: ratio 16 / 3.
  const float ratio = 16.0f / 3, enlargement = (ratio - 1) / ratio;
  const DetailParameters enlarged = ParametersFor(100, {0, 0, 3840, 2160}, {0, 0, 720, 576});
  EXPECT_NEAR(enlarged.gain, 6.0f * (1 - 0.6f * enlargement) * 0.65f, 1e-5f);
  EXPECT_NEAR(enlarged.edgeStrength, ratio / 3, 1e-5f);
  EXPECT_NEAR(enlarged.overshootGain, 0.95f * (1 - 0.55f * enlargement), 1e-5f);
  // Shrinking must not count as a negative enlargement: a ratio of 0.5 would give -1 and raise the
  // gain to 9.6.
  EXPECT_FLOAT_EQ(ParametersFor(100, {0, 0, 960, 540}, hd).gain, 6.0f) << "a smaller output";

  // An output without width is refused and the parameters stay as they were. The 6 expected next
  // is what the call just above left, so the order of these checks matters.
  EXPECT_FALSE(m_filter.UpdateParameters(device(), {0, 0, 0, 1080}, hd));
  EXPECT_EQ(m_filter.GetParameters().gain, 6.0f);
}

// Each enhancement that runs before this one raises the gain: denoise (plain or motion-compensated) by 1.1, mosquito
// noise reduction, deblocking and false-contour removal by 1.05 each; dynamic contrast takes the overshoot down to
// 0.75 of it.
TEST_P(DetailVer2, TheOtherEnhancementsRaiseTheGainAndContrastTempersTheOvershoot) {
  struct Case {
    std::vector<std::pair<Setting, uint32_t>> modes;
    float gain, overshoot;
  };
  const RectF hd = {0, 0, 1920, 1080};
  // Both denoise modes give the same factor, and only dynamic contrast touches the overshoot. The
  // last case shows that the factors multiply: 6 x 1.1 x 1.05 x 1.05 x 1.05 = 7.64, with an
  // overshoot of 0.7125.
  const std::vector<Case> cases = {
      {{{Setting::CmMode_Denoise, 1}}, 6 * 1.1f, 0.95f},
      {{{Setting::CmMode_Denoise, 2}}, 6 * 1.1f, 0.95f},
      {{{Setting::CmMode_MosquitoNR, 1}}, 6 * 1.05f, 0.95f},
      {{{Setting::CmMode_DeBlock, 1}}, 6 * 1.05f, 0.95f},
      {{{Setting::CmMode_FalseContour, 1}}, 6 * 1.05f, 0.95f},
      {{{Setting::CmMode_DynamicContrast, 1}}, 6, 0.95f * 0.75f},
      {{{Setting::CmMode_Denoise, 1},
        {Setting::CmMode_MosquitoNR, 1},
        {Setting::CmMode_DeBlock, 1},
        {Setting::CmMode_FalseContour, 1},
        {Setting::CmMode_DynamicContrast, 1}},
       6 * 1.1f * 1.05f * 1.05f * 1.05f,
       0.95f * 0.75f},
  };
  for (const Case& c : cases) {
    // Setting the level again clears the modes of the case before, which would otherwise pile up.
    SetLevel(100);
    for (const auto& [setting, value] : c.modes) options.settings.push_back({setting, value});
    ASSERT_TRUE(m_filter.UpdateParameters(device(), hd, hd));
    EXPECT_NEAR(m_filter.GetParameters().gain, c.gain, 1e-5f) << c.modes.size() << " " << c.gain;
    EXPECT_NEAR(m_filter.GetParameters().overshootGain, c.overshoot, 1e-5f) << c.modes.size() << " " << c.gain;
  }
}

// A standard-definition input sharpens edges the more, by the enlargement, only for an output above 1920 x 1088
// pixels and up to 4096 x 4096.
TEST_P(DetailVer2, OnlyLargeOutputsOfSmallPicturesStrengthenTheEdges) {
  const RectF sd = {0, 0, 720, 576};
  struct Case {
    float width, height, factor;
  };
  // The factor is the larger of the two ratios, at most 6. One column past 1920 x 1088 the width
  // decides, with 1921 / 720 = 2.67 against 1088 / 576 = 1.89. At 4096 x 4096 the height's 7.11 is
  // cut to 6, and one column more switches the strengthening off.
  for (const Case& c :
       {Case{1920, 1088, 1}, Case{1921, 1088, 1921.0f / 720}, Case{4096, 4096, 6}, Case{4097, 4096, 1}}) {
    const DetailParameters p = ParametersFor(100, {0, 0, c.width, c.height}, sd);
    EXPECT_NEAR(p.edgeStrength, c.factor / 3, 1e-5f) << c.width << " x " << c.height;
  }
  // Standard definition ends at 768 x 576 pixels.
  EXPECT_NEAR(ParametersFor(100, {0, 0, 3840, 2160}, {0, 0, 768, 576}).edgeStrength, 5.0f / 3, 1e-5f);
  // One column past the standard-definition bound the edge strength is back at its plain third,
  // although the picture is still enlarged about five times.
  EXPECT_NEAR(ParametersFor(100, {0, 0, 3840, 2160}, {0, 0, 769, 576}).edgeStrength, 1.0f / 3, 1e-6f);
}

// The low gain is halved below a level of 0.09, and the overshoot is half its high value up to 0.1: on either side of
// each bound (levels 9, 10 and 11 of 1 to 100 are 8/99, 9/99 and 10/99).
TEST_P(DetailVer2, TheLowGainHalvesBelowNineHundredthsAndTheOvershootUpToATenth) {
  struct Case {
    uint32_t percent;
    float gainLow;
    bool halfOvershoot;
  };
  const RectF hd = {0, 0, 1920, 1080};
  for (const Case& c : {Case{9, 1.5f, true}, Case{10, 3, true}, Case{11, 3, false}}) {
    // Percent 9 gives k = -1.021 and a gain of 1.40, percent 10 gives k = -1.010 and 2.97. At
    // percent 11 the overshoot leaves its fixed 0.475 for the line, which is near its low end
    // there: 0.95 - 0.999 x 0.85 = 0.101.
    const float k = (static_cast<float>(c.percent - 1) / 99 - 1) / 0.9f;
    const DetailParameters p = ParametersFor(c.percent, hd, hd);
    EXPECT_NEAR(p.gain, 6 + k * (6 - c.gainLow), 1e-5f) << c.percent;
    EXPECT_NEAR(p.overshootGain, c.halfOvershoot ? 0.475f : 0.95f + k * 0.85f, 1e-5f) << c.percent;
  }
}

TEST(DetailKernel, TheSmallSigmaIsNearlyAPointLaplacian) {
  const DetailKernel kernel = GenerateDetailEnhanceKernel(0.35f);
  EXPECT_NEAR(kernel[60], -0.5f, 1e-5f);
  EXPECT_NEAR(kernel[61], 0.029438f, 1e-6f);
  EXPECT_NEAR(kernel[0], 0.003260f, 1e-6f);
}

// Hard-edged bars of 40 levels, below a strong edge, and the same through a 3 x 3 binomial blur.
Picture Bars(uint32_t width, uint32_t height) {
  return Picture::Paint(Format::Nv12, width, height, [](uint32_t x, uint32_t y) {
    // Each bar is five columns wide, and the pattern moves one column to the left every four rows,
    // so the edges are not all in the same columns.
    return Pixel{(x + y / 4) % 10 < 5 ? 60.0f : 100.0f, 100, 150, 255};
  });
}

Picture Blurred(const Picture& picture) {
  return Picture::Paint(Format::Nv12, picture.Width(), picture.Height(), [&](uint32_t x, uint32_t y) {
    const auto at = [&](int dx, int dy) {
      // The coordinate becomes signed before the offset is added, so column 0 with offset -1 is -1
      // and clamps to 0. The border pixels are thus repeated outwards.
      const auto cx = std::clamp<int>(static_cast<int>(x) + dx, 0, static_cast<int>(picture.Width()) - 1);
      const auto cy = std::clamp<int>(static_cast<int>(y) + dy, 0, static_cast<int>(picture.Height()) - 1);
      return picture.Get(cx, cy)[0];
    };
    float sum = 0;
    // The weights are 4 in the middle, 2 at the sides and 1 at the corners, 16 in all. Along a
    // straight vertical edge the two pixels beside it go from 60 and 100 to 70 and 90.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += at(dx, dy) * static_cast<float>((2 - std::abs(dx)) * (2 - std::abs(dy)));
    Pixel pixel = picture.Get(x, y);
    pixel[0] = std::round(sum / 16);
    return pixel;
  });
}

// Each sharpened pixel lies in the range of its 3 x 3 neighbours, widened by at most a quarter of that range.
TEST_P(DetailVer2, RestoresBlurredEdgesWithinTheRangeOfTheNeighbours) {
  constexpr uint32_t kWidth = 96, kHeight = 32;
  const Picture sharpOriginal = Bars(kWidth, kHeight), soft = Blurred(sharpOriginal);
  const Picture sharp = Sharpen(soft);
  const auto psnr = [&](const Picture& picture) { return MeanPsnr({LumaOf(picture)}, {LumaOf(sharpOriginal)}, 0, 1); };
  EXPECT_GT(psnr(sharp), psnr(soft) + 0.3);

  // The outermost rows and columns are left out, as their neighbours would lie outside the
  // picture.
  for (uint32_t y = 1; y + 1 < kHeight; ++y) {
    for (uint32_t x = 1; x + 1 < kWidth; ++x) {
      float low = 255, high = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          low = std::min(low, soft.Get(x + dx, y + dy)[0]);
          high = std::max(high, soft.Get(x + dx, y + dy)[0]);
        }
      }
      // The 0.95 is the overshoot gain at level 100, and the 1 leaves room for rounding. A pixel
      // of 70 between 60 and 90 has a reach of 0.2375 x 30 + 1 = 8.125, so it may end between
      // 51.875 and 98.125.
      const float reach = 0.25f * 0.95f * (high - low) + 1;
      ASSERT_GE(sharp.Get(x, y)[0], low - reach) << x << "," << y;
      ASSERT_LE(sharp.Get(x, y)[0], high + reach) << x << "," << y;
    }
  }
  // The destination's chroma is still the fill that Blank gave it, not the source's.
  EXPECT_EQ(sharp.Get(3, 3)[1], Backdrop(Format::Nv12, 1, 1).Get(0, 0)[1]) << "luma only";
}

// A tuned sigma rebuilds the advanced mode's kernel on the next frame, and going back to 0.35 restores it.
TEST_P(DetailVer2, ATunedSigmaRebuildsTheAdvancedKernel) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  const Picture soft = Blurred(Bars(96, 32));
  tool.Set({{"DetailAdvanced", 1}});
  const Picture narrow = Sharpen(soft);
  tool.Set({{"DetailAdvanced", 1}, {"DetailSigma", 1.5f}});
  EXPECT_NE(Sharpen(soft), narrow);
  // Naming 0.35 must give the same picture as the first run, which named no sigma. The filter is
  // not released in between, so a kernel kept from 1.5 would show here.
  tool.Set({{"DetailAdvanced", 1}, {"DetailSigma", 0.35f}});
  EXPECT_THAT(Sharpen(soft), SamePixels(narrow));
  tool.Set({});
}

// The standard-definition variant of the advanced mode limits the overshoot by the range over 5 x 5, not 3 x 3.
TEST_P(DetailVer2, TheStandardDefinitionVariantTakesTheRangeWider) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  const Picture soft = Blurred(Bars(96, 32));
  tool.Set({{"DetailAdvanced", 1}});
  const Picture advanced = Sharpen(soft);
  tool.Set({{"DetailAdvanced", 1}, {"DetailAdvancedSd", 1}});
  const Picture sd = Sharpen(soft);
  tool.Set({});
  EXPECT_THAT(LumaOf(sd), Not(SamePixels(LumaOf(advanced))));
  // The 5 x 5 bounds alone would also hold for a filter that keeps to the narrower 3 x 3 range, so
  // at least one pixel must go beyond the latter.
  bool wider = false;
  for (uint32_t y = 2; y + 2 < 32; ++y) {
    for (uint32_t x = 2; x + 2 < 96; ++x) {
      float low = 255, high = 0, low3 = 255, high3 = 0;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const float v = soft.Get(x + dx, y + dy)[0];
          low = std::min(low, v);
          high = std::max(high, v);
          if (std::abs(dx) <= 1 && std::abs(dy) <= 1) low3 = std::min(low3, v), high3 = std::max(high3, v);
        }
      }
      // In a dark bar a pixel can have 90, 70, 60, 60, 60 across its five columns. The 5 x 5 range
      // of 30 gives a reach of 8.125, while the 3 x 3 range of 10 gives only 3.375.
      const float reach = 0.25f * 0.95f * (high - low) + 1, value = sd.Get(x, y)[0];
      ASSERT_GE(value, low - reach) << x << "," << y;
      ASSERT_LE(value, high + reach) << x << "," << y;
      const float reach3 = 0.25f * 0.95f * (high3 - low3) + 1;
      wider = wider || value < low3 - reach3 || value > high3 + reach3;
    }
  }
  EXPECT_TRUE(wider) << "somewhere beyond what the 3 x 3 range allows";
}

// With the debug text on, the four parameters are printed black on white at x 10, from 100 rows above the bottom of
// the source, 25 rows apart.
TEST_P(DetailVer2, TheDebugTextShowsTheParameters) {
  options.settings.push_back({Setting::TPActive, 1});
  options.settings.push_back({Setting::EnableVisualizer, 1});
  TuningTool tool;
  const Picture soft = Blurred(Bars(96, 160));
  // The visualizer is already on for this run, yet it serves as the picture without text: the
  // printing also needs DetailPrintParameters.
  const Picture plain = Sharpen(soft);
  tool.Set({{"DetailPrintParameters", 1}});
  const Picture shown = Sharpen(soft);
  tool.Set({});
  const DetailParameters p = m_filter.GetParameters();
  // The expected text is drawn over the already sharpened picture, so the filter has to print
  // after sharpening, or the letters would be sharpened too.
  Surface& expected = Upload(plain);
  const std::pair<const char*, float> lines[] = {{"ZeroCrossing: ", p.zeroCrossing},
                                                 {"EdgeStrength: ", p.edgeStrength},
                                                 {"OvershootGain: ", p.overshootGain},
                                                 {"Gain: ", p.gain}};
  // The picture has 160 rows, so the first line is at 160 - 100 = 60 and the others at 85, 110 and
  // 135.
  int32_t y = 60;
  for (const auto& [label, value] : lines) {
    char text[32];
    // Each label ends in a space and the format adds another, so two spaces stand before the
    // number. The match is by pixel, so both count.
    std::snprintf(text, sizeof text, "%s %f", label, static_cast<double>(value));
    ASSERT_EQ(QADVisualizer::PrintOnPlane(device(), *expected.GetPlane(), text, 10, y, 0, 255), Status::Ok);
    y += 25;
  }
  EXPECT_THAT(LumaOf(shown), Not(SamePixels(LumaOf(plain))));
  EXPECT_THAT(LumaOf(shown), SamePixels(LumaOf(Read(expected))));
}

TEST_P(DetailVer2, AnEmptyRectangleRunsNothing) {
  Surface& src = Upload(Bars(16, 8));
  Surface& dst = Blank(Format::Nv12, 16, 8);
  // The second rectangle has equal left and right sides: it is empty by its width alone, though it
  // is four rows high.
  EXPECT_EQ(m_filter.Execute(device(), dst, src, {0, 0, 16, 8}, {4, 4, 4, 8}), Status::Fail);
  EXPECT_THAT(Read(dst), SamePixels(Backdrop(Format::Nv12, 16, 8)));
}

TEST_P(DetailVer2, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  const Picture soft = Blurred(Bars(32, 16));
  const Picture expected = Sharpen(soft);
  // The reference run has already allocated what the filter needs. Without this release the sweep
  // would find little left to fail.
  m_filter.ReleaseResources(device());
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    Surface& src = Upload(soft);
    Surface& dst = Blank(Format::Nv12, 32, 16);
    const RectF rect = {0, 0, 32, 16};
    // The status is dropped, as a round may end either way. What counts is the next frame, drawn
    // by the same filter with no release in between, so that anything half-built would show.
    static_cast<void>(sweep.Run(kernel(), [&] { return m_filter.Execute(device(), dst, src, rect, rect); }));
    EXPECT_THAT(LumaOf(Sharpen(soft)), SamePixels(LumaOf(expected)));
    // Each round must start with an empty filter again, so that the next failure can fall on any
    // of its allocations.
    m_filter.ReleaseResources(device());
  }
}

}  // namespace
}  // namespace zyl::test
