// The scaling filter and the compute scalers behind it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "shaders/kernels/kernel_id.h"
#include "shaders/kernels/scaling.h"
#include "sim/gpu/gpu.h"
#include "sim/host/d3d11/d3d11_device.h"
#include "sim/media/reference_scaler.h"
#include "support/clips.h"
#include "support/filter_rig.h"
#include "vp/filters/scaling/content_adaptive_scaling_filter.h"
#include "vp/filters/scaling/moravel_scaling_filter.h"
#include "vp/filters/scaling/polyphase_table.h"
#include "vp/qad_visualizer.h"
#include "zyl/bits.h"

namespace zyl::test {
namespace {

using enum ScalingMode;

const CscMatrix kBt709(ColorSpaceId::Bt709Studio);

Picture Mirrored(const Picture& picture, uint32_t flip) {
  return Picture::Paint(picture.GetFormat(), picture.Width(), picture.Height(), [&](uint32_t x, uint32_t y) {
    return picture.Get(flip & kFlipHorizontal ? picture.Width() - 1 - x : x,
                       flip & kFlipVertical ? picture.Height() - 1 - y : y);
  });
}

Picture Grey(uint32_t width, uint32_t height, const std::function<float(float x, float y)>& luma) {
  return Picture::Paint(Format::Nv12, width, height, [&](float x, float y) { return Pixel{luma(x, y), 128, 128}; });
}

class ComputeScaling : public FilterRig {
 protected:
  void TearDown() override { m_filter.ReleaseResources(device()); }

  bool IsLussen() const { return GetParam().family >= 143; }

  std::vector<ScalingMode> Modes() const {
    if (IsLussen()) return {Taps4x4, Taps2x2};
    if (GetParam().family >= 141) return {Taps8x8, Taps4x4, Taps8x4, Taps2x2};
    return {Taps8x8, Taps4x4, Taps8x4, Taps2x2, ContentAdaptive};
  }

  Status Run(const ScalerJob& job, ScalingMode mode) {
    const auto code = static_cast<uint32_t>(mode);
    return job.dst.IsYuvFormat()
               ? m_filter.NV12toNV12(device(), job.dst, job.src, job.dstRect, job.srcRect, code, job.flip)
               : m_filter.YUVtoRGB32(device(), job.dst, job.src, job.dstRect, job.srcRect, kBt709, code, job.flip);
  }

  Picture Scale(const Picture& picture, Format format, Size size, ScalingMode mode, uint32_t flip = 0) {
    Surface& dst = Blank(format, size.width, size.height);
    Surface& src = Upload(picture);
    src.Traits().chromaSiting = ChromaSiting::Left;
    EXPECT_EQ(Run({dst, src, dst.GetRect(), src.GetRect(), flip}, mode), Status::Ok);
    return Read(dst);
  }

  void Tweak(TweakingParamsVista::Entry entry) {
    options.settings = {{Setting::TPActive, 1}};
    device();
    m_pTool =
        platform::SharedMemory::Open(TweakingParamsVista::kMemoryName, TweakingParamsVista::kEntryCount * sizeof entry);
    WriteRecord(m_pTool->Bytes(), entry);
  }

  MoravelScalingFilter m_filter;
  std::unique_ptr<platform::SharedMemory> m_pTool;
};
INSTANTIATE_CHIPS(ComputeScaling, OnePerGeneration());

// One filter serves every case, so its constants and tables must follow them. Around the source rectangle lies another
// colour, which must not bleed in.
TEST_P(ComputeScaling, EveryModeKeepsThePictureInItsPlaceAndInItsRectangle) {
  Surface& src = Upload(Pasted(Backdrop(Format::Nv12, 64, 48), Waves(Format::Nv12, 48, 36), 10, 6));
  for (ScalingMode mode : Modes()) {
    for (auto [format, size] : {std::pair{Format::Nv12, Size{140, 70}},
                                {Format::Nv12, {30, 22}},
                                {Format::Xrgb, {67, 51}},
                                {Format::Argb, {33, 25}}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << NameOf(format) << " " << size.width);
      const Picture backdrop = Backdrop(format, AlignUp(size.width, 2) + 8, AlignUp(size.height, 2) + 4);
      Surface& dst = Upload(backdrop);
      ASSERT_EQ(Run({dst, src, RectF::Of(size).Moved(6, 2), {10, 6, 58, 42}}, mode), Status::Ok);

      const Picture result = Read(dst);
      const Picture inside = result.Crop({6, 2, 6 + int(size.width), 2 + int(size.height)});
      const Picture ideal = Waves(IsYuv(format) ? format : Format::Ayuv, size.width, size.height).Converted(format);
      EXPECT_THAT(inside, testing::AllOf(PsnrAtLeast(ideal, 39), PixelsNear(ideal, 8)));
      EXPECT_THAT(result, SamePixels(Pasted(backdrop, inside, 6, 2)));
    }
  }
}

// Tables, constants and buffers left from one call must not change the next: each result equals a fresh filter's.
TEST_P(ComputeScaling, OneFilterGivesWhatAFreshOneGives) {
  AllowAssertions("Failed to create KOLM kernel");  // the early tables have no P010 kernel
  struct Step {
    ScalingMode mode;
    Format source, target;
    Size from, to;
    uint32_t flip = 0;
  };
  std::vector<Step> steps;
  for (ScalingMode mode : Modes()) steps.push_back({mode, Format::Nv12, Format::Nv12, {64, 48}, {40, 30}});
  for (ScalingMode mode : Modes()) steps.push_back({mode, Format::Nv12, Format::Xrgb, {32, 24}, {72, 50}});
  steps.push_back({Modes().front(), Format::Nv12, Format::Xrgb, {32, 24}, {72, 50}, kFlipVertical});
  steps.push_back({Taps2x2, Format::P010, Format::Xrgb, {32, 24}, {48, 40}});
  steps.push_back({Modes().front(), Format::Nv12, Format::Nv12, {48, 96}, {30, 60}});

  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(step.mode) << " " << NameOf(step.source) << " to "
                                    << NameOf(step.target) << " " << step.to.width << ", flip " << step.flip);
    Surface& src = Upload(Waves(step.source, step.from.width, step.from.height));
    const auto run = [&](MoravelScalingFilter& filter) {
      Surface& dst = Blank(step.target, step.to.width, step.to.height);
      const uint32_t mode = static_cast<uint32_t>(step.mode);
      const Status status =
          IsYuv(step.target)
              ? filter.NV12toNV12(device(), dst, src, dst.GetRect(), src.GetRect(), mode, step.flip)
              : filter.YUVtoRGB32(device(), dst, src, dst.GetRect(), src.GetRect(), kBt709, mode, step.flip);
      EXPECT_EQ(status, Status::Ok);
      return Read(dst);
    };
    MoravelScalingFilter fresh;
    const Picture expected = run(fresh);
    fresh.ReleaseResources(device());
    EXPECT_THAT(run(m_filter), SamePixels(expected));
  }
}

