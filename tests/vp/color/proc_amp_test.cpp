// Brightness, contrast, hue and saturation by pixel programs and by kernels, against the formula.
#include <cmath>

#include "support/filter_rig.h"
#include "vp/filters/color_filters.h"

namespace zyl::test {
namespace {

// Each picture goes through a filter made for that one call, and the result is held against the
// same adjustment worked out on the CPU. Run returns the destination whatever the status, so the
// tests can also check pixels outside the rectangle or after a refusal.
constexpr ProcAmp kAllFour = {.brightness = 12, .contrast = 0.8f, .hue = 40, .saturation = 1.3f};

// Luma scales about 16, so contrast alone leaves that level in place: with kAllFour, 116 becomes
// 0.8 x 100 + 16 + 12 = 108. Chroma is a vector from 128, turned back by the hue in degrees and
// scaled by contrast times saturation, here 0.8 x 1.3 = 1.04.
Picture Adjusted(const Picture& picture, const ProcAmp& p) {
  return Picture::Paint(picture.GetFormat(), picture.Width(), picture.Height(), [&](uint32_t x, uint32_t y) -> Pixel {
    const auto [luma, u, v, alpha] = picture.Get(x, y);
    const float angle = std::atan2(v - 128, u - 128) - p.hue * 3.14159265f / 180;
    const float radius = std::hypot(u - 128, v - 128) * p.contrast * p.saturation;
    return {p.contrast * (luma - 16) + 16 + p.brightness, 128 + radius * std::cos(angle),
            128 + radius * std::sin(angle), alpha};
  });
}

class ProcAmpFilters : public FilterRig {
 protected:
  Picture Run(const ProcAmp& procAmp, const Picture& picture, Size size, const RectF& dstRect, const RectF& srcRect,
              Status expected = Status::Ok) {
    Surface& dst = Blank(picture.GetFormat(), size.width, size.height);
    const auto filter = device().GetFactory().CreateProcAmpFilter(device());
    EXPECT_EQ(filter->Execute(device(), procAmp, dst, Upload(picture), dstRect, srcRect), expected);
    filter->ReleaseResources(device());
    return Read(dst);
  }
};
INSTANTIATE_CHIPS(ProcAmpFilters, OnePerGeneration());

TEST_P(ProcAmpFilters, FollowsTheFormulaInEveryLayout) {
  constexpr RectF kAll = {0, 0, 24, 8};
  for (Format format : {Format::Nv12, Format::Yuy2, Format::Uyvy}) {
    SCOPED_TRACE(NameOf(format));
    const Picture noise = Noise(format, 24, 8);
    // Default settings must give back the source exactly; the others may be one level off the
    // formula.
    EXPECT_THAT(Run({}, noise, {24, 8}, kAll, kAll), SamePixels(noise));
    for (const ProcAmp& procAmp : {kAllFour, ProcAmp{.hue = 180}})
      EXPECT_THAT(Run(procAmp, noise, {24, 8}, kAll, kAll), PixelsNear(Adjusted(noise, procAmp), 1));
  }
}

// UYVY takes the same way as YUY2, but through a temporary surface that Direct3D 11 cannot make.
TEST_P(ProcAmpFilters, MovesAndScalesBothWays) {
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    SCOPED_TRACE(NameOf(format));
    const Picture noise = Noise(format, 24, 8);
    // Both rectangles are 10 x 4, so this moves without scaling, and the backdrop must survive
    // around the target.
    EXPECT_THAT(Run(kAllFour, noise, {24, 8}, {2, 4, 12, 8}, {12, 2, 22, 6}),
                PixelsNear(Pasted(Backdrop(format, 24, 8), Adjusted(noise.Crop({12, 2, 22, 6}), kAllFour), 2, 4), 1));
    // Scales by 1.5 and by 0.75. The reference is painted at the target size, which resampling
    // only approximates, hence a PSNR floor.
    for (Size size : {Size{96, 48}, Size{48, 24}})
      EXPECT_THAT(Run(kAllFour, Waves(format, 64, 32), size, RectF::Of(size), {0, 0, 64, 32}),
                  PsnrAtLeast(Adjusted(Waves(format, size.width, size.height), kAllFour), 40))
          << "to " << size.width;
  }
}

TEST_P(ProcAmpFilters, RefusesThreePlanes) {
  EXPECT_THAT(Run(kAllFour, Noise(Format::Yv12, 8, 8), {8, 8}, {0, 0, 8, 8}, {0, 0, 8, 8}, Status::Fail),
              SamePixels(Backdrop(Format::Yv12, 8, 8)));
}

}  // namespace
}  // namespace zyl::test
