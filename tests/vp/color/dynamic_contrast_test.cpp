// Dynamic contrast by compute programs, against a direct count of the picture's levels and against FFmpeg's
// equalisation.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/cmd/cmd_buf.h"
#include "core/surface/surface_srv.h"
#include "shaders/contrast_curve.h"
#include "sim/kernel/escapes.h"
#include "support/failure_sweep.h"
#include "support/filter_rig.h"
#include "support/lavfi.h"
#include "support/tuning_tool.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/color/dynamic_contrast_filter.h"
#include "vp/filters/color/dynamic_contrast_ver2_filter.h"
#include "zyl/escape.h"

namespace zyl::test {
namespace {

using namespace dynamic_contrast;

// Camera-like footage with its contrast lowered: levels from about 80 to 180.
Clip LowContrastClip(size_t frames) {
  return Filtered(Generated("mandelbrot=size=128x72:rate=25", frames), "eq=contrast=0.6");
}

std::array<uint32_t, kBins> CountLevels(const Picture& picture) {
  std::array<uint32_t, kBins> histogram{};
  for (uint32_t y = 0; y < picture.Height(); ++y)
    for (uint32_t x = 0; x < picture.Width(); ++x) ++histogram[static_cast<uint32_t>(picture.Get(x, y)[0])];
  return histogram;
}

// The levels below which 5 % and 95 % of the luma lie.
std::pair<int, int> Spread(const Picture& picture) {
  const auto histogram = CountLevels(picture);
  const uint32_t pixels = picture.Width() * picture.Height();
  int low = -1, high = 0;
  for (uint32_t level = 0, sum = 0; level < kBins; ++level) {
    sum += histogram[level];
    if (low < 0 && sum * 20 >= pixels) low = static_cast<int>(level);
    if (sum * 20 < pixels * 19) high = static_cast<int>(level) + 1;
  }
  return {low, high};
}

// The curve's step for a direct count of the picture's levels.
void Count(const Picture& picture, DcCurveState& state) {
  state.histogram = CountLevels(picture);
  state.pixelCount = picture.Width() * picture.Height();
  state.BuildDeltaCurve(1, 0.5f, true);
  state.EstimateChromaGain();
  state.SmoothAndBuildLut();
}

// The picture through the table, and its chroma scaled by the gain.
Picture Applied(const Picture& picture, const DcCurveState& state) {
  const float gain = LimitGain(state.gain);
  Picture applied = picture;
  for (uint32_t y = 0; y < picture.Height(); ++y) {
    for (uint32_t x = 0; x < picture.Width(); ++x) {
      Pixel p = picture.Get(x, y);
      p[0] = std::clamp(std::round(state.lut[static_cast<uint32_t>(p[0])]), 0.0f, 255.0f);
      for (int c = 1; c < 3; ++c) p[c] = std::clamp(std::round((p[c] - 128) * gain + 128), 0.0f, 255.0f);
      applied.Set(x, y, p);
    }
  }
  return applied;
}

class DynamicContrastVer2 : public FilterRig {
 protected:
  // Each picture through the filter in turn.
  Clip Run(const Clip& pictures, bool enabled = true) {
    const auto pFilter = device().GetFactory().CreateDynamicContrastVer2Filter();
    EXPECT_TRUE(pFilter);
    Clip shown;
    for (const Picture& picture : pictures) {
      Surface& src = Upload(picture);
      Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
      EXPECT_EQ(pFilter->Execute(device(), {.dst = dst,
                                            .measured = src,
                                            .src = src,
                                            .srcRect = src.GetRect(),
                                            .frameRect = src.GetRect(),
                                            .dstOrigin = {},
                                            .dynamicContrast = enabled,
                                            .outputEnhance = false,
                                            .strength = 1}),
                Status::Ok);
      shown.push_back(Read(dst));
    }
    pFilter->ReleaseResources(device());
    return shown;
  }
};
INSTANTIATE_CHIPS(DynamicContrastVer2, (std::vector<ChipId>{{130, 80}, {142, 1}}));

// The debug curve is a 256-level box at the target's top left, drawn at half size on a target below 720 rows. A new
// filter's curve lies at level 0: a line from row 256, or along row 128 at half size.
TEST_P(DynamicContrastVer2, TheDebugCurveIsHalvedBelowSevenHundredAndTwentyRows) {
  for (const auto& [height, row] : {std::pair{720u, 256u}, {719u, 128u}}) {
    SCOPED_TRACE(testing::Message() << height << " rows");
    Surface& target = Blank(Format::Xrgb, 300, height);
    const OldivarDynamicContrastVer2Filter filter;
    ASSERT_EQ(filter.DrawDebugCurve(device(), target), Status::Ok);
    const Picture shown = Read(target);
    const Pixel curve{0xff, 0x80, 0x80, 255};
    const uint32_t end = 256 * row / 256 + row / 128;  // one past the curve's last column: 258, or 129 at half size
    EXPECT_THAT(shown.Get(end - 30, row), ColorNear(curve, 0));
    EXPECT_THAT(shown.Get(end - 30, row - 1), testing::Not(ColorNear(curve, 0)));
    EXPECT_THAT(shown.Get(end, row), testing::Not(ColorNear(curve, 0)));
    EXPECT_THAT(shown.Get(end - 30, 2 * row), testing::Not(ColorNear(curve, 0)));
  }
}

// The drawn curve is the base curve in eight-bit levels: column i is lit at the height of the table's level i, clear
// of the grid's marks on the diagonal (columns 0 to 2 and 7 to 9 of every eight).
TEST_P(DynamicContrastVer2, TheDebugCurveFollowsTheTableOfTheBaseCurve) {
  OldivarDynamicContrastVer2Filter filter;
  filter.SetSize({128, 72});
  filter.FrameCounter() = 1;
  const SurfacePtr histogram = MakeSurface(device(), kBins, 1, SurfaceFormatId::Xrgb8888, kCpuVisible);
  const SurfacePtr lut = MakeSurface(device(), kBins, 1, SurfaceFormatId::Xrgb8888, kCpuVisible);
  ASSERT_TRUE(histogram && lut);
  if (const SurfaceLock lock(device(), *histogram); lock) {
    uint32_t* pCounts = lock.Data<uint32_t>();
    std::fill_n(pCounts, kBins, 0u);
    for (uint32_t level = 100; level < 148; ++level) pCounts[level] = 128 * 72 / 48;
  }
  float gain = 0;
  ASSERT_EQ(filter.GenerateLUT(device(), {*histogram, *lut, 1, 0, 0, true}, gain), Status::Ok);
  std::array<float, kBins> table{};
  if (const SurfaceLock lock(device(), *lut); lock) std::copy_n(lock.Data<float>(), kBins, table.begin());
  Surface& target = Blank(Format::Xrgb, 300, 720);
  ASSERT_EQ(filter.DrawDebugCurve(device(), target), Status::Ok);
  const Picture shown = Read(target);
  for (uint32_t i = 20; i < 240; i += 8) {
    const auto row = static_cast<uint32_t>(257 - std::lround(table[i]));
    EXPECT_THAT(shown.Get(i, row), ColorNear({0xff, 0x80, 0x80, 255}, 0)) << "level " << i << ": " << table[i];
    EXPECT_THAT(shown.Get(i, row + 8), testing::Not(ColorNear({0xff, 0x80, 0x80, 255}, 0))) << "level " << i;
  }
  filter.ReleaseResources(device());
}

// A failure on the first frame fails that frame only: later frames show what a clean run shows, and release
// leaves nothing behind.
TEST_P(DynamicContrastVer2, AFailedFrameLeavesLaterFramesAsInACleanRun) {
  AllowAssertions();
  const Picture picture = LowContrastClip(1).front();
  const auto run = [&](FailureSweep* pSweep) {
    const auto pFilter = device().GetFactory().CreateDynamicContrastVer2Filter();
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    const DynamicContrastFilter::Job job{.dst = dst,
                                         .measured = src,
                                         .src = src,
                                         .srcRect = src.GetRect(),
                                         .frameRect = src.GetRect(),
                                         .dstOrigin = {},
                                         .dynamicContrast = true,
                                         .outputEnhance = false,
                                         .strength = 1};
    const auto execute = [&] { return pFilter->Execute(device(), job); };
    return AfterAFailedFrame(pSweep, *pFilter, dst, execute);
  };
  ExpectEachFailureEndsAlike(run, [](const Picture& expected) { return SamePixels(expected); });
}

// Buffers that cannot be made fail the frame quietly: the filter reports only the locks that fail.
TEST_P(DynamicContrastVer2, AFailedAllocationIsNotReportedByTheFilter) {
  const Picture picture = LowContrastClip(1).front();
  std::vector<std::string> reported;
  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    const auto pFilter = device().GetFactory().CreateDynamicContrastVer2Filter();
    Surface& src = Upload(picture);
    Surface& dst = Blank(Format::Nv12, picture.Width(), picture.Height());
    const DynamicContrastFilter::Job job{.dst = dst,
                                         .measured = src,
                                         .src = src,
                                         .srcRect = src.GetRect(),
                                         .frameRect = src.GetRect(),
                                         .dynamicContrast = true,
                                         .strength = 1};
    static_cast<void>(sweep.Run(kernel(), [&] { return pFilter->Execute(device(), job); }));
    pFilter->ReleaseResources(device());
    for (std::string& fault : kernel().TakeFaults())
      if (fault.starts_with("OldivarDynamicContrastVer2Filter::")) reported.push_back(std::move(fault));
  }
  EXPECT_THAT(reported, testing::IsEmpty());
}

// The histogram is one frame late: the first frame passes unchanged, and each later one follows the curve of the
// frame before, counted directly.
TEST_P(DynamicContrastVer2, FollowsTheCurveOfTheFrameBefore) {
  const Clip clip = LowContrastClip(4);
  const Clip shown = Run(clip);
  EXPECT_THAT(shown[0], SamePixels(clip[0]));
  DcCurveState state;
  for (size_t frame = 1; frame < clip.size(); ++frame) {
    Count(clip[frame - 1], state);
    EXPECT_THAT(shown[frame], SamePixels(Applied(clip[frame], state))) << frame;
  }
}

// The 5 to 95 % spread of the luma grows, but stays short of FFmpeg's equalisation; no level jumps from one frame to
// the next, and a picture that uses the whole range already stays as it is.
TEST_P(DynamicContrastVer2, WidensALowContrastClipWithinLimits) {
  const Clip clip = LowContrastClip(6);
  const Clip shown = Run(clip);
  const auto [low, high] = Spread(clip.back());
  const auto [shownLow, shownHigh] = Spread(shown.back());
  const auto [equalisedLow, equalisedHigh] = Spread(Filtered(clip, "histeq=strength=1").back());
  EXPECT_LT(shownLow, low - 3);
  EXPECT_GT(shownHigh, high + 3);
  EXPECT_LT(shownHigh - shownLow, equalisedHigh - equalisedLow);

  const Clip still = Run(Clip(5, clip[0]));
  for (size_t frame = 1; frame < still.size(); ++frame) EXPECT_THAT(still[frame], PixelsNear(still[frame - 1], 12));

  const Picture ramp = Picture::Paint(Format::Nv12, 128, 72, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x * 2 + y) % 256), 128, 128, 255};
  });
  EXPECT_THAT(Run(Clip(3, ramp)).back(), PixelsNear(ramp, 2));
}