// A call that met a failure fails or draws the picture, perhaps by the bicubic fallback; the call after it is right.
TEST_P(ComputeScaling, AFailedCallbackLeavesTheNextCallRight) {
  AllowAssertions();
  Surface& src = Upload(Waves(Format::Nv12, 32, 24));
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    const auto run = [&](Surface& dst) { return Run({dst, src, dst.GetRect(), src.GetRect()}, Modes().front()); };
    Surface& first = Blank(format, 40, 30);
    ASSERT_EQ(run(first), Status::Ok);
    const Picture expected = Read(first);
    m_filter.ReleaseResources(device());

    for (uint32_t n = 0;; ++n) {
      Surface &failing = Blank(format, 40, 30), &next = Blank(format, 40, 30);
      kernel().Failures().FailCallback(n);
      const Status status = run(failing);
      const bool struck = kernel().Failures().HasStruck();
      kernel().Failures().Disarm();
      if (!struck) break;
      if (status == Status::Ok) EXPECT_THAT(Read(failing), PixelsNear(expected, 3)) << "callback " << n;
      EXPECT_EQ(run(next), Status::Ok);
      EXPECT_THAT(Read(next), SamePixels(expected)) << "after callback " << n;
      m_filter.ReleaseResources(device());
    }
  }
}

// Detail close to what the source can hold tells the filters apart, and shows the least shift.
TEST_P(ComputeScaling, MoreTapsKeepMoreDetail) {
  const auto fine = [](uint32_t size) {
    return Grey(size, size, [=](float x, float y) {
      const float turn = 18 * 3.1415927f / static_cast<float>(size);
      return 128 + 50 * std::cos((x + 0.5f) * turn) + 50 * std::cos((y + 0.5f) * turn);
    });
  };
  const auto quality = [&](ScalingMode mode) { return Psnr(Scale(fine(32), Format::Nv12, {72, 72}, mode), fine(72)); };
  EXPECT_THAT(Scale(fine(32), Format::Nv12, {72, 72}, Taps4x4),
              PsnrAtLeast(sim::ScaleByReference(fine(32), Format::Nv12, 72, 72), 40));
  EXPECT_GT(quality(Taps4x4), quality(Taps2x2) + 3);
  if (IsLussen()) return;
  EXPECT_GT(quality(Taps8x4), quality(Taps4x4) + 1);
  EXPECT_GT(quality(Taps8x8), quality(Taps8x4) + 1);
}

// The long modes take the chroma across with a fixed four-tap filter, whatever the ratio, in 1024ths. A lone column of
// chroma shows the weights: at 1:1 those of the first phase, (44, 936, 44, 0); halved, with left-sited chroma, each
// sample lands a quarter of a texel on, at the eighth of the 32 phases, (-60, 835, 272, -23).
TEST_P(ComputeScaling, TheLongModesTakeTheChromaAcrossWithTheFixedFourTaps) {
  if (IsLussen()) GTEST_SKIP() << "The chip has no long modes.";
  const Picture line = Picture::Paint(Format::Nv12, 64, 16, [](uint32_t x, uint32_t) {
    return Pixel{128, x / 2 == 16 ? 255.0f : 64.0f, 128, 255};
  });
  const auto chromaRow = [](const Picture& picture, uint32_t first, uint32_t count) {
    std::vector<float> u;
    for (uint32_t x = 2 * first; x < 2 * (first + count); x += 2) u.push_back(picture.Get(x, 8)[1]);
    return u;
  };
  // A few 1024ths make a level: only the exact weights round to these.
  const auto weighted = [](float weight) { return 64 + 191 * weight / 1024; };
  constexpr float kRounding = 0.55f;
  for (ScalingMode mode : {Taps8x8, Taps8x4}) {
    SCOPED_TRACE(static_cast<int>(mode));
    EXPECT_THAT(chromaRow(Scale(line, Format::Nv12, {64, 16}, mode), 14, 5),
                LevelsNear({64, weighted(44), weighted(936), weighted(44), 64}, kRounding));
    EXPECT_THAT(chromaRow(Scale(line, Format::Nv12, {32, 16}, mode), 5, 6),
                LevelsNear({64, 64, weighted(-23), weighted(835), 64, 64}, kRounding));
  }
}

