// Frame-rate conversion through the Direct3D 11 video processor: the frames it makes between others, against the
// frames that were left out and against FFmpeg's blend.

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "core/blt/blt_srv.h"
#include "core/device.h"
#include "core/surface/surface.h"
#include "core/surface/surface_srv.h"
#include "core/video/video_process_params.h"
#include "platform/control.h"
#include "shaders/kernels/motion.h"
#include "shaders/motion_vectors.h"
#include "sim/gpu/gpu.h"
#include "sim/kernel/log_device.h"
#include "support/command_digest.h"
#include "support/device_fixture.h"
#include "support/lavfi.h"
#include "support/surfaces.h"
#include "support/tuning_tool.h"
#include "vp/filters/base/surface_ring.h"
#include "vp/filters/motion/frc_mci_filter.h"
#include "vp/filters/motion/frc_mci_shaders.h"
#include "vp/filters/motion/frc_ver2_filter.h"
#include "vp/filters/motion/full_search_filter.h"
#include "vp/filters/motion/global_motion_filter.h"

namespace zyl {
namespace {

using namespace test;

constexpr uint32_t kWidth = 320, kHeight = 180;

// A word that a kernel is given whatever the picture, at the place of one of its arguments.
struct FixedWord {
  KernelId kernel;
  uint32_t offset;
  uint32_t word;
  const char* name;
};
struct ArgumentWord {
  size_t argument;  // its index in the kernel's argument list
  uint32_t word;
  const char* name;
};
template <template <class> class Arguments>
void AddFixedWords(std::vector<FixedWord>& words, KernelId kernel, std::initializer_list<ArgumentWord> given) {
  for (const ArgumentWord& w : given)
    words.push_back({kernel, static_cast<uint32_t>(kArgumentsOf<Arguments>[w.argument].offset), w.word, w.name});
}

// Windows of a still picture that move by `step` each frame.
Clip Pan(const Picture& still, std::pair<int32_t, int32_t> step, size_t frames, Size size = {kWidth, kHeight}) {
  Clip clip;
  for (size_t i = 0; i < frames; ++i) {
    const auto left = static_cast<int32_t>(i) * step.first, top = static_cast<int32_t>(i) * step.second;
    clip.push_back(
        still.Crop({left, top, left + static_cast<int32_t>(size.width), top + static_cast<int32_t>(size.height)}));
  }
  return clip;
}

Clip EveryOther(const Clip& clip, size_t first) {
  Clip kept;
  for (size_t i = first; i < clip.size(); i += 2) kept.push_back(clip[i]);
  return kept;
}

// As FFmpeg's psnr filter measures it on the luma plane; 99 for the same pictures.
double LumaPsnr(const Picture& a, const Picture& b) {
  double sum = 0;
  const size_t samples = size_t{a.Width()} * a.Height();
  for (size_t i = 0; i < samples; ++i) sum += std::pow(a.Bytes()[i] - b.Bytes()[i], 2);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / sum);
}

Picture Centre(const Picture& picture) {
  const auto w = static_cast<int32_t>(picture.Width()), h = static_cast<int32_t>(picture.Height());
  return picture.Crop({w / 10, h / 10, w - w / 10, h - h / 10});
}

class FrameRate : public DeviceTest {
 protected:
  FrameRate() {
    options.chip = {142, 1};
    options.settings = {{Setting::CmSupp_FrameRateConv, 1}, {Setting::CmMode_FrameRateConv, 1}};
  }

  // The output frames, as the processor makes them: cadence 2 gives two for each input frame, cadence 1 five for two.
  // `beforeFrame` runs before the first blit of each input frame.
  Clip Convert(const Clip& frames, uint32_t cadence, const std::function<void(uint32_t)>& beforeFrame = {}) {
    const uint32_t width = frames[0].Width(), height = frames[0].Height();
    const auto processor = host().CreateProcessor({.inputWidth = width,
                                                   .inputHeight = height,
                                                   .outputWidth = width,
                                                   .outputHeight = height,
                                                   .inputRate = {cadence == 2 ? 15u : 12u, 1},
                                                   .outputRate = {30, 1},
                                                   .rateConversion = cadence});
    const auto target = host().CreateSurface({.format = Format::Nv12, .width = width, .height = height});
    const std::vector<std::vector<uint32_t>> outputs = cadence == 2
                                                           ? std::vector<std::vector<uint32_t>>{{0, 1}}
                                                           : std::vector<std::vector<uint32_t>>{{0, 1, 2}, {3, 4}};
    Clip pictures;
    for (uint32_t i = 0; i < frames.size(); ++i) {
      const auto source = host().Upload(frames[i]);
      if (beforeFrame) beforeFrame(i);
      for (uint32_t k : outputs[i % outputs.size()]) {
        processor->Blit(*target, {.pSurface = source.get(), .inputFrame = i, .outputIndex = k});
        pictures.push_back(target->ReadBack());
      }
    }
    return pictures;
  }
  Clip Double(const Clip& frames) { return Convert(frames, 2); }

  // The arguments of each kernel's launches while the frames are doubled, in their order.
  using Launches = std::map<uint32_t, std::vector<std::vector<std::byte>>>;
  Launches LaunchesOf(const Clip& frames) {
    std::mutex guarded;
    Launches launches;
    machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
      const std::lock_guard guard(guarded);
      launches[launch.kernel].push_back(launch.arguments);
    });
    static_cast<void>(Double(frames));
    machine().GetGpu().SetKernelLaunchListener({});
    return launches;
  }
  // A word of the kernel's newest launch.
  static std::optional<uint32_t> Word(const Launches& launches, KernelId kernel, uint32_t offset) {
    const auto found = launches.find(static_cast<uint32_t>(kernel));
    uint32_t word = 0;
    if (found == launches.end() || found->second.back().size() < offset + sizeof word) return std::nullopt;
    std::memcpy(&word, found->second.back().data() + offset, sizeof word);
    return word;
  }
  static size_t Count(const Launches& launches, KernelId kernel) {
    const auto found = launches.find(static_cast<uint32_t>(kernel));
    return found == launches.end() ? 0 : found->second.size();
  }
};

// Both converters, each on a chip that has its kernels: the full-search one and the global-model one.
struct Converter {
  const char* name;
  ChipId chip;
  uint32_t mode;  // of the capability
};

class EveryConverter : public FrameRate, public testing::WithParamInterface<Converter> {
 protected:
  EveryConverter() {
    options.chip = GetParam().chip;
    options.settings = {{Setting::CmSupp_FrameRateConv, GetParam().mode},
                        {Setting::CmMode_FrameRateConv, GetParam().mode}};
  }
};

INSTANTIATE_TEST_SUITE_P(Converters, EveryConverter,
                         testing::Values(Converter{"FullSearch", {142, 1}, 1}, Converter{"GlobalModel", {141, 1}, 2}),
                         [](const testing::TestParamInfo<Converter>& info) { return info.param.name; });

// Each input frame N gives frame N - 2, then the frame halfway to N - 1, once the converter has its vectors.
constexpr size_t kDelay = 2;
constexpr size_t kFirstMade = 4;
// Where the interpolation debug setting draws its square.
constexpr sim::Rect kMarkedCorner = {0, 0, 16, 16};

