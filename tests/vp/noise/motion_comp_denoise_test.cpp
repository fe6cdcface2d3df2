// The motion-compensated denoiser: its strength curve, and what it makes of still and noisy video along a motion
// field.
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/denoise/motion_comp_denoise_filter.h"
#include "vp/filters/motion_filters.h"

namespace zyl::test {
namespace {

TEST(MotionCompDenoiseCurve, FollowsTheLevel) {
  const auto expect = [](float level, StrengthCurveValues wanted) {
    const StrengthCurveValues curve = OldivarMotionCompDenoiseFilter::CurveFor(level);
    EXPECT_FLOAT_EQ(curve.p0, wanted.p0) << level;
    EXPECT_FLOAT_EQ(curve.p1, wanted.p1) << level;
    EXPECT_FLOAT_EQ(curve.p2, wanted.p2) << level;
  };
  expect(0, {1, 1, 1});
  expect(0.5f, {1.75f, 3.0f, 2.5f});
  expect(1, {5, 4, 5});
}

class MotionCompDenoise : public FilterRig {
 protected:
  static constexpr uint32_t kWidth = 100, kHeight = 48;  // 100 is no multiple of 8

  MotionCompDenoise() {
    options.settings = {{Setting::CmMode_Denoise, 3}, {Setting::Denoise, 100}, {Setting::Denoise_DEF, 100}};
  }
  void TearDown() override {
    m_filter.ReleaseResources(device());
    m_services.ReleaseResources(device());
    m_field.ReleaseResources(device());
  }

  // A field of standing blocks.
  void StillField() {
    ASSERT_TRUE(
        m_field.Ensure(device(), {(kWidth + 7) / 8, (kHeight + 7) / 8}, SurfaceFormatId::X32B32G32R32F, kCpuVisible));
    ASSERT_EQ(device().GetBltSrv().FillSurface(device(), *m_field, 0), Status::Ok);
    m_motion.fields[0] = m_field.Get();
    m_motion.pPosition = &m_position;
  }

  Picture Run(const Picture& picture, Status expected = Status::Ok) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.Execute(device(), m_services, dst, src, m_motion), expected);
    return Read(dst);
  }

  OldivarMotionCompDenoiseFilter m_filter;
  VpSharedServices m_services;
  MotionRecord m_motion;
  MotionRecord::FieldPosition m_position{.current = 0, .count = 1};
  WorkSurface m_field;
};
INSTANTIATE_CHIPS(MotionCompDenoise, (std::vector<ChipId>{{110, 20}, {130, 80}}));

TEST_P(MotionCompDenoise, WithoutAMotionFieldTheLumaIsCopied) {
  const Picture picture = Scene(Format::Nv12, kWidth, kHeight, 0);
  const Picture result = Run(picture);
  EXPECT_THAT(LumaOf(result), SamePixels(LumaOf(picture)));
  EXPECT_EQ(result.Get(0, 0)[1], Backdrop(Format::Nv12, 1, 1).Get(0, 0)[1]) << "chroma untouched";
}

TEST_P(MotionCompDenoise, StillNoisyVideoConvergesOnTheCleanPicture) {
  StillField();
  const Picture clean = Scene(Format::Nv12, kWidth, kHeight, 0);
  const Clip noisy = WithNoise(Clip(8, clean), 5);
  Picture result;
  for (const Picture& picture : noisy) result = Run(picture);
  const double before = MeanPsnr({LumaOf(noisy.back())}, {LumaOf(clean)}, 0, 1);
  EXPECT_GT(MeanPsnr({LumaOf(result)}, {LumaOf(clean)}, 0, 1), before + 3);
  for (uint32_t y : {0u, kHeight - 1}) EXPECT_NEAR(result.Get(kWidth - 1, y)[0], clean.Get(kWidth - 1, y)[0], 12);
}

// A bar that moves while the field says that nothing does: where it differs from the frame before, the output
// follows the input, and no trail is left behind.
TEST_P(MotionCompDenoise, MotionThatTheFieldMissesIsKept) {
  StillField();
  const Clip moving = MovingScene(Format::Nv12, kWidth, kHeight, 4, 6);
  Picture result;
  for (const Picture& picture : moving) result = Run(picture);
  EXPECT_GT(MeanPsnr({LumaOf(result)}, {LumaOf(moving.back())}, 0, 1), 30);
}

TEST_P(MotionCompDenoise, AnEstimatorWithoutAPlaneLeavesNoLevel) {
  Stop();
  options.settings.push_back({Setting::CmMode_HolisticAdapt, 1});
  options.settings.push_back({Setting::CmMode_HolisticAdaptOptions, 2});
  ExpectAssertion("Failed to get Noise Estimation value from service!");
  StillField();
  static_cast<void>(Run(Scene(Format::Nv12, kWidth, kHeight, 0), Status::NothingToRead));
}

TEST_P(MotionCompDenoise, AFailureLeavesNothingBehindAndTheNextFramesWork) {
  AllowAssertions();
  StillField();
  const Picture clean = Scene(Format::Nv12, kWidth, kHeight, 0);
  const Clip noisy = WithNoise(Clip(6, clean), 5);
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    Surface& src = Upload(noisy[0]);
    Surface& dst = Blank(Format::Nv12, kWidth, kHeight);
    static_cast<void>(sweep.Run(kernel(), [&] { return m_filter.Execute(device(), m_services, dst, src, m_motion); }));
    Picture result;
    for (const Picture& picture : noisy) result = Run(picture);
    EXPECT_GT(MeanPsnr({LumaOf(result)}, {LumaOf(clean)}, 0, 1),
              MeanPsnr({LumaOf(noisy.back())}, {LumaOf(clean)}, 0, 1) + 2);
    m_filter.ReleaseResources(device());
  }
}

}  // namespace
}  // namespace zyl::test