// Switched off, it copies.
TEST_P(DynamicContrastVer2, OffCopiesTheSource) {
  const Clip clip = LowContrastClip(2);
  const Clip shown = Run(clip, false);
  for (size_t frame = 0; frame < clip.size(); ++frame) EXPECT_THAT(shown[frame], SamePixels(clip[frame]));
}

// The other ways to the table: on the CPU by the same curve, on the CPU by the base filter's histogram curve, and by
// the kernel. Each is asked for through the tuning tool, and the kernel also by the setting that enables kernels.
class DynamicContrastWays : public DynamicContrastVer2 {
 protected:
  DynamicContrastWays() { options.settings = {{Setting::TPActive, 1}}; }
  void TearDown() override { m_tool.Set({}); }
  TuningTool m_tool;
};
INSTANTIATE_CHIPS(DynamicContrastWays, (std::vector<ChipId>{{130, 80}}));

class DynamicContrastKernel : public DynamicContrastWays {
 protected:
  DynamicContrastKernel() { options.settings.push_back({Setting::EnableOCLShaders, 1}); }
};
INSTANTIATE_CHIPS(DynamicContrastKernel, (std::vector<ChipId>{{130, 80}}));

// Stretched by at least `widening` levels, short of full equalisation, and steady on a still picture once it is
// measured.
void ExpectWidenedAndSteady(const Clip& clip, const Clip& shown, int widening) {
  const auto [low, high] = Spread(clip.back());
  const auto [shownLow, shownHigh] = Spread(shown.back());
  const auto [equalisedLow, equalisedHigh] = Spread(Filtered(clip, "format=rgb24,histeq=strength=1").back());
  EXPECT_GE(shownHigh - shownLow, high - low + widening);
  EXPECT_LT(shownHigh - shownLow, equalisedHigh - equalisedLow);
  for (size_t frame = 2; frame < shown.size(); ++frame) EXPECT_THAT(shown[frame], PixelsNear(shown[frame - 1], 12));
}