// Beyond a tenth the scalers give way to the filtered blit, which the later chips draw without pixel programs.
TEST_P(ComputeScaling, AShrinkBeyondATenthDrawsOnEveryChip) {
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    const Picture waves = Waves(Format::Nv12, 384, 144);
    EXPECT_THAT(Scale(waves, format, {32, 12}, Taps4x4), PsnrAtLeast(sim::ScaleByReference(waves, format, 32, 12), 30))
        << NameOf(format);
  }
}

// A shrink of up to ten in each direction goes to the mode's scaler; beyond ten the default blit draws it, as it draws
// a picture for which no scaler is asked.
TEST_P(ComputeScaling, TheScalersTakeAShrinkOfUpToTenInEachDirection) {
  struct Case {
    Size source;
    bool scaled;  // by the mode's own scaler
  };
  for (const Case& c : {Case{{320, 32}, true}, Case{{336, 32}, false}, Case{{32, 320}, true}, Case{{32, 336}, false}}) {
    SCOPED_TRACE(c.source.width);
    const Picture detail = Grey(c.source.width, c.source.height,
                                [](float x, float y) { return (int(x) / 3 + int(y) / 3) % 2 ? 200 : 60; });
    const Picture byDefault = Scale(detail, Format::Nv12, {32, 32}, ScalingMode{0});
    const Picture shown = Scale(detail, Format::Nv12, {32, 32}, Taps4x4);
    if (c.scaled) {
      EXPECT_THAT(shown, testing::Not(PixelsNear(byDefault, 2)));
    } else {
      EXPECT_THAT(shown, SamePixels(byDefault));
    }
  }
}

// Where the chip lacks a program or kernel, the bicubic draw stands in.
TEST_P(ComputeScaling, AModeWithoutAProgramFallsBack) {
  AllowAssertions("ShaderManager::Load");
  AllowAssertions("Failed to create KOLM kernel");
  const Picture video = Waves(Format::Nv12, 32, 24);
  EXPECT_THAT(Scale(Waves(Format::P010, 32, 24), Format::Xrgb, {48, 40}, Taps2x2),
              PixelsNear(Waves(Format::Ayuv, 48, 40).Converted(Format::Xrgb), 5));

  Surface& src = Upload(video);
  EXPECT_EQ(Run({Blank(Format::Nv12, 8, 8), src, {4, 4, 4, 8}, src.GetRect()}, Taps4x4), Status::Fail);
  if (IsLussen()) return;
  EXPECT_THAT(Scale(video, Format::Nv12, {48, 40}, ContentAdaptive), PixelsNear(Waves(Format::Nv12, 48, 40), 3));
  ExpectAssertion("MoravelContentAdaptiveScalingFilter::Initialize : ");
  EXPECT_THAT(Scale(video, Format::Nv12, {48, 40}, ScalingMode{2}), PixelsNear(Waves(Format::Nv12, 48, 40), 3));
}

// No ratio can be formed, so nothing is drawn and the caller may try another path.
TEST_P(ComputeScaling, EmptyRectanglesDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Surface& video = Upload(Waves(Format::Nv12, 32, 24));
  Surface& rgb = Upload(Waves(Format::Nv12, 32, 24).Converted(Format::Xrgb));
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    for (auto [dstRect, srcRect] : {std::pair{RectF{4, 4, 4, 8}, RectF{0, 0, 32, 24}},
                                    {RectF{0, 0, 16, 16}, RectF{8, 8, 24, 8}},
                                    {RectF{0, 0, nan, 16}, RectF{0, 0, 32, 24}}}) {
      Surface& dst = Blank(format, 16, 16);
      EXPECT_EQ(Run({dst, video, dstRect, srcRect}, Taps4x4), Status::Fail) << NameOf(format);
      if (format == Format::Xrgb) EXPECT_EQ(m_filter.RGB32toRGB32(device(), dst, rgb, dstRect, srcRect), Status::Fail);
      EXPECT_THAT(Read(dst), SamePixels(Backdrop(format, 16, 16))) << NameOf(format);
    }
  }
}