TEST_P(EveryConverter, APanIsMadeAgainBetweenItsFrames) {
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip original = Pan(still, {3, 1}, 40);
  const Clip doubled = Double(EveryOther(original, 0));
  double worst = 99;
  for (size_t n = kFirstMade; n < doubled.size() / 2; ++n) {
    const size_t passed = 2 * (n - kDelay);
    EXPECT_THAT(doubled[2 * n], SamePixels(original[passed])) << n;
    const Picture& made = doubled[2 * n + 1];
    worst = std::min(worst, LumaPsnr(Centre(made), Centre(original[passed + 1])));
    EXPECT_GE(LumaPsnr(made.Crop(kMarkedCorner), original[passed + 1].Crop(kMarkedCorner)), 30) << n;
  }
  EXPECT_GE(worst, 45) << "the worst made frame";
}

// A pan too fast for the vectors makes each frame a blend of its neighbours. With the interpolation debug setting, such
// a frame carries a white square in its top left corner; without it the corner is the blend's too.
class MarkedConverter : public EveryConverter {
 protected:
  MarkedConverter() { options.settings.push_back({Setting::TPActive, 1}); }

  TuningTool tool;
};

INSTANTIATE_TEST_SUITE_P(Converters, MarkedConverter,
                         testing::Values(Converter{"FullSearch", {142, 1}, 1}, Converter{"GlobalModel", {141, 1}, 2}),
                         [](const testing::TestParamInfo<Converter>& info) { return info.param.name; });

