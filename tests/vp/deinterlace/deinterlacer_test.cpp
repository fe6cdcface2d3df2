// The deinterlacer without the rest of the pipeline: the decode engine's layouts, and what it tells of cadences.
#include "core/device.h"
#include "core/factory.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "runtime/bytes.h"
#include "support/clips.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/surfaces.h"
#include "vp/debug_font.h"
#include "vp/filters/base/shared_filters.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/color_filters.h"
#include "vp/filters/deinterlace/pelvar_deinterlacer.h"

namespace zyl::test {
namespace {

using enum SurfaceFormatId;

constexpr uint32_t kWidth = 64, kHeight = 16;
constexpr int64_t k60HzFrame = 166833;

// The debug text as the visualiser draws it in luma: ink of 255 on 0, with its cell's corner at (x, y).
Picture WithText(Picture picture, std::string_view text, uint32_t x, uint32_t y) {
  const auto width = static_cast<uint32_t>(text.size()) * debug_font::kWidth;
  for (uint32_t row = 0; row < debug_font::kHeight && y + row < picture.Height(); ++row) {
    for (uint32_t column = 0; column < width && x + column < picture.Width(); ++column) {
      Pixel pixel = picture.Get(x + column, y + row);
      const char character = text[column / debug_font::kWidth];
      pixel[0] = debug_font::IsInk(character, column % debug_font::kWidth, row) ? 255 : 0;
      picture.Set(x + column, y + row, pixel);
    }
  }
  return picture;
}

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
    m_pTool.reset();
    m_pTool = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName,
                                           TweakingParamsVista::kEntryCount * sizeof(entries[0]));
    WriteRecord(m_pTool->Bytes(), entries);
    options.settings.push_back({Setting::TPActive, 1});
  }

  Status Run(Surface& input, Surface& output, DeinterlaceMode mode, int64_t duration = k60HzFrame) {
    Surface* result = &output;
    return Run(input, result, mode, {.duration = duration});
  }

  struct Call {
    int64_t duration = k60HzFrame;
    bool toDestination = true;
    std::optional<RectF> srcRect;
    CadenceState cadence = CadenceState::None;  // as the blit comes
    bool secondField = false;
  };
  // Without a destination, `output` names the surface that holds the result on return.
  Status Run(Surface& input, Surface*& output, DeinterlaceMode mode, const Call& call) {
    const SampleKind kind = mode == DeinterlaceMode::Weave ? SampleKind::Progressive : SampleKind::TopFieldFirst;
    const VideoSample sample = {.end = call.duration,
                                .surface = &input,
                                .srcRect = call.srcRect.value_or(input.GetRect()),
                                .dstRect = output->GetRect(),
                                .format = {kind}};
    m_blt = {};
    m_blt.requestedMode = mode;
    m_blt.cadenceState = call.cadence;
    ZYL_TRY(m_blt.InitFromSamples({&sample, 1}, call.secondField));
    ZYL_TRY(m_deinterlacer.Initialize(device()));
    return m_deinterlacer.Deinterlace(device(), {m_filters, m_services, m_motion}, output, call.toDestination, m_blt);
  }

  // A field of `frames[frame]`, with the frames before and after it in the blit.
  Status RunField(const std::vector<SurfacePtr>& frames, size_t frame, bool second, Surface& output,
                  DeinterlaceMode mode, bool repeat = false) {
    constexpr int64_t kFrame = 333667;
    std::vector<VideoSample> samples;
    for (size_t i = frame - 1; i <= frame + 1; ++i) {
      const auto start = static_cast<int64_t>(i) * kFrame;
      samples.push_back({.start = start,
                         .end = start + kFrame,
                         .surface = frames[i].get(),
                         .srcRect = output.GetRect(),
                         .dstRect = output.GetRect(),
                         .format = {SampleKind::TopFieldFirst}});
    }
    m_blt = {};
    m_blt.requestedMode = mode;
    m_blt.futureCount = 1;
    ZYL_TRY(m_blt.InitFromSamples(samples, second));
    m_blt.repeatFrame = repeat;
    EXPECT_EQ(m_blt.referenceIndex, 1u);
    ZYL_TRY(m_deinterlacer.Initialize(device()));
    Surface* result = &output;
    return m_deinterlacer.Deinterlace(device(), {m_filters, m_services, m_motion}, result, true, m_blt);
  }

  float NoiseLevel() {
    const DenoiseFilter* denoise = m_filters.GetDenoiseFilter(device());
    return denoise ? denoise->GetNoiseLevel() : 0;
  }

  VideoProcessParamsBlt m_blt;
  PelvarDeinterlacer m_deinterlacer;
  FilterManager m_filters;
  VpSharedServices m_services;
  MotionRecord m_motion;

 private:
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
  constexpr int32_t kWide = 128, kTall = 48, kTextTop = 20;
  const Picture picture = Picture::Solid(Format::Nv12, kWide, kTall, {100, 128, 128, 255});
  const sim::Rect above = {0, 0, kWide, kTextTop}, text = {0, kTextTop, kWide, kTall};
  struct Case {
    uint32_t denoise, holistic, word;
    bool printed;
  };
  for (const auto& [denoise, holistic, word, printed] :
       {Case{1, 1, 0, false}, Case{1, 1, 1, false}, Case{1, 1, 2, true}, Case{2, 1, 2, true}, Case{1, 0, 2, false}}) {
    options.chip = {110, 20};
    options.settings = {{Setting::DxxOverrideAllocationSize, 1},      {Setting::HWKESTO_OverrideTiling, 1},
                        {Setting::CmMode_Denoise, denoise},           {Setting::CmMode_HolisticAdapt, holistic},
                        {Setting::CmMode_HolisticAdaptOptions, word}, {Setting::EnableVisualizer, 1}};
    {
      const SurfacePtr input = ToSurface(device(), picture, Nv12);
      const SurfacePtr output = ToSurface(device(), picture, Nv12);
      SCOPED_TRACE(testing::Message() << "denoise " << denoise << ", holistic " << holistic << ", word " << word);
      ASSERT_EQ(Run(*input, *output, DeinterlaceMode::Bob), Status::Ok);
      const Picture shown = FromSurface(device(), *output, Format::Nv12);
      EXPECT_EQ(!(shown.Crop(text) == picture.Crop(text)), printed) << word;
      EXPECT_THAT(shown.Crop(above), SamePixels(picture.Crop(above))) << word;
      if (printed) {
        const std::string figure = "HA noise = " + std::to_string(static_cast<int>(NoiseLevel() * 100));
        EXPECT_THAT(shown, SamePixels(WithText(picture, figure, 6, kTextTop))) << word;
      }
      Forget();
    }
    Stop();
  }
}

