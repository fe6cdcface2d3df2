// Sub-streams over video by pixel programs.
#include <cmath>

#include "support/filter_rig.h"
#include "vp/filters/blend/pelvar_substream_blend_filters.h"

namespace zyl::test {
namespace {

// The rectangle is as large as Caption(), 24 by 8, so no scaling blurs the edges of the stripes.
constexpr RectF kCaption = {4, 2, 28, 10};
constexpr Pixel kInk = {200, 100, 150};

// Transparent, half and opaque, in stripes of eight columns.
float AlphaAt(uint32_t x) { return std::min(x / 8 * 128.0f, 255.0f); }

// Only alpha varies over the picture, and the colour is not multiplied by it. The columns 0 to 7
// therefore hold full ink that must not show.
Picture Caption() {
  return Picture::Paint(Format::Ayuv, 24, 8, [](uint32_t x, uint32_t) {
    return Pixel{kInk[0], kInk[1], kInk[2], AlphaAt(x)};
  });
}

// Computes what a blend into kCaption should give, in the format of the video itself. Pixels
// outside the patch are those of the input.
Picture Captioned(const Picture& video) {
  const Picture patch = Picture::Paint(video.GetFormat(), 24, 8, [&](uint32_t x, uint32_t y) {
    Pixel pixel = video.Get(x + 4, y + 2);
    // In the middle stripe the weight is 128 / 255, so a luma of 100 becomes about 150.
    for (int c : {0, 1, 2}) pixel[c] = std::lerp(pixel[c], kInk[c], AlphaAt(x) / 255);
    return pixel;
  });
  return Pasted(video, patch, 4, 2);
}

using PixelBlend = FilterRig;
INSTANTIATE_CHIPS(PixelBlend, PixelShaderChips());

TEST_P(PixelBlend, AlphaMixesTheSubstreamIntoTheVideo) {
  const auto filter = device().GetFactory().CreateSubstreamBlendFilter(device());
  Surface& caption = Upload(Caption());
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    // The video reaches beyond the caption on every side, so a blend that spills over its
    // rectangle is caught too.
    const Picture noise = Noise(format, 34, 12);
    Surface& video = Upload(noise);
    ASSERT_EQ(filter->Execute(device(), video, caption, caption.GetRect(), kCaption), Status::Ok);
    EXPECT_THAT(Read(video), PixelsNear(Captioned(noise), 1)) << NameOf(format);
  }
  // Three-plane video is refused on all these chips.
  EXPECT_EQ(filter->Execute(device(), Blank(Format::Yv12, 34, 12), caption, caption.GetRect(), kCaption), Status::Fail);
}

TEST_P(PixelBlend, OnePassEqualsBlendThenConvertWithTheBackgroundAround) {
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  const auto filter = device().GetFactory().CreateSubstreamBlendAndCscFilter(device());
  Surface& video = Upload(Waves(Format::Nv12, 32, 12));
  Surface& caption = Upload(Caption());
  Surface& dst = Blank(Format::Xrgb, 44, 20);
  // Columns 42 and 43 lie outside the target rectangle. Inside it, the video starts at (6, 4) and
  // the background fills the rest.
  const auto compose = [&](const RectF& captionRect) {
    return filter->Execute(device(), *dst.GetSample(), {0, 0, 42, 20},
                           {*video.GetSample(), video.GetRect(), video.GetRect().Moved(6, 4)},
                           {*caption.GetSample(), caption.GetRect(), captionRect}, 0xFF336DD4, matrix);
  };
  // The rectangle is empty, since left equals right.
  EXPECT_EQ(compose({8, 8, 8, 12}), Status::Fail);
  ASSERT_EQ(compose(kCaption.Moved(6, 4)), Status::Ok);

  // In AYUV the reference keeps the caption's edges as sharp as the one pass does.
  const Picture blended = Captioned(Waves(Format::Ayuv, 32, 12)).Converted(Format::Xrgb);
  // The reference is built from the inside out: the blended video goes into the solid background,
  // and that region into the backdrop at (0, 0). {191, 0, 0} is the RGB value of the YUV
  // background 51, 109, 212.
  const Picture region = Pasted(Picture::Solid(Format::Xrgb, 42, 20, {191, 0, 0, 255}), blended, 6, 4);
  EXPECT_THAT(Read(dst), PixelsNear(Pasted(Backdrop(Format::Xrgb, 44, 20), region, 0, 0), 4));
}

// Only the early tables hold its program.
using BlitAndBlend = FilterRig;
INSTANTIATE_CHIPS(BlitAndBlend, (std::vector<ChipId>{{110, 1}}));

TEST_P(BlitAndBlend, CopiesThePictureAndBlendsOverTheCopy) {
  const auto filter = device().GetFactory().CreateNv12SubstreamBlendFilter();
  const Picture noise = Noise(Format::Nv12, 32, 12);
  Surface& video = Upload(noise);
  Surface& dst = Blank(Format::Nv12, 32, 12);
  // The video is only a source here; the blend happens in dst. Both calls share the target, so the
  // refused one has to leave it alone.
  const auto run = [&](Surface& substream) {
    return filter->Execute(device(), dst, {video, video.GetRect(), dst.GetRect()},
                           {substream, substream.GetRect(), kCaption});
  };
  // The format check must come before the first write to dst.
  EXPECT_EQ(run(Blank(Format::Argb, 24, 8)), Status::Fail);
  EXPECT_THAT(Read(dst), SamePixels(Backdrop(Format::Nv12, 32, 12)));
  ASSERT_EQ(run(Upload(Caption())), Status::Ok);
  EXPECT_THAT(Read(dst), PixelsNear(Captioned(noise), 1));
}

}  // namespace
}  // namespace zyl::test
