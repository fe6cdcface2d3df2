// The deblocking filter: its strength from the measured blockiness, and what it does to block edges and image edges.
#include <cmath>
#include <mutex>

#include "core/surface/surface_srv.h"
#include "shaders/shader_id.h"
#include "sim/gpu/gpu.h"
#include "support/failure_sweep.h"
#include "support/lavfi.h"
#include "support/tuning_tool.h"
#include "vp/filters/noise/deblocking_filter.h"
#include "vp/noise/artefacts.h"
#include "vp/qad_visualizer.h"

namespace zyl::test {
namespace {

TEST(DeblockingStrength, FollowsTheBlockinessFromAQuarterOn) {
  constexpr uint32_t kNone = MoravelDeblockingFilter::kNoDeblocking;
  for (auto [blockiness, strength] : {std::pair{0.0f, kNone},
                                      {0.24f, kNone},
                                      {0.25f, 1u},
                                      {0.3f, 1u},
                                      {0.5f, 13u},
                                      {1.0f, 42u},
                                      {2.0f, 100u},
                                      {5.0f, 100u},
                                      {NAN, kNone}})
    EXPECT_EQ(MoravelDeblockingFilter::StrengthOf(blockiness), strength) << blockiness;
}

class Deblocking : public FilterRig {
 protected:
  // The older control centre holds a deblocking level.
  Deblocking() {
    options.settings = {
        {Setting::PAVONextVideoSettings_NA, 1}, {Setting::Deblocking, 100}, {Setting::Deblocking_DEF, 100}};
  }
  void TearDown() override { m_filter.ReleaseResources(device()); }

  Picture Run(const Picture& picture, RectF rect) {
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    EXPECT_EQ(m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), true), Status::Ok);
    EXPECT_EQ(m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), true), Status::Ok);
    return Read(dst);
  }

  MoravelDeblockingFilter m_filter;
};
INSTANTIATE_CHIPS(Deblocking, (std::vector<ChipId>{{110, 20}, {130, 80}}));

TEST_P(Deblocking, SmoothsBlockStepsAndKeepsImageEdges) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const auto [smooth, blocky] = BlockyGradient(kWidth, kHeight);
  const Picture result = Run(blocky, RectF::Of({kWidth, kHeight}));
  EXPECT_GT(LumaPsnr(result, smooth), LumaPsnr(blocky, smooth) + 1);
  for (uint32_t y = 0; y < kHeight; ++y) EXPECT_GT(result.Get(32, y)[0] - result.Get(31, y)[0], 70) << y;
  EXPECT_EQ(result.Get(5, 5)[1], 128) << "the chroma is the input's";
}

// A staircase of flat blocks `step` levels apart: across each block edge the two pixels beside it move by delta =
// (4 step - step + 4) / 8, rounded down, toward each other, and the second pixels by half of it, rounded toward 0:
// steps of 6 give 2 and 1, steps of 4 give 2 and 1 only by the rounding term's 4, and steps of 9 give 3 and 1.
TEST_P(Deblocking, TheSecondPixelsFromAnEdgeMoveHalfAsFar) {
  constexpr uint32_t kWidth = 64, kHeight = 72;  // nine block rows: the last is the second group's
  struct Case {
    float step, delta, half;
  };
  for (const Case& c : {Case{6, 2, 1}, Case{4, 2, 1}, Case{9, 3, 1}}) {
    const Picture stairs = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t) {
      return Pixel{100.0f + c.step * static_cast<float>(x / 8), 128, 128, 255};
    });
    const Picture result = Run(stairs, RectF::Of({kWidth, kHeight}));
    m_filter.ReleaseResources(device());
    for (uint32_t edge = 8; edge < kWidth; edge += 8) {
      const float before = stairs.Get(edge - 1, 0)[0], after = before + c.step;
      for (uint32_t y = 0; y < kHeight; y += 5) {
        EXPECT_THAT((std::vector<float>{result.Get(edge - 2, y)[0], result.Get(edge - 1, y)[0], result.Get(edge, y)[0],
                                        result.Get(edge + 1, y)[0]}),
                    testing::ElementsAre(before + c.half, before + c.delta, after - c.delta, after - c.half))
            << "step " << c.step << ", edge " << edge << ", row " << y;
      }
    }
  }
  // The same down the rows.
  constexpr uint32_t kTall = kHeight;
  const Picture stairs = Picture::Paint(Format::Nv12, kWidth, kTall, [&](uint32_t, uint32_t y) {
    return Pixel{100.0f + 6 * static_cast<float>(y / 8), 128, 128, 255};
  });
  const Picture result = Run(stairs, RectF::Of({kWidth, kTall}));
  for (uint32_t edge = 8; edge < kTall; edge += 8) {
    const float before = stairs.Get(0, edge - 1)[0], after = before + 6;
    for (uint32_t x = 0; x < kWidth; x += 5) {
      EXPECT_THAT((std::vector<float>{result.Get(x, edge - 2)[0], result.Get(x, edge - 1)[0], result.Get(x, edge)[0],
                                      result.Get(x, edge + 1)[0]}),
                  testing::ElementsAre(before + 1, before + 2, after - 2, after - 1))
          << "edge " << edge << ", column " << x;
    }
  }
  m_filter.ReleaseResources(device());
  // Four rows more make a partial block row, which is left as it is.
  const Picture across = Picture::Paint(Format::Nv12, kWidth, kHeight + 4, [&](uint32_t x, uint32_t) {
    return Pixel{100.0f + 6 * static_cast<float>(x / 8), 128, 128, 255};
  });
  const Picture partial = Run(across, RectF::Of({kWidth, kHeight + 4}));
  for (uint32_t y = kHeight; y < kHeight + 4; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(partial.Get(x, y)[0], across.Get(x, y)[0]) << x << "," << y;
  EXPECT_NE(partial.Get(7, kHeight - 1)[0], across.Get(7, kHeight - 1)[0]);
}

