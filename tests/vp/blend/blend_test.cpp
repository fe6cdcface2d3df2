// Sub-streams over video by pixel programs and by kernels.
#include <cmath>

#include "support/filter_rig.h"
#include "vp/filters/blend/pelvar_substream_blend_filters.h"

namespace zyl::test {
namespace {

// Left, top, right and bottom. The size of 24 by 8 equals that of Caption(), so the sub-stream is
// blended unscaled.
constexpr RectF kCaption = {4, 2, 28, 10};
// Luma first, then the two chroma values.
constexpr Pixel kInk = {200, 100, 150};

// Transparent, half and opaque, in stripes of eight columns.
float AlphaAt(uint32_t x) { return std::min(x / 8 * 128.0f, 255.0f); }

// The transparent stripe carries the ink as well, so a blend that ignored alpha would show there.
Picture Caption() {
  return Picture::Paint(Format::Ayuv, 24, 8, [](uint32_t x, uint32_t) {
    return Pixel{kInk[0], kInk[1], kInk[2], AlphaAt(x)};
  });
}

// The expected picture: the 24 by 8 pixels under the caption are read at an offset of (4, 2),
// mixed with the ink and pasted back at the same place. The offsets must agree with kCaption.
Picture Captioned(const Picture& video) {
  const Picture patch = Picture::Paint(video.GetFormat(), 24, 8, [&](uint32_t x, uint32_t y) {
    Pixel pixel = video.Get(x + 4, y + 2);
    // The weights are 0, 128 / 255 and 1 in the three stripes. A luma of 50 becomes 50, about 125
    // and 200.
    for (int c : {0, 1, 2}) pixel[c] = std::lerp(pixel[c], kInk[c], AlphaAt(x) / 255);
    return pixel;
  });
  return Pasted(video, patch, 4, 2);
}

using Blending = FilterRig;
INSTANTIATE_CHIPS(Blending, OnePerGeneration());

TEST_P(Blending, AlphaMixesTheSubstreamIntoTheVideo) {
  const auto filter = device().GetFactory().CreateSubstreamBlendFilter(device());
  Surface& caption = Upload(Caption());
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    const Picture noise = Noise(format, 34, 12);
    Surface& video = Upload(noise);
    // The blend works in place: video is both the background and the target.
    ASSERT_EQ(filter->Execute(device(), video, caption, caption.GetRect(), kCaption), Status::Ok);
    EXPECT_THAT(Read(video), PixelsNear(Captioned(noise), 1)) << NameOf(format);
  }

  // Neither lineage blends into three planes; the kernels' filter does not count that as a failure.
  Surface& planar = Blank(Format::Yv12, 34, 12);
  EXPECT_EQ(filter->Execute(device(), planar, caption, caption.GetRect(), kCaption),
            ToStatus(GetParam().family >= 143));
  // Whichever status comes back, the picture must stay as it was.
  EXPECT_THAT(Read(planar), SamePixels(Backdrop(Format::Yv12, 34, 12)));
}

TEST_P(Blending, OnePassEqualsBlendThenConvertWithTheBackgroundAround) {
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  const auto filter = device().GetFactory().CreateSubstreamBlendAndCscFilter(device());
  Surface& video = Upload(Waves(Format::Nv12, 32, 12));
  Surface& caption = Upload(Caption());
  Surface& dst = Blank(Format::Xrgb, 44, 20);
  // The target rectangle is two columns narrower than the surface, and those columns must keep the
  // backdrop. The video covers columns 6 to 37 and rows 4 to 15, which leaves background on all
  // four sides.
  const auto compose = [&](const RectF& captionRect) {
    return filter->Execute(device(), *dst.GetSample(), {0, 0, 42, 20},
                           {*video.GetSample(), video.GetRect(), video.GetRect().Moved(6, 4)},
                           {*caption.GetSample(), caption.GetRect(), captionRect}, 0xFF336DD4, matrix);
  };
  // A caption rectangle of no width is refused here.
  EXPECT_EQ(compose({8, 8, 8, 12}), Status::Fail);
  // The caption is placed in target coordinates, so it moves by the same (6, 4) as the video.
  ASSERT_EQ(compose(kCaption.Moved(6, 4)), Status::Ok);

  // In AYUV the reference keeps the caption's edges as sharp as the one pass does.
  const Picture blended = Captioned(Waves(Format::Ayuv, 32, 12)).Converted(Format::Xrgb);
  // The background colour is given as alpha, Y, U and V: 51, 109 and 212 after the alpha. By
  // BT.709, luma is 35 / 219 = 0.16 and red is 0.16 + 1.575 * 84 / 224 = 0.75, or 191, while green
  // and blue come out at about 0.
  const Picture region = Pasted(Picture::Solid(Format::Xrgb, 42, 20, {191, 0, 0, 255}), blended, 6, 4);
  EXPECT_THAT(Read(dst), PixelsNear(Pasted(Backdrop(Format::Xrgb, 44, 20), region, 0, 0), 4));
}

using KernelBlending = FilterRig;
INSTANTIATE_CHIPS(KernelBlending, (std::vector<ChipId>{{143, 0}}));

TEST_P(KernelBlending, AnOpaqueSubstreamReplacesExactlyItsRectanglesLuma) {
  const auto filter = device().GetFactory().CreateSubstreamBlendFilter(device());
  Surface& caption = Upload(Caption());
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    // The places are 5, 6, 3 and 0 columns wide, with odd edges among them. The empty one must
    // succeed and change nothing.
    for (const RectF& place : {RectF{3, 1, 8, 4}, {3, 1, 9, 2}, {4, 2, 7, 6}, {4, 2, 4, 6}}) {
      Surface& video = Upload(Picture::Solid(format, 12, 8, {50, 128, 128}));
      // The source starts at column 17 and is at most six columns wide, so it stays within the
      // opaque stripe, columns 16 to 23.
      ASSERT_EQ(filter->Execute(device(), video, caption, place.MovedTo({17, 1}), place), Status::Ok);

      // Only luma is compared, because a chroma sample is shared by two columns and may straddle
      // an odd edge.
      const Picture expected = Picture::Paint(Format::R8, 12, 8, [&](uint32_t x, uint32_t y) {
        return Pixel{place.Contains(RectF{0, 0, 1, 1}.Moved(x, y)) ? kInk[0] : 50};
      });
      EXPECT_THAT(LumaOf(Read(video)), SamePixels(expected)) << NameOf(format) << " to " << place.right;
    }
  }
}