// The variant that weighs the chroma gain by the luma takes its eight tuned parameters: with no scale of the change the
// chroma stays as it came, where the defaults move it.
TEST_P(DynamicContrastWays, TheChromaFromLumaVariantTakesItsTunedParameters) {
  const Clip clip = LowContrastClip(3);
  const auto movedChroma = [&](const Picture& shown) {
    int moved = 0;
    for (uint32_t y = 0; y < shown.Height(); y += 2)
      for (uint32_t x = 0; x < shown.Width(); x += 2)
        moved += shown.Get(x, y)[1] != clip.back().Get(x, y)[1] || shown.Get(x, y)[2] != clip.back().Get(x, y)[2];
    return moved;
  };
  m_tool.Set({{"DcVer2ChromaFromLuma", 1}});
  EXPECT_GT(movedChroma(Run(clip).back()), 100);
  m_tool.Set({{"DcVer2ChromaFromLuma", 1}, {"DcVer2Ce3Parameter2", 0}});
  EXPECT_EQ(movedChroma(Run(clip).back()), 0);
}

// The CPU's own curve gives the GPU pass's pictures; the base curve keeps the spread at least, with a gain between
// 0.8 and 1.2.
TEST_P(DynamicContrastWays, TheCpuCurvesFollowTheFrameBefore) {
  const Clip clip = LowContrastClip(4);
  m_tool.Set({{"DcVer2GpuPass", 0}});
  const Clip cpu = Run(clip);
  EXPECT_THAT(cpu[0], SamePixels(clip[0]));
  DcCurveState state;
  for (size_t frame = 1; frame < clip.size(); ++frame) {
    Count(clip[frame - 1], state);
    EXPECT_THAT(cpu[frame], SamePixels(Applied(clip[frame], state))) << frame;
  }

  m_tool.Set({{"DcVer2CpuCurve", 1}});
  const Clip still(6, clip[0]);
  const Clip base = Run(still);
  // At the control centre's strength the base curve moves the levels little.
  ExpectWidenedAndSteady(still, base, 0);
  for (uint32_t x = 0; x < clip[0].Width(); x += 7) {
    const float in = clip[0].Get(x, 30)[1] - 128, out = base.back().Get(x, 30)[1] - 128;
    EXPECT_LE(std::abs(out), std::abs(in) * kGreatestGain + 1) << x;
    EXPECT_GE(std::abs(out), std::abs(in) * kLeastGain - 1) << x;
  }
}