// RGB is scaled into the same RGB layout only: neither a change of layout nor video takes this road.
TEST_P(ComputeScaling, RgbIsScaledOnlyIntoItsOwnFormat) {
  Surface& rgb = Upload(Waves(Format::Nv12, 32, 24).Converted(Format::Xrgb));
  Surface& same = Blank(Format::Xrgb, 48, 40);
  EXPECT_EQ(m_filter.RGB32toRGB32(device(), same, rgb, same.GetRect(), rgb.GetRect()), Status::Ok);
  EXPECT_THAT(Read(same), PixelsNear(Waves(Format::Nv12, 48, 40).Converted(Format::Xrgb), 10));

  Surface& video = Upload(Waves(Format::Nv12, 32, 24));
  for (auto [dstFormat, src] : {std::pair{Format::Argb, &rgb}, {Format::Nv12, &video}}) {
    Surface& dst = Blank(dstFormat, 48, 40);
    EXPECT_EQ(m_filter.RGB32toRGB32(device(), dst, *src, dst.GetRect(), src->GetRect()), Status::Fail)
        << NameOf(dstFormat);
    EXPECT_THAT(Read(dst), SamePixels(Backdrop(dstFormat, 48, 40))) << NameOf(dstFormat);
  }
}

// The direct NV12 to XRGB road converts as it scales bicubically, and takes nothing else.
TEST_P(ComputeScaling, Nv12IsScaledStraightIntoXrgbOnly) {
  Surface& video = Upload(Waves(Format::Nv12, 32, 24));
  Surface& rgb = Blank(Format::Xrgb, 48, 40);
  EXPECT_EQ(m_filter.NV12toXRGB32(device(), rgb, video, rgb.GetRect(), video.GetRect(), kBt709), Status::Ok);
  EXPECT_THAT(Read(rgb), PixelsNear(Waves(Format::Ayuv, 48, 40).Converted(Format::Xrgb), 10));

  Surface& packed = Upload(Waves(Format::Yuy2, 32, 24));
  for (auto [dstFormat, src] : {std::pair{Format::Argb, &video}, {Format::Xrgb, &packed}}) {
    Surface& dst = Blank(dstFormat, 48, 40);
    EXPECT_EQ(m_filter.NV12toXRGB32(device(), dst, *src, dst.GetRect(), src->GetRect(), kBt709), Status::Fail)
        << NameOf(dstFormat);
    EXPECT_THAT(Read(dst), SamePixels(Backdrop(dstFormat, 48, 40))) << NameOf(dstFormat);
  }
}

// The constants and coefficients are written again only when what they hold changes, counted in locks.
TEST_P(ComputeScaling, TheConstantsAreWrittenAgainOnlyWhenTheStateChanges) {
  struct Call {
    const char* change;
    ScalingMode mode;
    RectF dstRect;
    ColorSpaceId matrix = ColorSpaceId::Bt709Studio;
    uint32_t flip = 0;  // not every program is told of it
    bool toRgb = true;
  };
  const ScalingMode mode = Modes().front();
  const RectF whole{0, 0, 40, 30};
  std::vector<Call> calls = {{"none", mode, whole},
                             {"rectangle", mode, {0, 0, 40, 28}},
                             {"matrix", mode, {0, 0, 40, 28}, ColorSpaceId::Bt601Studio},
                             {"flip", mode, {0, 0, 40, 28}, ColorSpaceId::Bt601Studio, kFlipVertical},
                             {"output", mode, {0, 0, 40, 28}, ColorSpaceId::Bt601Studio, kFlipVertical, false},
                             {"mode", Taps2x2, {0, 0, 40, 28}, ColorSpaceId::Bt601Studio, kFlipVertical, false}};
  Surface& src = Upload(Waves(Format::Nv12, 64, 48));
  Surface& rgb = Blank(Format::Xrgb, 40, 30);
  Surface& yuv = Blank(Format::Nv12, 40, 30);
  const auto locks = [&](const Call& call) {
    ddi().StartCallLog();
    const auto code = static_cast<uint32_t>(call.mode);
    const Status status = call.toRgb
                              ? m_filter.YUVtoRGB32(device(), rgb, src, call.dstRect, src.GetRect(),
                                                    CscMatrix(call.matrix), code, call.flip)
                              : m_filter.NV12toNV12(device(), yuv, src, call.dstRect, src.GetRect(), code, call.flip);
    EXPECT_EQ(status, Status::Ok);
    return std::ranges::count(ddi().TakeCallLog(), "Lock");
  };
  static_cast<void>(locks(calls.front()));
  for (const Call& call : calls) {
    SCOPED_TRACE(call.change);
    const auto first = locks(call);
    if (call.change != std::string_view("none") && call.change != std::string_view("flip")) EXPECT_GT(first, 0);
    EXPECT_EQ(locks(call), 0);
  }
}

