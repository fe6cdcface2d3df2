// The compute blit filter through the blit service, and the other converters of its lineage.
#include <cmath>

#include "support/filter_rig.h"
#include "vp/filters/blit/blt_kernels.h"
#include "vp/filters/convert/oldivar_yuy2_to_nv12_filter.h"

namespace zyl::test {
namespace {

// The blit parameters hold this matrix by pointer, so it has to outlive each call that is given
// it.
const CscMatrix kBt709(ColorSpaceId::Bt709Studio);

class ComputeBlit : public FilterRig {
 protected:
  // Set in the constructor, and so before a test body can first ask for the device.
  ComputeBlit() { options.settings = {{Setting::EnableOCLShaders, 1}}; }
};
// Family 142 stands for the chips below 143, for which some tests expect pixel programs and skip.
INSTANTIATE_CHIPS(ComputeBlit, (std::vector<ChipId>{{142, 1}, {143, 0}, {143, 40}}));

TEST_P(ComputeBlit, AnUnscaledCopyIsExactAndLeavesTheRestAlone) {
  for (Format format : {Format::Nv12, Format::P010, Format::Yuy2, Format::Argb}) {
    const Picture noise = Noise(format, 38, 14);
    Surface& dst = Blank(format, 300, 14);
    // Both rectangles are 18 x 10, so nothing is scaled, and noise would show the least filtering.
    // Their corners are even, which keeps the shared chroma samples whole.
    ASSERT_EQ(
        blt().BltSamples(device(), *dst.GetSample(), *Upload(noise).GetSample(), {270, 0, 288, 10}, {2, 4, 20, 14}),
        Status::Ok);
    EXPECT_THAT(Read(dst), SamePixels(Pasted(Backdrop(format, 300, 14), noise.Crop({2, 4, 20, 14}), 270, 0)))
        << NameOf(format);
  }
}

TEST_P(ComputeBlit, ScalesAndTurns) {
  EXPECT_THAT(Blit(Waves(Format::Nv12, 48, 36), Format::Nv12, {80, 20}), PixelsNear(Waves(Format::Nv12, 80, 20), 3));
  const Picture noise = Noise(Format::Xrgb, 12, 8);
  // A quarter turn makes 12 x 8 into 8 x 12 without scaling, so the match can be exact.
  EXPECT_THAT(Blit(noise, Format::Xrgb, {8, 12}, {.rotated = true, .rotation = 90}), SamePixels(Turned(noise, 90)));
}

TEST_P(ComputeBlit, AFieldIsScaledWithoutTheOtherField) {
  const auto lines = [](float even, float odd, uint32_t height) {
    return Picture::Paint(Format::Nv12, 8, height, [=](uint32_t, uint32_t y) {
      return Pixel{y % 2 ? odd : even, 77, 199, 255};
    });
  };
  Surface& dst = Blank(Format::Nv12, 8, 20);
  Surface& src = Upload(lines(100, 200, 8));
  // The four bottom lines of the source, all 200, become the ten top lines of the destination. A
  // trace of the source's other field would pull them towards 100, and the destination's odd lines
  // must keep the backdrop's 33.
  ASSERT_EQ(blt().CopySample(device(), *dst.GetSample(SampleIndex::TopField), *src.GetSample(SampleIndex::BottomField)),
            Status::Ok);
  EXPECT_THAT(Read(dst), SamePixels(lines(200, 33, 20)));
}

TEST_P(ComputeBlit, ConvertsEveryLayoutToRgb) {
  // Painted at the output's size and with full chroma, so the limit also covers what scaling and
  // subsampled chroma cost.
  const Picture ideal = Waves(Format::Ayuv, 60, 40).Converted(Format::Xrgb);
  for (Format format : {Format::Nv12, Format::P010, Format::Yuy2}) {
    const Picture video = Waves(format, 48, 36);
    EXPECT_THAT(Blit(video, Format::Xrgb, {60, 40}, {.matrix = &kBt709}), PsnrAtLeast(ideal, 42)) << NameOf(format);
    EXPECT_THAT(Blit(video, Format::Xrgb, {40, 60}, {.rotation = 270, .matrix = &kBt709}),
                PsnrAtLeast(Turned(ideal, 270), 42));
  }
}

TEST_P(ComputeBlit, RepacksBetweenNv12AndYuy2) {
  EXPECT_THAT(Blit(Waves(Format::Nv12, 32, 24), Format::Yuy2, {80, 60}), PixelsNear(Waves(Format::Yuy2, 80, 60), 3));

  const Picture video = Waves(Format::Yuy2, 32, 24);
  Surface& src = Upload(video);
  // The picture is converted once as a frame and once field by field. Each field call fills only
  // its own lines, so both are needed before the whole is compared.
  for (auto samples : {std::vector{SampleIndex::Frame}, {SampleIndex::TopField, SampleIndex::BottomField}}) {
    Surface& dst = Blank(Format::Nv12, 32, 24);
    for (SampleIndex sample : samples) {
      const RectF rect = src.GetSample(sample)->GetRect();
      ASSERT_EQ(blt().GetBltFilter(device())->Yuy2ToNv12(device(), *dst.GetPlane(0, sample), *dst.GetPlane(1, sample),
                                                         *src.GetPlane(0, sample), rect, rect, 0, {}),
                Status::Ok);
    }
    EXPECT_THAT(Read(dst), PixelsNear(video, 4));
  }
}

TEST_P(ComputeBlit, RgbBarsBecomeTheStandardsYuv) {
  const CscMatrix toYuv(ColorSpaceId::RgbToBt709Studio);
  EXPECT_THAT(Blit(ColorBars(Format::Xrgb, 32, 8), Format::Nv12, {32, 8}, {.matrix = &toYuv}),
              PixelsNear(ColorBars(Format::Nv12, 32, 8), 1));
}

// The picture's size chooses only a matrix that the conversion's HDR kernel would be given, and RGB32 never takes that
// kernel: on both sides of 768 x 576 pixels the conversion kernel has full-range BT.709.
TEST_P(ComputeBlit, RgbWithoutAMatrixBecomesFullRangeBt709AtEverySize) {
  if (GetParam().family < 143) GTEST_SKIP() << "converted by pixel programs";
  for (const uint32_t width : {768u, 770u}) {
    const Picture red = Picture::Solid(Format::Xrgb, width, 576, {255, 0, 0, 255});
    // Full-range red: luma 0.2126 x 255 = 54, the first chroma 128 - 0.1146 x 255 = 99, and the
    // second 128 + 127.5, held at 255.
    EXPECT_THAT(Blit(red, Format::Nv12, {width, 576}).Get(8, 8), ColorNear({54, 99, 255}, 2)) << width;
  }
}

TEST_P(ComputeBlit, MismatchedFormatsAreRefusedOrCopiedAsBytes) {
  Surface& nv12 = Blank(Format::Nv12, 16, 8);
  Surface& rgb = Upload(Noise(Format::Xrgb, 16, 8));
  const BltParams turned{.rotated = true, .rotation = 180};
  // The conversion does not take a half turn. It must fail before it draws, since the destination
  // is then compared with its backdrop.
  EXPECT_EQ(blt().GetBltFilter(device())->RGB32toNV12(device(), nv12, rgb, nv12.GetRect(), rgb.GetRect(), turned),
            Status::Fail);
  EXPECT_THAT(Read(nv12), SamePixels(Backdrop(Format::Nv12, 16, 8)));

  // Into a plane of wider elements, each row's bytes land as they lie.
  const Picture video = Noise(Format::Nv12, 16, 8);
  Surface& bytes = Blank(Format::Xrgb, 16, 8);
  // Sixteen luma bytes fill four elements of four bytes, hence a destination 4 wide for a source
  // 16 wide.
  ASSERT_EQ(blt().BltPlane(device(), *bytes.GetPlane(), *Upload(video).GetPlane(), {0, 0, 4, 8}, {0, 0, 16, 8}),
            Status::Ok);
  const Picture words = Picture::Paint(Format::Xrgb, 4, 8, [&](uint32_t x, uint32_t y) {
    const auto luma = [&](uint32_t byte) { return video.Get(4 * x + byte, y)[0]; };
    // The bytes of an XRGB pixel lie as blue, green, red and unused, so byte 2 of each four is
    // read as red and byte 0 as blue.
    return Pixel{luma(2), luma(1), luma(0), 255};
  });
  EXPECT_THAT(Read(bytes).Crop({0, 0, 4, 8}), SamePixels(words));
}

// Without a bicubic program, a filtered conversion halves both planes first; the chroma plane's rectangle is the
// luma's at half the size.
TEST_P(ComputeBlit, AFilteredShrinkOfPartOfAVideoTakesThatPartsChroma) {
  // Luma is the same everywhere, so only chroma tells the bands apart. The rectangle's luma rows
  // 32 to 64 have chroma rows 16 to 32; taking rows 32 to 64 of the chroma plane as well would
  // give the third band's colour.
  const auto bands = [](uint32_t, uint32_t y) {
    return y < 32 ? Pixel{120, 60, 200, 255} : y < 64 ? Pixel{120, 200, 60, 255} : Pixel{120, 128, 240, 255};
  };
  const Picture video = Picture::Paint(Format::Nv12, 64, 128, bands);
  Surface& dst = Blank(Format::Xrgb, 8, 4);
  const BltParams params{.filtered = true, .matrix = &kBt709};
  ASSERT_EQ(blt().Blt(device(), dst, Upload(video), dst.GetRect(), {0, 32, 64, 64}, params), Status::Ok);
  const Picture middle = Picture::Solid(Format::Nv12, 64, 32, bands(0, 40));
  EXPECT_THAT(Read(dst), PixelsNear(Blit(middle, Format::Xrgb, {8, 4}, params), 2));
}

// Columns of luma 40 with every eighth pair at 200, shrunk eight times into RGB: a filtered conversion averages each
// eight columns to luma 80, while a plain one takes the bilinear sample at their centre, which falls between two
// columns of 40.
TEST_P(ComputeBlit, AConversionShrunkByMoreThanTwoIsAveragedOnlyWhenFiltered) {
  if (GetParam().family < 143) GTEST_SKIP() << "converted by pixel programs";
  const Picture video = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t) {
    // Six columns of 40 and two of 200 average to (240 + 400) / 8 = 80. The centre of the eight
    // lies between columns 3 and 4, both 40.
    return Pixel{x % 8 < 6 ? 40.0f : 200.0f, 128, 128, 255};
  });
  // Studio luma stretched to full range: 80 gives 75 and 40 gives 28, far enough apart for a
  // tolerance of 2. The neutral chroma makes red, green and blue equal.
  const auto grey = [](float luma) { return std::round((luma - 16) * 255 / 219); };
  for (const auto& [filtered, luma] : {std::pair{true, 80.0f}, std::pair{false, 40.0f}}) {
    const Picture shown = Blit(video, Format::Xrgb, {8, 2}, {.filtered = filtered, .matrix = &kBt709});
    EXPECT_THAT(shown,
                PixelsNear(Picture::Solid(Format::Xrgb, 8, 2, Pixel{grey(luma), grey(luma), grey(luma), 255}), 2))
        << (filtered ? "filtered" : "plain");
  }
}