// The first detector pass binds its four maps over the whole pitch of their one row; the second pass and the removers
// see them as wide as the blocks they hold.
TEST_P(Deblocking, TheFirstDetectorPassSeesItsMapsOverTheirPitch) {
  constexpr uint32_t kWidth = 64, kHeight = 32, kBlocks = kWidth / 8 * (kHeight / 8);
  std::mutex guarded;
  std::vector<std::pair<uint32_t, std::vector<uint64_t>>> launches;
  machine().GetGpu().SetShaderLaunchListener([&](const sim::gpu::ShaderLaunch& launch) {
    const std::lock_guard guard(guarded);
    launches.emplace_back(launch.shader, launch.bufferBytes);
  });
  const Picture picture = Generated("testsrc2=size=64x32:rate=25", 1)[0];
  static_cast<void>(Run(picture, RectF::Of({kWidth, kHeight})));
  machine().GetGpu().SetShaderLaunchListener({});

  // The maps are surfaces of one 32-bit word a block, as this one.
  const SurfacePtr map =
      MakeSurface(device(), kBlocks, 1, SurfaceFormatId::Xrgb8888, {.pool = MemoryPool::PreferVisible});
  const uint64_t pitchBytes = uint64_t{map->GetPlane()->GetPitchInFormat(PlaneFormat::R32)} * 4;
  const uint64_t widthBytes = kBlocks * 4;
  ASSERT_GT(pitchBytes, widthBytes);
  const auto bytesOf = [&](ShaderId id) {
    const auto it = std::ranges::find(launches, Number(id), &std::pair<uint32_t, std::vector<uint64_t>>::first);
    return it == launches.end() ? std::vector<uint64_t>{} : it->second;
  };
  const std::vector<uint64_t> detect = bytesOf(ShaderId::DeblockDetect);
  ASSERT_EQ(detect.size(), 5u);
  EXPECT_THAT(std::vector(detect.begin() + 1, detect.end()), testing::Each(pitchBytes));
  EXPECT_THAT(bytesOf(ShaderId::DeblockRefineWeights), testing::Each(widthBytes));
}

// The removers smooth the luma alone: chroma of any colour comes through as it went in.
TEST_P(Deblocking, ChromaPassesThroughWhole) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture blocky = BlockyGradient(kWidth, kHeight).damaged;
  const Picture coloured = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    const Pixel luma = blocky.Get(x, y);
    return Pixel{luma[0], static_cast<float>(60 + (x * 7 + y * 3) % 130), static_cast<float>(200 - (x + 5 * y) % 90),
                 255};
  });
  const Picture result = Run(coloured, RectF::Of({kWidth, kHeight}));
  for (uint32_t y = 0; y < kHeight; y += 2) {
    for (uint32_t x = 0; x < kWidth; x += 2) {
      ASSERT_EQ(result.Get(x, y)[1], coloured.Get(x, y)[1]) << x << "," << y;
      ASSERT_EQ(result.Get(x, y)[2], coloured.Get(x, y)[2]) << x << "," << y;
    }
  }
  EXPECT_THAT(LumaOf(result), testing::Not(SamePixels(LumaOf(coloured))));
}

TEST_P(Deblocking, ARectangleWithoutAWholeBlockIsOnlyCopied) {
  const Picture picture = Noise(Format::Nv12, 16, 16);
  const Picture result = Run(picture, {0, 0, 4, 16});
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 4; ++x) ASSERT_EQ(result.Get(x, y)[0], picture.Get(x, y)[0]) << x << "," << y;
  EXPECT_EQ(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking);
}

