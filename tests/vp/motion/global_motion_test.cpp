// The global-model estimator of the second frame-rate converter: its pyramids, its fields on a known motion, and the
// launch sizes and thresholds of the converter's kernels.

#include <array>
#include <cstring>
#include <mutex>

#include "core/device.h"
#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "shaders/block_search_records.h"
#include "shaders/motion_vectors.h"
#include "sim/gpu/gpu.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "vp/filters/motion/frc_base_filter.h"
#include "vp/filters/motion/frc_mvf_filter.h"
#include "vp/filters/motion/frc_ver2_kernels.h"
#include "vp/filters/motion/global_motion_filter.h"
#include "vp/filters/motion/motion_model_filter.h"

namespace zyl {
namespace {

using namespace test;
using Direction = MoravelMotionEstimationVer2Filter::Direction;

class GlobalMotion : public DeviceTest {
 protected:
  GlobalMotion() { options.chip = {141, 1}; }
  ~GlobalMotion() override { m_estimator.ReleaseResources(device()); }

  Status Prepare(const Picture& picture) {
    m_frames.push_back(ToSurface(device(), picture, SurfaceFormatId::Nv12));
    return m_estimator.PrepareFrame(device(), *m_frames.back());
  }

  // Each field of the newest pyramid: blocks across and down.
  std::vector<std::pair<uint32_t, uint32_t>> Grids(Direction direction) const {
    std::vector<std::pair<uint32_t, uint32_t>> grids;
    const VectorFieldPyramid& pyramid = *m_estimator.GetVectorsPyramid(direction);
    for (uint32_t entry = 0; entry < pyramid.GetCount(); ++entry)
      grids.emplace_back(pyramid.Get(entry)->GetWidthInBlocks(), pyramid.Get(entry)->GetHeightInBlocks());
    return grids;
  }