using HdrBlit = ComputeBlit;
// The alias shares the fixture but is a suite of its own, with its own chips.
INSTANTIATE_CHIPS(HdrBlit, (std::vector<ChipId>{{142, 1}, {143, 0}}));

// Linear 1.0 is 80 nits, which ST 2084 puts at 0.4859.
TEST_P(HdrBlit, LinearLightIsEncodedForTenBits) {
  CscMatrix toYuv(ColorSpaceId::RgbToBt709Studio10Bit);
  toYuv.transfer = TransferFunction::Pq;
  Surface& dst = Blank(Format::P010, 8, 4);
  // A level of 255 stands for linear 1.0 in the float surface.
  Surface& src = Upload(Picture::Solid(Format::Rgba16F, 8, 4, {255, 255, 255, 255}), SurfaceFormatId::R16G16B16A16F);
  ASSERT_EQ(MoravelKolmRgbToNv12Kernel::Execute(device(), {.dst = dst,
                                                           .src = src,
                                                           .rects = {dst.GetRect(), src.GetRect()},
                                                           .toYuv = toYuv,
                                                           .sourceTransfer = TransferFunction::Linear}),
            Status::Ok);
  // 16 + 219 x 0.4859 is about 122.4 on the eight-bit scale. The tolerance of 0.5 is two ten-bit
  // steps.
  EXPECT_THAT(Read(dst), PixelsNear(Picture::Solid(Format::P010, 8, 4, {16 + 219 * 0.4859f, 128, 128}), 0.5));
}

