// The pixel-shader filters that work across fields and frames, called directly: the forms that no host reaches at will.
#include <algorithm>

#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/surfaces.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/color/pelvar_lrtc_filter.h"
#include "vp/filters/deinterlace/cadence_shaders.h"
#include "vp/filters/deinterlace/field_draws.h"
#include "vp/filters/deinterlace/pelvar_deinterlacing_filters.h"
#include "vp/filters/denoise/pelvar_denoise_filter.h"

namespace zyl::test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 16;

// Only the oldest chips have the programs that write whole frames.
class PixelFilters : public DeviceTest {
 protected:
  PixelFilters() { options.chip = {110, 1}; }

  // Gives the last field but one. The fields before `firstDeinterlaced` only update the history.
  Picture Deinterlace(DeinterlacingFilter& filter, const Clip& pictures, size_t firstDeinterlaced = 0) {
    const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), SurfaceFormatId::Nv12);
    std::vector<SurfacePtr> inputs;
    for (const Picture& picture : pictures) inputs.push_back(ToSurface(device(), picture, SurfaceFormatId::Nv12));
    const auto field = [](const SurfacePtr& surface, size_t time) {
      return surface->GetSample(time % 2 ? SampleIndex::BottomField : SampleIndex::TopField);
    };

    for (size_t t = 1; t + 1 < inputs.size(); ++t) {
      const FieldJob job = {.samples = {.previous = field(inputs[t - 1], t - 1),
                                        .current = field(inputs[t], t),
                                        .next = field(inputs[t + 1], t + 1),
                                        .outputSameField = field(output, t),
                                        .outputOtherField = field(output, t + 1),
                                        .outputFrame = output->GetSample()},
                            .rect = field(output, t)->GetRect(),
                            .bottomField = t % 2 == 1};
      EXPECT_EQ(t < firstDeinterlaced ? filter.UpdateHistory(device(), job) : filter.Execute(device(), job),
                Status::Ok);
    }
    filter.ReleaseResources(device());
    return FromSurface(device(), *output, Format::Nv12);
  }

  // The luma that each field from the second on gives to the middle of its missing rows.
  std::vector<float> MissingLuma(DeinterlacingFilter& filter, const Clip& pictures) {
    std::vector<float> luma;
    for (size_t end = 3; end <= pictures.size(); ++end) {
      const Picture last = Deinterlace(filter, Clip(pictures.begin(), pictures.begin() + end));
      luma.push_back(last.Get(kWidth / 2, kHeight / 2 + 1 - end % 2)[0]);
    }
    return luma;
  }

  template <typename Filter>
  void ExpectBothOutputsToAgree(const Clip& pictures) {
    Filter fields, frame;
    frame.SetFrameOutput();
    EXPECT_THAT(Deinterlace(frame, pictures), PixelsNear(Deinterlace(fields, pictures), 1));
  }

  SurfacePtr Flat(float luma, uint32_t width = kWidth) {
    return ToSurface(device(), Picture::Solid(Format::Nv12, width, kHeight, {luma, 90, 170}), SurfaceFormatId::Nv12);
  }
  Pixel MiddleOf(Surface& surface) { return FromSurface(device(), surface, Format::Nv12).Get(9, 9); }
};

TEST_F(PixelFilters, FrameOutputGivesTheSamePictureAsFieldOutput) {
  // One clip ends on a top field, the other on a bottom field.
  for (const Clip& pictures :
       {MovingScene(Format::Nv12, kWidth, kHeight, 14, 1), MovingScene(Format::Nv12, kWidth, kHeight, 13, 1)}) {
    ExpectBothOutputsToAgree<PelvarBOBDeinterlacingFilter>(pictures);
    ExpectBothOutputsToAgree<PelvarAdaptiveDeinterlacingFilter>(pictures);
    ExpectBothOutputsToAgree<PelvarMotionAdaptiveDeinterlacingFilter>(pictures);
    ExpectBothOutputsToAgree<PelvarDirMotionAdaptiveDeinterlacingFilter>(pictures);
  }
}

// Top fields of 200 over bottom fields that swing between 157 and 163. A missing sample takes its own field's level
// only as far from the mean of its neighbours as the motion trusts, which it takes four times over: not at all up to 16
// levels, fully from 32 on. The swing of 6 levels across the bottom rows earns half the reach; the history keeps it
// only as far as it was trusted.
TEST_F(PixelFilters, MotionAdaptiveTrustsMotionBetweenItsThresholds) {
  const Clip pictures = FlatFields(
      {200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157},
      kWidth, kHeight);
  PelvarMotionAdaptiveDeinterlacingFilter filter;
  // The fresh histories say that everything moves, and lose all but (144/255)² of it from frame to frame, the square
  // that a limit keeps: the fields up to 6 keep their own level. Then the top fields' missing rows go half of the 40
  // levels from the mean, 160, toward 200. Beside the bottom fields' missing rows the history holds half of the swing,
  // 3 levels, which earns no reach: they take the top fields' 200, as in a still picture.
  EXPECT_THAT(MissingLuma(filter, pictures), LevelsNear({157, 200, 163, 200, 157, 200, 163, 180, 200, 180,
                                                         200, 180, 200, 180, 200, 180, 200, 180, 200, 180}));
}

