// Deinterlacing, pull-down removal and denoising as an application sees them, on each lineage of filters.
#include <algorithm>
#include <cmath>

#include "core/caps/capabilities.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "vp/deinterlace/yadif.h"

namespace zyl::test {
namespace {

using sim::FrameFormat;

struct Lineage {
  const char* name;
  DeviceOptions options;
  bool detectsPulldown = true;
  uint32_t bestMode = mode::kDeinterlaceDirMotionAdaptive;
};

void PrintTo(const Lineage& lineage, std::ostream* pStream) { *pStream << lineage.name; }

const Lineage kLineages[] = {
    {"PixelShadersOn110", {.chip = {110, 1}}, /*detectsPulldown=*/true, mode::kDeinterlaceDirectional},
    {"PixelShadersOn142", {.chip = {142, 1}}},
    {"KernelsOn142", {.chip = {142, 1}, .settings = {{Setting::EnableOCLShaders, 1}}}},
    {"KernelsOn143", {.chip = {143, 0}}, /*detectsPulldown=*/false},
    {"KernelsOnLater143", {.chip = {143, 40}}, /*detectsPulldown=*/false},
};

constexpr uint32_t kWidth = 96, kHeight = 32;
// A new history says that everything moves, and the first frame has no predecessor.
constexpr size_t kSettled = 18;

class Deinterlacing : public DeviceTest, public testing::WithParamInterface<Lineage> {
 protected:
  // On a fresh device.
  Clip Run(const Clip& frames, const std::vector<SettingValue>& settings, const sim::BlitStream& stream) {
    Stop();
    options = GetParam().options;
    options.settings.insert(options.settings.end(), settings.begin(), settings.end());
    return Play(host(), frames, stream);
  }