  MoravelMotionEstimationVer2Filter m_estimator;
  std::vector<SurfacePtr> m_frames;
};

TEST_F(GlobalMotion, FourLevelSearchKeepsFiveLevelsFromSevenHundredAndTwentyPixels) {
  using Grid = std::vector<std::pair<uint32_t, uint32_t>>;
  m_estimator.SetSearchMode(false);
  ASSERT_EQ(Prepare(Picture::Solid(Format::Nv12, 1920, 1080, {90, 128, 128, 255})), Status::Ok);
  EXPECT_EQ(m_estimator.GetLevelCount(), 5u);
  EXPECT_EQ(Grids(Direction::Forward), (Grid{{240, 136}, {120, 68}, {60, 34}, {30, 18}, {16, 10}, {8, 6}}));
  EXPECT_EQ(m_estimator.GetImagePyramid()->GetCount(), 5u);

  ASSERT_EQ(Prepare(Picture::Solid(Format::Nv12, 640, 480, {90, 128, 128, 255})), Status::Ok);
  EXPECT_EQ(m_estimator.GetLevelCount(), 4u);
  EXPECT_EQ(m_estimator.GetFrameCount(), 1u) << "a new size starts again";
  EXPECT_EQ(Grids(Direction::Backward), (Grid{{80, 60}, {40, 30}, {20, 16}, {10, 8}, {6, 4}}));

  // From 720 pixels across the four-level mode keeps its fifth level.
  for (const auto& [width, levels] : {std::pair{718u, 4u}, std::pair{720u, 5u}}) {
    ASSERT_EQ(Prepare(Picture::Solid(Format::Nv12, width, 480, {90, 128, 128, 255})), Status::Ok);
    EXPECT_EQ(m_estimator.GetLevelCount(), levels) << width;
  }

  // Five searched levels need five levels, even after the narrow frames of the four-level mode.
  m_estimator.SetSearchMode(true);
  ASSERT_EQ(Prepare(Picture::Solid(Format::Nv12, 640, 480, {90, 128, 128, 255})), Status::Ok);
  EXPECT_EQ(m_estimator.GetLevelCount(), 5u);
}

// Until the second frame nothing is compared and nothing is done.
TEST_F(GlobalMotion, TheFirstFrameSearchesNothing) {
  ASSERT_EQ(Prepare(Generated("testsrc2=size=320x180:rate=25", 1)[0]), Status::Ok);
  bool done = true;
  EXPECT_EQ(m_estimator.Execute(device(), nullptr, Direction::Forward, &done), Status::Ok);
  EXPECT_FALSE(done);
}

// The first five frames are searched as if each followed a cut, whatever the detector says: no history helps them.
// From the sixth the detector's record counts, and a steady picture is searched with its history.
TEST_F(GlobalMotion, TheFirstFiveFramesAreSearchedAsAfterACut) {
  const SurfacePtr steady = MakeSurface(device(), 4, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  {
    const SurfaceLock lock(device(), *steady, lock_flag::kWriteOnly);
    *lock.Data<motion::SceneChangeRecord>() = {};
  }
  const Picture picture = Generated("testsrc2=size=320x180:rate=25", 1)[0];
  for (uint32_t frame = 1; frame <= 7; ++frame) {
    ASSERT_EQ(Prepare(picture), Status::Ok);
    if (frame < 2) continue;
    bool done = false;
    ASSERT_EQ(m_estimator.Execute(device(), steady.get(), Direction::Forward, &done), Status::Ok);
    ASSERT_TRUE(done);
    host().Flush();
    const MoravelMotionVectorsField& field = *m_estimator.GetVectorsPyramid(Direction::Forward)->Get(1);
    const SurfaceLock lock(device(), field.AddInfo(), lock_flag::kReadOnly);
    const uint16_t flags = lock.Data<motion::VectorInfo>()[0].flags;
    EXPECT_EQ(flags, motion::VectorInfo::kSearched | (frame <= 5 ? motion::VectorInfo::kCut : 0)) << "frame " << frame;
  }
}

// The vector-field filter takes each block's motion to the median of the 3 x 3 blocks around it and keeps the rest of
// its record: a smooth field stays, a lone outlier goes. Both passes read a grid of the blocks rounded up to 16 x 4,
// in groups of 16 x 4 threads; each binds its output over the rows' whole pitch and its input as wide as the field.
TEST_F(GlobalMotion, TheVectorFieldFilterRemovesALoneOutlier) {
  constexpr uint32_t kBlocksX = 17, kBlocksY = 9;
  const SurfacePtr field =
      MakeSurface(device(), kBlocksX * 8, kBlocksY, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  const auto recordOf = [](int32_t x, int32_t y) {
    return MotionSearchBlockResult{.bestSAD = static_cast<uint32_t>(7 * x + y), .motion = {2 * x - 9, 3 - y}};
  };
  {
    const SurfaceLock lock(device(), *field, lock_flag::kWriteOnly);
    auto* pRecords = lock.Data<MotionSearchBlockResult>();
    for (int32_t y = 0; y < static_cast<int32_t>(kBlocksY); ++y)
      for (int32_t x = 0; x < static_cast<int32_t>(kBlocksX); ++x) pRecords[y * kBlocksX + x] = recordOf(x, y);
    pRecords[2 * kBlocksX + 9].motion = {100, -100};
  }
  const uint32_t fieldBytes = kBlocksX * 8 * kBlocksY * 4;
  const uint32_t pitchBytes = field->GetPlane()->GetPitchInFormat(PlaneFormat::R32) * 4 * kBlocksY;
  ASSERT_GT(pitchBytes, fieldBytes);
  std::mutex guarded;
  std::vector<std::pair<uint32_t, std::vector<std::byte>>> grids;
  std::vector<std::vector<uint64_t>> buffers;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(guarded);
    grids.emplace_back(launch.shader, launch.grid);
    buffers.push_back(launch.bufferBytes);
  });
  MoravelFRCMvfFilter filter;
  ASSERT_EQ(filter.Execute(device(), *field, kBlocksX, kBlocksY), Status::Ok);
  host().Flush();
  machine().GetGpu().SetShaderLaunchListener({});
  filter.ReleaseResources(device());
  ASSERT_EQ(grids.size(), 2u);
  for (const auto& [shader, grid] : grids) {
    std::array<uint32_t, 11> words{};
    ASSERT_GE(grid.size(), sizeof words);
    std::memcpy(words.data(), grid.data(), sizeof words);
    EXPECT_THAT(words, testing::ElementsAre(32, 12, 1, 2, 16, 4, 1, 0, 2, 3, 1)) << shader;
  }
  for (const auto& bytes : buffers) EXPECT_THAT(bytes, testing::ElementsAre(pitchBytes, fieldBytes));
  const SurfaceLock lock(device(), *field, lock_flag::kReadOnly);
  const auto* pRecords = lock.Data<MotionSearchBlockResult>();
  for (int32_t y = 0; y < static_cast<int32_t>(kBlocksY); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(kBlocksX); ++x) {
      const MotionSearchBlockResult& record = pRecords[y * kBlocksX + x];
      EXPECT_EQ(std::pair(record.motion, record.bestSAD), std::pair(recordOf(x, y).motion, recordOf(x, y).bestSAD))
          << x << " " << y;
    }
  }
}

// The work surface is made after the two constant buffers; when the host refuses it, the call answers as the surface
// service does, and no pass runs.
TEST_F(GlobalMotion, AVectorFieldFilterWithoutItsWorkSurfaceAnswersAsTheSurfaceService) {
  const SurfacePtr field = MakeSurface(device(), 64, 4, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  MoravelFRCMvfFilter filter;
  kernel().Failures().FailCallback(2, "CreateResource");
  EXPECT_EQ(filter.Execute(device(), *field, 8, 4), Status::Fail);
  EXPECT_TRUE(kernel().Failures().HasStruck());
  kernel().Failures().Disarm();
  filter.ReleaseResources(device());
}

// The motion model's dispatch block names a group for each block of the level that wrote it first, though the passes
// run one group of 16 x 4 threads for each 16 x 4 blocks.
TEST_F(GlobalMotion, TheMotionModelsDispatchBlockCountsTheFirstLevelsBlocks) {
  const MotionLevelParams level = {
      .blocksX = 17, .blocksY = 5, .candidateCount = 17 * 5, .gridStepX = 8, .gridStepY = 8};
  const SurfacePtr parameters =
      MakeSurface(device(), sizeof level / 4, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  {
    const SurfaceLock lock(device(), *parameters, lock_flag::kWriteOnly);
    std::memcpy(lock.Data(), &level, sizeof level);
  }
  const SurfacePtr candidates = MakeSurface(device(), 17 * 5 * 4, 1, SurfaceFormatId::Xrgb8888);
  std::mutex guarded;
  std::vector<sim::gpu::ShaderLaunch> launches;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(guarded);
    launches.push_back(launch);
  });
  OldivarMotionModelFilter filter;
  MotionLevelParams finer = level;
  finer.blocksX = 40;
  ASSERT_EQ(filter.PredictTopLevel(device(), *candidates, *parameters, level), Status::Ok);
  ASSERT_EQ(filter.PredictTopLevel(device(), *candidates, *parameters, finer), Status::Ok);
  host().Flush();
  machine().GetGpu().SetShaderLaunchListener({});
  filter.ReleaseResources(device());

  ASSERT_EQ(launches.size(), 2u);
  const std::pair<uint32_t, uint32_t> groupsRun[] = {{2, 2}, {3, 2}};
  for (size_t i = 0; i < launches.size(); ++i) {
    std::array<uint32_t, 12> words{};
    ASSERT_GE(launches[i].grid.size(), sizeof words);
    std::memcpy(words.data(), launches[i].grid.data(), sizeof words);
    EXPECT_THAT(words, testing::ElementsAre(272, 20, 1, 2, 16, 4, 1, 0, 17, 5, 1, 0)) << i;
    EXPECT_EQ(std::pair(launches[i].groups.x, launches[i].groups.y), groupsRun[i]) << i;
    EXPECT_EQ(std::pair(launches[i].groupSize.x, launches[i].groupSize.y), std::pair(16u, 4u)) << i;
  }
}

TEST(FrcVer2Kernels, WorkSizesCountItemsOfTheirSteps) {
  struct Case {
    std::array<uint64_t, 3> global, local, offset, step, wantGlobal, wantOffset;
  };
  const Case kCases[] = {
      {{1918, 1, 1}, {8, 1, 1}, {0, 0, 0}, {4, 1, 1}, {480, 1, 1}, {0, 0, 0}},
      {{1920, 1, 1}, {8, 1, 1}, {6, 0, 0}, {4, 1, 1}, {488, 1, 1}, {1, 0, 0}},
      {{1920, 1080, 1}, {256, 1, 1}, {0, 0, 0}, {4, 2, 1}, {512, 540, 1}, {0, 0, 0}},
  };
  for (Case c : kCases) {
    EXPECT_EQ(CalculateGlobalWorkSize(c.global, c.local, c.offset, c.step), 1u);
    EXPECT_EQ(c.global, c.wantGlobal);
    EXPECT_EQ(c.offset, c.wantOffset);
  }
}

TEST(FrcVer2Kernels, FallbackThresholdsFollowTheWidth) {
  struct Case {
    uint32_t width;
    int32_t strength;
    int32_t longVectors, bigOcclusion;
  };
  const Case kCases[] = {{1000, 50, 200, 24}, {1280, 50, 200, 24}, {1920, 50, 256, 32}, {2280, 50, 256, 32},
                         {2281, 50, 384, 48}, {3840, 50, 384, 48}, {1280, 0, 200, 29},  {1280, 100, 200, 19}};
  for (const Case& c : kCases) {
    const FallbackThresholds thresholds = FallbackThresholdsFor(c.width, c.strength, true);
    EXPECT_EQ(std::pair(thresholds.longVectors, thresholds.bigOcclusion), std::pair(c.longVectors, c.bigOcclusion))
        << c.width << " " << c.strength;
  }
  EXPECT_EQ(FallbackThresholdsFor(3840, 50, false).longVectors, 256) << "the first converter stops at 1920";
}

}  // namespace
}  // namespace zyl