// Once the noise has been measured, its figure is a hundred times the level. Frames that come as second fields are
// not measured.
TEST_F(DeinterlacerTest, TheNoiseFigureIsAHundredTimesTheMeasuredLevel) {
  constexpr uint32_t kWide = 128, kTall = 48;
  options.chip = {110, 20};
  options.settings = {{Setting::DxxOverrideAllocationSize, 1},
                      {Setting::HWKESTO_OverrideTiling, 1},
                      {Setting::CmMode_Denoise, 1},
                      {Setting::CmMode_HolisticAdapt, 1},
                      {Setting::CmMode_HolisticAdaptOptions, 2},
                      {Setting::EnableVisualizer, 1}};
  const Clip pictures = WithNoise(Clip(4, Picture::Solid(Format::Nv12, kWide, kTall, {100, 128, 128, 255})), 8);
  const SurfacePtr output = ToSurface(device(), pictures[0], Nv12);
  const auto play = [&](bool secondField) {
    for (const Picture& picture : pictures) {
      const SurfacePtr input = ToSurface(device(), picture, Nv12);
      Surface* result = output.get();
      ASSERT_EQ(Run(*input, result, DeinterlaceMode::Weave, {.secondField = secondField}), Status::Ok);
    }
  };
  play(true);
  EXPECT_EQ(NoiseLevel(), 0);
  Forget();
  play(false);
  ASSERT_GE(NoiseLevel(), 0.1f);
  const Picture shown = FromSurface(device(), *output, Format::Nv12);
  const std::string figure = "HA noise = " + std::to_string(static_cast<int>(NoiseLevel() * 100));
  EXPECT_THAT(shown, SamePixels(WithText(shown, figure, 6, 20)));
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

// Without a destination the filter writes whole fields from the surface's corner, in whole lines of chroma, whatever
// part of the source the blit names.
TEST_F(DeinterlacerTest, WithoutADestinationWholeFieldsAreWritten) {
  const SurfacePtr input = ToSurface(device(), Noise(Format::Nv12, kWidth, kHeight), Nv12);
  const auto deinterlaced = [&](std::optional<RectF> srcRect, bool toDestination) {
    const SurfacePtr output = ToSurface(device(), Picture::Solid(Format::Nv12, kWidth, kHeight, {}), Nv12);
    Surface* result = output.get();
    EXPECT_EQ(Run(*input, result, DeinterlaceMode::Bob, {.toDestination = toDestination, .srcRect = srcRect}),
              Status::Ok);
    EXPECT_EQ(result, output.get());
    return FromSurface(device(), *output, Format::Nv12);
  };
  // 14 lines are 7 field lines, and the eighth comes with them for the chroma.
  EXPECT_THAT(deinterlaced(RectF{8, 0, 40, 14}, false), SamePixels(deinterlaced({}, true)));
}

// What the engine has made has been denoised once already, as a frame or as fields.
TEST_F(DeinterlacerTest, APictureThatTheEngineMadeIsNotDenoisedAgain) {
  AllowAssertions("Noise Estimation filter creation failed");
  const Clip pictures = WithNoise(MovingScene(Format::Nv12, kWidth, kHeight, 6, 1), 6);
  for (DeinterlaceMode mode : {DeinterlaceMode::Weave, DeinterlaceMode::MotionAdaptive}) {
    const auto deinterlaced = [&](uint32_t denoise, bool processed) {
      options.settings = {{Setting::DxxOverrideAllocationSize, 1},
                          {Setting::HWKESTO_OverrideTiling, 1},
                          {Setting::CmMode_Denoise, denoise},
                          {Setting::Denoise, 100}};
      std::optional<Picture> last;
      {
        std::vector<SurfacePtr> frames;
        for (const Picture& picture : pictures) {
          frames.push_back(ToSurface(device(), picture, Nv12));
          if (processed) EXPECT_EQ(frames.back()->Records().SetRecord(VpOutputRecord{.processed = true}), Status::Ok);
        }
        const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
        for (size_t frame = 1; frame + 1 < frames.size(); ++frame) {
          for (bool second : {false, true}) {
            EXPECT_EQ(mode == DeinterlaceMode::Weave ? Run(*frames[frame], *output, mode)
                                                     : RunField(frames, frame, second, *output, mode),
                      Status::Ok);
          }
        }
        last = FromSurface(device(), *output, Format::Nv12);
        Forget();
      }
      Stop();
      return *last;
    };
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode));
    const Picture plain = deinterlaced(0, false);
    EXPECT_THAT(deinterlaced(1, true), SamePixels(plain));
    EXPECT_FALSE(deinterlaced(1, false) == plain) << "denoise is on";
  }
}

