/*
 * Checks the picture helpers that other tests rely on: how each format stores a pixel, what the
 * colour bars contain, and how strictly the matchers judge. Each case builds a small picture and
 * compares its raw bytes or its pixels with values written out by hand.
 */
#include "support/pictures.h"

namespace zyl::test {
namespace {

using testing::ElementsAreArray;

TEST(PictureTest, PixelsLieInMemoryAsTheirFormatsDefine) {
  const struct {
    Format format;
    Pixel pixel;
    // In P010, 235.25 becomes the 10-bit code 941, which shifted up by 6 is 0xEB40, so the bytes
    // are 0x40, 235.
    std::vector<uint8_t> bytes;  // of the start of a 2 x 2 picture
  } kCases[] = {
      {Format::Nv12, {1, 2, 3}, {1, 1, 1, 1, 2, 3}},
      {Format::Yv12, {1, 2, 3}, {1, 1, 1, 1, 3, 2}},
      {Format::P010, {235.25f, 128, 0.25f}, {0x40, 235, 0x40, 235, 0x40, 235, 0x40, 235, 0, 128, 0x40, 0}},
      {Format::Yuy2, {1, 2, 3}, {1, 2, 1, 3}},
      {Format::Uyvy, {1, 2, 3}, {2, 1, 3, 1}},
      {Format::Ayuv, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {Format::Argb, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {Format::Rgb10, {255, 0, 0, 255}, {0xFF, 0x03, 0x00, 0xC0}},
      {Format::Rgba16F, {255, -510, 0, 127.5f}, {0x00, 0x3C, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x38}},
  };
  for (const auto& [format, pixel, bytes] : kCases) {
    const Picture picture = Picture::Solid(format, 2, 2, pixel);
    EXPECT_THAT(picture.Bytes().first(bytes.size()), ElementsAreArray(bytes)) << NameOf(format);
    EXPECT_THAT(picture.Get(1, 1), ColorNear(pixel, 0)) << NameOf(format);
  }
}

TEST(PictureTest, ColourBarsHaveTheValuesOfTheBt709TestSignal) {
  const Pixel kBars[] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                         {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
  const Picture bars = ColorBars(Format::Nv12, 16, 2);
  // Eight bars over 16 pixels are two wide each, so column 2 * bar starts a bar.
  for (uint32_t bar = 0; bar < 8; ++bar) EXPECT_THAT(bars.Get(2 * bar, 0), ColorNear(kBars[bar], 0)) << bar;
  EXPECT_THAT(bars.Converted(Format::Xrgb), PixelsNear(ColorBars(Format::Xrgb, 16, 2), 2));
}

TEST(PictureTest, TheMatchersSeeOneWrongPixel) {
  const Picture picture = Gradient(Format::Argb, 8, 8);
  Picture other = picture;
  other.Set(7, 7, {0, 0, 0, 255});
  EXPECT_THAT(other, testing::Not(PixelsNear(picture, 100)));
  // PSNR averages the one bad pixel over all 64, so it only lowers the figure to between 20 and 25
  // dB.
  EXPECT_THAT(other, testing::AllOf(PsnrAtLeast(picture, 20), testing::Not(PsnrAtLeast(picture, 25))));
}

}  // namespace
}  // namespace zyl::test
