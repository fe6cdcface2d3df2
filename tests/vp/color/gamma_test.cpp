// Static gamma on NV12, against its formula in RGB.
#include "core/video/video_process_params.h"
#include "support/filter_rig.h"
#include "vp/filters/color_filters.h"

namespace zyl::test {
namespace {

class GammaFilters : public FilterRig {
 protected:
  Picture Run(const Picture& picture, float exponent) {
    Surface& surface = Upload(picture);
    VideoProcessParamsBlt blt;
    blt.procAmp = {};
    blt.format.range = NominalRange::Studio;
    const auto pFilter = device().GetFactory().CreateGammaFilter();
    EXPECT_EQ(pFilter->Execute(device(), surface, surface, surface.GetRect(), exponent, blt), Status::Ok);
    pFilter->ReleaseResources(device());
    return Read(surface);
  }
};
INSTANTIATE_CHIPS(GammaFilters, (std::vector<sim::ChipId>{{110, 20}, {130, 80}, {142, 1}}));

// A grey stays grey, its level on the studio scale raised to the power: 126 to 71 by 2.0.
TEST_P(GammaFilters, GreysFollowThePower) {
  for (float exponent : {2.0f, 1.0f, 0.5f}) {
    const Picture shown = Run(Picture::Solid(Format::Nv12, 32, 16, {126, 128, 128, 255}), exponent);
    const float expected = 16 + 219 * std::pow((126.0f - 16) / 219, exponent);
    EXPECT_NEAR(shown.Get(8, 8)[0], expected, 1) << exponent;
    EXPECT_NEAR(shown.Get(8, 8)[1], 128, 1) << exponent;
    EXPECT_NEAR(shown.Get(8, 8)[2], 128, 1) << exponent;
  }
}

// Colours darken channel by channel: a saturated red keeps its hue and loses its luma.
TEST_P(GammaFilters, ColoursDarkenChannelByChannel) {
  const Pixel red = {81, 90, 240, 255};  // BT.601 studio red at 100 %
  const Picture shown = Run(Picture::Solid(Format::Nv12, 32, 16, red), 2.0f);
  EXPECT_THAT(shown.Get(8, 8), ColorNear(red, 2)) << "1 squared is 1";
  const Pixel dim = {51, 109, 165, 255};  // half of each channel, roughly
  EXPECT_LT(Run(Picture::Solid(Format::Nv12, 32, 16, dim), 2.0f).Get(8, 8)[0], dim[0] - 10);
}

// With the power 1 every colour inside the gamut comes back as it went in, its chroma to the level: the mean of four
// chroma values is a quarter of their sum on the byte's scale.
TEST_P(GammaFilters, ThePowerOneGivesEveryColourBack) {
  for (const Pixel& colour : {Pixel{126, 128, 128, 255}, Pixel{110, 150, 140, 255}, Pixel{140, 110, 120, 255},
                              Pixel{90, 135, 100, 255}, Pixel{170, 120, 145, 255}}) {
    const Picture shown = Run(Picture::Solid(Format::Nv12, 32, 16, colour), 1.0f);
    EXPECT_THAT(shown.Get(8, 8), ColorNear(colour, 0.5f)) << colour[0] << " " << colour[1] << " " << colour[2];
  }
}

}  // namespace
}  // namespace zyl::test