// Motion is measured on progressive frames that the engine did not make, and not on fields unless a later stage
// asks for it.
TEST_F(DeinterlacerTest, MotionIsMeasuredOnFramesThatComeAsFrames) {
  constexpr uint32_t kWide = 128, kTall = 64;
  const Clip pictures = MovingScene(Format::Nv12, kWide, kTall, 3, 2);
  struct Case {
    DeinterlaceMode mode;
    bool processed, measured;
  };
  for (const Case& c : {Case{DeinterlaceMode::Weave, false, true}, Case{DeinterlaceMode::Weave, true, false},
                        Case{DeinterlaceMode::Bob, false, false}}) {
    Forget();
    m_motion = {};
    const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWide, kTall), Nv12);
    for (const Picture& picture : pictures) {
      const SurfacePtr input = ToSurface(device(), picture, Nv12);
      if (c.processed) ASSERT_EQ(input->Records().SetRecord(VpOutputRecord{.processed = true}), Status::Ok);
      ASSERT_EQ(Run(*input, *output, c.mode), Status::Ok);
    }
    EXPECT_EQ(m_motion.valid, c.measured) << static_cast<int>(c.mode) << " " << c.processed;
  }
}

// A blit that repeats the one before it is deinterlaced again, but its fields are not denoised a second time.
TEST_F(DeinterlacerTest, ARepeatedBlitIsNotDenoised) {
  const Clip pictures = WithNoise(MovingScene(Format::Nv12, kWidth, kHeight, 6, 1), 6);
  const auto deinterlaced = [&](uint32_t denoise, bool repeat) {
    options.settings = {{Setting::DxxOverrideAllocationSize, 1},
                        {Setting::HWKESTO_OverrideTiling, 1},
                        {Setting::CmMode_Denoise, denoise},
                        {Setting::Denoise, 100}};
    std::optional<Picture> shown;
    {
      std::vector<SurfacePtr> frames;
      for (const Picture& picture : pictures) frames.push_back(ToSurface(device(), picture, Nv12));
      const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
      for (size_t frame = 1; frame + 1 < frames.size(); ++frame) {
        for (bool second : {false, true}) {
          EXPECT_EQ(RunField(frames, frame, second, *output, DeinterlaceMode::MotionAdaptive, repeat), Status::Ok);
        }
      }
      shown = FromSurface(device(), *output, Format::Nv12);
      Forget();
    }
    Stop();
    return *shown;
  };
  const Picture plain = deinterlaced(0, false);
  ASSERT_FALSE(deinterlaced(1, false) == plain);
  EXPECT_THAT(deinterlaced(1, true), SamePixels(plain));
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

  // The window's own edges are 60 Hz frames. The phase counts the frame's place in the period, from the first frame
  // of a picture of three.
  for (size_t frame = 0; frame < 125; ++frame) {
    ASSERT_EQ(Run(*film[frame * 2 / 5 % film.size()], *output, DeinterlaceMode::Weave, frame % 2 ? 166001 : 166999),
              Status::Ok);
    if (frame < 100) ASSERT_EQ(m_blt.cadenceState, CadenceState::None) << "it takes 100 frames to be sure";
    if (frame >= 120) EXPECT_EQ(m_blt.cadencePhase, frame % 5 + 1) << frame;
  }
  EXPECT_EQ(m_blt.cadenceState, CadenceState::ThreeTwo);

  // Once the film is sure, a frame of another length does not stop the report.
  ASSERT_EQ(Run(*film[125 * 2 / 5 % film.size()], *output, DeinterlaceMode::Weave, 400000), Status::Ok);
  EXPECT_EQ(m_blt.cadenceState, CadenceState::ThreeTwo);
}

