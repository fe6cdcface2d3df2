// The noise estimator: what it measures on noisy and clean pictures, and how the denoisers' strength follows it.
#include <cstring>
#include <mutex>

#include "core/surface/surface_srv.h"
#include "shaders/noise_estimation_constants.h"
#include "shaders/shader_id.h"
#include "sim/gpu/gpu.h"
#include "support/clips.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "vp/filters/noise/noise_estimation_filter.h"

namespace zyl::test {
namespace {

class NoiseEstimation : public FilterRig {
 protected:
  NoiseEstimation() {
    options.settings = {{Setting::CmMode_HolisticAdapt, 1}, {Setting::CmMode_HolisticAdaptOptions, 2}};
  }
  void TearDown() override { m_filter.ReleaseResources(device()); }

  // Each picture in turn, and the raw level read after it: that of the picture before.
  std::vector<float> Measure(const Clip& clip) {
    m_filter.ReleaseResources(device());
    std::vector<float> levels;
    for (const Picture& picture : clip) {
      Surface& surface = Upload(picture);
      EXPECT_EQ(m_filter.PreservePlane(device(), *surface.GetPlane()), Status::Ok);
      float raw = -1;
      EXPECT_EQ(m_filter.GetNoiseLevel(device(), raw), Status::Ok);
      levels.push_back(raw);
      static_cast<void>(Read(surface));  // lets the GPU run
    }
    return levels;
  }

  MoravelNoiseEstimationFilter m_filter;
};
INSTANTIATE_CHIPS(NoiseEstimation, (std::vector<ChipId>{{110, 20}, {130, 80}}));

Clip Noisy(Clip clip, float deviation) { return deviation > 0 ? WithNoise(std::move(clip), deviation) : clip; }

// The first reading of a clip is 0, the second measures a picture against itself; from then on the picture before
// counts too. The figure is that of the denoisers' strength line, on which noise of 1.875 levels takes the least
// strength, 3.75 the strength at the line's knee and 14 the greatest.
TEST_P(NoiseEstimation, FindsTheDeviationOfAddedNoiseAndLittleOnACleanPicture) {
  constexpr uint32_t kWidth = 320, kHeight = 180;
  EXPECT_FLOAT_EQ(NoiseFigureOf(0), 0.7f);
  EXPECT_NEAR(MoravelNoiseEstimationFilter::StrengthOf(NoiseFigureOf(1.875f)), 0.32f, 1e-6f);
  EXPECT_NEAR(NoiseFigureOf(3.75f), 0.7f + 2.1f * 0.64f, 1e-6f);
  EXPECT_NEAR(MoravelNoiseEstimationFilter::StrengthOf(NoiseFigureOf(14.0625f)), 1.0f, 1e-6f);
  float lastMoving = 0;
  for (float deviation : {0.0f, 1.0f, 2.0f, 3.0f, 5.5f, 12.0f}) {
    const std::vector<float> still = Measure(Noisy(Clip(4, Scene(Format::Nv12, kWidth, kHeight, 40)), deviation));
    EXPECT_EQ(still[0], 0);
    for (size_t frame : {1, 3}) {
      const float tolerance = (frame == 1 ? 0.35f : 0.2f) * deviation;
      if (deviation == 0) {
        EXPECT_LE(still[frame], NoiseFigureOf(0.7f));
      } else {
        EXPECT_NEAR(still[frame], NoiseFigureOf(deviation),
                    NoiseFigureOf(deviation + tolerance) - NoiseFigureOf(deviation))
            << deviation << " in frame " << frame;
      }
    }
    const float moving = Measure(Noisy(MovingScene(Format::Nv12, kWidth, kHeight, 4, 5), deviation)).back();
    EXPECT_GT(moving, lastMoving) << deviation;
    lastMoving = moving;
  }
}

TEST_P(NoiseEstimation, SmoothsTheLevelIntoADenoiseStrengthOneFrameLate) {
  for (auto [raw, strength] : {std::pair{0.0f, 0.32f}, {1.372f, 0.32f}, {1.75f, 0.5f}, {2.8f, 1.0f}, {9.0f, 1.0f}})
    EXPECT_FLOAT_EQ(MoravelNoiseEstimationFilter::StrengthOf(raw), strength) << raw;

  float level = 0.9f;
  EXPECT_EQ(m_filter.GetSmoothedNoiseLevel(device(), level), Status::NothingToRead);
  EXPECT_EQ(level, 0.9f);

  // The first reading is the cleared result: raw 0.
  const Picture noisy = WithNoise({Scene(Format::Nv12, 64, 64, 0)}, 4).front();
  for (const Size size : {Size{64, 64}, Size{64, 48}}) {
    Surface& surface = Upload(
        Picture::Paint(Format::Nv12, size.width, size.height, [&](uint32_t x, uint32_t y) { return noisy.Get(x, y); }));
    ASSERT_EQ(m_filter.PreservePlane(device(), *surface.GetPlane()), Status::Ok);
    float raw = -1;
    EXPECT_EQ(m_filter.GetNoiseLevel(device(), raw), Status::Ok);
    EXPECT_EQ(raw, 0) << "a new size starts afresh";
    static_cast<void>(Read(surface));
  }
  level = 0.9f;
  EXPECT_EQ(m_filter.GetSmoothedNoiseLevel(device(), level), Status::Ok);
  EXPECT_NEAR(level, 0.0582f, 1e-4);
  EXPECT_EQ(m_filter.GetLastSmoothedNoiseLevel(), level);

  // Each later reading keeps 9/11 of the smoothed level and takes 2/11 of its own.
  float raw = -1;
  ASSERT_EQ(m_filter.GetNoiseLevel(device(), raw), Status::Ok);
  const float before = level;
  EXPECT_EQ(m_filter.GetSmoothedNoiseLevel(device(), level), Status::Ok);
  EXPECT_NEAR(level, before * 9 / 11 + MoravelNoiseEstimationFilter::StrengthOf(raw) * 2 / 11, 1e-6f);
}

// For readers on the GPU: nothing before the first plane, then the result buffer that each estimate wrote, in turn.
TEST_P(NoiseEstimation, TheLevelPlaneIsTheResultThatTheLatestEstimateWrote) {
  const Plane* plane = nullptr;
  EXPECT_EQ(m_filter.GetNoiseLevelPlane(device(), plane), Status::NothingToRead);
  EXPECT_EQ(plane, nullptr);
  // Clean, noisy, noisy, clean and clean: each plane holds the level of its own estimate, which the GPU has written
  // once the picture is read.
  const Clip scene(2, Scene(Format::Nv12, 96, 48, 40));
  Clip clip = scene;
  for (const Picture& picture : WithNoise(scene, 8)) clip.insert(clip.begin() + 1, picture);
  clip.push_back(scene[0]);
  std::vector<float> levels;
  for (const Picture& picture : clip) {
    Surface& surface = Upload(picture);
    ASSERT_EQ(m_filter.PreservePlane(device(), *surface.GetPlane()), Status::Ok);
    plane = nullptr;
    ASSERT_EQ(m_filter.GetNoiseLevelPlane(device(), plane), Status::Ok);
    ASSERT_NE(plane, nullptr);
    static_cast<void>(Read(surface));
    float level = 0;
    std::memcpy(&level, plane->GetCpuAddress(), sizeof level);
    levels.push_back(level);
  }
  using testing::Gt, testing::Lt;
  EXPECT_THAT(levels, testing::ElementsAre(Lt(1.5f), Gt(2.0f), Gt(2.0f), Lt(1.5f), Lt(1.5f)));
}

// The deviation pass writes the level into a results buffer that it sees over the whole pitch of its one row.
TEST_P(NoiseEstimation, TheDeviationPassSeesItsResultsOverTheirPitch) {
  std::mutex guarded;
  std::vector<std::vector<uint64_t>> deviations;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(guarded);
    if (launch.shader == Number(ShaderId::NoiseDeviation)) deviations.push_back(launch.bufferBytes);
  });
  static_cast<void>(Measure(Clip(2, Scene(Format::Nv12, 96, 48, 40))));
  machine().GetGpu().SetShaderLaunchListener({});