// At full strength the base curve widens the levels that lie between its two levels, 16 and 240 unless the tuning tool
// moves them: with the two at one level it leaves the picture as it was.
TEST_P(DynamicContrastWays, TheBaseCurveEqualisesBetweenItsTunedLevels) {
  const Clip still(4, LowContrastClip(1).front());
  m_tool.Set({{"DcVer2CpuCurve", 1}, {"DcVer2BaseStrength", 1}});
  const Picture spread = Run(still).back();
  m_tool.Set({{"DcVer2CpuCurve", 1}, {"DcVer2BaseStrength", 1}, {"DcVer2LowLevel", 16}, {"DcVer2HighLevel", 240}});
  EXPECT_THAT(Run(still).back(), SamePixels(spread));
  m_tool.Set({{"DcVer2CpuCurve", 1}, {"DcVer2BaseStrength", 1}, {"DcVer2LowLevel", 128}, {"DcVer2HighLevel", 128}});
  const Picture kept = Run(still).back();
  const auto [low, high] = Spread(still[0]);
  const auto [spreadLow, spreadHigh] = Spread(spread);
  EXPECT_LT(spreadLow, low - 5);
  EXPECT_GT(spreadHigh, high + 5);
  EXPECT_THAT(kept, PixelsNear(still[0], 1));
}