// Two-two film shows each picture for two 60 Hz frames. Each switch asks for its own cadence and no other.
TEST_F(DeinterlacerTest, EachSwitchReportsItsOwnCadence) {
  struct Case {
    std::string_view tweak;
    uint32_t framesPerTwoPictures;
    CadenceState state;
    uint32_t period;  // of the phase; 0 for none
  };
  const Case kCases[] = {{tweak::kReportTwoTwo, 4, CadenceState::TwoTwo, 2},
                         {tweak::kReportTwoTwo, 5, CadenceState::None, 0},
                         {tweak::kReportThreeTwo, 4, CadenceState::None, 0}};
  for (const Case& c : kCases) {
    SetTweak(c.tweak);
    {
      const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
      std::vector<SurfacePtr> film;
      for (const Picture& picture : MovingScene(Format::Nv12, kWidth, kHeight, 4, 16)) {
        film.push_back(ToSurface(device(), picture, Nv12));
      }
      SCOPED_TRACE(testing::Message() << c.tweak << ", " << c.framesPerTwoPictures << " frames");
      for (size_t frame = 0; frame < 125; ++frame) {
        Surface& input = *film[frame * 2 / c.framesPerTwoPictures % film.size()];
        ASSERT_EQ(Run(input, *output, DeinterlaceMode::Weave), Status::Ok);
        if (frame >= 120) EXPECT_EQ(m_blt.cadencePhase, c.period ? frame % c.period + 1 : 0) << frame;
      }
      EXPECT_EQ(m_blt.cadenceState, c.state);
      // A blit that comes with a cadence keeps it.
      Surface* result = output.get();
      ASSERT_EQ(Run(*film[0], result, DeinterlaceMode::Weave, {.cadence = CadenceState::ThreeTwo}), Status::Ok);
      EXPECT_EQ(m_blt.cadenceState, CadenceState::ThreeTwo);
      EXPECT_EQ(m_blt.cadencePhase, 0u);
      Forget();
    }
    Stop();
  }
}