  // The results are surfaces of two words, as this one.
  const SurfacePtr twoWords =
      MakeSurface(device(), 2, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  const uint64_t rowBytes = uint64_t{twoWords->GetPlane()->GetPitchInFormat(PlaneFormat::R32)} * 4;
  ASSERT_GT(rowBytes, 8u);
  ASSERT_FALSE(deviations.empty());
  for (const auto& bytes : deviations) {
    ASSERT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes[1], rowBytes);
  }
}

TEST_P(NoiseEstimation, AFailureLeavesNothingBehindAndTheNextPlanesAreMeasured) {
  AllowAssertions();
  const Clip still = WithNoise(Clip(4, Scene(Format::Nv12, 96, 48, 40)), 3);
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    Surface& surface = Upload(still[0]);
    static_cast<void>(sweep.Run(kernel(), [&] {
      float raw = 0;
      const Status status = m_filter.PreservePlane(device(), *surface.GetPlane());
      return status == Status::Ok ? m_filter.GetNoiseLevel(device(), raw) : status;
    }));
    EXPECT_NEAR(Measure(still).back(), NoiseFigureOf(3), NoiseFigureOf(3.6f) - NoiseFigureOf(3));
  }
}

class NoiseEstimationSwitch : public FilterRig {
 protected:
  void TearDown() override { m_filter.ReleaseResources(device()); }
  MoravelNoiseEstimationFilter m_filter;
};
INSTANTIATE_CHIPS(NoiseEstimationSwitch, (std::vector<ChipId>{{110, 20}, {143, 40}}));

// Switched off, or where the chip has not the programs, the caller's own strength stands; the estimator then asks
// for no program that the table lacks, which would be reported. It is on by default only where the chip is in
// holistic-adapt mode and the adaptive-denoise option is set too.
TEST_P(NoiseEstimationSwitch, LeavesTheCallersStrengthWithoutAMeasurement) {
  const bool hasPrograms = GetParam().family < 143;
  const SettingValue mode{Setting::CmMode_HolisticAdapt, 1}, option{Setting::CmMode_HolisticAdaptOptions, 2};
  const std::vector<std::vector<SettingValue>> cases =
      hasPrograms ? std::vector<std::vector<SettingValue>>{{}, {mode}, {option}}
                  : std::vector<std::vector<SettingValue>>{{mode, option}};
  for (size_t i = 0; i < cases.size(); ++i) {
    m_filter.ReleaseResources(device());
    Stop();
    options.settings = cases[i];
    Surface& surface = Upload(WithNoise({Scene(Format::Nv12, 64, 32, 0)}, 4).front());
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(m_filter.PreservePlane(device(), *surface.GetPlane()), Status::Ok);
      float level = 0.6f;
      EXPECT_EQ(m_filter.GetSmoothedNoiseLevel(device(), level), Status::Ok);
      EXPECT_EQ(level, 0.6f) << i;
      static_cast<void>(Read(surface));
    }
    EXPECT_EQ(m_filter.GetLastSmoothedNoiseLevel(), 0) << i;
  }
}

}  // namespace
}  // namespace zyl::test