// Stripes a pixel wide alias in any short filter.
TEST_P(ComputeScaling, AConferenceShrinksWithTheLongFilterInEveryMode) {
  auto facts = platform::control::GetSystemFacts();
  facts.imagePath = R"(C:\Apps\Pryxgen.exe)";
  device();
  platform::control::SetSystemFacts(facts);

  const Picture stripes = Grey(96, 48, [](float x, float) { return int(x) % 2 ? 200 : 60; });
  EXPECT_THAT(Scale(stripes, Format::Nv12, {32, 16}, Taps2x2).Crop({2, 0, 30, 16}),
              PixelsNear(Picture::Solid(Format::Nv12, 28, 16, {130, 128, 128}), 8));
  // A shrink in one direction only is still a shrink.
  const Picture rows = Grey(32, 48, [](float, float y) { return int(y) % 2 ? 200 : 60; });
  EXPECT_THAT(Scale(rows, Format::Nv12, {32, 16}, Taps2x2).Crop({0, 2, 32, 14}),
              PixelsNear(Picture::Solid(Format::Nv12, 32, 12, {130, 128, 128}), 8));
  EXPECT_THAT(Scale(Waves(Format::Nv12, 96, 48), Format::Nv12, {40, 34}, ScalingMode{0}, kFlipVertical),
              PixelsNear(Mirrored(Waves(Format::Nv12, 40, 34), kFlipVertical), 3));
  // From a part of the picture, both planes start at its corner.
  const Picture waves = Waves(Format::Nv12, 128, 64);
  Surface& dst = Blank(Format::Nv12, 32, 16);
  Surface& src = Upload(waves);
  src.Traits().chromaSiting = ChromaSiting::Left;
  ASSERT_EQ(Run({dst, src, dst.GetRect(), RectF{32, 16, 128, 64}}, Taps2x2), Status::Ok);
  EXPECT_THAT(Read(dst), PixelsNear(Scale(waves.Crop({32, 16, 128, 64}), Format::Nv12, {32, 16}, Taps2x2), 1));
}

// Ten-bit video goes to RGB through a kernel of its own, which enlarges and shrinks it as the eight-bit scalers do; the
// oldest chips lack the kernel, and another scaler draws the same picture.
TEST_P(ComputeScaling, TenBitVideoReachesRgbInPlace) {
  AllowAssertions("Failed to create KOLM kernel");
  const Picture waves = Waves(Format::P010, 120, 60);
  for (const ScalingMode mode : Modes()) {
    for (const Size size : {Size{67, 51}, Size{180, 90}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " " << size.width);
      const Picture ideal = Waves(Format::Ayuv, size.width, size.height).Converted(Format::Xrgb);
      EXPECT_THAT(Scale(waves, Format::Xrgb, size, mode), testing::AllOf(PsnrAtLeast(ideal, 45), PixelsNear(ideal, 8)));
    }
  }
}

// With the debug text on, each scaler names itself in the corner of what it drew: the picture drawn with the text off,
// with the names printed over it, is the one drawn with the text on.
TEST_P(ComputeScaling, EachScalerNamesItselfWhenTheDebugTextIsOn) {
  Tweak({{"DebugText"}, 0});
  const auto expectNames = [&](const Picture& source, Format format, ScalingMode mode,
                               std::initializer_list<std::string_view> names, uint32_t background) {
    WriteRecord(m_pTool->Bytes(), TweakingParamsVista::Entry{{"DebugText"}, 0});
    Surface& expected = Upload(Scale(source, format, {240, 40}, mode));
    WriteRecord(m_pTool->Bytes(), TweakingParamsVista::Entry{{"DebugText"}, 1});
    const Picture named = Scale(source, format, {240, 40}, mode);
    for (const std::string_view name : names)
      ASSERT_EQ(QADVisualizer::PrintText(device(), expected, name, kLabelMargin, kLabelMargin, kLabelWhite, background),
                Status::Ok);
    EXPECT_THAT(named, SamePixels(Read(expected))) << *names.begin();
  };
  const auto taps = [](ScalingMode mode) -> std::string {
    switch (mode) {
      case Taps2x2: return "2x2";
      case Taps4x4: return "4x4";
      case Taps8x4: return "8x4";
      case Taps8x8: return "8x8";
      default: return "ContentAdaptive";
    }
  };
  const Picture waves = Waves(Format::Nv12, 96, 48);
  for (ScalingMode mode : Modes()) {
    expectNames(waves, Format::Nv12, mode, {"NV12toNV12 " + taps(mode)}, mode == Taps4x4 ? kLabelBackground : 0);
    expectNames(waves, Format::Xrgb, mode, {"NV12toRGB " + taps(mode)}, kLabelBackground);
  }

  // A conference's shrink scales the planes apart, and each scaler names itself.
  auto facts = platform::control::GetSystemFacts();
  facts.imagePath = R"(C:\Apps\Pryxgen.exe)";
  platform::control::SetSystemFacts(facts);
  expectNames(Waves(Format::Nv12, 480, 80), Format::Nv12, Taps2x2, {"NV12toNV12 Y 8x8", "NV12toNV12 UV 4x4"}, 0);
}

using LussenScaling = ComputeScaling;
INSTANTIATE_CHIPS(LussenScaling, (std::vector<ChipId>{{143, 0}, {143, 40}}));