// Film in fields is looked for when its report is asked, even where the chip's mode leaves pull-down alone: each field
// of a sure film reports its phase, and is woven with the other field of its picture, into fields or, where the output
// has only frames, into the frame.
TEST_F(DeinterlacerTest, FilmInFieldsIsReportedAndWovenWhenItsSwitchIsOn) {
  options.settings.push_back({Setting::CmMode_Pulldown, 0});
  SetTweak(tweak::kReportThreeTwo);
  const Clip video = MovingScene(Format::Nv12, kWidth, kHeight, 32, 7);
  Clip telecined;
  for (size_t i = 0; telecined.size() < 70; ++i) telecined.insert(telecined.end(), 3 - i % 2, video[i]);
  std::vector<SurfacePtr> frames;
  for (const Picture& frame : Interlace(telecined)) frames.push_back(ToSurface(device(), frame, Nv12));

  for (SurfaceFormatId format : {Nv12, Nv12Tiled}) {
    SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format));
    Forget();
    const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), format);
    std::vector<std::pair<CadenceState, uint32_t>> reports;
    for (size_t frame = 1; frame + 1 < frames.size(); ++frame) {
      for (bool second : {false, true}) {
        ASSERT_EQ(RunField(frames, frame, second, *output, DeinterlaceMode::MotionAdaptive), Status::Ok);
        reports.emplace_back(m_blt.cadenceState, m_blt.cadencePhase);
        if (frame + 6 >= frames.size()) {
          EXPECT_THAT(FromSurface(device(), *output, Format::Nv12), SamePixels(telecined[2 * frame + second]))
              << "field " << 2 * frame + second;
        }
      }
    }
    // The phase counts the field's place in the period, from the first field of a picture of three.
    ASSERT_GE(reports.size(), 40u);
    for (size_t report = reports.size() - 10; report < reports.size(); ++report) {
      const size_t field = report + 2;
      EXPECT_EQ(reports[report], std::pair(CadenceState::ThreeTwo, static_cast<uint32_t>(field % 5 + 1))) << field;
    }
  }
}

// Deinterlaced fields go through the two-frame contrast pass only when it has detail or contrast to do; it then
// shows each frame a call late, as it would on its own. A pass that is asked for with neither leaves the fields alone.
// Whole frames go through it with its denoise as well.
TEST_F(DeinterlacerTest, FieldsGoThroughTheContrastPassOnlyWithAStageToRun) {
  options.chip = {130, 80};
  const Clip pictures = {Noise(Format::Nv12, kWidth, kHeight, 1), Noise(Format::Nv12, kWidth, kHeight, 2),
                         Noise(Format::Nv12, kWidth, kHeight, 3)};
  const auto deinterlaced = [&](DeinterlaceMode mode = DeinterlaceMode::Bob) {
    Clip shown;
    {
      const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
      for (const Picture& picture : pictures) {
        const SurfacePtr input = ToSurface(device(), picture, Nv12);
        EXPECT_EQ(Run(*input, *output, mode), Status::Ok);
        shown.push_back(FromSurface(device(), *output, Format::Nv12));
      }
      Forget();
    }
    Stop();
    return shown;
  };
  const Clip plain = deinterlaced();

  // The same pass on its own: over the plain fields, and over whole frames with its denoise too.
  options.settings = {{Setting::DxxOverrideAllocationSize, 1},
                      {Setting::HWKESTO_OverrideTiling, 1},
                      {Setting::CmMode_SilverConsolidate, 1},
                      {Setting::CmMode_DetailEnhance, 1},
                      {Setting::CmMode_DynamicContrast, 1}};
  const auto alone = [&](const Clip& inputs, uint32_t stages) {
    Clip shown;
    {
      Owned<DynamicContrastGainFilter> pass = device().GetFactory().CreateDynamicContrastGainFilter();
      EXPECT_TRUE(pass);
      const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
      for (const Picture& picture : inputs) {
        const SurfacePtr input = ToSurface(device(), picture, Nv12);
        EXPECT_EQ(pass->Execute(device(), *output, *input, output->GetRect(), input->GetRect(), stages), Status::Ok);
        shown.push_back(FromSurface(device(), *output, Format::Nv12));
      }
      pass->ReleaseResources(device());
    }
    Stop();
    return shown;
  };
  using Stages = DynamicContrastGainFilter;
  const Clip expected = alone(plain, Stages::kDetail | Stages::kContrast);
  const Clip expectedFrames = alone(pictures, Stages::kDenoise | Stages::kDetail | Stages::kContrast);
  ASSERT_FALSE(expected[2] == plain[2]);
  const Clip consolidated = deinterlaced();
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_THAT(consolidated[i], SamePixels(expected[i])) << i;
  const Clip frames = deinterlaced(DeinterlaceMode::Weave);
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_THAT(frames[i], SamePixels(expectedFrames[i])) << i;

  options.settings = {{Setting::DxxOverrideAllocationSize, 1}, {Setting::HWKESTO_OverrideTiling, 1}};
  SetTweak(tweak::kConsolidatedPass);
  const Clip noStage = deinterlaced();
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_THAT(noStage[i], SamePixels(plain[i])) << i;
}