// The base curve's chroma gain is 1 plus, for each run of neighbouring levels that hold more than 0.625 % of the
// picture each, the mean absolute deviation of the levels' moves over the run's length, weighted by its samples.
// Luma crowded into 32 levels of 3.125 % each is one run, and the shown luma tells how far each level moved.
TEST_P(DynamicContrastWays, TheBaseCurveRaisesTheChromaByHowUnevenlyItMovesTheLevels) {
  m_tool.Set({{"DcVer2CpuCurve", 1}, {"DcVer2BaseStrength", 1}});
  constexpr uint32_t kFirst = 100, kLevels = 32, kWidth = 128, kHeight = 72;
  const Picture crowded = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t x, uint32_t) {
    return Pixel{static_cast<float>(kFirst + x % kLevels), 160, 100, 255};
  });
  const Picture shown = Run(Clip(4, crowded)).back();
  std::array<float, kLevels> moved{};
  for (uint32_t i = 0; i < kLevels; ++i) moved[i] = std::abs(shown.Get(i, 0)[0] - static_cast<float>(kFirst + i));
  const float mean = std::accumulate(moved.begin(), moved.end(), 0.0f) / kLevels;
  float deviation = 0;
  for (const float m : moved) deviation += std::abs(m - mean);
  const float samples = kWidth * kHeight;
  const float gain = LimitGain(1 + deviation / (kLevels * kLevels) * samples / (samples + 1));
  ASSERT_GT(gain, 1.07f);
  // Each shown level is rounded, which moves the gain by at most 0.03, a level of chroma.
  EXPECT_NEAR(shown.Get(64, 36)[1], 128 + 32 * gain, 1.5f);
  EXPECT_NEAR(shown.Get(64, 36)[2], 128 - 28 * gain, 1.5f);
}

// The kernel keeps its own history; its gain is 1, so the chroma stays as it was. Levels spread evenly over the whole
// range stay.
TEST_P(DynamicContrastKernel, TheKernelsTableWidensAndKeepsTheChroma) {
  m_tool.Set({{"DcVer2GpuPass", 0}});
  const Clip still(6, LowContrastClip(1).front());
  const Clip shown = Run(still);
  ExpectWidenedAndSteady(still, shown, 8);
  // Its levels are those of the base curve, 16 and 240.
  m_tool.Set({{"DcVer2GpuPass", 0}, {"DcVer2LowLevel", 16}, {"DcVer2HighLevel", 240}});
  EXPECT_THAT(Run(still).back(), SamePixels(shown.back()));
  for (uint32_t y = 0; y < still[0].Height(); y += 5)
    for (uint32_t x = 0; x < still[0].Width(); x += 5)
      EXPECT_EQ(shown.back().Get(x / 2 * 2, y / 2 * 2)[1], still[0].Get(x / 2 * 2, y / 2 * 2)[1]);

  const Picture ramp = Picture::Paint(Format::Nv12, 128, 72, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x * 2 + y) % 256), 128, 128, 255};
  });
  EXPECT_THAT(Run(Clip(4, ramp)).back(), PixelsNear(ramp, 1));
}

// The kernel's launch is tagged for the kernel driver's accounting as contrast work: the tracing tool, which the
// Direct3D 9 host tells, sees job tag 40 (bit 8 of the second word) with the submission that carries it.
class DynamicContrastKernelTags : public DynamicContrastVer2 {
 protected:
  DynamicContrastKernelTags() {
    options.host = sim::HostKind::D3d9;
    options.settings = {{Setting::EnableOCLShaders, 1}, {Setting::JobTagging, 1}};
  }
};
INSTANTIATE_CHIPS(DynamicContrastKernelTags, (std::vector<ChipId>{{130, 80}}));