// A group of the ten-bit kernel has 8 x 16 threads of four rows each. Where either side shrinks more than ten times,
// the rows that such a group reads would not fit its local memory, and groups of 8 x 8 threads of one row each are
// used. Each group is told how many source rows its rows reach: that many times the vertical scale, and 3 more for the
// four taps.
TEST_P(LussenScaling, TenBitVideoShrunkBeyondATenthMakesARowAThread) {
  struct Case {
    Size source;
    int32_t rowsPerThread;
    float rowSpan;
  };
  std::mutex lock;
  std::vector<std::pair<int32_t, float>> launches;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    if (launch.kernel != static_cast<uint32_t>(KernelId::P010PolyphaseCsc44)) return;
    const uint32_t rowsAt = kArgumentsOf<P010PolyphaseArguments>[9].offset;
    const uint32_t spanAt = kArgumentsOf<P010PolyphaseArguments>[10].offset;
    std::pair<int32_t, float> seen;
    ASSERT_GE(launch.arguments.size(), spanAt + sizeof seen.second);
    std::memcpy(&seen.first, launch.arguments.data() + rowsAt, sizeof seen.first);
    std::memcpy(&seen.second, launch.arguments.data() + spanAt, sizeof seen.second);
    const std::scoped_lock held(lock);
    launches.push_back(seen);
  });
  const Case cases[] = {{{32, 320}, 4, 64 * 10.0f + 3},
                        {{32, 336}, 1, 8 * 10.5f + 3},
                        {{336, 32}, 1, 8 * 1.0f + 3},
                        {{40, 32}, 4, 64 * 1.0f + 3}};
  std::vector<std::vector<std::pair<int32_t, float>>> launchesOf;
  MoravelContentAdaptiveScalingFilter scaler;
  for (const Case& c : cases) {
    Surface& dst = Blank(Format::Xrgb, 32, 32);
    Surface& src = Upload(Waves(Format::P010, c.source.width, c.source.height));
    EXPECT_EQ(scaler.YUVtoRGB32(device(), {dst, src, dst.GetRect(), src.GetRect()}, kBt709, Taps4x4), Status::Ok);
    Read(dst);
    const std::scoped_lock held(lock);
    launchesOf.push_back(std::exchange(launches, {}));
  }
  scaler.ReleaseResources(device());
  machine().GetGpu().SetKernelLaunchListener({});

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << cases[i].source.width << " x " << cases[i].source.height << " into 32 x 32");
    ASSERT_EQ(launchesOf[i].size(), 1u);
    EXPECT_EQ(launchesOf[i][0].first, cases[i].rowsPerThread);
    EXPECT_NEAR(launchesOf[i][0].second, cases[i].rowSpan, 0.01);
  }
}

TEST_P(LussenScaling, FlipsAndHeedsTheChromaSiting) {
  for (ScalingMode mode : Modes()) {
    for (Format source : {Format::Nv12, Format::P010})
      for (uint32_t flip : {kFlipHorizontal, kFlipVertical})
        EXPECT_THAT(Scale(Waves(source, 32, 24), Format::Xrgb, {40, 30}, mode, flip),
                    PixelsNear(Mirrored(Waves(Format::Ayuv, 40, 30).Converted(Format::Xrgb), flip), 4));

    // At a step in the chroma, a sample on the left pixel of its pair colours that pixel fully.
    Surface& src = Upload(Picture::Paint(Format::Nv12, 16, 8, [](uint32_t x, uint32_t) {
      return Pixel{126, x < 8 ? 128.0f : 168, 128};
    }));
    for (auto [siting, blue] : {std::pair{ChromaSiting::Left, 212.5}, {ChromaSiting::Center, 191.5}}) {
      Surface& dst = Blank(Format::Xrgb, 16, 8);
      src.Traits().chromaSiting = siting;
      ASSERT_EQ(Run({dst, src, dst.GetRect(), src.GetRect()}, mode), Status::Ok);
      EXPECT_NEAR(Read(dst).Get(8, 4)[2], blue, 1.5);
    }
  }
}

// The directional kernels are in the early tables only, and the bicubic conversion that would stand in is a pixel
// program.
// Fine stripes that a sixth of the picture cannot hold must leave little more than their mean, as libswscale's bicubic
// does, and not beat into coarse ones as four fixed taps would.
TEST_P(LussenScaling, ShrinkingBySixLeavesNoBeat) {
  const Picture fine = Grey(384, 96, [](float x, float y) {
    return 128 + 50 * std::cos(2.1f * (x + 0.5f)) + 30 * std::cos(0.05f * (x + 2 * y));
  });
  for (ScalingMode mode : Modes()) {
    EXPECT_THAT(Scale(fine, Format::Nv12, {64, 16}, mode),
                PsnrAtLeast(sim::ScaleByReference(fine, Format::Nv12, 64, 16), 35))
        << static_cast<int>(mode);
  }
}

// The bicubic blit that the filter falls back to has four taps as well. Fine stripes across and down, shrunk by four,
// must leave little more than their mean, as libswscale's bicubic does.
TEST_P(ComputeScaling, TheBicubicBlitShrinksByFourWithoutABeat) {
  const Picture fine = Grey(256, 128, [](float x, float y) {
    return 128 + 40 * std::cos(1.5f * (x + 0.5f)) + 30 * std::cos(1.3f * (y + 0.5f)) +
           30 * std::cos(0.05f * (x + 2 * y));
  });
  Surface& dst = Blank(Format::Nv12, 64, 32);
  Surface& src = Upload(fine);
  ASSERT_EQ(m_filter.NV12toNV12(device(), dst, src, dst.GetRect(), src.GetRect(), BltScaler::kDefaultMode, 0),
            Status::Ok);
  EXPECT_THAT(Read(dst), PsnrAtLeast(sim::ScaleByReference(fine, Format::Nv12, 64, 32), 35));
}