// The same fields through the directional filter, whose luma and history take the sensitive tuning: motion trusted
// from 10 levels and fully from 40, half of it kept from frame to frame. The fresh history carries the first five
// fields at their own level; from then on the 6-level swing earns little trust, and the top fields' missing rows
// settle between the fields. The history keeps under half of the swing, so that the bottom fields' missing rows come
// near the top fields' 200 as the fresh history fades.
TEST_F(PixelFilters, DirectionalMotionAdaptiveTrustsMotionBetweenItsThresholds) {
  const Clip pictures = FlatFields(
      {200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157, 200, 163, 200, 157},
      kWidth, kHeight);
  PelvarDirMotionAdaptiveDeinterlacingFilter filter;
  EXPECT_THAT(MissingLuma(filter, pictures), LevelsNear({157, 200, 163, 200, 157, 179, 193, 179, 197, 179,
                                                         198, 179, 197, 179, 198, 179, 197, 179, 198, 179}));
}

// A woven field's history keeps the motion across each missing sample as far as the deinterlacer trusts it, with the
// directional tuning from 2.5 levels on and fully from 10, so that a swing of noise leaves no trace; or a quarter,
// half of the tuning's half, of what the history held.
TEST_F(PixelFilters, TheMotionHistoryKeepsTheMotionThatItTrusts) {
  struct Case {
    float difference, held, kept;
  };
  for (const Case& c : {Case{2, 0, 0}, Case{5, 0, 5.0f / 3}, Case{20, 0, 20}, Case{2, 100, 25}}) {
    const SurfacePtr previous = Flat(100), current = Flat(60), next = Flat(100 + c.difference);
    const SurfacePtr history =
        MakeSurface(device(), kWidth, kHeight / 2, SurfaceFormatId::X8, {.pool = MemoryPool::PreferVisible});
    ASSERT_TRUE(history);
    {
      const SurfaceLock lock(device(), *history);
      for (uint32_t y = 0; y < kHeight / 2; ++y)
        std::fill_n(history->GetPlane()->GetRow<uint8_t>(y), kWidth, static_cast<uint8_t>(c.held));
    }
    const auto top = [](const SurfacePtr& surface) { return surface->GetSample(SampleIndex::TopField); };
    const FieldJob job = {.samples = {.previous = top(previous), .current = top(current), .next = top(next)},
                          .rect = top(current)->GetRect()};
    const Plane& plane = *history->GetPlane();
    ASSERT_EQ(DrawMotionPass(device(), MotionPass::HistoryOnly, FieldOutput::Fields, FieldPlanes(job, 0),
                             {.sameParity = plane, .otherParity = plane}),
              Status::Ok);
    const SurfaceLock lock(device(), *history);
    EXPECT_NEAR(plane.GetRow<uint8_t>(3)[20], c.kept, 1) << c.difference << ", " << c.held;
  }
}

TEST_F(PixelFilters, WovenFieldsKeepTheHistoriesOfLumaAndChromaUpToDate) {
  const Clip pictures = MovingScene(Format::Nv12, kWidth, kHeight, 14, 1);
  for (bool frameOutput : {false, true}) {
    PelvarDirMotionAdaptiveDeinterlacingFilter filter;
    if (frameOutput) filter.SetFrameOutput();
    const Picture afterWeaving = Deinterlace(filter, pictures, pictures.size() - 2);
    EXPECT_THAT(afterWeaving, SamePixels(Deinterlace(filter, pictures)));
  }
}