// A rectangle that starts between block columns is worked from its own aligned left edge: a smooth ramp, which has
// no block steps, comes through whole over the rectangle, and nothing is written left of it.
TEST_P(Deblocking, ARectangleOffTheBlockGridIsCopiedWhereItLies) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture ramp = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(40 + 2 * x + y), 128, 128, 255};
  });
  const Picture blank = Read(Blank(Format::Nv12, kWidth, kHeight));
  const Picture result = Run(ramp, {4, 0, 60, 32});
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < 60; ++x)
      ASSERT_EQ(result.Get(x, y)[0], (x < 4 ? blank : ramp).Get(x, y)[0]) << x << "," << y;
}

// A rectangle whose sides lie between words has fewer whole blocks than its row widened to whole words: every pass
// finds a block's flags and weights in the row of the maps that holds its own block. A step of 6 levels on the grid
// lies at x = 16 in the even block rows and at x = 32 in the odd ones: each row's own step is smoothed, and no other
// (in the rows that the horizontal edges between the block rows leave alone).
TEST_P(Deblocking, ARectangleBetweenWordsSmoothsEachRowsOwnEdges) {
  constexpr uint32_t kWidth = 64, kHeight = 48;
  const auto edgeOf = [](uint32_t y) { return y / 8 % 2 ? 32u : 16u; };
  const Picture steps = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    return Pixel{x < edgeOf(y) ? 100.0f : 106.0f, 128, 128, 255};
  });
  const Picture result = Run(steps, {3, 0, 61, kHeight});
  for (uint32_t y = 0; y < kHeight; ++y) {
    if (y % 8 < 2 || y % 8 >= 6) continue;
    const uint32_t edge = edgeOf(y), other = 48 - edge;
    EXPECT_THAT((std::vector<float>{result.Get(edge - 1, y)[0], result.Get(edge, y)[0], result.Get(other - 1, y)[0],
                                    result.Get(other, y)[0]}),
                testing::ElementsAre(102, 104, steps.Get(other - 1, y)[0], steps.Get(other, y)[0]))
        << "row " << y;
  }
}

TEST_P(Deblocking, AFailureLeavesNothingBehindAndTheNextFrameWorks) {
  AllowAssertions();
  // Each blockiness buffer reports with its own name.
  for (const char* pText :
       {"m_pHABlockDetectorGlobal[0] allocation failed", "m_pHABlockDetectorGlobal[1] allocation failed",
        "m_pHABlockDetectorGlobal[0] fill failed", "m_pHABlockDetectorGlobal[1] fill failed",
        "HABlockDetectorGlobal buffer 0 locking failed", "HABlockDetectorGlobal buffer 1 locking failed"})
    ExpectAssertion(pText);
  const Picture picture = Noise(Format::Nv12, 32, 16);
  const RectF rect = {0, 0, 32, 16};
  const Picture expected = Run(picture, rect);
  m_filter.ReleaseResources(device());
  for (Failing failing : {Failing::Allocations, Failing::Callbacks})
    for (FailureSweep sweep(failing); sweep.Next();) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, 32, 16);
      static_cast<void>(sweep.Run(kernel(), [&] {
        const Status status = m_filter.ExecuteDetectors(device(), src, rect, rect.Origin(), true);
        return status == Status::Ok ? m_filter.ExecuteRemovers(device(), dst, dst, src, src, rect, rect.Origin(), true)
                                    : status;
      }));
      EXPECT_THAT(LumaOf(Run(picture, rect)), SamePixels(LumaOf(expected)));
      m_filter.ReleaseResources(device());
    }
}

class BlockinessDetector : public Deblocking {
 protected:
  BlockinessDetector() {
    options.settings.push_back({Setting::CmMode_HolisticAdapt, 1});
    options.settings.push_back({Setting::CmMode_HolisticAdaptOptions, 4});
  }
};
INSTANTIATE_CHIPS(BlockinessDetector, (std::vector<ChipId>{{110, 20}}));

// The strength follows the frame before: none for the first, then as much as the blocks show.
TEST_P(BlockinessDetector, MeasuresTheFrameBeforeAndLeavesASmoothPictureAlone) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const auto picture = [&](float blockSteps) {
    return Picture::Paint(Format::Nv12, kWidth, kHeight, [=](uint32_t x, uint32_t y) {
      const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
      return Pixel{std::round(70 + 0.5f * static_cast<float>(x) + blockSteps * offset), 128, 128, 255};
    });
  };
  const RectF rect = RectF::Of({kWidth, kHeight});
  const Picture blocky = picture(1.5f);
  EXPECT_THAT(LumaOf(Run(blocky, rect)), SamePixels(LumaOf(blocky)));
  EXPECT_EQ(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking);
  static_cast<void>(Run(blocky, rect));
  EXPECT_NE(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking);
  EXPECT_GT(m_filter.GetStrength(), 40u);

  m_filter.ReleaseResources(device());
  const Picture smooth = picture(0);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_THAT(LumaOf(Run(smooth, rect)), SamePixels(LumaOf(smooth))) << frame;
    EXPECT_EQ(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking) << frame;
  }
}

