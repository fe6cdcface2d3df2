// The deinterlacer without the rest of the pipeline: the decode engine's layouts, and what it tells of cadences.
#include "core/device.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "runtime/bytes.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/surfaces.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/deinterlace/pelvar_deinterlacer.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;

constexpr uint32_t kWidth = 64, kHeight = 16;
constexpr int64_t k60HzFrame = 166833;

class DeinterlacerTest : public DeviceTest {
 protected:
  DeinterlacerTest() {
    options = {.chip = {110, 1},
               .settings = {{Setting::DxxOverrideAllocationSize, 1}, {Setting::HWKESTO_OverrideTiling, 1}}};
  }
  void TearDown() override { Forget(); }
  void Forget() { ReleaseAll(device(), m_deinterlacer, m_filters, m_services); }

  void SetTweak(std::string_view name) {
    TweakingParamsVista::Entry entries[2] = {{.name = {}, .value = 1}};
    name.copy(entries[0].name.data(), name.size());
    m_pTool = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName,
                                           TweakingParamsVista::kEntryCount * sizeof(entries[0]));
    WriteRecord(m_pTool->Bytes(), entries);
    options.settings.push_back({Setting::TPActive, 1});
  }

  Status Run(Surface& input, Surface& output, DeinterlaceMode mode, int64_t duration = k60HzFrame) {
    const SampleKind kind = mode == DeinterlaceMode::Weave ? SampleKind::Progressive : SampleKind::TopFieldFirst;
    const VideoSample sample = {
        .end = duration, .surface = &input, .srcRect = input.GetRect(), .dstRect = output.GetRect(), .format = {kind}};
    m_blt = {};
    m_blt.requestedMode = mode;
    ZYL_TRY(m_blt.InitFromSamples({&sample, 1}, false));
    ZYL_TRY(m_deinterlacer.Initialize(device()));
    Surface* result = &output;
    return m_deinterlacer.Deinterlace(device(), {m_filters, m_services, m_motion}, result, true, m_blt);
  }

  VideoProcessParamsBlt m_blt;

 private:
  PelvarDeinterlacer m_deinterlacer;
  FilterManager m_filters;
  VpSharedServices m_services;
  MotionRecord m_motion;
  std::unique_ptr<platform::SharedMemory> m_pTool;
};

class DeinterlacerLayouts : public DeinterlacerTest, public testing::WithParamInterface<ChipId> {};
INSTANTIATE_CHIPS(DeinterlacerLayouts, (std::vector<ChipId>{{110, 1}, {135, 1}}));

TEST_P(DeinterlacerLayouts, StackedFieldsGiveTheSamePictureAsPlainOnes) {
  options.chip = GetParam();
  const Picture picture = Noise(Format::Nv12, kWidth, kHeight);

  for (DeinterlaceMode mode : {DeinterlaceMode::Bob, DeinterlaceMode::Weave}) {
    for (uint32_t outputWidth : {kWidth, 2 * kWidth}) {
      const auto result = [&](SurfaceFormatId inputFormat, SurfaceFormatId outputFormat) {
        const SurfacePtr input = ToSurface(device(), picture, inputFormat);
        const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, outputWidth, kHeight), outputFormat);
        EXPECT_EQ(Run(*input, *output, mode), Status::Ok);
        return FromSurface(device(), *output, Format::Nv12);
      };
      SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << ", width " << outputWidth);
      EXPECT_THAT(result(Nv12Stacked, Nv12), PixelsNear(result(Nv12, Nv12), 1));
      // The oldest chips cannot scale into the decode engine's layouts.
      if (mode == DeinterlaceMode::Bob && outputWidth == kWidth) {
        EXPECT_THAT(result(Nv12Stacked, Nv12Stacked), PixelsNear(result(Nv12, Nv12), 1));
      }
    }
  }
}

TEST_F(DeinterlacerTest, APictureThatIsNotWrittenIsAFailure) {
  const Picture picture(Format::Nv12, kWidth, kHeight);
  const SurfacePtr plain = ToSurface(device(), picture, Nv12);
  const SurfacePtr packed = ToSurface(device(), picture.Converted(Format::Yuy2), Yuy2);
  EXPECT_EQ(Run(*plain, *packed, DeinterlaceMode::Bob), Status::Fail);
  EXPECT_EQ(Run(*packed, *plain, DeinterlaceMode::Bob), Status::Fail) << "only a two-plane source goes into NV12";

  const SurfacePtr stacked = ToSurface(device(), picture, Nv12Stacked);
  const SurfaceLock lock(device(), *stacked);
  EXPECT_EQ(Run(*plain, *stacked, DeinterlaceMode::Bob), Status::Fail) << "a locked surface keeps its layout";
}