class OlderConverters : public FilterRig {};
INSTANTIATE_CHIPS(OlderConverters, PixelShaderChips());

// The second destination has another pitch and another start of its chroma.
TEST_P(OlderConverters, TheYuy2ProgramFollowsItsDestination) {
  const Picture video = Waves(Format::Yuy2, 40, 34);
  OldivarYuy2ToNv12CsFilter filter;
  // One filter serves both sizes, so a pitch or chroma start kept from the first would misplace
  // the second picture.
  for (Size size : {Size{40, 34}, Size{520, 70}}) {
    Surface& dst = Blank(Format::Nv12, size.width, size.height);
    EXPECT_EQ(filter.Convert(device(), *Upload(video).GetPlane(), *dst.GetPlane()), Status::Ok);
    EXPECT_THAT(Read(dst).Crop({0, 0, 40, 34}), PixelsNear(video, 1));
  }
  filter.ReleaseResources(device());
}

TEST_P(OlderConverters, Nv12ScalesIntoAyuvWhereTheChipHasTheProgram) {
  Surface& dst = Blank(Format::Ayuv, 80, 60);
  const bool hasProgram = GetParam().family < 130;
  // The assertion has to be announced before the copy that raises it.
  if (!hasProgram) ExpectAssertion("ShaderManager::Load");
  ASSERT_EQ(blt().Copy(device(), dst, Upload(Waves(Format::Nv12, 32, 24))), ToStatus(hasProgram));
  // Without the program the copy fails and the destination must still hold its backdrop.
  EXPECT_THAT(Read(dst), PixelsNear(hasProgram ? Waves(Format::Ayuv, 80, 60) : Backdrop(Format::Ayuv, 80, 60), 3));
}

}  // namespace
}  // namespace zyl::test