// Packed 4:2:2 goes through the adaptive filter only, and RGB through neither; a history has nothing to keep of them.
TEST_F(PixelFilters, TheFieldFiltersTakeTheFormatsThatTheyKnow) {
  struct Case {
    Format format;
    SurfaceFormatId id;
    Status adaptive;
  };
  for (const Case& c : {Case{Format::Yuy2, SurfaceFormatId::Yuy2, Status::Ok},
                        Case{Format::Xrgb, SurfaceFormatId::Xrgb8888, Status::Fail}}) {
    const SurfacePtr input = ToSurface(device(), Noise(c.format, kWidth, kHeight), c.id);
    const SurfacePtr output = ToSurface(device(), Picture(c.format, kWidth, kHeight), c.id);
    const auto top = [](const SurfacePtr& surface) { return surface->GetSample(SampleIndex::TopField); };
    const FieldJob job = {.samples = {.previous = top(input),
                                      .current = top(input),
                                      .next = top(input),
                                      .outputSameField = top(output),
                                      .outputOtherField = output->GetSample(SampleIndex::BottomField),
                                      .outputFrame = output->GetSample()},
                          .rect = top(input)->GetRect()};
    PelvarAdaptiveDeinterlacingFilter adaptive;
    EXPECT_EQ(adaptive.Execute(device(), job), c.adaptive) << static_cast<int>(c.id);
    EXPECT_EQ(!(FromSurface(device(), *output, c.format) == Picture(c.format, kWidth, kHeight)),
              c.adaptive == Status::Ok);
    adaptive.ReleaseResources(device());
    PelvarMotionAdaptiveDeinterlacingFilter motionAdaptive;
    PelvarDirMotionAdaptiveDeinterlacingFilter directional;
    for (DeinterlacingFilter* filter : std::initializer_list<DeinterlacingFilter*>{&motionAdaptive, &directional}) {
      EXPECT_EQ(filter->Execute(device(), job), Status::Fail) << static_cast<int>(c.id);
      EXPECT_EQ(filter->UpdateHistory(device(), job), Status::Ok) << static_cast<int>(c.id);
      filter->ReleaseResources(device());
    }
  }
}

TEST_F(PixelFilters, TheDenoiseSliderHasAKneeAtItsDefault) {
  for (const auto& [slider, threshold] : {std::pair{-1.0f, 2.0f}, {0, 2}, {0.32f, 8.5f}, {0.64f, 15}, {1, 32}}) {
    EXPECT_NEAR(PelvarDenoiseFilter::ThresholdFor(slider, 15), threshold, 1e-4);
  }
}

// A lone sample's change counts by half on the strength's line. At the slider's default the strength is just under 10
// levels: a change of 20 is followed wholly, one of 18 by nine tenths.
TEST_F(PixelFilters, AtTheDefaultStrengthALoneChangeIsFollowedFromTwentyLevels) {
  options.settings = {{Setting::CmMode_Denoise, 1}, {Setting::Denoise, 64}};
  AllowAssertions("Noise Estimation filter creation failed");
  struct Change {
    uint32_t x;
    float by, shown;
  };
  constexpr Change kChanges[] = {{12, 18, 116}, {44, 20, 120}};
  VpSharedServices services;
  PelvarDenoiseFilter filter;
  const auto denoise = [&](const Picture& picture) {
    const SurfacePtr input = ToSurface(device(), picture, SurfaceFormatId::Nv12);
    Surface* output = input.get();
    const Status status = filter.Execute(device(), services, output, *input, input->GetRect(), input->GetRect(), false);
    return std::pair{status, FromSurface(device(), *output, Format::Nv12)};
  };

  EXPECT_EQ(denoise(Picture::Solid(Format::Nv12, kWidth, kHeight, {100, 90, 170})).first, Status::Fail);
  const auto [status, shown] = denoise(Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
    float luma = 100;
    for (const Change& change : kChanges) luma += x == change.x && y == kHeight / 2 ? change.by : 0;
    return Pixel{luma, 90, 170};
  }));
  EXPECT_EQ(status, Status::Ok);
  for (const Change& change : kChanges) EXPECT_EQ(shown.Get(change.x, kHeight / 2)[0], change.shown) << change.by;
  ReleaseAll(device(), filter, services);
}

TEST_F(PixelFilters, DenoiseStartsAfreshWhenTheSizeChanges) {
  options.settings = {{Setting::CmMode_Denoise, 1}};
  AllowAssertions("Noise Estimation filter creation failed");
  VpSharedServices services;
  PelvarDenoiseFilter filter;
  const auto denoise = [&](const SurfacePtr& input) -> std::optional<float> {
    Surface* output = input.get();
    if (filter.Execute(device(), services, output, *input, input->GetRect(), input->GetRect(), false) != Status::Ok)
      return {};
    return MiddleOf(*output)[0];
  };

  for (uint32_t width : {kWidth, 2 * kWidth}) {
    EXPECT_EQ(denoise(Flat(100, width)), std::nullopt);
    EXPECT_EQ(denoise(Flat(101, width)), 100) << "noise";
    EXPECT_EQ(denoise(Flat(130, width)), 130) << "a change";
  }
  ReleaseAll(device(), filter, services);
}