// The polyphase blit that stands in has no pixel programs on these chips, and is drawn by the conversion kernel.
TEST_P(LussenScaling, DoubledFullHdFallsBackWithoutTheDirectionalKernels) {
  AllowAssertions("Failed to create KOLM kernel");
  Tweak({{"DirectionalScaling"}, 1});
  const Picture waves = Waves(Format::Nv12, 1920, 4);
  Surface& src = Upload(waves);
  Surface& dst = Blank(Format::Xrgb, 3840, 8);
  EXPECT_EQ(Run({dst, src, dst.GetRect(), src.GetRect()}, Taps4x4), Status::Ok);
  EXPECT_THAT(Read(dst), PsnrAtLeast(sim::ScaleByReference(waves, Format::Xrgb, 3840, 8), 30));
}

using RuskelScaling = ComputeScaling;
INSTANTIATE_CHIPS(RuskelScaling, (std::vector<ChipId>{{130, 1}}));

TEST_P(RuskelScaling, TheHalvingProgramWritesEveryColumnOfBothPlanes) {
  Tweak({{"HalfSizeScaler"}, 1});
  EXPECT_THAT(Scale(Waves(Format::Nv12, 92, 36), Format::Nv12, {46, 18}, Taps4x4),
              PixelsNear(Waves(Format::Nv12, 46, 18), 3));
  EXPECT_THAT(Scale(Waves(Format::Nv12, 92, 36), Format::Nv12, {48, 18}, Taps4x4),
              PixelsNear(Waves(Format::Nv12, 48, 18), 3))
      << "not halved across, so scaled as without the setting";
}

TEST_P(RuskelScaling, TheContentAdaptiveModeDoesNotRing) {
  const Picture edge = Grey(16, 8, [](float x, float) { return x < 8 ? 60 : 200; });
  EXPECT_GT(Scale(edge, Format::Nv12, {48, 8}, Taps8x8).Get(26, 4)[0], 205);
  EXPECT_EQ(Scale(edge, Format::Nv12, {48, 8}, ContentAdaptive).Get(26, 4)[0], 200);
}

// The long filters may overshoot the range of the four nearest samples by that range shifted right by the tuning's
// ringing shift, 2 unless the tool sets another. Between two dark pairs, two close bright levels make the lobes ring
// by more than half their range, so that every shift from 0 to 3 gives another picture.
TEST_P(RuskelScaling, TheLongFiltersOvershootTheNearestRangeByAQuarter) {
  Tweak({{"Unused"}, 0});
  const Picture ridge = Grey(40, 8, [](float x, float) {
    constexpr float kLevels[] = {0, 0, 200, 220, 200, 220, 0, 0};
    return kLevels[static_cast<int>(x) % 8];
  });
  const auto scaled = [&](TweakingParamsVista::Entry entry) {
    WriteRecord(m_pTool->Bytes(), entry);
    return Scale(ridge, Format::Nv12, {120, 8}, Taps8x8);
  };
  const Picture byDefault = scaled({{"Unused"}, 0});
  EXPECT_THAT(scaled({{"ScalerRingingShift"}, 2}), SamePixels(byDefault));
  for (const float shift : {0.0f, 1.0f, 3.0f}) EXPECT_NE(scaled({{"ScalerRingingShift"}, shift}), byDefault) << shift;
}

// The scalers into RGB raise the colours to 1 / g. With static gamma off g is 1, unless the tuning tool gives another:
// 1 changes nothing, and 2 lifts a mid grey towards white.
TEST_P(RuskelScaling, TheToolsGammaReachesTheRgbScalersWithStaticGammaOff) {
  Tweak({{"Unused"}, 0});
  const Picture grey = Grey(32, 16, [](float, float) { return 126.0f; });
  const auto scaled = [&](TweakingParamsVista::Entry entry) {
    WriteRecord(m_pTool->Bytes(), entry);
    return Scale(grey, Format::Xrgb, {48, 24}, Taps8x8);
  };
  const Picture byDefault = scaled({{"Unused"}, 0});
  EXPECT_THAT(scaled({{"GammaDenominator"}, 1}), SamePixels(byDefault));
  const Picture lifted = scaled({{"GammaDenominator"}, 2});
  const float level = byDefault.Get(24, 12)[0] / 255;
  EXPECT_NEAR(lifted.Get(24, 12)[0], 255 * std::sqrt(level), 1);
}

