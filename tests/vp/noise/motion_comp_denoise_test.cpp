// The motion-compensated denoiser: its strength curve, and what it makes of still and noisy video along a motion
// field.
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/tuning_tool.h"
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

  // A field of blocks that all moved by `halves` half pixels across, for a run of frames that begins with the next.
  void Field(int32_t halves = 0) {
    constexpr uint32_t kBlocks = (kWidth + 7) / 8 * ((kHeight + 7) / 8);
    ASSERT_TRUE(m_field.Ensure(device(), {kBlocks, 1}, SurfaceFormatId::X32B32G32R32F, kCpuVisible));
    {
      const SurfaceLock lock(device(), *m_field);
      ASSERT_TRUE(lock);
      std::fill_n(lock.Data<BlockMotion>(), kBlocks, BlockMotion{.x = halves});
    }
    m_motion.fields[0] = m_field.Get();
    m_motion.pPosition = &m_position;
    m_position.count = 1;
  }

  // Slanted waves of luma, `shift` pixels to the right.
  static Picture Waves(float shift) {
    return Picture::Paint(Format::Nv12, kWidth, kHeight, [shift](uint32_t x, uint32_t y) {
      const float phase = (static_cast<float>(x) - shift) * 0.4f + 0.2f * static_cast<float>(y);
      return Pixel{128 + 60 * std::sin(phase), 128, 128, 255};
    });
  }

  Picture Run(const Picture& picture, Status expected = Status::Ok) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.Execute(device(), m_services, dst, src, m_motion), expected);
    // As the pipeline's ring does, the field counts the frames whose motion is known.
    m_position.count = std::min(m_position.count + 1, static_cast<uint32_t>(m_motion.fields.size()));
    return Read(dst);
  }

  OldivarMotionCompDenoiseFilter m_filter;
  VpSharedServices m_services;
  MotionRecord m_motion;
  MotionRecord::FieldPosition m_position;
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
  Field();
  const Picture clean = Scene(Format::Nv12, kWidth, kHeight, 0);
  const Clip noisy = WithNoise(Clip(8, clean), 5);
  Picture result;
  for (const Picture& picture : noisy) result = Run(picture);
  const double before = MeanPsnr({LumaOf(noisy.back())}, {LumaOf(clean)}, 0, 1);
  EXPECT_GT(MeanPsnr({LumaOf(result)}, {LumaOf(clean)}, 0, 1), before + 3);
  for (uint32_t y : {0u, kHeight - 1}) EXPECT_NEAR(result.Get(kWidth - 1, y)[0], clean.Get(kWidth - 1, y)[0], 12);
}

// Before the history holds an earlier frame, the picture is smoothed within itself, though not across its edges.
TEST_P(MotionCompDenoise, TheFirstFrameOfARunIsSmoothed) {
  Field();
  const Picture clean = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const bool inside = x >= 30 && x < 70 && y >= 12 && y < 36;
    return Pixel{inside ? 200.0f : 60.0f + static_cast<float>(x) + static_cast<float>(y) / 2, 128, 128, 255};
  });
  const Picture noisy = WithNoise({clean}, 5)[0];
  EXPECT_GT(MeanPsnr({LumaOf(Run(noisy))}, {LumaOf(clean)}, 0, 1),
            MeanPsnr({LumaOf(noisy)}, {LumaOf(clean)}, 0, 1) + 1);
}

// Detail that moves by half a pixel from each frame to the next is found where the field says, between two pixels of
// the frame before: either whole pixel beside it is too far off to match.
TEST_P(MotionCompDenoise, HalfPixelMotionIsFollowed) {
  Clip clean;
  for (int t = 0; t < 8; ++t) clean.push_back(Waves(0.5f * static_cast<float>(t)));
  const Clip noisy = WithNoise(clean, 5);
  const auto denoised = [&](int32_t halves) {
    Field(halves);
    Picture result;
    for (const Picture& picture : noisy) result = Run(picture);
    m_filter.ReleaseResources(device());
    return MeanPsnr({LumaOf(result)}, {LumaOf(clean.back())}, 0, 1);
  };
  // The content lay half a pixel to the left.
  const double followed = denoised(-1);
  EXPECT_GT(followed, MeanPsnr({LumaOf(noisy.back())}, {LumaOf(clean.back())}, 0, 1) + 4);
  for (int32_t whole : {0, -2}) EXPECT_GT(followed, denoised(whole) + 1) << whole;
}

// A bar that moves while the field says that nothing does: where it differs from the frame before, the output
// follows the input, and no trail is left behind.
TEST_P(MotionCompDenoise, MotionThatTheFieldMissesIsKept) {
  Field();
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
  Field();
  static_cast<void>(Run(Scene(Format::Nv12, kWidth, kHeight, 0), Status::NothingToRead));
}

// The tuning tool may replace the level's curve: with its switch on and no values the level's curve stays, and each of
// the three values, given alone, shows.
TEST_P(MotionCompDenoise, TheTunedCurveReplacesTheLevels) {
  options.settings.push_back({Setting::TPActive, 1});
  TuningTool tool;
  const Clip noisy = WithNoise(Clip(3, Scene(Format::Nv12, kWidth, kHeight, 0)), 5);
  const auto run = [&](const std::vector<std::pair<std::string_view, float>>& values) {
    tool.Set(values);
    Field();
    Picture result;
    for (const Picture& picture : noisy) result = Run(picture);
    m_filter.ReleaseResources(device());
    m_services.ReleaseResources(device());
    return LumaOf(result);
  };
  const Picture byLevel = run({});
  EXPECT_THAT(run({{"MotionCompDenoiseCurve", 1}}), SamePixels(byLevel));
  for (const std::string_view name : {"MotionCompDenoiseP0", "MotionCompDenoiseP1", "MotionCompDenoiseP2"}) {
    EXPECT_THAT(run({{name, 1}}), SamePixels(byLevel)) << name << " without the switch";
    EXPECT_THAT(run({{"MotionCompDenoiseCurve", 1}, {name, 1}}), testing::Not(SamePixels(byLevel))) << name;
  }
  tool.Set({});
}

TEST_P(MotionCompDenoise, AFailureLeavesNothingBehindAndTheNextFramesWork) {
  AllowAssertions();
  Field();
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