TEST_F(PixelFilters, OverdriveOvershootsEachChangeOfLumaOnce) {
  options.settings = {{Setting::CmMode_LCDOverdrive, 1},
                      {Setting::LRTCEnable, 1},
                      {Setting::LRTCCoef, 50},
                      {Setting::PAVONextVideoSettings_NA, 1}};
  PelvarLrtcFilter filter;
  const auto shown = [&](const SurfacePtr& frame) {
    EXPECT_EQ(filter.Execute(device(), *frame), Status::Ok);
    return MiddleOf(*frame);
  };

  for (const auto& [luma, expected] : {std::pair{100.0f, 100.0f}, {140, 160}, {140, 140}, {20, 0}}) {
    EXPECT_THAT(shown(Flat(luma)), ColorNear({expected, 90, 170}, 0));
  }
  EXPECT_EQ(shown(Flat(60, 2 * kWidth))[0], 60) << "a new size";
  filter.Reset();
  EXPECT_EQ(shown(Flat(200, 2 * kWidth))[0], 200);
  filter.ReleaseResources(device());
}

// The frame count comes from the second display controller's counter when bit 1 of the controllers asks for it, else
// from the first's, as the low 24 bits of the register (the simulated ones count 0x123 and 0x456).
TEST_F(PixelFilters, OverdriveReadsTheFrameCountOfTheControllerAskedFor) {
  PelvarLrtcFilter filter;
  for (const auto& [controllers, count] : {std::pair{0u, 0x123u}, {1u, 0x123u}, {2u, 0x456u}, {3u, 0x456u}}) {
    EXPECT_EQ(filter.ReadFrameCount(device(), static_cast<uint8_t>(controllers)), count) << controllers;
  }
}

TEST_F(PixelFilters, CadenceStatisticsFindAPatchThatAppearsInTheThirdField) {
  const auto plane = [&](uint32_t width, uint32_t height, const Picture::Painter& painter) {
    return ToSurface(device(), Picture::Paint(Format::R8, width, height, painter), SurfaceFormatId::X8);
  };
  const auto black = [](uint32_t, uint32_t) { return Pixel{}; };
  const auto read = [&](const SurfacePtr& surface) { return FromSurface(device(), *surface, Format::R8); };
  const SurfacePtr flat = plane(kWidth, kHeight, black), waves = plane(kWidth, kHeight, black),
                   differences = plane(kWidth, kHeight, black), blocks = plane(kWidth / 4, kHeight / 4, black);
  // A patch; one that changes by the least difference of 20 levels and combs by the least wave of 60 over three
  // samples; a fainter one below both; and a patch down to the last rows, of which the maps leave the last two out.
  const SurfacePtr patched = plane(kWidth, kHeight, [](uint32_t x, uint32_t y) {
    if (y >= 12) return Pixel{x >= 36 && x < 44 ? 90.0f : 0};
    if (y < 4) return Pixel{};
    return Pixel{x >= 16 && x < 32 ? 90.0f : x >= 48 && x < 60 ? 19.0f : x >= 4 && x < 14 ? 20.0f : 0};
  });
  const Plane& out = *blocks->GetPlane();
  const Size size = {kWidth, kHeight};

  ASSERT_EQ(CadenceShaders::GenerateWaveAndDiffMap3x3(
                device(), {*waves->GetPlane(), *differences->GetPlane(), *flat->GetPlane(), *flat->GetPlane(),
                           *patched->GetPlane(), true, false}),
            Status::Ok);
  // Block (5, 1) lies inside the patch, and block (10, 1) beside it.
  const auto expectBlocks = [&](Status status, float inside) {
    ASSERT_EQ(status, Status::Ok);
    EXPECT_EQ(read(blocks).Get(5, 1)[0], inside);
    EXPECT_EQ(read(blocks).Get(10, 1)[0], 0);
  };
  expectBlocks(CadenceShaders::SumPixels4x4(device(), out, *waves->GetPlane(), size, PlaneFormat::R8), 16);
  EXPECT_EQ(read(blocks).Get(2, 1)[0], 16) << "the least wave";
  EXPECT_EQ(read(blocks).Get(10, 3)[0], 8) << "the last rows";
  expectBlocks(CadenceShaders::MaxPixels4x4(device(), out, *differences->GetPlane(), size), 90);
  EXPECT_EQ(read(blocks).Get(13, 1)[0], 0) << "the faint patch";
  EXPECT_EQ(read(blocks).Get(2, 1)[0], 20) << "the least difference";
  expectBlocks(CadenceShaders::CountThresholdPixels4x4(device(), out, *differences->GetPlane(), size), 16);
}

}  // namespace
}  // namespace zyl::test