TEST_P(KernelBlending, AFailedCallbackIsReportedAndTheNextBlendIsRight) {
  AllowAssertions();
  const auto filter = device().GetFactory().CreateSubstreamBlendFilter(device());
  Surface& caption = Upload(Caption());
  const Picture noise = Noise(Format::Nv12, 34, 12);
  // Each round fails a later callback. The loop ends at the first n that the blend never reaches.
  for (uint32_t n = 0;; ++n) {
    // The blend writes into its video, so every round needs two fresh copies.
    Surface &failing = Upload(noise), &next = Upload(noise);
    kernel().Failures().FailCallback(n);
    const Status status = filter->Execute(device(), failing, caption, caption.GetRect(), kCaption);
    const bool struck = kernel().Failures().HasStruck();
    // This comes before the pictures are read and before the next blend, so that a failure still
    // pending cannot strike those.
    kernel().Failures().Disarm();
    if (!struck) break;
    // A blend may survive the failed callback, but if it reports Ok the picture has to be right.
    if (status == Status::Ok) EXPECT_THAT(Read(failing), PixelsNear(Captioned(noise), 1)) << "callback " << n;
    ASSERT_EQ(filter->Execute(device(), next, caption, caption.GetRect(), kCaption), Status::Ok);
    EXPECT_THAT(Read(next), PixelsNear(Captioned(noise), 1)) << "after callback " << n;
  }
}

TEST_P(KernelBlending, OnePassLeavesASingleFieldToTheDeinterlacer) {
  Surface& video = Upload(Waves(Format::Nv12, 32, 12));
  Surface& caption = Upload(Caption());
  Surface& dst = Blank(Format::Xrgb, 32, 12);
  // The source is one field of the frame, and the filter refuses it even though the rest of the
  // call is complete.
  Sample& field = *video.GetSample(SampleIndex::BottomField);
  EXPECT_EQ(device().GetFactory().CreateSubstreamBlendAndCscFilter(device())->Execute(
                device(), *dst.GetSample(), dst.GetRect(), {field, field.GetRect(), dst.GetRect()},
                {*caption.GetSample(), caption.GetRect(), kCaption}, 0, CscMatrix(ColorSpaceId::Bt709Studio)),
            Status::Fail);
}

// Only the early tables hold its program.
using BlitAndBlend = FilterRig;
INSTANTIATE_CHIPS(BlitAndBlend, (std::vector<ChipId>{{110, 1}}));

TEST_P(BlitAndBlend, CopiesThePictureAndBlendsOverTheCopy) {
  const auto filter = device().GetFactory().CreateNv12SubstreamBlendFilter();
  const Picture noise = Noise(Format::Nv12, 32, 12);
  Surface& video = Upload(noise);
  Surface& dst = Blank(Format::Nv12, 32, 12);
  const auto run = [&](Surface& substream) {
    return filter->Execute(device(), dst, {video, video.GetRect(), dst.GetRect()},
                           {substream, substream.GetRect(), kCaption});
  };
  // An ARGB sub-stream is refused before the copy starts, which the untouched backdrop proves.
  EXPECT_EQ(run(Blank(Format::Argb, 24, 8)), Status::Fail);
  EXPECT_THAT(Read(dst), SamePixels(Backdrop(Format::Nv12, 32, 12)));
  ASSERT_EQ(run(Upload(Caption())), Status::Ok);
  EXPECT_THAT(Read(dst), PixelsNear(Captioned(noise), 1));
}

}  // namespace
}  // namespace zyl::test