TEST_P(DynamicContrastKernelTags, TheKernelsLaunchIsTaggedAsContrastWork) {
  OldivarDynamicContrastVer2Filter filter;
  filter.SetSize({128, 72});
  const SurfacePtr histogram = MakeSurface(device(), kBins, 1, SurfaceFormatId::Xrgb8888, kCpuVisible);
  const SurfacePtr lut = MakeSurface(device(), kBins, 1, SurfaceFormatId::Xrgb8888, kCpuVisible);
  ASSERT_TRUE(histogram && lut);
  CmdBuf& cmdBuf = device().GetGraphicsCmdBuf();
  cmdBuf.Flush();
  kernel().GetEscapes().StartLog();
  float gain = 0;
  EXPECT_EQ(filter.GenerateLUT(device(), {*histogram, *lut, 1, 0, 0, true}, gain), Status::Ok);
  cmdBuf.Flush();
  EXPECT_EQ(gain, 1);
  const auto isContrastTag = [](const sim::LoggedEscape& event) {
    constexpr size_t kJobTagEvent = 67, kSecondTagWord = 44;
    return event.input.size() == kJobTagEvent &&
           (sim::LoadRecord<uint32_t>(event.input, kSecondTagWord).value_or(0) & (1u << 8)) != 0;
  };
  EXPECT_THAT(kernel().GetEscapes().TakeLog(EscapeCode::TraceEvent), testing::Contains(testing::Truly(isContrastTag)));
  filter.ReleaseResources(device());
}

// The curve scale shortens the curve's moves over the working range but its last bin: at the default of one half, level
// 20 moves by one where an unscaled curve moves it by two, and level 235 by one either way. Two pictures of 40
// samples at each level, 2000 at each of 20, 234 and 235, and 3000 or 6000 at black.
TEST_P(DynamicContrastWays, TheCurveScaleHalvesTheMovesUpToTheLastBin) {
  const auto picture = [](uint32_t width, uint32_t height, uint32_t blacks) {
    std::vector<float> levels;
    for (uint32_t level = 0; level < kBins; ++level) {
      const uint32_t many = level == 20 || level == 234 || level == 235 ? 2000 : 0;
      levels.insert(levels.end(), 40 + many + (level == 0 ? blacks : 0), static_cast<float>(level));
    }
    EXPECT_EQ(levels.size(), width * height);
    return Picture::Paint(Format::Nv12, width, height, [&](uint32_t x, uint32_t y) {
      return Pixel{levels[y * width + x], 128, 128, 255};
    });
  };
  struct Case {
    Picture picture;
    float level;
    float unscaled, scaled;  // where the level goes
  };
  for (const Case& c : {Case{picture(260, 74, 3000), 20, 22, 21}, Case{picture(278, 80, 6000), 235, 236, 236}}) {
    SCOPED_TRACE(c.level);
    for (const float scale : {1.0f, 0.5f}) {
      m_tool.Set({{"DcVer2CurveScale", scale}});
      const Picture shown = Run(Clip(3, c.picture)).back();
      for (uint32_t i = 0; i < c.picture.Width() * c.picture.Height(); ++i) {
        const uint32_t x = i % c.picture.Width(), y = i / c.picture.Width();
        if (c.picture.Get(x, y)[0] != c.level) continue;
        ASSERT_EQ(shown.Get(x, y)[0], scale == 1 ? c.unscaled : c.scaled) << scale;
      }
    }
  }
}

// A level counts as present when it holds more than a hundredth of the fullest level's samples, and a curve over few
// levels moves them little. Forty dark levels beside a level of 10000 samples: at 120 samples each they count, and the
// curve lifts them by up to six levels; at 80 they do not, and the curve moves nothing.
TEST_P(DynamicContrastWays, LevelsOfAHundredthOfTheFullestCount) {
  struct Case {
    uint32_t samples;  // at each dark level
    float lifted;      // the most that a level moves
  };
  for (const Case& c : {Case{120, 6}, Case{80, 0}}) {
    SCOPED_TRACE(c.samples);
    std::vector<float> levels(10000, 128);
    for (uint32_t level = 22; level <= 100; level += 2)
      levels.insert(levels.end(), c.samples, static_cast<float>(level));
    const auto width = static_cast<uint32_t>(levels.size()) / 100;
    const Picture picture = Picture::Paint(Format::Nv12, width, 100, [&](uint32_t x, uint32_t y) {
      return Pixel{levels[y * width + x], 128, 128, 255};
    });
    const Picture shown = Run(Clip(3, picture)).back();
    float most = 0;
    for (uint32_t y = 0; y < picture.Height(); ++y)
      for (uint32_t x = 0; x < width; ++x) most = std::max(most, shown.Get(x, y)[0] - picture.Get(x, y)[0]);
    EXPECT_EQ(most, c.lifted);
  }
}

}  // namespace
}  // namespace zyl::test