TEST_P(MarkedConverter, TheDebugSettingMarksEachBlendedFrame) {
  const Picture still = Generated("mandelbrot=size=1600x360:rate=25:start_scale=1.5", 1)[0];
  const Clip original = Pan(still, {40, 0}, 16);
  for (const bool debug : {false, true}) {
    tool.Set({{"FrcInterpolationDebug", debug ? 1.0f : 0.0f}});
    const Clip doubled = Double(EveryOther(original, 0));
    for (size_t n = kFirstMade; n < doubled.size() / 2; ++n) {
      const size_t passed = 2 * (n - kDelay);
      const Picture made = doubled[2 * n + 1].Crop(kMarkedCorner);
      const Picture before = original[passed].Crop(kMarkedCorner), after = original[passed + 2].Crop(kMarkedCorner);
      for (uint32_t y = 0; y < made.Height(); ++y) {
        for (uint32_t x = 0; x < made.Width(); ++x) {
          const float blend = (before.Get(x, y)[0] + after.Get(x, y)[0]) / 2;
          ASSERT_NEAR(made.Get(x, y)[0], debug ? 235 : blend, debug ? 0 : 1)
              << (debug ? "marked" : "plain") << " frame " << n << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_P(EveryConverter, AStillPictureComesOutUnchanged) {
  const Clip still(12, Generated("testsrc2=size=320x180:rate=25", 1)[0]);
  for (const Picture& picture : Double(still)) EXPECT_THAT(picture, SamePixels(still[0]));
}

// The converters launch dozens of kernels a frame, and their launches are written for speed: what they write must not
// change with it. The digests were taken from the words as the launch path wrote them before it was made faster;
// a deliberate change of the words takes new ones.
TEST_P(EveryConverter, AConvertedPanWritesTheCommandWordsThatItAlwaysHas) {
  const auto digest = std::make_shared<CommandWordDigest>();
  kernel().GetScheduler().Attach(sim::EngineClass::Graphics, digest);
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip original = Pan(still, {3, 1}, 16);
  const Clip doubled = Double(EveryOther(original, 0));
  EXPECT_THAT(doubled[2 * kFirstMade], SamePixels(original[2 * (kFirstMade - kDelay)]));
  EXPECT_EQ(digest->digest, GetParam().mode == 1 ? 0x926F3CFE65895DA7u : 0x5CB2F930537B1C67u)
      << std::hex << digest->digest;
}

// The words that each converter's kernels are given whatever the picture. At this size both fallback thresholds are
// their smallest: 200, and 24 at the first converter's fallback strength of 50, 19 at the full strength that the
// second takes from the control panel. The made frame of cadence 2 lies halfway.
TEST_P(EveryConverter, EachKernelIsGivenItsFixedArguments) {
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const auto last = LaunchesOf(EveryOther(Pan(still, {3, 1}, 16), 0));

  const auto one = std::bit_cast<uint32_t>(1.0f), half = std::bit_cast<uint32_t>(0.5f),
             two = std::bit_cast<uint32_t>(2.0f);
  std::vector<FixedWord> fixed;
  const auto blur = [&](KernelId kernel) {
    AddFixedWords<FrcBlurArguments>(fixed, kernel, {{2, 0, "outputOffset"}, {7, one, "scaler"}});
  };
  if (GetParam().mode == 1) {
    blur(KernelId::FrcQzBlurSeparate);
    AddFixedWords<FrcShiftVectorsArguments>(fixed, KernelId::FrcQzShiftVectors, {{10, 7, "constNormShift"}});
    AddFixedWords<FrcFallbackArguments>(fixed, KernelId::FrcQzFallback,
                                        {{18, 200, "longVectorThresh"},
                                         {19, 24, "bigOcclusionThresh"},
                                         {20, 6, "shiftParameter"},
                                         {21, 7, "unpackShift"},
                                         {23, 25, "timeCoef"},
                                         {24, 50, "fallbackStrength"}});
    AddFixedWords<FrcInterpolateArguments>(
        fixed, KernelId::FrcQzMcInterpolateLinear,
        {{19, half, "coefficient"}, {22, 1, "useHistory"}, {23, 1, "useStatic"}, {25, 0, "drawDebugSquare"}});
  } else {
    blur(KernelId::FrcVer2BlurSeparate);
    AddFixedWords<FrcStaticGainArguments>(fixed, KernelId::FrcVer2CalculateStaticGain,
                                          {{12, 8, "blockSize"}, {13, two, "downscaleRatio"}});
    AddFixedWords<FrcVer2FallbackArguments>(fixed, KernelId::FrcVer2Fallback,
                                            {{4, 6, "shiftParameter"},
                                             {5, 1, "makeFallbackAnalysis"},
                                             {12, 0, "makeBlockAnalysis"},
                                             {15, 200, "longVectorThresh"},
                                             {16, 19, "bigOcclusionThresh"},
                                             {17, 25, "timeCoef"},
                                             {18, 100, "fallbackStrength"}});
    AddFixedWords<FrcVer2ShiftVectorsArguments>(fixed, KernelId::FrcVer2ShiftVectors, {{4, 6, "shiftParameter"}});
    AddFixedWords<FrcInterpolate4x4Arguments>(
        fixed, KernelId::FrcVer2McInterpolate4x4,
        {{17, half, "coefficient"}, {20, 1, "useHistory"}, {21, 1, "useStatic"}, {22, 0, "drawDebugSquare"}});
  }
  for (const FixedWord& word : fixed)
    EXPECT_EQ(Word(last, word.kernel, word.offset), word.word)
        << static_cast<uint32_t>(word.kernel) << " " << word.name;
  // The first converter shifts the vectors of its first two searches; from the third on the fallback has an earlier
  // field to compare with.
  if (GetParam().mode != 1) return;
  EXPECT_EQ(Count(last, KernelId::FrcQzShiftVectors), 2u);
  // Its searches take each level forward, then backward, and say which way they go.
  const auto searches = last.find(static_cast<uint32_t>(KernelId::FullSearch16x16AdvWithHistory));
  ASSERT_NE(searches, last.end());
  const size_t at = kArgumentsOf<FullSearchWithHistoryArguments>[14].offset;
  for (size_t i = 0; i < searches->second.size(); ++i) {
    uint32_t forward = 2;
    std::memcpy(&forward, searches->second[i].data() + at, sizeof forward);
    EXPECT_EQ(forward, i % 2 == 0 ? 1u : 0u) << "search " << i;
  }
}

// Between 1280 and 1920 pixels across, the fallback thresholds grow with the width: at 1600, the threshold for long
// vectors is 228 and that for big occlusions 28 at a strength of 50, 23 at full strength.
TEST_P(EveryConverter, TheFallbackThresholdsFollowThePicturesWidth) {
  const Picture still = Generated("mandelbrot=size=1640x64:rate=25:start_scale=1.5", 1)[0];
  const auto last = LaunchesOf(EveryOther(Pan(still, {2, 0}, 10, {1600, 64}), 0));
  if (GetParam().mode == 1) {
    EXPECT_EQ(Word(last, KernelId::FrcQzFallback, kArgumentsOf<FrcFallbackArguments>[18].offset), 228u);
    EXPECT_EQ(Word(last, KernelId::FrcQzFallback, kArgumentsOf<FrcFallbackArguments>[19].offset), 28u);
  } else {
    EXPECT_EQ(Word(last, KernelId::FrcVer2Fallback, kArgumentsOf<FrcVer2FallbackArguments>[15].offset), 228u);
    EXPECT_EQ(Word(last, KernelId::FrcVer2Fallback, kArgumentsOf<FrcVer2FallbackArguments>[16].offset), 23u);
  }
}

// FFmpeg's blend makes each missing frame the mean of its neighbours.
TEST_P(EveryConverter, TheMadeFramesBeatABlend) {
  const Clip original = Generated("mandelbrot=size=320x180:rate=30:end_scale=0.01", 40);
  const Clip kept = EveryOther(original, 0);
  const Clip doubled = Double(kept);
  const Clip blended = Filtered(kept, "framerate=fps=30", 15);
  double ours = 0, blend = 0;
  size_t count = 0;
  for (size_t n = kFirstMade; n < doubled.size() / 2 && 2 * (n - kDelay) + 1 < blended.size(); ++n) {
    const size_t missing = 2 * (n - kDelay) + 1;
    ours += LumaPsnr(doubled[2 * n + 1], original[missing]);
    blend += LumaPsnr(blended[missing], original[missing]);
    ++count;
  }
  ASSERT_GT(count, 10u);
  EXPECT_GT(ours / count, blend / count) << "ours " << ours / count << " dB, blend " << blend / count << " dB";
}

// Where the queue of frames cannot take a new one, that frame is shown as it came and the conversion starts again: no
// frame is made from a history out of step with the queue.
TEST_P(EveryConverter, ANewFrameThatCannotBeQueuedStartsTheConversionAgain) {
  AllowAssertions("Error creating surface!");
  AllowAssertions("FrameQueue::Execute");
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip kept = EveryOther(Pan(still, {3, 1}, 24), 0);
  const Clip reference = Double(kept);
  constexpr uint32_t kRefused = 5;  // its frame would be the first to grow the queue
  const Clip doubled =
      Convert(kept, 2, [](uint32_t frame) { platform::control::FailAllocation(frame == kRefused ? 1 : 0); });
  ASSERT_EQ(doubled.size(), reference.size());
  EXPECT_THAT(doubled[2 * kRefused], SamePixels(kept[kRefused]));
  for (size_t i = 2 * kRefused + 1; i < doubled.size(); ++i) {
    const bool passedOn =
        std::ranges::any_of(kept, [&](const Picture& frame) { return testing::Value(doubled[i], SamePixels(frame)); });
    if (!passedOn) EXPECT_GE(Psnr(doubled[i], reference[i]), 40) << "picture " << i;
  }
}

// Cadence 1 shows, for each two input frames, the first, the midpoint, the second, and the thirds after it, six
// output frames late. Made from every third frame, the thirds can be judged against the frames left out.
TEST_F(FrameRate, TheThirdsOfTheLongCadenceBeatABlend) {
  const Clip original = Generated("mandelbrot=size=320x180:rate=30:end_scale=0.01", 60);
  Clip kept;
  for (size_t i = 0; i < original.size(); i += 3) kept.push_back(original[i]);
  const Clip converted = Convert(kept, 1);
  const Clip blended = Filtered(kept, "framerate=fps=30", 10);
  constexpr size_t kLate = 6;
  double ours = 0, blend = 0;
  size_t count = 0;
  for (size_t cycle = 2; 5 * cycle + 4 + kLate < converted.size(); ++cycle) {
    for (size_t third = 1; third <= 2; ++third) {
      const size_t truth = 3 * (2 * cycle + 1) + third;
      if (truth >= blended.size()) continue;
      ours += LumaPsnr(converted[5 * cycle + 2 + third + kLate], original[truth]);
      blend += LumaPsnr(blended[truth], original[truth]);
      ++count;
    }
  }
  ASSERT_GT(count, 8u);
  EXPECT_GT(ours / count, blend / count) << "ours " << ours / count << " dB, blend " << blend / count << " dB";
}

// Cadence 1 of the full-search converter makes, between input frames A, B and C, A + 1/2, then B + 1/3 and B + 2/3:
// made from a pan of 12 pixels an input frame, each output is the window of the pan 0, 4, 6 or 8 pixels past an input
// frame's, and all four are shown.
TEST_F(FrameRate, TheLongCadenceMakesHalvesAndThirdsOfAPan) {
  constexpr int kStep = 12;
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip fine = Pan(still, {1, 0}, kStep * 14);
  Clip kept;
  for (size_t i = 0; i < fine.size(); i += kStep) kept.push_back(fine[i]);
  const Clip converted = Convert(kept, 1);
  const auto middle = [](const Picture& picture) { return picture.Crop({112, 58, 208, 122}); };
  std::set<int> past;
  for (size_t o = 15; o < converted.size(); ++o) {
    const Picture made = middle(converted[o]);
    int best = 0;
    double closest = 0;
    for (int k = 0; k < static_cast<int>(fine.size()); ++k) {
      const double psnr = LumaPsnr(made, middle(fine[static_cast<size_t>(k)]));
      if (psnr > closest) std::tie(best, closest) = std::tuple{k, psnr};
    }
    EXPECT_GE(closest, 30) << "output " << o;
    past.insert(best % kStep);
  }
  EXPECT_EQ(past, (std::set<int>{0, 4, 6, 8}));
}

// With labels and text on, the first converter marks a phase out of turn in the top right corner for 60 calls: "hard"
// when it drops the vectors, "easy" when it only exchanges the two phases that bring new frames.
class LabelledFrameRate : public FrameRate {
 protected:
  LabelledFrameRate() { options.settings.push_back({Setting::TPActive, 1}); }
  ~LabelledFrameRate() override { tool.Set({}); }

  // For each call of the given input frames and outputs, the top right 192 x 16 pixels when they hold a label.
  std::vector<std::optional<Picture>> Labels(uint32_t cadence, const std::vector<std::vector<uint32_t>>& outputs) {
    constexpr uint32_t kSmallWidth = 256, kSmallHeight = 64;
    const Picture still = Picture::Solid(Format::Nv12, kSmallWidth, kSmallHeight, {100, 128, 128, 255});
    const auto processor = host().CreateProcessor({.inputWidth = kSmallWidth,
                                                   .inputHeight = kSmallHeight,
                                                   .outputWidth = kSmallWidth,
                                                   .outputHeight = kSmallHeight,
                                                   .inputRate = {cadence == 2 ? 15u : 12u, 1},
                                                   .outputRate = {30, 1},
                                                   .rateConversion = cadence});
    const auto target = host().CreateSurface({.format = Format::Nv12, .width = kSmallWidth, .height = kSmallHeight});
    const auto source = host().Upload(still);
    const sim::Rect corner = {kSmallWidth - 192, 0, kSmallWidth, 16};
    std::vector<std::optional<Picture>> labels;
    for (uint32_t i = 0; i < outputs.size(); ++i) {
      for (uint32_t k : outputs[i]) {
        processor->Blit(*target, {.pSurface = source.get(), .inputFrame = i, .outputIndex = k});
        const Picture shown = target->ReadBack().Crop(corner);
        labels.push_back(shown == still.Crop(corner) ? std::nullopt : std::optional(shown));
      }
    }
    return labels;
  }

  TuningTool tool;
};

TEST_F(LabelledFrameRate, APhaseOutOfTurnIsLabelledForSixtyCalls) {
  tool.Set({{"FrcShowLabels", 1}, {"DebugText", 1}});
  // Cadence 2 brings phase 1 twice at the fifth frame: the vectors go.
  std::vector<std::vector<uint32_t>> pairs(36, {0, 1});
  pairs[4] = {0};
  const auto hard = Labels(2, pairs);
  // Cadence 1 starts its cycle again after phase 3 at the fourth frame.
  std::vector<std::vector<uint32_t>> cycles;
  for (uint32_t i = 0; i < 28; ++i)
    cycles.push_back((i < 3 ? i % 2 == 0 : i % 2 == 1) ? std::vector<uint32_t>{0, 1, 2} : std::vector<uint32_t>{3, 4});
  const auto easy = Labels(1, cycles);

  for (const auto& [labels, wrong] : {std::pair{&hard, size_t{9}}, std::pair{&easy, size_t{8}}}) {
    ASSERT_GE(labels->size(), wrong + 61);
    for (size_t call = 0; call < labels->size(); ++call)
      EXPECT_EQ((*labels)[call].has_value(), call >= wrong && call < wrong + 60) << call;
  }
  ASSERT_TRUE(hard[9] && easy[8]);
  EXPECT_FALSE(*hard[9] == *easy[8]) << "each case has its own text";
  EXPECT_TRUE(hard[68] && *hard[9] == *hard[68]) << "the same label to the last";
}

// A frame that fell back to a blend over the whole picture is labelled in the second row of the top right corner,
// under where the phase labels go, when the fallback's result is read back; the label is black text on white.
TEST_F(LabelledFrameRate, AFrameThatFellBackIsLabelledInTheSecondRow) {
  const Picture still = Generated("mandelbrot=size=1600x360:rate=25:start_scale=1.5", 1)[0];
  const Clip original = Pan(still, {40, 0}, 16);
  constexpr int32_t kRight = kWidth, kLeft = kRight - 192;
  const sim::Rect top = {kLeft, 0, kRight, 16}, second = {kLeft, 16, kRight, 32}, third = {kLeft, 32, kRight, 48};
  for (const bool shown : {false, true}) {
    tool.Set({{"FrcShowLabels", 1}, {"DebugText", 1}, {"FrcMciShowFallback", shown ? 1.0f : 0.0f}});
    const Clip doubled = Double(EveryOther(original, 0));
    for (size_t n = kFirstMade + 1; n < doubled.size() / 2; ++n) {
      const Picture& made = doubled[2 * n + 1];
      const Picture before = original[2 * (n - kDelay)], after = original[2 * (n - kDelay) + 2];
      for (const sim::Rect& rect : {top, second, third}) {
        const bool label = shown && rect.top == second.top;
        const Picture part = made.Crop(rect);
        std::set<uint8_t> lumas;
        double off = 0;
        for (uint32_t y = 0; y < part.Height(); ++y) {
          for (uint32_t x = 0; x < part.Width(); ++x) {
            const auto value = static_cast<uint8_t>(part.Get(x, y)[0]);
            lumas.insert(value);
            const uint32_t px = static_cast<uint32_t>(rect.left) + x, py = static_cast<uint32_t>(rect.top) + y;
            const float blend = (before.Get(px, py)[0] + after.Get(px, py)[0]) / 2;
            off = std::max(off, static_cast<double>(std::abs(part.Get(x, y)[0] - blend)));
          }
        }
        if (label) {
          EXPECT_EQ(lumas, (std::set<uint8_t>{0, 255})) << "frame " << n;
        } else {
          EXPECT_LE(off, 1) << (shown ? "shown" : "plain") << " frame " << n << " row " << rect.top / 16;
        }
      }
    }
  }
}

// A label goes only on a picture that holds it whole: on a narrower or lower one nothing is drawn, and the call still
// succeeds.
TEST_F(LabelledFrameRate, ALabelIsDrawnOnlyOnAPictureThatHoldsIt) {
  tool.Set({{"FrcShowLabels", 1}});
  const Picture still = Picture::Solid(Format::Nv12, 256, 64, {100, 128, 128, 255});
  struct Case {
    uint32_t width, height;
    bool labelled;
  };
  for (const auto [width, height, labelled] :
       {Case{256, 64, true}, Case{192, 16, true}, Case{190, 64, false}, Case{256, 14, false}}) {
    MoravelFRCMciFilter filter;
    FrameQueue queue;
    const SurfacePtr source = ToSurface(device(), still, SurfaceFormatId::Nv12);
    const Picture blank = still.Crop({0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)});
    const SurfacePtr target = ToSurface(device(), blank, SurfaceFormatId::Nv12);
    ASSERT_EQ(queue.Execute(device(), *source, true), Status::Ok);
    ASSERT_EQ(device().GetBltSrv().Copy(device(), *queue.GetFrame(0), *source), Status::Ok);
    // Phase 2 where 1 was due is out of turn.
    EXPECT_EQ(filter.Execute(device(), queue, *target, *queue.GetFrame(0), RectF::Of(target->GetSize()),
                             {.phase = 2, .frame = 1}),
              Status::Ok)
        << width << "x" << height;
    host().Flush();
    const Picture shown = FromSurface(device(), *target, Format::Nv12);
    if (labelled) {
      const sim::Rect corner = {static_cast<int32_t>(width) - 192, 0, static_cast<int32_t>(width), 16};
      EXPECT_FALSE(shown.Crop(corner) == blank.Crop(corner)) << width << "x" << height;
    } else {
      EXPECT_THAT(shown, SamePixels(blank)) << width << "x" << height;
    }
    filter.ReleaseResources(device());
    queue.ReleaseResources(device());
  }
}

// The strength a caller gives is a share of one, and takes the place of the default setting; its tuning value, in
// percent, overrides both. Only cadence 1 weights its made frames by it.
class StrengthFrameRate : public FrameRate {
 protected:
  StrengthFrameRate() { options.settings.push_back({Setting::TPActive, 1}); }
  ~StrengthFrameRate() override { tool.Set({}); }

  // The first converter driven directly at cadence 1, each pair of input frames taking phases 1 to 3 and 4 to 5.
  Clip Convert(const Clip& frames, float strength) {
    MoravelFRCMciFilter filter;
    FrameQueue queue;
    const SurfacePtr target = ToSurface(device(), frames[0], SurfaceFormatId::Nv12);
    Clip pictures;
    for (uint32_t i = 0; i < frames.size(); ++i) {
      const SurfacePtr source = ToSurface(device(), frames[i], SurfaceFormatId::Nv12);
      const std::vector<uint32_t> phases = i % 2 == 0 ? std::vector<uint32_t>{1, 2, 3} : std::vector<uint32_t>{4, 5};
      for (const uint32_t phase : phases) {
        const bool newFrame = phase == phases.front();
        EXPECT_EQ(queue.Execute(device(), *source, newFrame), Status::Ok);
        if (newFrame) EXPECT_EQ(device().GetBltSrv().Copy(device(), *queue.GetFrame(0), *source), Status::Ok);
        EXPECT_EQ(filter.Execute(device(), queue, *target, *queue.GetFrame(0), RectF::Of(target->GetSize()),
                                 {.phase = phase, .frame = 1, .strength = strength}),
                  Status::Ok);
        host().Flush();
        pictures.push_back(FromSurface(device(), *target, Format::Nv12));
      }
    }
    filter.ReleaseResources(device());
    queue.ReleaseResources(device());
    return pictures;
  }

  TuningTool tool;
};

TEST_F(StrengthFrameRate, HalfTheStrengthIsFiftyPercentAndNoneIsTheDefault) {
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip kept = EveryOther(Pan(still, {6, 2}, 14, {192, 96}), 0);
  const Clip half = Convert(kept, 0.5f), full = Convert(kept, 1), none = Convert(kept, 0);
  tool.Set({{"FrcMciStrength", 50}});
  const Clip tuned = Convert(kept, 1);
  ASSERT_EQ(half.size(), full.size());
  size_t differing = 0;
  for (size_t i = 0; i < half.size(); ++i) {
    EXPECT_THAT(half[i], SamePixels(tuned[i])) << "output " << i;
    EXPECT_THAT(none[i], SamePixels(full[i])) << "output " << i;
    differing += half[i] == full[i] ? 0 : 1;
  }
  EXPECT_GE(differing, 4u) << "the strength moves the made frames";
}

// The fallback pass takes its strength from the fallback level when one is tuned (none, half or all of it, from level
// 2 on all), else from the tuned strength; the big-occlusion threshold falls with it, from 29 at none to 19 at all.
TEST_F(StrengthFrameRate, TheFallbackLevelTakesNoneHalfOrAllOfTheStrength) {
  struct Case {
    float level, strength;  // tuned; a level below 0 leaves the strength
    uint32_t fallbackStrength, bigOcclusion;
  };
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip kept = EveryOther(Pan(still, {3, 1}, 12, {192, 96}), 0);
  for (const Case& c :
       {Case{0, 30, 0, 29}, Case{1, 30, 50, 24}, Case{2, 30, 100, 19}, Case{5, 30, 100, 19}, Case{-1, 30, 30, 26}}) {
    tool.Set({{"FrcMciFallbackLevel", c.level}, {"FrcMciFallbackStrength", c.strength}});
    const auto last = LaunchesOf(kept);
    EXPECT_EQ(Word(last, KernelId::FrcQzFallback, kArgumentsOf<FrcFallbackArguments>[24].offset), c.fallbackStrength)
        << c.level;
    EXPECT_EQ(Word(last, KernelId::FrcQzFallback, kArgumentsOf<FrcFallbackArguments>[19].offset), c.bigOcclusion)
        << c.level;
  }
}

// The second converter's first mode steps by 0.4 of an input frame, one call late: made from a pan of 5 pixels an
// input frame, each made frame is a whole-pixel window of the picture.
class GlobalModelFrameRate : public FrameRate {
 protected:
  GlobalModelFrameRate() {
    options.chip = {141, 1};
    options.settings = {{Setting::CmSupp_FrameRateConv, 2}, {Setting::CmMode_FrameRateConv, 2}, {Setting::TPActive, 1}};
  }
  ~GlobalModelFrameRate() override { tool.Set({}); }

  TuningTool tool;
};

// Its second mode interpolates with the separable kernel at the thirds: of each five outputs, the second and third lie
// a third and two thirds of the way from input frame 2c - 2 of cycle c to the next.
TEST_F(GlobalModelFrameRate, TheThirdsOfTheSeparableModeBeatABlend) {
  tool.Set({{"FrcVer2ModeSeparate", 1}});
  const Clip original = Generated("mandelbrot=size=320x180:rate=30:end_scale=0.01", 60);
  Clip kept;
  for (size_t i = 0; i < original.size(); i += 3) kept.push_back(original[i]);
  const Clip converted = Convert(kept, 1);
  const Clip blended = Filtered(kept, "framerate=fps=30", 10);
  double ours = 0, blend = 0;
  size_t count = 0;
  for (size_t cycle = 3; 5 * cycle + 2 < converted.size(); ++cycle) {
    for (size_t third = 1; third <= 2; ++third) {
      const size_t truth = 3 * (2 * cycle - 2) + third;
      if (truth >= blended.size()) continue;
      ours += LumaPsnr(converted[5 * cycle + third], original[truth]);
      blend += LumaPsnr(blended[truth], original[truth]);
      ++count;
    }
  }
  ASSERT_GT(count, 8u);
  EXPECT_GT(ours / count, blend / count) << "ours " << ours / count << " dB, blend " << blend / count << " dB";
}

// The tuning tool picks the second converter's mode, the separable before the uniform before the blend, and the mode
// stays when the tool names none; its uniform switch then overrides the mode's steps.
TEST_F(GlobalModelFrameRate, TheTunedModesComeInTheirOrder) {
  struct Case {
    std::vector<std::pair<std::string_view, float>> values;
    bool uniform;
  };
  const Case kCases[] = {{{}, true},
                         {{{"FrcVer2ModeBlend", 1}}, false},
                         {{}, false},
                         {{{"FrcVer2ModeUniform", 1}, {"FrcVer2ModeBlend", 1}}, true},
                         {{{"FrcVer2ModeSeparate", 1}, {"FrcVer2ModeUniform", 1}}, false},
                         {{{"FrcVer2ModeUniform", 1}, {"FrcVer2UniformCoefficients", 0}}, false},
                         {{{"FrcVer2ModeBlend", 1}, {"FrcVer2UniformCoefficients", 1}}, true}};
  const Picture picture = Picture::Solid(Format::Nv12, 64, 32, {100, 128, 128, 255});
  const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const SurfacePtr target = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  FrameQueue queue;
  MoravelFRCVer2Filter filter;
  filter.SetEnabled(false);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    tool.Set(kCases[i].values);
    ASSERT_EQ(filter.Execute(device(), queue, *target, *source, RectF::Of(source->GetSize()), {.phase = 1, .frame = 1}),
              Status::Ok);
    EXPECT_EQ(filter.GetInterpolationCoeff(1, 2), kCases[i].uniform ? 0.4f : 0.3333f) << i;
    EXPECT_EQ(filter.GetFrameDelay(1), kCases[i].uniform ? 5u : 4u) << i;
  }
  filter.ReleaseResources(device());
}

// Dropped while it still holds its estimator and its work surfaces, it says so once for each, in the plain words of
// its destructor.
TEST_F(GlobalModelFrameRate, ADestructorReportsEachResourceStillHeld) {
  const Picture picture = Picture::Solid(Format::Nv12, 64, 32, {100, 128, 128, 255});
  const SurfacePtr source = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  const SurfacePtr target = ToSurface(device(), picture, SurfaceFormatId::Nv12);
  FrameQueue queue;
  auto pFilter = std::make_unique<MoravelFRCVer2Filter>();
  static_cast<void>(
      pFilter->Execute(device(), queue, *target, *source, RectF::Of(source->GetSize()), {.phase = 1, .frame = 1}));
  static_cast<void>(kernel().GetLogDevice().TakeAssertions());

  pFilter.reset();
  uint32_t reports = 0;
  for (const std::string& text : kernel().GetLogDevice().TakeAssertions()) {
    if (!text.starts_with("MoravelFRCVer2Filter::~MoravelFRCVer2Filter : ")) continue;
    ++reports;
    EXPECT_TRUE(text.ends_with("Assertion failed")) << text;
  }
  EXPECT_EQ(reports, 13u);  // the estimator and twelve surfaces
  queue.ReleaseResources(device());
}

// Its blend mode mixes the two frames over the whole picture, a word of four pixels to a work item: halfway at
// cadence 2.
TEST_F(GlobalModelFrameRate, TheBlendCoversThePictureInWords) {
  tool.Set({{"FrcVer2ModeBlend", 1}});
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Launches launches = LaunchesOf(EveryOther(Pan(still, {3, 1}, 12, {320, 90}), 0));
  EXPECT_EQ(Word(launches, KernelId::FrcVer2Blend, kArgumentsOf<FrcBlendArguments>[6].offset), 80u);
  EXPECT_EQ(Word(launches, KernelId::FrcVer2Blend, kArgumentsOf<FrcBlendArguments>[7].offset), 90u);
  EXPECT_EQ(Word(launches, KernelId::FrcVer2Blend, kArgumentsOf<FrcBlendArguments>[8].offset),
            std::bit_cast<uint32_t>(0.5f));
}

TEST_F(GlobalModelFrameRate, TheUniformStepsFollowAPan) {
  const Picture still = Generated("mandelbrot=size=640x400:rate=25:start_scale=1.5", 1)[0];
  const Clip fine = Pan(still, {1, 1}, 5 * 20);
  Clip kept;
  for (size_t i = 0; i < fine.size(); i += 5) kept.push_back(fine[i]);
  const Clip converted = Convert(kept, 1);
  // Output 5c + 1 of cycle c shows input frame 2c - 2; each later output is 0.4 of a frame, 2 pixels, further on. The
  // first cycle that has a frame before it makes its steps too: the fourth frame queued is enough for them.
  std::array<double, 5> worst{99, 99, 99, 99, 99};
  for (size_t cycle = 1; 5 * cycle + 5 < converted.size(); ++cycle) {
    for (size_t k = 0; k < 5; ++k) {
      const size_t truth = 5 * (2 * cycle - 2) + 2 * k;
      if (truth >= fine.size()) continue;
      worst[k] = std::min(worst[k], LumaPsnr(Centre(converted[5 * cycle + 1 + k]), Centre(fine[truth])));
    }
  }
  EXPECT_EQ(worst[0], 99) << "the frame passed on";
  // A frame passed on in place of a step is about 30 dB from it.
  for (size_t k = 1; k < 5; ++k) EXPECT_GE(worst[k], 40) << "the step of " << 0.4 * static_cast<double>(k);
}

// Frames of a new size, arriving at any phase, make either converter start again at that size, with nothing of the
// old size left in its searches.
TEST_F(FrameRate, ASizeChangeAtAnyPhaseStartsAgain) {
  const Picture large = Generated("testsrc2=size=320x180:rate=25", 1)[0];
  const Picture small = Generated("testsrc2=size=160x96:rate=25", 1)[0];
  const auto run = [&]<class Converter>(Converter& filter, uint32_t change) {
    FrameQueue queue;
    const SurfacePtr largeSource = ToSurface(device(), large, SurfaceFormatId::Nv12);
    const SurfacePtr smallSource = ToSurface(device(), small, SurfaceFormatId::Nv12);
    const SurfacePtr largeTarget = ToSurface(device(), large, SurfaceFormatId::Nv12);
    const SurfacePtr smallTarget = ToSurface(device(), small, SurfaceFormatId::Nv12);
    for (uint32_t n = 0; n < 20 + change; ++n) {
      const uint32_t phase = n % 5 + 1;
      const bool later = n >= 10 + change;
      Surface& source = later ? *smallSource : *largeSource;
      Surface& target = later ? *smallTarget : *largeTarget;
      ASSERT_EQ(queue.Execute(device(), source, filter.IsNewFramePhase(1, phase) || queue.GetCount() == 0), Status::Ok);
      if (filter.IsNewFramePhase(1, phase))
        ASSERT_EQ(device().GetBltSrv().Copy(device(), *queue.GetFrame(0), source), Status::Ok);
      ASSERT_EQ(filter.Execute(device(), queue, target, *queue.GetFrame(0), RectF::Of(source.GetSize()),
                               {.phase = phase, .frame = 1}),
                Status::Ok)
          << change << " " << n;
      host().Flush();
    }
    EXPECT_THAT(FromSurface(device(), *smallTarget, Format::Nv12), SamePixels(small)) << change;
    filter.ReleaseResources(device());
    queue.ReleaseResources(device());
  };
  for (uint32_t change = 1; change <= 5; ++change) {
    MoravelFRCMciFilter first;
    run(first, change);
    MoravelFRCVer2Filter second;
    run(second, change);
  }
}

// Below full strength the made frames of phases 1 and 3 move towards the later frame: by a third and by a half of
// what the strength gives up.
TEST(FrcCadence, TheStrengthMovesTheMadeFramesTowardsTheLaterOne) {
  struct Case {
    int32_t strength;
    float first, third;
  };
  for (const auto [strength, first, third] :
       {Case{100, 0.6667f, 0.5f}, Case{25, 0.9167f, 0.875f}, Case{50, 0.8334f, 0.75f}, Case{0, 1, 1}}) {
    const std::array<float, 5> weights = MoravelFRCMciFilter::PhaseWeightsFor(strength);
    EXPECT_NEAR(weights[0], first, 1e-4) << strength;
    EXPECT_NEAR(weights[2], third, 1e-4) << strength;
    EXPECT_EQ(weights[1], 1) << strength;
    EXPECT_EQ(weights[3], 1) << strength;
  }
}

// The second converter's steps between two frames: of cadence 2 the midpoint; of cadence 1 the uniform steps of 0.4
// in its uniform mode, the thirds and the midpoint in the other two. The pipeline holds the frames back by the cycle's
// count: 5 for cadence 1 in the uniform mode and 4 in the others, 4 for cadence 2, 5 for any other cadence.
TEST(FrcCadence, EachModeOfTheSecondConverterTakesItsSteps) {
  using Mode = MoravelFRCVer2Filter::Mode;
  const std::vector<float> uniform = {0, 0.4f, 0.8f, 0.2f, 0.6f}, thirds = {0, 0.3333f, 0.6666f, 0, 0.5f};
  for (const auto& [mode, steps] : std::vector<std::pair<Mode, std::vector<float>>>{
           {Mode::Uniform, uniform}, {Mode::Separate, thirds}, {Mode::Blend, thirds}}) {
    MoravelFRCVer2Filter filter;
    filter.ConfigureMode(mode);
    for (uint32_t phase = 1; phase <= 5; ++phase)
      EXPECT_EQ(filter.GetInterpolationCoeff(1, phase), steps[phase - 1]) << static_cast<int>(mode) << " " << phase;
    EXPECT_EQ(filter.GetInterpolationCoeff(2, 1), 0.0f);
    EXPECT_EQ(filter.GetInterpolationCoeff(2, 2), 0.5f);
    EXPECT_EQ(filter.GetFrameDelay(1), mode == Mode::Uniform ? 5u : 4u) << static_cast<int>(mode);
    EXPECT_EQ(filter.GetFrameDelay(2), 4u);
    EXPECT_EQ(filter.GetFrameDelay(3), 5u);
    EXPECT_EQ(filter.GetFrameDelay(0), 5u);
  }
}

// The fallback pass's thresholds for long vectors and big occlusions grow with the width from 1280 to 1920 and the
// second falls with the strength, in whole numbers cut towards zero. Only the second converter raises both by half
// for widths more than 1000 beyond 1280.
TEST(FrcCadence, TheFallbackThresholdsFollowTheWidthAndTheStrength) {
  struct Case {
    uint32_t width;
    int32_t strength;
    bool raised;
    int32_t longVectors, bigOcclusion;
  };
  const Case kCases[] = {{1000, 50, true, 200, 24},  {1280, 50, true, 200, 24},  {1600, 50, true, 228, 28},
                         {1920, 50, true, 256, 32},  {2280, 50, true, 256, 32},  {2281, 50, true, 384, 48},
                         {3840, 50, true, 384, 48},  {3840, 50, false, 256, 32}, {1280, 0, true, 200, 29},
                         {1280, 25, true, 200, 26},  {1280, 99, true, 200, 20},  {1280, 100, true, 200, 19},
                         {2281, 100, false, 256, 27}};
  for (const Case& c : kCases) {
    const FallbackThresholds thresholds = FallbackThresholdsFor(c.width, c.strength, c.raised);
    EXPECT_EQ(thresholds.longVectors, c.longVectors) << c.width << " " << c.strength << " " << c.raised;
    EXPECT_EQ(thresholds.bigOcclusion, c.bigOcclusion) << c.width << " " << c.strength << " " << c.raised;
  }
}

// A region's edges go to the kernels' steps: across to whole words of the plane (the static mask's region counts two
// pixels to a byte), down to even rows, and never beyond the plane.
TEST(FrcCadence, ARegionIsRoundedUpToTheKernelsSteps) {
  using Span = MoravelFrcMciShaders::Span;
  struct Case {
    std::optional<RectF> region;
    uint32_t xDivisor;
    Span span;
  };
  const Case kCases[] = {{RectF{11, 3, 201, 51}, 2, {8, 4, 100, 52}},
                         {RectF{5.7f, 0, 97.2f, 33}, 1, {8, 0, 100, 34}},
                         {RectF{9, 0, 97.2f, 33}, 1, {12, 0, 100, 34}},
                         {RectF{-3, -1, 390, 99}, 1, {0, 0, 320, 90}},
                         {std::nullopt, 1, {0, 0, 320, 90}},
                         {RectF{200, 60, 50, 20}, 1, {52, 20, 52, 20}}};
  for (const Case& c : kCases) EXPECT_EQ(MoravelFrcMciShaders::SpanOf(c.region, 320, 90, c.xDivisor), c.span);
}

TEST(FrcCadence, NewFramesEnterAtTheirPhases) {
  // Cadence 1 takes frames at phases 1 and 4, cadence 2 at 1; a phase outside the cycle counts as new, and is invalid.
  const bool kNew[3][7] = {{true, true, true, true, true, true, true},
                           {true, true, false, false, true, false, true},
                           {true, true, false, true, true, true, true}};
  for (uint32_t cadence = 0; cadence < 3; ++cadence) {
    for (uint32_t phase = 0; phase < 7; ++phase) {
      EXPECT_EQ(IsNewFrcFramePhase(cadence, phase), kNew[cadence][phase]) << cadence << " " << phase;
      EXPECT_EQ(IsValidFrcPhase(cadence, phase),
                cadence == 1 ? phase >= 1 && phase <= 5 : cadence == 2 && (phase == 1 || phase == 2));
    }
  }
  const MoravelFRCMciFilter filter;
  EXPECT_EQ(filter.GetFrameDelay(1), 5u);
  EXPECT_EQ(filter.GetFrameDelay(2), 4u);
  EXPECT_EQ(filter.GetFrameDelay(3), 0u);
}

// The converter's blur sees the picture's own columns only: what lies in the plane's padding past the right edge of a
// row must not reach the blurred right edge.
TEST_F(FrameRate, TheBlurStopsAtThePicturesRightEdge) {
  constexpr uint32_t kSide = 64;
  std::vector<Picture> blurred;
  for (const uint8_t padding : {107, 90}) {
    // Each row a gentle ramp to 107 at its right edge, which a blur within the picture leaves nearly as it is.
    const SurfacePtr input =
        MakeSurface(device(), kSide, kSide, SurfaceFormatId::X8, {.pool = MemoryPool::PreferVisible});
    const SurfacePtr output = ToSurface(device(), Picture(Format::R8, kSide, kSide), SurfaceFormatId::X8);
    {
      const SurfaceLock lock(device(), *input, lock_flag::kWriteOnly);
      const uint32_t pitch = input->GetPlane()->GetPitch();
      ASSERT_GT(pitch, kSide) << "the padding to fill";
      auto* pBytes = lock.Data<uint8_t>();
      for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < pitch; ++x)
          pBytes[y * pitch + x] = x < kSide ? static_cast<uint8_t>(100 + x / 9) : padding;
    }
    ASSERT_TRUE(MoravelFrcMciShaders::CallAdaptiveBlur(device(), input.get(), output.get()));
    host().Flush();
    blurred.push_back(FromSurface(device(), *output, Format::R8).Crop({kSide - 8, 0, kSide, kSide}));
  }
  EXPECT_THAT(blurred[1], SamePixels(blurred[0]));
}

class VectorFields : public DeviceTest {
 protected:
  VectorFields() { options.chip = {142, 1}; }

  // The share of the inner blocks of a finest field that hold `v`, in half pixels.
  double ShareMovedBy(const MoravelMotionVectorsField& fine, Int2 v) {
    const SurfaceLock lock(device(), fine.Vectors(), lock_flag::kReadOnly);
    const Plane& plane = *fine.Vectors().GetPlane();
    uint32_t right = 0, blocks = 0;
    for (uint32_t y = 1; y + 1 < kHeight / 8; ++y) {
      for (uint32_t x = 1; x + 1 < kWidth / 8; ++x, ++blocks)
        right += motion::PackedVector::FromWord(plane.GetRow<uint32_t>(y)[x]).Get() == v;
    }
    return static_cast<double>(right) / blocks;
  }
};

TEST_F(VectorFields, APyramidHalvesItsGridsToEvenCounts) {
  MoravelMotionEstimationFullSearchFilter estimator;
  std::unique_ptr<VectorFieldPyramid> pyramid;
  ASSERT_EQ(estimator.CreateVectorFieldPyramid(device(), 1920, 1080, 4, &pyramid), Status::Ok);
  const std::tuple<uint32_t, uint32_t, uint32_t, float> kEntries[] = {
      {240, 136, 8, 2.0f}, {120, 68, 16, 1.0f}, {60, 34, 16, 0.5f}, {30, 18, 16, 0.25f}, {16, 10, 16, 0.125f}};
  ASSERT_EQ(pyramid->GetCount(), std::size(kEntries));
  EXPECT_EQ(pyramid->GetBaseLevel(), 1u);
  for (uint32_t entry = 0; entry < pyramid->GetCount(); ++entry) {
    const VectorFieldPyramid::Field& field = *pyramid->Get(entry);
    EXPECT_THAT(
        std::tuple(field.GetWidthInBlocks(), field.GetHeightInBlocks(), field.GetBlockWidth(), field.GetScale()),
        testing::Eq(kEntries[entry]))
        << entry;
  }
  pyramid.reset();
  estimator.ReleaseResources(device());
}

// The content of each block of the newer frame lies `step` further on in the older one.
TEST_F(VectorFields, AShiftedTextureGivesItsShiftInBothDirections) {
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip frames = Pan(still, {6, 2}, 9);
  MoravelMotionEstimationFullSearchFilter estimator;
  std::array<std::unique_ptr<VectorFieldPyramid>, 4> fields;
  for (auto& pyramid : fields)
    ASSERT_EQ(estimator.CreateVectorFieldPyramid(device(), kWidth, kHeight, 5, &pyramid), Status::Ok);
  std::vector<SurfacePtr> surfaces;
  const RectF rect = RectF::Of(Size{kWidth, kHeight});
  for (const Picture& frame : frames) {
    surfaces.push_back(ToSurface(device(), frame, SurfaceFormatId::Nv12));
    ASSERT_EQ(estimator.AddFrame(device(), *surfaces.back()), Status::Ok);
    std::swap(fields[0], fields[2]);
    std::swap(fields[1], fields[3]);
    ASSERT_EQ(estimator.Execute(device(), {fields[0].get(), fields[1].get(), fields[2].get(), fields[3].get()}, nullptr,
                                &rect, true),
              Status::Ok);
    ASSERT_EQ(estimator.FinishLevelZero(device()), Status::Ok);
  }
  // In half pixels; a smooth corner of the picture may follow its gradient instead.
  EXPECT_GE(ShareMovedBy(*fields[0]->Get(0), {12, 4}), 0.9) << "forward";
  EXPECT_GE(ShareMovedBy(*fields[1]->Get(0), {-12, -4}), 0.9) << "backward";
  fields = {};
  estimator.ReleaseResources(device());
}

// The global-model estimator finds the same shift, in both of its search modes.
TEST_F(VectorFields, TheGlobalModelSearchGivesTheShiftInBothDirections) {
  using Direction = MoravelMotionEstimationVer2Filter::Direction;
  const Picture still = Generated("mandelbrot=size=640x360:rate=25:start_scale=1.5", 1)[0];
  const Clip frames = Pan(still, {6, 2}, 9);
  const SurfacePtr scene = ToSurface(device(), Picture::Solid(Format::Xrgb, 16, 1, {}), SurfaceFormatId::Xrgb8888);
  MoravelMotionEstimationVer2Filter estimator;
  std::vector<SurfacePtr> surfaces;
  for (const bool fiveLevels : {true, false}) {
    estimator.SetSearchMode(fiveLevels);
    estimator.ResetFrameCounter();
    for (const Picture& frame : frames) {
      surfaces.push_back(ToSurface(device(), frame, SurfaceFormatId::Nv12));
      ASSERT_EQ(estimator.PrepareFrame(device(), *surfaces.back()), Status::Ok);
      for (const Direction direction : {Direction::Forward, Direction::Backward})
        ASSERT_EQ(estimator.Execute(device(), scene.get(), direction, nullptr), Status::Ok);
      host().Flush();
    }
    EXPECT_GE(ShareMovedBy(*estimator.GetVectorsPyramid(Direction::Forward)->Get(0), {12, 4}), 0.9) << fiveLevels;
    EXPECT_GE(ShareMovedBy(*estimator.GetVectorsPyramid(Direction::Backward)->Get(0), {-12, -4}), 0.9) << fiveLevels;
  }
  estimator.ReleaseResources(device());
}

// A region that is inverted or lies beyond the picture launches nothing, and a missing surface fails before any
// plane is read.
// The static mask runs its rows of words in sixteens of items across and eights down, in groups of 8 x 8: a mask 160
// pixels wide (40 words) by 90 rows is six groups across and twelve down.
TEST_F(VectorFields, TheStaticMaskLaunchesItsWordsInSixteensAcross) {
  const SurfacePtr blurred =
      ToSurface(device(), Picture::Solid(Format::Nv12, 160, 90, {85, 128, 128, 255}), SurfaceFormatId::Nv12);
  const SurfacePtr gain = MakeSurface(device(), 160, 90, SurfaceFormatId::X8, {.pool = MemoryPool::PreferVisible});
  const SurfacePtr history = MakeSurface(device(), 160, 90, SurfaceFormatId::X8, {.pool = MemoryPool::PreferVisible});
  ASSERT_TRUE(gain && history);
  std::vector<sim::gpu::KernelLaunch> launches;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) { launches.push_back(launch); });
  ASSERT_TRUE(
      MoravelFrcMciShaders::CallCalcStaticMask(device(), blurred.get(), blurred.get(), gain.get(), history.get()));
  host().Flush();
  machine().GetGpu().SetKernelLaunchListener({});
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].kernel, static_cast<uint32_t>(KernelId::FrcQzCalcStaticMask));
  EXPECT_EQ(launches[0].groups, (Uint3{6, 12, 1}));
  EXPECT_EQ(launches[0].groupSize, (Uint3{8, 8, 1}));
}