// The blockiness is smoothed over the frames, seven eighths of the level kept and an eighth of each new reading
// taken: after a blocky frame, each flat one lowers it to 7/8 of itself, and the strength follows.
TEST_P(BlockinessDetector, TheBlockinessFallsByAnEighthAFrameAfterTheBlocksGo) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture blocky = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
    return Pixel{std::round(70 + 0.5f * static_cast<float>(x) + offset), 128, 128, 255};
  });
  const Picture flat = Picture::Solid(Format::Nv12, kWidth, kHeight, {100, 128, 128, 255});
  const RectF rect = RectF::Of({kWidth, kHeight});
  static_cast<void>(Run(blocky, rect));
  static_cast<void>(Run(flat, rect));
  const uint32_t first = m_filter.GetStrength();
  ASSERT_GT(first, 40u);
  ASSERT_LT(first, 100u) << "the reading must not saturate";
  // The strength says the first reading to within one step of (x - 0.3) x 99 / 1.7.
  const float low = (static_cast<float>(first) - 1.5f) * 1.7f / 99 + 0.3f;
  const float high = (static_cast<float>(first) - 0.5f) * 1.7f / 99 + 0.3f;
  float kept = 1;
  for (int frame = 1; frame <= 4; ++frame) {
    static_cast<void>(Run(flat, rect));
    kept *= 0.875f;
    EXPECT_GE(m_filter.GetStrength(), MoravelDeblockingFilter::StrengthOf(low * kept)) << frame;
    EXPECT_LE(m_filter.GetStrength(), MoravelDeblockingFilter::StrengthOf(high * kept)) << frame;
  }
}

// A frame with the detector switched off starts the measuring over: the first frame after it has no deblocking, as no
// reading of its own is there yet, and the one after takes the frame before's.
class BlockinessDetectorSwitched : public BlockinessDetector {
 protected:
  BlockinessDetectorSwitched() { options.settings.push_back({Setting::TPActive, 1}); }
  void TearDown() override {
    BlockinessDetector::TearDown();
    m_tool.Set({});
  }
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(BlockinessDetectorSwitched, (std::vector<ChipId>{{110, 20}}));

TEST_P(BlockinessDetectorSwitched, AFrameWithoutTheDetectorStartsTheMeasuringOver) {
  constexpr uint32_t kWidth = 64, kHeight = 32;
  const Picture blocky = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t y) {
    const float offset = static_cast<float>(((x / 8) * 7 + (y / 8) * 3) % 5) - 2;
    return Pixel{std::round(70 + 0.5f * static_cast<float>(x) + offset), 128, 128, 255};
  });
  const RectF rect = RectF::Of({kWidth, kHeight});
  static_cast<void>(Run(blocky, rect));
  static_cast<void>(Run(blocky, rect));
  const uint32_t measured = m_filter.GetStrength();
  ASSERT_GT(measured, 40u);
  ASSERT_LT(measured, 100u);

  m_tool.Set({{"DeblockingBlockiness", 0.0f}});
  static_cast<void>(Run(blocky, rect));
  EXPECT_EQ(m_filter.GetStrength(), 100u) << "the panel's level";
  m_tool.Set({});
  EXPECT_THAT(LumaOf(Run(blocky, rect)), SamePixels(LumaOf(blocky)));
  EXPECT_EQ(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking);
  static_cast<void>(Run(blocky, rect));
  EXPECT_EQ(m_filter.GetStrength(), measured);
}

// With the debug text on, the detector prints the strength it settled on, -1 for none, six columns in at row 32.
class BlockinessDetectorShown : public BlockinessDetector {
 protected:
  BlockinessDetectorShown() { options.settings.push_back({Setting::EnableVisualizer, 1}); }
};
INSTANTIATE_CHIPS(BlockinessDetectorShown, (std::vector<ChipId>{{110, 20}}));

TEST_P(BlockinessDetectorShown, TheDebugTextShowsTheStrength) {
  const Picture picture = Noise(Format::Nv12, 256, 64);
  const Picture shown = Run(picture, RectF::Of({256, 64}));
  ASSERT_EQ(m_filter.GetStrength(), MoravelDeblockingFilter::kNoDeblocking);
  Surface& expected = Upload(picture);
  ASSERT_EQ(QADVisualizer::PrintOnPlane(device(), *expected.GetPlane(), "HA blockiness = -1", 6, 32, 255, 0),
            Status::Ok);
  EXPECT_THAT(LumaOf(shown), testing::Not(SamePixels(LumaOf(picture))));
  EXPECT_THAT(LumaOf(shown), SamePixels(LumaOf(Read(expected))));
}

}  // namespace
}  // namespace zyl::test