// A mode that the source's format cannot take gives way to the next simpler one: motion-adaptive deinterlacing of
// packed 4:2:2 is done as adaptive, not as bob.
TEST_F(DeinterlacerTest, AModeTheFormatLacksStepsDownOneAtATime) {
  const Clip video = MovingScene(Format::Yuy2, kWidth, kHeight, 6, 5);
  std::vector<SurfacePtr> frames;
  for (const Picture& frame : Interlace(video)) frames.push_back(ToSurface(device(), frame, Yuy2));
  const auto deinterlaced = [&](DeinterlaceMode mode) {
    Forget();
    const SurfacePtr output = ToSurface(device(), Picture(Format::Yuy2, kWidth, kHeight), Yuy2);
    EXPECT_EQ(RunField(frames, 1, true, *output, mode), Status::Ok);
    return FromSurface(device(), *output, Format::Yuy2);
  };
  const Picture adaptive = deinterlaced(DeinterlaceMode::Adaptive);
  ASSERT_FALSE(adaptive == deinterlaced(DeinterlaceMode::Bob));
  EXPECT_THAT(deinterlaced(DeinterlaceMode::MotionAdaptive), SamePixels(adaptive));
}

// A picture of another size cannot give the field before the first field of the next one; the field that follows it,
// of the same parity, takes its place, as it would if the picture before had been the same.
TEST_F(DeinterlacerTest, TheFirstFieldAfterAPictureOfAnotherSizeIsComparedWithItsPartner) {
  const Clip video = Interlace(MovingScene(Format::Nv12, kWidth, kHeight, 6, 5));
  const auto deinterlaced = [&](const Picture& before) {
    Forget();
    std::vector<SurfacePtr> frames;
    for (const Picture* picture : {&before, &video[1], &video[2]})
      frames.push_back(ToSurface(device(), *picture, Nv12));
    const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
    EXPECT_EQ(RunField(frames, 1, false, *output, DeinterlaceMode::Adaptive), Status::Ok);
    return FromSurface(device(), *output, Format::Nv12);
  };
  const Picture partnered = deinterlaced(video[1]);
  ASSERT_FALSE(partnered == deinterlaced(video[0])) << "the picture before counts";
  EXPECT_THAT(deinterlaced(Noise(Format::Nv12, 2 * kWidth, kHeight)), SamePixels(partnered));
}

// The bob switch stands only for the directional motion-adaptive mode; the other modes run as they are asked.
TEST_F(DeinterlacerTest, TheBobSwitchReplacesOnlyTheDirectionalMotionAdaptiveMode) {
  const Clip video = MovingScene(Format::Nv12, kWidth, kHeight, 6, 5);
  const auto deinterlaced = [&](DeinterlaceMode mode, bool bobSwitch) {
    if (bobSwitch) SetTweak(tweak::kPreferBob);
    std::optional<Picture> shown;
    {
      std::vector<SurfacePtr> frames;
      for (const Picture& frame : Interlace(video)) frames.push_back(ToSurface(device(), frame, Nv12));
      const SurfacePtr output = ToSurface(device(), Picture(Format::Nv12, kWidth, kHeight), Nv12);
      EXPECT_EQ(RunField(frames, 1, true, *output, mode), Status::Ok);
      shown = FromSurface(device(), *output, Format::Nv12);
      Forget();
    }
    Stop();
    options.settings = {{Setting::DxxOverrideAllocationSize, 1}, {Setting::HWKESTO_OverrideTiling, 1}};
    return *shown;
  };
  const Picture bob = deinterlaced(DeinterlaceMode::Bob, false);
  const Picture motion = deinterlaced(DeinterlaceMode::MotionAdaptive, false);
  const Picture directional = deinterlaced(DeinterlaceMode::VectorAdaptive, false);
  ASSERT_FALSE(motion == bob);
  ASSERT_FALSE(directional == bob);
  EXPECT_THAT(deinterlaced(DeinterlaceMode::MotionAdaptive, true), SamePixels(motion));
  EXPECT_THAT(deinterlaced(DeinterlaceMode::VectorAdaptive, true), SamePixels(bob));
}

TEST(CadencePhase, WrapsIntoThePeriod) {
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::ThreeTwo, 7), 2u);
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::ThreeTwo, 0), 5u);
  EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(Cadence::TwoTwo, 3), 1u);
  for (Cadence other : {Cadence::None, Cadence::TwoTwoTwoFour, Cadence::FiveFive, Cadence::EightSeven}) {
    EXPECT_EQ(PelvarDeinterlacer::WrapCadencePhase(other, 4), 0u) << static_cast<int>(other);
  }
}

}  // namespace
}  // namespace zyl::test