// The fixed four-tap table: seventeen stored phases, each summing to one, and phase 32 - r mirroring phase r.
TEST_P(RuskelScaling, TheFixedFourTapTableHoldsItsSeventeenPhasesAndTheirMirrors) {
  constexpr float kStored[17][4] = {
      {0.04296875f, 0.9140625f, 0.04296875f, 0.0f},
      {0.0234375f, 0.9130859375f, 0.064453125f, -0.0009765625f},
      {0.005859375f, 0.9091796875f, 0.087890625f, -0.0029296875f},
      {-0.009765625f, 0.9013671875f, 0.11328125f, -0.0048828125f},
      {-0.0234375f, 0.890625f, 0.140625f, -0.0078125f},
      {-0.03515625f, 0.876953125f, 0.1689453125f, -0.0107421875f},
      {-0.0439453125f, 0.8583984375f, 0.2001953125f, -0.0146484375f},
      {-0.0517578125f, 0.837890625f, 0.232421875f, -0.0185546875f},
      {-0.05859375f, 0.8154296875f, 0.265625f, -0.0224609375f},
      {-0.0625f, 0.7890625f, 0.30078125f, -0.02734375f},
      {-0.0654296875f, 0.76171875f, 0.3359375f, -0.0322265625f},
      {-0.0673828125f, 0.732421875f, 0.3720703125f, -0.037109375f},
      {-0.0673828125f, 0.7001953125f, 0.4091796875f, -0.0419921875f},
      {-0.06640625f, 0.666015625f, 0.447265625f, -0.046875f},
      {-0.0654296875f, 0.6318359375f, 0.484375f, -0.05078125f},
      {-0.0625f, 0.595703125f, 0.5224609375f, -0.0556640625f},
      {-0.0595703125f, 0.5595703125f, 0.5595703125f, -0.0595703125f},
  };
  PolyphaseTable table;
  ASSERT_EQ(table.UseFourTapTable(device()), Status::Ok);
  {
    const SurfaceLock lock(device(), table.GetPlane().GetSurface());
    ASSERT_TRUE(lock);
    const float* pWeights = lock.Data<float>();
    for (uint32_t phase = 0; phase < 32; ++phase) {
      for (uint32_t tap = 0; tap < 4; ++tap) {
        const float expected = phase <= 16 ? kStored[phase][tap] : kStored[32 - phase][3 - tap];
        EXPECT_EQ(pWeights[4 * phase + tap], expected) << "phase " << phase << ", tap " << tap;
      }
    }
  }
  table.ReleaseResources(device());
}

TEST_P(RuskelScaling, DoubledFullHdFollowsItsEdges) {
  Tweak({{"DirectionalScaling"}, 1});
  // A shallow slant, which a separable filter makes into stairs.
  const auto slant = [](uint32_t zoom, uint32_t width, uint32_t height) {
    return Grey(width * zoom, height * zoom, [=](float x, float y) {
      const float across = std::fmod((x + 0.5f) / zoom / 2 + (y + 0.5f) / zoom, 16.0f);
      return 40 + 170 * std::clamp(std::abs(across - 8) - 3.5f, 0.0f, 1.0f);
    });
  };
  // The second picture is taller than the surface between the kernels was.
  for (uint32_t height : {4, 10}) {
    const sim::Rect inner{8, 2, 200, 2 * int(height) - 2};
    const Picture ideal = slant(2, 104, height).Crop(inner).Converted(Format::Xrgb);
    const Picture directed = Scale(slant(1, 1920, height), Format::Xrgb, {3840, 2 * height}, Taps4x4).Crop(inner);
    const Picture separable = Scale(slant(1, 104, height), Format::Xrgb, {208, 2 * height}, Taps4x4).Crop(inner);
    EXPECT_GT(Psnr(directed, ideal), Psnr(separable, ideal) + 1);
  }
}

// A surface whose rectangle ends exactly eight rows above its bottom, as a decoder's 1088 rows carry 1080, puts only
// the rectangle's rows into the luma between the kernels, which lies on its side: twice the rows wide, the surface's
// width tall. Any other rectangle keeps all the surface's rows.
TEST_P(RuskelScaling, DoubledFullHdLeavesADecodersPaddingRowsOut) {
  Tweak({{"DirectionalScaling"}, 1});
  std::mutex lock;
  std::vector<std::array<int32_t, 4>> extents;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    if (launch.kernel != static_cast<uint32_t>(KernelId::DirHorzScaleCsc)) return;
    const uint32_t at = kArgumentsOf<DirectionalHorizontalArguments>[3].offset;
    std::array<int32_t, 4> extent{};
    ASSERT_GE(launch.arguments.size(), at + sizeof extent);
    std::memcpy(extent.data(), launch.arguments.data() + at, sizeof extent);
    const std::scoped_lock held(lock);
    extents.push_back(extent);
  });
  struct Case {
    uint32_t height, rows;
    int32_t width;
  };
  for (const Case c : {Case{1088, 1080, 2160}, {16, 8, 16}, {16, 12, 32}, {16, 16, 32}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.height);
    Surface& src = Blank(Format::Nv12, 1920, c.height);
    Surface& dst = Blank(Format::Xrgb, 3840, 2 * c.rows);
    ASSERT_EQ(Run({dst, src, dst.GetRect(), RectF::Of(Size{1920, c.rows})}, Taps4x4), Status::Ok);
    Read(dst);
    m_filter.ReleaseResources(device());
    const std::scoped_lock held(lock);
    EXPECT_THAT(std::exchange(extents, {}), testing::ElementsAre(std::array<int32_t, 4>{0, 0, c.width, 1920}));
  }
  machine().GetGpu().SetKernelLaunchListener({});
}

}  // namespace
}  // namespace zyl::test