  Clip Deinterlaced(const Clip& pictures, uint32_t mode, FrameFormat order = FrameFormat::TopFieldFirst) {
    return Run(Interlace(pictures, order), {{Setting::CmMode_Deinterlace, mode}, {Setting::CmMode_Pulldown, 0}},
               {.frameFormat = order});
  }
};
INSTANTIATE_TEST_SUITE_P(With, Deinterlacing, testing::ValuesIn(kLineages), testing::PrintToStringParamName());

Picture LumaField(const Picture& picture, uint32_t parity) {
  return Picture::Paint(Format::R8, picture.Width(), picture.Height() / 2,
                        [&](uint32_t x, uint32_t y) { return picture.Get(x, 2 * y + parity); });
}

// The luma samples that stand out, the same way, from both their vertical neighbours.
int CountTeeth(const Picture& picture) {
  constexpr float kTooth = 72;  // above what the backdrop's stripes reach, and below the bar's contrast
  int teeth = 0;
  for (uint32_t y = 1; y + 1 < picture.Height(); ++y) {
    for (uint32_t x = 0; x < picture.Width(); ++x) {
      const auto [low, high] = std::minmax({picture.Get(x, y - 1)[0], picture.Get(x, y + 1)[0]});
      teeth += picture.Get(x, y)[0] > high + kTooth || picture.Get(x, y)[0] < low - kTooth;
    }
  }
  return teeth;
}

TEST_P(Deinterlacing, BobKeepsTheFieldAndAveragesBetweenItsLines) {
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    const Clip pictures = {Noise(format, kWidth, kHeight, 1), Noise(format, kWidth, kHeight, 2)};
    const Clip result = Deinterlaced(pictures, mode::kDeinterlaceBob);

    for (uint32_t parity : {0, 1}) {
      const Picture field = LumaField(pictures[parity], parity);
      const Picture between = Picture::Paint(Format::R8, kWidth, kHeight / 2, [&](uint32_t x, uint32_t y) {
        const uint32_t other = parity ? std::max(y, 1u) - 1 : std::min(y + 1, kHeight / 2 - 1);
        return Pixel{(field.Get(x, y)[0] + field.Get(x, other)[0]) / 2};
      });
      EXPECT_THAT(LumaField(result[parity], parity), SamePixels(field));
      EXPECT_THAT(LumaField(result[parity], 1 - parity), PixelsNear(between, 1));
    }
  }
}

TEST_P(Deinterlacing, MotionAdaptiveRestoresAStillPictureExactly) {
  const Clip still(kSettled + 4, Noise(Format::Nv12, kWidth, kHeight));
  for (uint32_t mode : {mode::kDeinterlaceMotionAdaptive, mode::kDeinterlaceDirMotionAdaptive}) {
    const Clip result = Deinterlaced(still, mode);
    for (size_t i : {kSettled, kSettled + 1}) EXPECT_THAT(result[i], SamePixels(still[i])) << "mode " << mode;
  }
}

TEST_P(Deinterlacing, MotionAdaptiveLeavesNoCombingAndBeatsBob) {
  const Clip pictures = MovingScene(Format::Nv12, 2 * kWidth, kHeight, kSettled + 4, 3);
  ASSERT_GT(CountTeeth(Interlace(pictures)[0]), 30);

  for (FrameFormat order : {FrameFormat::TopFieldFirst, FrameFormat::BottomFieldFirst}) {
    const auto quality = [&](uint32_t mode) {
      const Clip result = Deinterlaced(pictures, mode, order);
      if (mode >= mode::kDeinterlaceMotionAdaptive) {
        EXPECT_EQ(CountTeeth(result[kSettled]) + CountTeeth(result[kSettled + 1]), 0) << "mode " << mode;
      }
      return MeanPsnr(result, pictures, kSettled, kSettled + 2);
    };
    const double bob = quality(mode::kDeinterlaceBob), motionAdaptive = quality(mode::kDeinterlaceMotionAdaptive);
    EXPECT_GT(quality(mode::kDeinterlaceAdaptive), bob);
    EXPECT_GT(motionAdaptive, bob + 3);
    EXPECT_GT(quality(mode::kDeinterlaceDirMotionAdaptive), motionAdaptive) << "the bar's edges are slanted";
  }
}

TEST_P(Deinterlacing, TheBestModeBeatsYadifAndBwdif) {
  for (int speed : {1, 5}) {
    const Clip pictures = MovingScene(Format::Nv12, 2 * kWidth, kHeight, kSettled + 4, speed);
    const Clip result = Deinterlaced(pictures, GetParam().bestMode);
    const auto quality = [&](const Clip& clip) { return MeanPsnr(clip, pictures, kSettled, kSettled + 2); };
    const double ours = quality(result), yadif = quality(Yadif(Interlace(pictures)));
    const double bwdif = quality(Bwdif(Interlace(pictures)));
    RecordProperty("psnr" + std::to_string(speed), std::to_string(ours));
    RecordProperty("yadif" + std::to_string(speed), std::to_string(yadif));
    RecordProperty("bwdif" + std::to_string(speed), std::to_string(bwdif));
    EXPECT_GT(ours, std::max(yadif, bwdif)) << "at speed " << speed;
    EXPECT_EQ(CountTeeth(result[kSettled]), 0);
  }
}

// Dark lines a pixel and a half thick at a shallow slant across a bright ground, coming `speed` pixels to the right
// from each picture to the next: the fine slanted detail of a close-up.
Clip SlantedLines(uint32_t width, uint32_t height, int pictures, float speed) {
  constexpr float kSpacing = 12, kSlope = 1.0f / 3, kThickness = 1.5f;
  const float acrossPerRow = std::cos(std::atan(kSlope));
  Clip clip;
  for (int t = 0; t < pictures; ++t) {
    clip.push_back(Picture::Paint(Format::Nv12, width, height, [&](uint32_t x, uint32_t y) {
      const float along =
          std::fmod(static_cast<float>(y) - (static_cast<float>(x) - speed * t) * kSlope + 100 * kSpacing, kSpacing);
      const float distance = std::min(along, kSpacing - along) * acrossPerRow;
      const float cover = std::clamp(kThickness / 2 + 0.5f - distance, 0.0f, 1.0f);
      return Pixel{200 - 160 * cover, 128, 128, 255};
    }));
  }
  return clip;
}

// Where the picture barely moves the neighbouring fields agree, and the lines come back whole instead of in steps, as
// well as bwdif brings them back.
TEST_P(Deinterlacing, ThinSlantedLinesStayWholeWhenTheyBarelyMove) {
  const Clip slow = SlantedLines(kWidth, kHeight, kSettled + 6, 0.25f);
  const auto quality = [&](const Clip& clip) { return MeanPsnr(clip, slow, kSettled, kSettled + 4); };
  const double ours = quality(Deinterlaced(slow, GetParam().bestMode)), bwdif = quality(Bwdif(Interlace(slow)));
  RecordProperty("psnr", std::to_string(ours));
  RecordProperty("bwdif", std::to_string(bwdif));
  EXPECT_GT(ours, bwdif - 0.5);
}

// With the previous field alone, as at the last frame of a stream, the fields of a still picture are mostly woven
// (only at the frame's first and last rows does the comb test lack its rows). A moving picture does not comb, and fast
// slanted lines, whose teeth a sample's own test misses here and there, come out no worse than bob makes them.
TEST_P(Deinterlacing, TheAdaptiveModeWeavesAStillPictureAndLeavesNoCombing) {
  const auto quality = [&](const Clip& pictures, uint32_t mode) {
    return MeanPsnr(Deinterlaced(pictures, mode), pictures, 2, 6);
  };
  const Clip still = SlantedLines(kWidth, kHeight, 8, 0);
  EXPECT_GT(quality(still, mode::kDeinterlaceAdaptive), quality(still, mode::kDeinterlaceBob) + 6);
  const Clip fast = SlantedLines(kWidth, kHeight, 8, 5);
  EXPECT_GT(quality(fast, mode::kDeinterlaceAdaptive), quality(fast, mode::kDeinterlaceBob) - 1);

  const Clip moving = MovingScene(Format::Nv12, 2 * kWidth, kHeight, 6, 3);
  const Clip result = Deinterlaced(moving, mode::kDeinterlaceAdaptive);
  for (size_t i : {2, 3}) EXPECT_EQ(CountTeeth(result[i]), 0) << "picture " << i;
}

TEST_P(Deinterlacing, ACroppedPictureLandsWhereItIsAskedFor) {
  const Clip still(kSettled + 4, Scene(Format::Nv12, kWidth, kHeight, 0));
  const struct {
    sim::Rect source, destination;
  } kCases[] = {
      {{16, 8, 80, 24}, {16, 8, 80, 24}},
      {{16, 8, 80, 24}, {32, 16, 96, 32}},
      {{6, 2, 68, 28}, {2, 4, 64, 30}},
  };
  for (const auto& [source, destination] : kCases) {
    const Clip result = Run(Interlace(still), {{Setting::CmMode_Deinterlace, GetParam().bestMode}},
                            {.frameFormat = FrameFormat::TopFieldFirst, .source = source, .destination = destination});
    EXPECT_THAT(result[kSettled].Crop(destination), SamePixels(still[0].Crop(source))) << source.left;
  }
}

TEST_P(Deinterlacing, PulldownComesBackAsTheOriginalFramesButVideoIsNotWoven) {
  if (!GetParam().detectsPulldown) GTEST_SKIP() << "The chip lacks the kernel.";
  constexpr size_t kLocked = 20;
  const auto play = [&](const Clip& pictures) {
    return Run(Interlace(pictures), {{Setting::CmMode_Deinterlace, mode::kDeinterlaceMotionAdaptive}},
               {.frameFormat = FrameFormat::TopFieldFirst});
  };

  const Clip video = MovingScene(Format::Nv12, kWidth, kHeight, kLocked + 8, 7);
  Clip telecined;
  for (size_t i = 0; telecined.size() < video.size(); ++i) telecined.insert(telecined.end(), 3 - i % 2, video[i]);

  const Clip film = play(telecined), moving = play(video);
  for (size_t i = kLocked; i < kLocked + 5; ++i) {
    EXPECT_THAT(film[i], SamePixels(telecined[i])) << "field " << i;
    EXPECT_EQ(CountTeeth(moving[i]), 0) << "field " << i;
  }
}

TEST_P(Deinterlacing, DenoiseFollowsItsSliderAndLeavesACleanPictureAlone) {
  AllowAssertions("Noise Estimation filter creation failed");
  const Clip clean = MovingScene(Format::Nv12, kWidth, kHeight, 10, 2);
  const Clip noisy = WithNoise(clean, 4);
  const auto denoised = [&](const Clip& clip, uint32_t on, uint32_t slider) {
    return Run(clip, {{Setting::CmMode_Denoise, on}, {Setting::Denoise, slider}}, {});
  };
  const auto quality = [&](const Clip& clip) { return MeanPsnr(clip, clean, 8, 10); };

  EXPECT_EQ(denoised(noisy, 0, 64), noisy);
  const double weak = quality(denoised(noisy, 1, 30)), usual = quality(denoised(noisy, 1, 64));
  EXPECT_GT(weak, quality(noisy));
  EXPECT_GT(usual, std::max(weak, quality(noisy) + 2));

  const Clip still(3, clean[0]);
  EXPECT_EQ(denoised(still, 1, 100), still);
}

// Light noise on moving footage: at full strength the history must still give way where the picture moves, so that
// the result is cleaner than its input, not smeared.
TEST_P(Deinterlacing, DenoiseAtFullStrengthFollowsMotionUnderLightNoise) {
  AllowAssertions("Noise Estimation filter creation failed");
  const Clip clean = MovingScene(Format::Nv12, kWidth, kHeight, 12, 3);
  const Clip noisy = WithNoise(clean, 2.7f);
  const Clip denoised = Run(noisy, {{Setting::CmMode_Denoise, 1}, {Setting::Denoise, 100}}, {});
  EXPECT_GT(MeanPsnr(denoised, clean, 4, 12), MeanPsnr(noisy, clean, 4, 12));
}

TEST_P(Deinterlacing, FieldsAreDenoisedBeforeTheyAreDeinterlaced) {
  AllowAssertions("Noise Estimation filter creation failed");
  const Clip clean(kSettled + 4, Scene(Format::Nv12, kWidth, kHeight, 0));
  const auto quality = [&](uint32_t denoise) {
    const Clip result =
        Run(Interlace(WithNoise(clean, 4)),
            {{Setting::CmMode_Deinterlace, mode::kDeinterlaceMotionAdaptive}, {Setting::CmMode_Denoise, denoise}},
            {.frameFormat = FrameFormat::TopFieldFirst});
    return MeanPsnr(result, clean, kSettled, kSettled + 2);
  };
  EXPECT_GT(quality(1), quality(0) + 2);
}

}  // namespace
}  // namespace zyl::test
