// The combined false-contour and mosquito-noise remover: its tables, and what it does to banded gradients, to ringing
// beside edges and to pictures that have neither.
#include <cmath>
#include <set>

#include "compute/kernel_launch.h"
#include "support/failure_sweep.h"
#include "vp/filters/base/coefficients.h"
#include "vp/filters/noise/fc_remove_and_mnr_filter.h"
#include "vp/noise/artefacts.h"

namespace zyl::test {
namespace {

TEST(FalseContourTables, TheStrengthCurveRisesAroundTenAndTheDitherStaysWithinHalfALevel) {
  const StrengthCurve curve = GenerateStrengthCurve();
  for (auto [index, value] : {std::pair{0, 0.1652f}, {10, 0.5f}, {20, 0.8348f}, {72, 1.0f}, {255, 1.0f}})
    EXPECT_FLOAT_EQ(curve[index], value) << index;

  const DitherTable& dither = DitheringMatrix();
  EXPECT_EQ(dither[0], -0.499f);
  EXPECT_EQ(dither[15], -0.485f);
  std::set<int> distinct;
  float sum = 0;
  for (float value : dither) {
    const float thousandths = value * 1000;
    EXPECT_NEAR(thousandths, std::round(thousandths), 1e-3f);
    EXPECT_GE(value, -0.499f);
    EXPECT_LE(value, 0.5f);
    distinct.insert(static_cast<int>(std::round(thousandths)));
    sum += value;
  }
  EXPECT_GT(distinct.size(), 200u);
  EXPECT_NEAR(sum / 256, 0, 0.05f);
}

class FcRemoveAndMnr : public FilterRig {
 protected:
  FcRemoveAndMnr() {
    // The older control centre holds a false-contour level of its own.
    options.settings = {{Setting::CmMode_FalseContour, 2},
                        {Setting::CmMode_MosquitoNR, 2},
                        {Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::FalseContourStrength_DEF, 100},
                        {Setting::MosquitoNoiseRemoval, 100}};
  }
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Run(const Picture& picture) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.Execute(device(), dst, src, RectF::Of({picture.Width(), picture.Height()})), Status::Ok);
    EXPECT_EQ(FlushKernels(device()), Status::Ok);
    return Read(dst);
  }

  MoravelFCRemoveAndMNRFilter m_filter;
};
INSTANTIATE_CHIPS(FcRemoveAndMnr, (std::vector<ChipId>{{110, 20}, {130, 80}}));

Picture Ramp(uint32_t width, uint32_t height, float quantum) {
  return Picture::Paint(Format::Nv12, width, height, [=](uint32_t x, uint32_t y) {
    return Pixel{Quantised(RampLevel(x, y, width, height, 24), quantum), 128, 128, 255};
  });
}

// 66 is no multiple of four, and its quarter rounded down a multiple of eight: the launches reach the last columns
// only by rounding the quarter up, so they are filtered too.
TEST_P(FcRemoveAndMnr, RebuildsABandedGradientAndKeepsDetail) {
  constexpr uint32_t kWidth = 66, kHeight = 48;
  const Picture smooth = Ramp(kWidth, kHeight, 1), banded = Ramp(kWidth, kHeight, 4);
  const Picture result = Run(banded);
  EXPECT_GT(LumaPsnr(result, smooth), LumaPsnr(banded, smooth) + 2);
  for (uint32_t y : {0u, kHeight - 1}) EXPECT_NEAR(result.Get(kWidth - 1, y)[0], smooth.Get(kWidth - 1, y)[0], 3) << y;

  const Picture detail = Scene(Format::Nv12, kWidth, kHeight, 20);
  EXPECT_GT(LumaPsnr(Run(detail), detail), 45);
}

TEST_P(FcRemoveAndMnr, SmoothsRingingBesideEdgesAndKeepsTheEdges) {
  const auto [clean, ringing] = RingingSquare();
  const Picture result = Run(ringing);
  EXPECT_GT(LumaPsnr(result, clean), LumaPsnr(ringing, clean) + 1);
  EXPECT_NEAR(result.Get(24, 30)[0], 200, 2) << "the edge stays";
  EXPECT_NEAR(result.Get(23, 30)[0], 90, 4);
}

// A picture of another height alone, the width the same, remakes the maps: it comes out as it does from a fresh filter.
TEST_P(FcRemoveAndMnr, ANewHeightRemakesTheMaps) {
  constexpr uint32_t kWidth = 64;
  static_cast<void>(Run(Ramp(kWidth, 48, 4)));
  const Picture shorter = Ramp(kWidth, 32, 4);
  const Picture after = Run(shorter);
  m_filter.ReleaseResources(device());
  EXPECT_THAT(LumaOf(after), SamePixels(LumaOf(Run(shorter))));
}

// Every allocation and callback fails in turn: the filter reports, keeps nothing it cannot use, and the next frame
// works.
TEST_P(FcRemoveAndMnr, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture smooth = Ramp(kWidth, kHeight, 1), banded = Ramp(kWidth, kHeight, 4);
  const RectF rect = RectF::Of({kWidth, kHeight});
  SweepFailures(
      banded, [&](Surface& dst, Surface& src) { return m_filter.Execute(device(), dst, src, rect); },
      [&] {
        EXPECT_GT(LumaPsnr(Run(banded), smooth), LumaPsnr(banded, smooth) + 2);
        m_filter.ReleaseResources(device());
      });
}

}  // namespace
}  // namespace zyl::test