TEST_F(VectorFields, ARegionOutsideThePictureLaunchesNothing) {
  const Picture mask = Picture::Solid(Format::Nv12, 160, 90, {85, 128, 128, 255});
  const SurfacePtr blurred = ToSurface(device(), mask, SurfaceFormatId::Nv12);
  const SurfacePtr destination = ToSurface(device(), mask, SurfaceFormatId::Nv12);
  const SurfacePtr vectors = ToSurface(device(), Picture::Solid(Format::Xrgb, 40, 24, {}), SurfaceFormatId::Xrgb8888);
  const auto merge = [&](std::optional<RectF> region, Surface* pPrevious) {
    return MoravelFrcMciShaders::CallMergeOcclusionMasks(device(), {.pPrevious = pPrevious,
                                                                    .pNext = blurred.get(),
                                                                    .pForwardVectors = vectors.get(),
                                                                    .pBackwardVectors = vectors.get(),
                                                                    .pStaticMaskSource = blurred.get(),
                                                                    .pStaticMaskDestination = destination.get(),
                                                                    .staticPixelSize = 2,
                                                                    .interpolationCoeff = 0.5f,
                                                                    .blockSize = 8,
                                                                    .pFallbackGain = vectors.get(),
                                                                    .region = region});
  };
  for (const RectF region : {RectF{200, 100, 50, 20}, RectF{400, 300, 640, 360}, RectF{0, 0, 0, 0}})
    EXPECT_TRUE(merge(region, blurred.get())) << region.left;
  EXPECT_FALSE(merge(std::nullopt, nullptr));
  host().Flush();
  EXPECT_THAT(FromSurface(device(), *destination, Format::Nv12), SamePixels(mask));
}

}  // namespace
}  // namespace zyl