// With motion-compensated denoise and holistic adaptation on, the figure of the noise goes on the picture only when
// the adaptation's options ask for adaptive denoise (and the visualiser shows text).
TEST_F(DeinterlacerTest, TheNoiseFigureIsPrintedOnlyWhenAdaptiveDenoiseIsAsked) {
  constexpr int32_t kTall = 48, kTextTop = 20;
  const Picture picture = Picture::Solid(Format::Nv12, kWidth, kTall, {100, 128, 128, 255});
  const sim::Rect above = {0, 0, kWidth, kTextTop}, text = {0, kTextTop, kWidth, kTall};
  for (const auto& [word, printed] : {std::pair{0u, false}, std::pair{1u, false}, std::pair{2u, true}}) {
    options.chip = {110, 20};
    options.settings = {{Setting::DxxOverrideAllocationSize, 1},
                        {Setting::HWKESTO_OverrideTiling, 1},
                        {Setting::CmMode_Denoise, 1},
                        {Setting::CmMode_HolisticAdapt, 1},
                        {Setting::CmMode_HolisticAdaptOptions, word},
                        {Setting::EnableVisualizer, 1}};
    {
      const SurfacePtr input = ToSurface(device(), picture, Nv12);
      const SurfacePtr output = ToSurface(device(), picture, Nv12);
      ASSERT_EQ(Run(*input, *output, DeinterlaceMode::Bob), Status::Ok) << word;
      const Picture shown = FromSurface(device(), *output, Format::Nv12);
      EXPECT_EQ(!(shown.Crop(text) == picture.Crop(text)), printed) << word;
      EXPECT_THAT(shown.Crop(above), SamePixels(picture.Crop(above))) << word;
      Forget();
    }
    Stop();
  }
}

// Each round starts afresh, so that the histories are made again and their making can fail.
TEST_F(DeinterlacerTest, ASuccessIsAnsweredOnlyWithThePicture) {
  AllowAssertions();
  const Picture picture = Noise(Format::Nv12, kWidth, kHeight);
  const SurfacePtr input = ToSurface(device(), picture, Nv12);
  for (DeinterlaceMode mode : {DeinterlaceMode::Bob, DeinterlaceMode::MotionAdaptive}) {
    for (Failing failing : {Failing::Allocations, Failing::Callbacks}) {
      const auto deinterlaced = [&](FailureSweep* pSweep) -> std::optional<Picture> {
        Forget();
        const SurfacePtr output = ToSurface(device(), Picture::Solid(Format::Nv12, kWidth, kHeight, {}), Nv12);
        const auto run = [&] { return Run(*input, *output, mode); };
        if (RunUnder(pSweep, kernel(), run) != Status::Ok) return {};
        return FromSurface(device(), *output, Format::Nv12);
      };
      const std::optional<Picture> expected = deinterlaced(nullptr);
      ASSERT_TRUE(expected);
      for (FailureSweep sweep(failing); sweep.Next();) {
        if (const std::optional<Picture> result = deinterlaced(&sweep))
          EXPECT_THAT(*result, SamePixels(*expected)) << "mode " << static_cast<int>(mode);
      }
    }
  }
}

TEST_F(DeinterlacerTest, FilmIn60HzFramesIsReportedWithItsPhase) {
  SetTweak(tweak::kReportThreeTwo);
  const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
  std::vector<SurfacePtr> film;
  for (const Picture& picture : MovingScene(Format::Nv12, kWidth, kHeight, 4, 16)) {
    film.push_back(ToSurface(device(), picture, Nv12));
  }

  // One unit outside the 60 Hz window on either side, nothing is looked for.
  for (const int64_t duration : {166000, 167000}) {
    for (size_t frame = 0; frame < 125; ++frame) {
      ASSERT_EQ(Run(*film[frame * 2 / 5 % film.size()], *output, DeinterlaceMode::Weave, duration), Status::Ok);
      ASSERT_EQ(m_blt.cadenceState, CadenceState::None) << duration << " " << frame;
    }
  }

  // The window's own edges are 60 Hz frames.
  std::vector<uint32_t> phases;
  for (size_t frame = 0; frame < 125; ++frame) {
    ASSERT_EQ(Run(*film[frame * 2 / 5 % film.size()], *output, DeinterlaceMode::Weave, frame % 2 ? 166001 : 166999),
              Status::Ok);
    if (frame < 100) ASSERT_EQ(m_blt.cadenceState, CadenceState::None) << "it takes 100 frames to be sure";
    if (frame >= 120) phases.push_back(m_blt.cadencePhase);
  }
  EXPECT_EQ(m_blt.cadenceState, CadenceState::ThreeTwo);
  EXPECT_THAT(phases, testing::UnorderedElementsAre(1, 2, 3, 4, 5));

  // Once the film is sure, a frame of another length does not stop the report.
  ASSERT_EQ(Run(*film[125 * 2 / 5 % film.size()], *output, DeinterlaceMode::Weave, 400000), Status::Ok);
  EXPECT_EQ(m_blt.cadenceState, CadenceState::ThreeTwo);
}

TEST(CadencePhase, WrapsIntoThePeriod) {
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::ThreeTwo, 7), 2u);
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::ThreeTwo, 0), 5u);
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::TwoTwo, 3), 1u);
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::TwoTwoTwoFour, 4), 0u);
}

}  // namespace
}  // namespace zyl::test
