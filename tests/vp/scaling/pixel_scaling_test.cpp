// Scaling between YUV layouts by pixel programs, plain and with six taps.
#include <numbers>

#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "vp/filters/scaling/pelvar_hq_scaling_filter.h"
#include "vp/filters/scaling/pelvar_scaling_filter.h"
#include "vp/filters/scaling/tamsik_scaling_filter.h"

namespace zyl::test {
namespace {

class PixelScaling : public FilterRig {
 protected:
  Picture Scale(const Picture& picture, Format format, Size size, uint32_t rotation = 0) {
    Surface& dst = Blank(format, size.width, size.height);
    Surface& src = Upload(picture);
    EXPECT_EQ(m_filter.ExecuteShaders(device(), dst, src, dst.GetRect(), src.GetRect(), rotation), Status::Ok);
    return Read(dst);
  }

  static constexpr BltParams kHq = {.allowHqDownscale = true};
  PelvarScalingFilter m_filter;
};
INSTANTIATE_CHIPS(PixelScaling, PixelShaderChips());

// Only the early tables hold the programs that write AYUV.
using ScalingToAyuv = PixelScaling;
INSTANTIATE_CHIPS(ScalingToAyuv, (std::vector<ChipId>{{110, 20}}));

TEST_P(ScalingToAyuv, EveryLayoutScalesWithoutAShift) {
  for (Format format : {Format::Nv12, Format::Yv12, Format::Yuy2, Format::Uyvy})
    for (Size size : {Size{80, 60}, Size{16, 12}})
      EXPECT_THAT(Scale(Waves(format, 32, 24), Format::Ayuv, size),
                  PsnrAtLeast(Waves(Format::Ayuv, size.width, size.height), 44))
          << NameOf(format) << " to " << size.width;
}

// The loaded cubic overshoots at an edge. A source of high-definition size is scaled bilinearly, which cannot.
TEST_P(ScalingToAyuv, TheSizeOfTheSourceChoosesTheFilter) {
  const Picture edge = Pasted(Picture::Solid(Format::Nv12, 16, 16, {200, 128, 128}),
                              Picture::Solid(Format::Nv12, 8, 16, {100, 128, 128}), 0, 0);
  for (auto [size, peak] : {std::pair{Size{16, 16}, 213.0f}, {Size{1024, 434}, 200.0f}}) {
    Surface& dst = Blank(Format::Ayuv, 48, 4);
    Surface& src = Upload(Pasted(Picture(Format::Nv12, size.width, size.height), edge, 0, 0));
    ASSERT_EQ(m_filter.ExecuteShaders(device(), dst, src, dst.GetRect(), {0, 4, 16, 8}, 0), Status::Ok);
    EXPECT_NEAR(Read(dst).Get(26, 2)[0], peak, 1.5) << size.width;
  }
}

// Both scalers take a source of more than 768 x 576 and at most 1920 x 1088 pixels bilinearly, and any other with four
// taps: the first generation's by its own taps, NV12 and YV12 alike; the blit service's NV12 by its cubic table, its
// YV12 always bilinearly. A cubic overshoots at an edge; the bilinear pass cannot.
TEST_P(ScalingToAyuv, TheSourcesAreaChoosesBetweenFourTapsAndBilinear) {
  const std::pair<Size, bool> kSizes[] = {{{720, 480}, true},   {{768, 576}, true},    {{770, 576}, false},
                                          {{1280, 720}, false}, {{1920, 1088}, false}, {{1920, 1090}, true},
                                          {{2560, 1440}, true}};
  TamsikScalingFilter blitScaler;
  for (const auto& [size, fourTaps] : kSizes) {
    for (const Format format : {Format::Nv12, Format::Yv12}) {
      const Picture edge =
          Pasted(Picture::Solid(format, 16, 16, {200, 128, 128}), Picture::Solid(format, 8, 16, {100, 128, 128}), 0, 0);
      Surface& src = Upload(Pasted(Picture(format, size.width, size.height), edge, 0, 0));
      for (const bool firstGeneration : {true, false}) {
        Surface& dst = Blank(Format::Ayuv, 48, 4);
        SurfaceScaler& scaler = firstGeneration ? static_cast<SurfaceScaler&>(m_filter) : blitScaler;
        ASSERT_EQ(scaler.Execute(device(), dst, src, dst.GetRect(), {0, 4, 16, 8}, 0), Status::Ok);
        const float peak = Read(dst).Get(26, 2)[0];
        const bool cubic = fourTaps && (firstGeneration || format == Format::Nv12);
        const auto where = testing::Message() << size.width << " x " << size.height << " " << NameOf(format)
                                              << (firstGeneration ? " first generation" : " blit service");
        if (cubic)
          EXPECT_GT(peak, 205) << where;
        else
          EXPECT_NEAR(peak, 200, 1.5) << where;
      }
    }
  }
  blitScaler.ReleaseResources(device());
}

// The blit service scales the packed 4:2:2 layouts from their one plane, each by its own byte order.
TEST_P(ScalingToAyuv, PackedSourcesAreScaledByTheBlitService) {
  TamsikScalingFilter blitScaler;
  for (const Format format : {Format::Yuy2, Format::Uyvy}) {
    Surface& src = Upload(Waves(format, 32, 24));
    Surface& dst = Blank(Format::Ayuv, 48, 40);
    ASSERT_EQ(blitScaler.Execute(device(), dst, src, dst.GetRect(), src.GetRect(), 0), Status::Ok) << NameOf(format);
    EXPECT_THAT(Read(dst), PixelsNear(Waves(Format::Ayuv, 48, 40), 4)) << NameOf(format);
  }
  blitScaler.ReleaseResources(device());
}

TEST_P(PixelScaling, Nv12RepacksExactlyAlsoAtAnOffset) {
  const Picture noise = Noise(Format::Nv12, 40, 16);
  for (uint32_t left : {8, 6}) {
    Surface& dst = Blank(Format::Yv12, 40, 16);
    ASSERT_EQ(
        m_filter.ExecuteShaders(device(), dst, Upload(noise), RectF{0, 2, 24, 10}.Moved(left, 0), {12, 6, 36, 14}, 0),
        Status::Ok);
    EXPECT_THAT(Read(dst), SamePixels(Pasted(Backdrop(Format::Yv12, 40, 16), noise.Crop({12, 6, 36, 14}), left, 2)));
  }
  EXPECT_THAT(Scale(noise, Format::Yv12, {16, 40}, 90), SamePixels(Turned(noise, 90)));
}

TEST_P(PixelScaling, Nv12ScalesAndTurnsIntoYuy2) {
  const Picture video = Waves(Format::Nv12, 32, 24);
  EXPECT_THAT(Scale(video, Format::Yuy2, {80, 60}), PsnrAtLeast(Waves(Format::Yuy2, 80, 60), 46));
  EXPECT_THAT(Scale(video, Format::Yuy2, {24, 32}, 270), PixelsNear(Turned(Waves(Format::Ayuv, 32, 24), 270), 3));
}

// One filter serves all the ratios, so its tables must follow them. The last two take two passes.
TEST_P(PixelScaling, HighQualityShrinkingKeepsThePictureInItsPlace) {
  const Picture video = Waves(Format::Nv12, 120, 96);
  const std::pair<Format, Size> kTargets[] = {{Format::Nv12, {80, 64}},
                                              {Format::Yuy2, {48, 40}},
                                              {Format::Yv12, {48, 40}},
                                              {Format::Yv12, {30, 24}},
                                              {Format::Nv12, {24, 64}}};
  for (const auto& [format, size] : kTargets)
    EXPECT_THAT(Blit(video, format, size, kHq), PsnrAtLeast(Waves(format, size.width, size.height), 43))
        << NameOf(format) << " " << size.width;
}

// The filter keeps its work surfaces from call to call, and must make them again after losing them.
TEST_P(PixelScaling, HighQualityScalingRecoversFromAReleaseAndFromAFailure) {
  AllowAssertions();
  Surface& src = Upload(Waves(Format::Nv12, 120, 96));
  const Picture expected = Waves(Format::Yv12, 30, 24);
  PelvarHQScalingFilter filter;
  const auto scale = [&](FailureSweep* pSweep) {
    Surface& dst = Blank(Format::Yv12, 30, 24);
    const auto run = [&] { return filter.Execute(device(), dst, src, dst.GetRect(), src.GetRect(), 0); };
    return std::pair{RunUnder(pSweep, kernel(), run), Read(dst)};
  };
  const auto expectRight = [&](const char* after) {
    const auto [status, result] = scale(nullptr);
    EXPECT_EQ(status, Status::Ok) << after;
    EXPECT_THAT(result, PsnrAtLeast(expected, 43)) << after;
  };

  expectRight("the first call");
  filter.ReleaseResources(device());
  expectRight("a release");
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    filter.ReleaseResources(device());
    if (const auto [status, result] = scale(&sweep); status == Status::Ok)
      EXPECT_THAT(result, PsnrAtLeast(expected, 43));
    expectRight("a failure");
  }
  filter.ReleaseResources(device());
}

// Stripes a pixel wide lie beyond what the destination can show, and fade to their mean. Six taps cannot hold them
// back wholly at a small shrink; the table's rows between its tuned ones follow a low-pass whose cut-off follows the
// ratio, which leaves less than half of what a straight line between the tuned rows of 1.25 and 2.062 would.
TEST_P(PixelScaling, HighQualityShrinkingDoesNotAlias) {
  const auto stripes = [](uint32_t x, uint32_t) { return Pixel{x % 2 ? 200.0f : 56.0f, 90, 160, 255}; };
  const Picture video = Picture::Paint(Format::Nv12, 120, 8, stripes);
  for (auto [width, tolerance] : {std::pair{80, 10.0f}, {40, 1.0f}, {24, 1.0f}}) {
    const sim::Rect inner = {2, 0, width - 2, 8};
    EXPECT_THAT(Blit(video, Format::Nv12, {static_cast<uint32_t>(width), 8}, kHq).Crop(inner),
                PixelsNear(Picture::Solid(Format::Nv12, inner.Width(), 8, {128, 90, 160, 255}), tolerance))
        << width;
  }
}

// Lines four rows apart shrunk by 1.5 across and down: below a vertical ratio of 1.843 the finest band is held back
// and the vertical detail is not boosted, so that lines do not flicker; at 2.0 both axes are alike.
TEST_P(PixelScaling, HighQualityShrinkingSoftensOnlySmallVerticalShrinks) {
  const auto wave = [](uint32_t at) {
    return Pixel{128 + 60 * std::cos(std::numbers::pi_v<float> * at / 2), 128, 128, 255};
  };
  const Picture across = Picture::Paint(Format::Nv12, 96, 96, [&](uint32_t x, uint32_t) { return wave(x); });
  const Picture down = Picture::Paint(Format::Nv12, 96, 96, [&](uint32_t, uint32_t y) { return wave(y); });
  const auto swing = [](const Picture& picture, bool vertical, uint32_t length) {
    float low = 255, high = 0;
    for (uint32_t at = 8; at + 8 < length; ++at) {
      const float luma = (vertical ? picture.Get(40, at) : picture.Get(at, 40))[0];
      low = std::min(low, luma);
      high = std::max(high, luma);
    }
    return high - low;
  };
  for (uint32_t side : {64u, 48u}) {
    const float horizontal = swing(Blit(across, Format::Nv12, {side, 96}, kHq), false, side);
    const float vertical = swing(Blit(down, Format::Nv12, {96, side}, kHq), true, side);
    if (side == 64)
      EXPECT_LT(vertical, horizontal - 15) << "a ratio of 1.5";
    else
      EXPECT_NEAR(vertical, horizontal, 2) << "a ratio of 2";
  }
}

TEST_P(PixelScaling, TheSelfTestRunsOnlyWithItsOwnFormatCode) {
  Surface* const surfaces[] = {&Blank(Format::Nv12, 32, 16), &Upload(Waves(Format::Nv12, 48, 32))};
  const PelvarHQScalingFilter::TestRecord record{{0, 32, 0, 48, 0}, {0, 16, 8, 32, 0}, 0};
  EXPECT_EQ(PelvarHQScalingFilter::RunTest(device(), SurfaceFormatId::Nv12, surfaces, &record), Status::Fail);
  EXPECT_EQ(PelvarHQScalingFilter::RunTest(device(), SurfaceFormatId::Nv12Tiled, std::span(surfaces).first(1), &record),
            Status::Fail)
      << "one surface";
  EXPECT_EQ(PelvarHQScalingFilter::RunTest(device(), SurfaceFormatId::Nv12Tiled, surfaces, nullptr), Status::Fail);
  // The caller's surfaces come as they are: the filter scales only NV12, into NV12, YV12 or YUY2, and leaves any
  // other pair untouched.
  for (auto [target, source] : {std::pair{Format::Xrgb, Format::Nv12}, {Format::Nv12, Format::Yv12}}) {
    Surface* const others[] = {&Blank(target, 32, 16), &Upload(Waves(source, 48, 32))};
    EXPECT_EQ(PelvarHQScalingFilter::RunTest(device(), SurfaceFormatId::Nv12Tiled, others, &record), Status::Fail)
        << NameOf(source) << " to " << NameOf(target);
    EXPECT_THAT(Read(*others[0]), SamePixels(Backdrop(target, 32, 16))) << NameOf(source) << " to " << NameOf(target);
  }
  ASSERT_EQ(PelvarHQScalingFilter::RunTest(device(), SurfaceFormatId::Nv12Tiled, surfaces, &record), Status::Ok);
  EXPECT_THAT(Read(*surfaces[0]),
              PsnrAtLeast(Pasted(Backdrop(Format::Nv12, 32, 16), Waves(Format::Nv12, 24, 16), 8, 0), 42));
}

// The blit scaler's two self-tests take exactly three surfaces, the third unread.
TEST_P(PixelScaling, TheBlitScalersSelfTestsTakeThreeSurfaces) {
  Surface& target = Blank(Format::Xrgb, 16, 8);
  Surface& source = Upload(Waves(Format::Xrgb, 16, 8));
  Surface* const surfaces[] = {&target, &source, &Blank(Format::Xrgb, 4, 4), &Blank(Format::Xrgb, 4, 4)};
  const std::span<Surface* const> all(surfaces);
  for (const auto test : {&TamsikScalingShader::RunTest3, &TamsikScalingShader::RunTest4}) {
    EXPECT_EQ(test(device(), all.first(2)), Status::Fail);
    EXPECT_EQ(test(device(), all), Status::Fail);
  }
  EXPECT_EQ(TamsikScalingShader::RunTest3(device(), all.first(3)), Status::Ok);
  EXPECT_THAT(Read(target), PsnrAtLeast(Waves(Format::Xrgb, 16, 8), 40));
}

TEST(FourTapKernel, WordsHoldSignAndMagnitude) {
  PelvarScalingShaderState state;
  const auto words = state.WriteFourTapKernel({.dst = {0, 0, 1920, 540}, .src = {0, 0, 720, 1080}});
  ASSERT_EQ(words.size(), 36u);
  EXPECT_EQ(words[0] & ~(1u << 21), 512u);
  EXPECT_EQ(words[16], 8u << 23 | (0x400u | 57) << 11 | 313);  // -0.1125 and 0.6125
  EXPECT_EQ(words[35] >> 22, 1u << 5 | 8u << 1 | 1);
  EXPECT_LT(words[18] & 0x7FF, 400u) << "Shrinking spreads even phase 0.";
  EXPECT_TRUE(state.WriteFourTapKernel({.dst = {0, 0, 8, 8}, .src = {4, 0, 4, 8}}).empty());
}

TEST(HqKernels, TheBandsHaveTheirKnownTaps) {
  using Taps = std::vector<float>;
  const std::tuple<HqWeights, uint32_t, Taps> kCases[] = {
      {{1, 0, 0}, 32, {0.02233, 0.16667, 0.311, 0.311, 0.16667, 0.02233}},
      {{0, 1, 0}, 0, {-0.16667, 0, 0.33333, 0, -0.16667, 0}},
      {{0, 0, 1}, 0, {0.08333, -0.25, 0.33333, -0.25, 0.08333, 0}},
  };
  for (const auto& [weights, phase, taps] : kCases)
    EXPECT_THAT(HqTaps(weights, phase), testing::Pointwise(testing::FloatNear(1e-4), taps));
}

// The known rows of the ratio table come back as they stand, a ratio between rows is kept as it is, and the ends hold
// beyond the table. The first pass is used from the first row whose divisor is 2.
TEST(HqKernels, TheRatioTableGivesEachAxisItsWeights) {
  using Values = std::vector<float>;  // ratio, divisor, weights 2 to 5, boost, two passes
  const std::pair<float, Values> kCases[] = {
      {0.5f, {1, 1, 1, 1, 1, 1, 0, 0}},
      {1, {1, 1, 1, 1, 1, 1, 0, 0}},
      {1.007f, {1.007f, 1, 1, 1, 0.93109f, 0.783892f, 0.0681116f, 0}},
      {1.25f, {1.25f, 1, 1, 1, 0.64434f, 0.343755f, 0.25f, 0}},
      {2.062f, {2.062f, 1, 1, 1, 0.451001f, 0, 0.169017f, 0}},
      {3, {3, 1, 1, 1, 0.136094f, 0, 0.166253f, 0}},
      {3.001f, {3.001f, 2, 0, 0, 0.945445f, 1.26672f, 0.25f, 1}},
      {7, {7, 2, 0, 0, 0.0807947f, 0, 0.1693f, 1}},
      {12, {12, 2, 0, 0, 0, 0, 0.0212934f, 1}},
      {20, {12, 2, 0, 0, 0, 0, 0.0212934f, 1}},
  };
  for (const auto& [ratio, values] : kCases) {
    const HqAxis axis = LookUpHqAxis(ratio);
    const Values got{axis.ratio,          axis.passDivisor,          axis.firstPass.middle,
                     axis.firstPass.fine, axis.finalPass.middle,     axis.finalPass.fine,
                     axis.boost,          axis.twoPass ? 1.0f : 0.0f};
    EXPECT_THAT(got, testing::Pointwise(testing::FloatNear(1e-5f), values)) << ratio;
  }
  for (const float ratio : {1.1f, 2.5f, 3.0005f, 5.0f, 11.0f}) {
    EXPECT_FLOAT_EQ(LookUpHqAxis(ratio).ratio, ratio);
    EXPECT_EQ(LookUpHqAxis(ratio).twoPass, ratio > 3.001f) << ratio;
  }
}

}  // namespace
}  // namespace zyl::test
