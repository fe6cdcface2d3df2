// The pixel-shader blit filter, through the blit service.
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "vp/filters/base/coefficients.h"

namespace zyl::test {
namespace {

// Adds to the rig a table of filter weights for the blits that take four taps.
class PixelBlit : public FilterRig {
 protected:
  // Each call uploads a new surface. A texel holds the four weights of one phase, so a row is 4 *
  // 128 floats, and both rows get the same content.
  Surface& BicubicTable() {
    constexpr uint32_t kPhases = 128;
    Picture table(Format::Rgba32F, kPhases, 2);
    for (uint32_t row : {0, 1})
      GenerateFourTapFilterTable({reinterpret_cast<float*>(table.View().planes[0].Row(row)), 4 * kPhases}, 1, 0);
    return Upload(table, SurfaceFormatId::X32B32G32R32F);
  }
};
INSTANTIATE_CHIPS(PixelBlit, PixelShaderChips());

// The standards' formula for studio-range video, by the luma weights of red and blue.
Picture ToRgb(const Picture& yuv, double kr, double kb, double gamma = 1) {
  return Picture::Paint(Format::Xrgb, yuv.Width(), yuv.Height(), [&](uint32_t x, uint32_t y) -> Pixel {
    const Pixel p = yuv.Get(x, y);
    // Studio range puts black at 16 and white at 235: 126 gives 110 / 219 = 0.502, or 128 of 255.
    const double luma = (p[0] - 16) / 219.0;
    const double red = luma + 2 * (1 - kr) * (p[2] - 128) / 224;
    const double blue = luma + 2 * (1 - kb) * (p[1] - 128) / 224;
    // The clamp has to precede the power, because a negative base with a fractional exponent gives
    // NaN.
    const auto level = [&](double c) { return static_cast<float>(255 * std::pow(std::clamp(c, 0.0, 1.0), gamma)); };
    // Green follows from luma = kr * red + kg * green + kb * blue, where the three weights add up
    // to 1.
    return {level(red), level((luma - kr * red - kb * blue) / (1 - kr - kb)), level(blue), 255};
  });
}
Picture ByBt709(const Picture& yuv, double gamma = 1) { return ToRgb(yuv, 0.2126, 0.0722, gamma); }

// Blit parameters hold a pointer to their matrix, so it has to outlive them.
const CscMatrix kBt709(ColorSpaceId::Bt709Studio);

// The width is no multiple of four, and the rectangles lie on and off the grid of words.
TEST_P(PixelBlit, AnUnscaledCopyIsExactAndLeavesTheRestAlone) {
  const std::pair<sim::Rect, PointF> kMoves[] = {
      {{0, 0, 38, 16}, {0, 0}}, {{24, 2, 36, 10}, {4, 4}}, {{2, 4, 20, 16}, {16, 0}}};
  for (Format format : {Format::Nv12, Format::P010, Format::Yv12, Format::Yuy2, Format::Uyvy, Format::Argb}) {
    const Picture noise = Noise(format, 38, 16);
    for (const auto& [from, to] : kMoves) {
      SCOPED_TRACE(testing::Message() << NameOf(format) << " from " << from.left);
      Surface& dst = Blank(format, 38, 16);
      const RectF srcRect = ToRectF({from.left, from.top, from.right, from.bottom});
      // The target is the source rectangle moved so that its corner lands on to: {24, 2, 36, 10}
      // becomes {4, 4, 16, 12}.
      ASSERT_EQ(blt().BltSamples(device(), *dst.GetSample(), *Upload(noise).GetSample(),
                                 srcRect.Moved(to.x - srcRect.left, to.y - srcRect.top), srcRect),
                Status::Ok);
      // The expected picture has backdrop everywhere outside the target, so a write beyond the
      // rectangle fails as well.
      EXPECT_THAT(Read(dst), SamePixels(Pasted(Backdrop(format, 38, 16), noise.Crop(from), to.x, to.y)));
    }
  }
}

TEST_P(PixelBlit, TheChromaOfAnOddWidthIsNotStretched) {
  const Picture noise = Noise(Format::Nv12, 15, 8);
  // Fifteen columns need eight chroma samples, which would serve sixteen. Scaling chroma by 7.5 /
  // 8 would blend neighbours in the noise. The last column, whose sample is only half covered, is
  // not compared.
  EXPECT_THAT(Blit(noise, Format::Nv12, {15, 8}).Crop({0, 0, 14, 8}), SamePixels(noise.Crop({0, 0, 14, 8})));
}

TEST_P(PixelBlit, TwoPlanePicturesChangeDepth) {
  const Picture deep = Waves(Format::P010, 16, 8);
  EXPECT_THAT(Blit(deep, Format::Nv12, {16, 8}), PixelsNear(deep, 1));
  // Here the two rectangles hold the same number of bytes.
  EXPECT_THAT(Blit(deep, Format::Nv12, {32, 8}), PsnrAtLeast(Waves(Format::Nv12, 32, 8), 30));
}

// The decode engines of later chips stack no fields.
using StackedBlit = FilterRig;
INSTANTIATE_CHIPS(StackedBlit, (std::vector<ChipId>{{135, 1}}));

TEST_P(StackedBlit, FieldsSplitAndWeaveBackToTheFrame) {
  options.settings = {{Setting::DxxOverrideAllocationSize, 1}};
  // One width is a multiple of four, the other is not.
  for (uint32_t width : {16, 18}) {
    const Picture noise = Noise(Format::Nv12, width, 12);
    // The stacked surface starts with the backdrop, so any row that the copy misses shows.
    Surface& stacked = Upload(Backdrop(Format::Nv12, width, 12), SurfaceFormatId::Nv12Stacked);
    // This copy splits the frame into fields, and the one into woven below joins them again.
    ASSERT_EQ(blt().Copy(device(), stacked, Upload(noise)), Status::Ok);
    EXPECT_THAT(Read(stacked), SamePixels(noise));

    Surface& woven = Blank(Format::Nv12, width, 12);
    ASSERT_EQ(blt().Copy(device(), woven, stacked), Status::Ok);
    EXPECT_THAT(Read(woven), SamePixels(noise));

    Surface& again = Blank(Format::Nv12, width, 12);
    const auto weave = [&](const RectF& dstRect) {
      return blt().GetBltFilter(device())->WeaveFields(
          device(), *again.GetSample(), *stacked.GetSample(SampleIndex::TopField),
          *stacked.GetSample(SampleIndex::BottomField), dstRect, stacked.GetRect(), {});
    };
    // The source is the whole frame, and weaving does not scale, so a target of another size is
    // refused.
    EXPECT_EQ(weave({0, 0, 8, 8}), Status::Fail);
    ASSERT_EQ(weave(again.GetRect()), Status::Ok);
    EXPECT_THAT(Read(again), SamePixels(noise));
  }
}

TEST_P(PixelBlit, FillsEveryLayout) {
  for (Format format : {Format::Nv12, Format::Yv12, Format::Yuy2, Format::Uyvy, Format::Ayuv, Format::Argb}) {
    SCOPED_TRACE(NameOf(format));
    Surface& surface = Blank(format, 16, 8);
    // The colour is packed with alpha on top, followed by the three components in the order of the
    // format: E0, 10 and 40 are Y, U and V or R, G and B, without conversion. The even edges keep
    // whole chroma samples inside.
    ASSERT_EQ(blt().FillWithFilter(device(), surface, {2, 2, 12, 6}, 0x80E01040), Status::Ok);
    const Picture patch = Picture::Solid(format, 10, 4, {0xE0, 0x10, 0x40, 0x80});
    EXPECT_THAT(Read(surface), SamePixels(Pasted(Backdrop(format, 16, 8), patch, 2, 2)));
  }
}

TEST_P(PixelBlit, QuarterTurnsAreExact) {
  const Picture noise = Noise(Format::Xrgb, 12, 8);
  const Picture video = Waves(Format::Nv12, 24, 16);
  // The reference comes from the same conversion without a turn, so only the rotation is judged,
  // not the matrix.
  const Picture upright = Blit(video, Format::Xrgb, {24, 16});
  for (uint32_t rotation : {90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const BltParams params{.rotated = true, .rotation = rotation};
    const Picture expected = Turned(noise, rotation);
    const Size size{expected.Width(), expected.Height()};
    EXPECT_THAT(Blit(noise, Format::Xrgb, size, params), SamePixels(expected));
    // The size is that of the turned noise, 8 by 12 for a quarter turn. Doubled, it is 16 by 24,
    // the turned size of the video, so nothing is scaled.
    EXPECT_THAT(Blit(video, Format::Xrgb, {2 * size.width, 2 * size.height}, params),
                PixelsNear(Turned(upright, rotation), 1));
  }
}

TEST_P(PixelBlit, BarsConvertByTheStandardMatrices) {
  const CscMatrix bt601(ColorSpaceId::Bt601Studio);
  for (Format format : {Format::Nv12, Format::P010, Format::Yv12, Format::Yuy2, Format::Uyvy}) {
    const Picture bars = ColorBars(format, 64, 8);
    const std::pair<Picture, Picture> results[] = {
        {Blit(bars, Format::Xrgb, {64, 8}, {.matrix = &kBt709}), ByBt709(bars)},
        {Blit(bars, Format::Xrgb, {64, 8}, {.matrix = &bt601}), ToRgb(bars, 0.299, 0.114)}};
    for (const auto& [actual, expected] : results)
      for (uint32_t x = 4; x < 64; x += 8)
        EXPECT_THAT(actual.Get(x, 2), ColorNear(expected.Get(x, 2), 2)) << NameOf(format) << " at " << x;
  }
}

// A shift of a quarter of a source pixel would fail each of these.
TEST_P(PixelBlit, ConversionScalesWithoutAShift) {
  const BltParams kWays[] = {{.matrix = &kBt709},
                             {.filtered = true, .matrix = &kBt709},
                             {.filtered = true, .bicubicTable = &BicubicTable(), .matrix = &kBt709}};
  for (Format format : {Format::Nv12, Format::Yv12, Format::Yuy2, Format::Uyvy}) {
    // NV12 goes through all three ways, the other formats only through the first, which is
    // unfiltered.
    for (const BltParams& params : std::span(kWays).first(format == Format::Nv12 ? 3 : 1)) {
      // One size enlarges by 2.5 and the other halves.
      for (Size size : {Size{80, 60}, Size{16, 12}}) {
        // The ideal is painted at the target size instead of being scaled, and in AYUV, so it
        // carries neither scaling nor chroma errors. Any shift therefore lowers the ratio.
        EXPECT_THAT(Blit(Waves(format, 32, 24), Format::Xrgb, size, params),
                    PsnrAtLeast(ByBt709(Waves(Format::Ayuv, size.width, size.height)), 42))
            << NameOf(format) << " to " << size.width << ", way " << &params - kWays;
      }
    }
  }
}

TEST_P(PixelBlit, WhatLiesBeyondTheSourceRectangleDoesNotBleedIn) {
  // Studio luma 126 is 110 / 219 of full scale, which makes the RGB level 128 expected below.
  const Picture grey = Picture::Solid(Format::Nv12, 8, 8, {126, 128, 128, 255});
  Surface& padded = Upload(Pasted(Noise(Format::Nv12, 16, 16), grey, 4, 4));
  // The cast lets the list deduce Surface* for both entries; a bare nullptr has another type.
  for (Surface* table : {static_cast<Surface*>(nullptr), &BicubicTable()}) {
    Surface& dst = Blank(Format::Xrgb, 20, 20);
    const BltParams params{.filtered = table != nullptr, .bicubicTable = table, .matrix = &kBt709};
    // An enlargement by 2.5 puts target pixels closer to the rectangle's edge than half a source
    // pixel, so unclamped taps would pick up the noise around it.
    ASSERT_EQ(blt().Blt(device(), dst, padded, dst.GetRect(), {4, 4, 12, 12}, params), Status::Ok);
    EXPECT_THAT(Read(dst), PixelsNear(Picture::Solid(Format::Xrgb, 20, 20, {128, 128, 128, 255}), 2))
        << (table ? "four taps" : "bilinear");
  }
}

TEST_P(PixelBlit, PlanesScaleBicubicallyWithATableAndStillScaleWithout) {
  Surface& table = BicubicTable();
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    SCOPED_TRACE(NameOf(format));
    const Picture small = Waves(format, 32, 24);
    const Picture ideal = Waves(format, 64, 48);
    // The weights table must bring the result much closer to the ideal than plain scaling does: 48
    // dB against 35.
    EXPECT_THAT(Blit(small, format, {64, 48}, {.filtered = true, .bicubicTable = &table}), PsnrAtLeast(ideal, 48));
    EXPECT_THAT(Blit(small, format, {64, 48}), PsnrAtLeast(ideal, 35));

    // The sampler's own four taps fade into a black border.
    constexpr sim::Rect kInner = {4, 4, 58, 42};
    // The crop takes four pixels off the left and top and six off the right and bottom, where the
    // border has its influence.
    EXPECT_THAT(Blit(small, format, {64, 48}, {.filtered = true, .fourTapTable = &table}).Crop(kInner),
                PsnrAtLeast(ideal.Crop(kInner), 35));
    // An even picture shows the border: the outer taps of the corner reach into it, where bilinear taps do not.
    const Picture even = Picture::Solid(format, 32, 24, {200, 128, 128, 255});
    const Picture faded = Blit(even, format, {64, 48}, {.filtered = true, .fourTapTable = &table});
    EXPECT_LT(faded.Get(0, 0)[0], 180);
    EXPECT_NEAR(faded.Get(32, 24)[0], 200, 1);
    EXPECT_NEAR(Blit(even, format, {64, 48}).Get(0, 0)[0], 200, 1);
  }
}

// The four taps take the border colour from a table that the preamble of each draw points the GPU at. Where a refused
// host call leaves the table unmade there, the filtered blit fails instead of sampling from address 0.
TEST_P(PixelBlit, AFilteredBlitWithoutItsBorderTableFailsAndTheNextIsRight) {
  AllowAssertions();
  Surface& source = Upload(Waves(Format::Nv12, 64, 48));
  Surface& target = Blank(Format::Nv12, 32, 24);
  const auto halve = [&] {
    return blt().CopySample(device(), *target.GetSample(), *source.GetSample(), {.filtered = true});
  };
  // The first run, with nothing failing, supplies the reference for all later ones.
  ASSERT_EQ(halve(), Status::Ok);
  const Picture right = Read(target);
  bool refused = false;
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    // A table left from the previous blit would be used again, and its creation would never meet a
    // failure. Releasing it makes every round build it anew.
    device().GetBorderColor()->ReleaseResources(device());
    const Status status = sweep.Run(kernel(), halve);
    refused |= status != Status::Ok;
    // A failed callback need not stop the blit, but success must mean the exact picture.
    if (status == Status::Ok) EXPECT_THAT(Read(target), SamePixels(right));
    ASSERT_EQ(halve(), Status::Ok);
    EXPECT_THAT(Read(target), SamePixels(right));
  }
  // Without this the sweep could pass although no failure ever reached the blit.
  EXPECT_TRUE(refused);
}

TEST_P(PixelBlit, StaticGammaBendsTheConversion) {
  options.settings = {
      {Setting::CmMode_StaticGamma, 1}, {Setting::PAVONextVideoSettings_NA, 1}, {Setting::StaticGamma, 200}};
  // The exponent is taken from the value that the device reports. A reported 1/6 would give
  // exactly 1 and bend nothing, so the assertion below demands a clear distance from that.
  const double exponent = 1 / (3 * device().GetPavoManager().GetStaticGamma() + 0.5);
  ASSERT_GT(std::abs(exponent - 1), 0.2);
  const Picture video = Picture::Solid(Format::Nv12, 8, 8, {100, 120, 140, 255});
  // The plain and the bicubic conversion both have to apply the gamma.
  for (const BltParams& params :
       {BltParams{.matrix = &kBt709}, BltParams{.filtered = true, .bicubicTable = &BicubicTable(), .matrix = &kBt709}})
    EXPECT_THAT(Blit(video, Format::Xrgb, {8, 8}, params), PixelsNear(ByBt709(video, exponent), 3));
}

TEST_P(PixelBlit, RgbSurvivesTheWayThroughNv12) {
  for (const Pixel& color : {Pixel{200, 40, 90, 255}, Pixel{10, 250, 128, 255}}) {
    const Picture rgb = Picture::Solid(Format::Xrgb, 16, 8, color);
    const Picture video = Blit(rgb, Format::Nv12, {16, 8});
    // With no matrix given, luma uses the BT.601 weights over the full range, without an offset of
    // 16: {200, 40, 90} gives 59.8 + 23.5 + 10.3, about 94.
    EXPECT_NEAR(video.Get(5, 3)[0], 0.299 * color[0] + 0.587 * color[1] + 0.114 * color[2], 1);
    EXPECT_THAT(Blit(video, Format::Xrgb, {16, 8}), PixelsNear(rgb, 3));

    Surface& dst = Blank(Format::Xrgb, 16, 8);
    // The filter's own entry point must agree with the way through the blit service.
    ASSERT_EQ(
        blt().GetBltFilter(device())->NV12toRGB32(device(), dst, Upload(video), 255, dst.GetRect(), dst.GetRect(), {}),
        Status::Ok);
    EXPECT_THAT(Read(dst), PixelsNear(rgb, 3));
  }
}

TEST_P(PixelBlit, Yuy2KeepsItsLumaInNv12) {
  const Picture packed = Noise(Format::Yuy2, 18, 8);
  Surface& dst = Blank(Format::Nv12, 18, 8);
  ASSERT_EQ(blt().GetBltFilter(device())->Yuy2ToNv12(device(), *dst.GetPlane(0), *dst.GetPlane(1),
                                                     *Upload(packed).GetPlane(), dst.GetRect(), dst.GetRect(), 0, {}),
            Status::Ok);
  // Each chroma sample lies between the two rows that it serves.
  const auto withRowPairsChroma = [&](uint32_t x, uint32_t y) {
    // Clearing and setting the lowest bit finds the pair of rows: row 5 belongs to rows 4 and 5.
    // Chroma is their average, while luma is taken from the row itself.
    const Pixel upper = packed.Get(x, y & ~1u), lower = packed.Get(x, y | 1);
    return Pixel{packed.Get(x, y)[0], (upper[1] + lower[1]) / 2, (upper[2] + lower[2]) / 2, 255};
  };
  EXPECT_THAT(Read(dst), SamePixels(Picture::Paint(Format::Nv12, 18, 8, withRowPairsChroma)));
}

TEST_P(PixelBlit, MismatchedFormatsAreRefusedUntouched) {
  Surface& nv12 = Blank(Format::Nv12, 16, 8);
  Surface& rgb = Upload(Noise(Format::Xrgb, 16, 8));
  EXPECT_EQ(blt().CopySample(device(), *nv12.GetSample(), *rgb.GetSample()), Status::Fail);
  EXPECT_EQ(blt().BltPlaneFull(device(), *nv12.GetPlane(), *rgb.GetPlane()), Status::Fail);
  // Asking for a rotation does not open a way around the format check.
  EXPECT_EQ(blt().Copy(device(), nv12, rgb, {.rotated = true, .rotation = 180}), Status::Fail);
  EXPECT_THAT(Read(nv12), SamePixels(Backdrop(Format::Nv12, 16, 8)));

  // Planes of different formats still take each other's bytes.
  ASSERT_EQ(blt().BltPlane(device(), *rgb.GetPlane(), *nv12.GetPlane(), {0, 0, 4, 8}, nv12.GetRect()), Status::Ok);
  EXPECT_THAT(Read(rgb).Get(3, 7), ColorNear({33, 33, 33}, 0));
}

TEST_P(PixelBlit, AnIndirectLockShowsThePictureAndWritesItBackAtTheLastUnlock) {
  for (Format format : {Format::Nv12, Format::P010, Format::Yuy2}) {
    SCOPED_TRACE(NameOf(format));
    Picture picture = Noise(format, 18, 32);
    Surface& surface = Upload(picture);
    LockedImage image;
    ASSERT_EQ(surface.IndirectLock(device(), lock_flag::kReadOnly, image), Status::Ok);
    // The view is built from image at each call, so it follows whatever the latest lock returned.
    // The second plane starts 32 rows below the first.
    const auto shadow = [&] {
      return sim::PictureView{
          format, 18, 32, {{{image.address, image.pitch}, {image.address + 32 * image.pitch, image.pitch}}}};
    };
    EXPECT_THAT(Picture(shadow()), SamePixels(picture));
    // This changes only the shadow copy, as the lock is read-only.
    shadow().Set(0, 0, {1, 2, 3, 255});
    ASSERT_EQ(surface.IndirectUnlock(device()), Status::Ok);
    EXPECT_THAT(Read(surface), SamePixels(picture)) << "A read-only lock writes nothing back.";

    // The shadow still holds the pixel changed above. Declaring a GPU write makes it stale, so the
    // next lock has to fetch the picture again and (0, 0) is not written back wrongly.
    surface.InvalidateShadowOnWrite(device(), gpu_access::kWrite);
    // Locks nest, and each needs its own unlock.
    for (int depth = 0; depth < 2; ++depth) ASSERT_EQ(surface.IndirectLock(device(), 0, image), Status::Ok);
    shadow().Set(17, 7, {4, 5, 6, 255});
    // With one lock still held, the unlock returns Fail and the surface keeps its old content.
    // Only the second one writes the change back.
    EXPECT_EQ(surface.IndirectUnlock(device()), Status::Fail);
    EXPECT_THAT(Read(surface), SamePixels(picture));
    ASSERT_EQ(surface.IndirectUnlock(device()), Status::Ok);
    picture.Set(17, 7, {4, 5, 6, 255});
    EXPECT_THAT(Read(surface), SamePixels(picture));
  }
}

}  // namespace
}  // namespace zyl::test
