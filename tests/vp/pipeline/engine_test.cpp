// The engine on a live device: every path against a plain painter, and what a blit must never do.
#include <cstdio>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "host/common/adapter/tweaking_params_vista.h"
#include "platform/control.h"
#include "sim/kernel/control_centre.h"
#include "sim/kernel/kernel.h"
#include "support/device_fixture.h"
#include "support/failure_sweep.h"
#include "support/surfaces.h"
#include "vp/filters/convert/video_sample_converter.h"
#include "vp/pipeline/blt_path.h"
#include "vp/pipeline/video_process.h"
#include "vp/qad_visualizer.h"
#include "zyl/bits.h"

namespace zyl {
namespace {

using namespace test;
using enum SurfaceFormatId;

// The stage blits into the first 56 of these 64 columns. The last 8 stay outside the target
// rectangle, so that any stray write shows.
constexpr Size kTargetSize = {64, 48};
// Pixels are in the order Y, U, V, alpha. Through Bt601ToRgb this one gives about 254, 0, 0: Y
// adds 75.7 to each channel, V adds 178.8 to red, and the negative green and blue are clamped.
constexpr Pixel kLeft = {81, 90, 240, 255};  // red, in BT.601
constexpr Pixel kRight = {145, 54, 34, 255};
constexpr Pixel kSubtitle = {210, 16, 146, 255};
constexpr Pixel kBackground = {41, 240, 110, 255};
// Used as it stands for both NV12 and RGB targets, without conversion, because it is only compared
// with itself.
constexpr Pixel kUntouched = {100, 100, 100, 255};
constexpr float kBrightness = 10;

// A driver surface that the test can paint and read.
class Canvas {
 public:
  // The canvas keeps two formats: the surface's own id, used only to create it, and the picture's
  // format, by which its memory is later viewed. The two must describe the same layout. Painting
  // comes in the body, once the surface exists.
  Canvas(Device& device, SurfaceFormatId format, const Picture& picture)
      : m_device(device),
        m_format(picture.GetFormat()),
        m_pSurface(MakeSurface(device, picture.Width(), picture.Height(), format, kCpuVisible)) {
    Paint(picture);
  }

  Surface* Get() const { return m_pSurface.get(); }
  void Paint(const Picture& picture) {
    const SurfaceLock lock(m_device, *m_pSurface);
    // Source and destination rectangles are both the picture's bounds, so this is a copy without
    // scaling. The view points into the surface's memory and is used only while the lock is held.
    sim::StretchPixels(ViewOf(*m_pSurface, m_format), picture.View().Bounds(), picture.View(), picture.View().Bounds());
  }
  Picture Read() const {
    const SurfaceLock lock(m_device, *m_pSurface);
    // The returned picture is constructed before the lock's destructor runs, so the pixels are
    // read while the surface is still locked.
    return Picture(ViewOf(*m_pSurface, m_format));
  }

 private:
  static sim::PictureView ViewOf(const Surface& surface, Format format) {
    sim::PictureView view{format, surface.GetWidth(), surface.GetHeight()};
    // The plane count is not asked for: the loop ends at the first index for which GetPlane
    // returns null. NV12 thus yields its luma and chroma planes with their own pitches.
    for (uint32_t i = 0; const Plane* plane = surface.GetPlane(i); ++i)
      view.planes[i] = {plane->GetCpuAddress(), plane->GetBytePitch()};
    return view;
  }

  Device& m_device;
  Format m_format;
  SurfacePtr m_pSurface;
};

// The plain reference for RGB targets: studio-range YUV to full-range RGB. Results are clamped
// because saturated colours leave the range; kLeft, for instance, would give a blue of about -1.
Pixel Bt601ToRgb(const Pixel& yuv) {
  const float y = 1.164f * (yuv[0] - 16), u = yuv[1] - 128, v = yuv[2] - 128;
  const auto limit = [](float value) { return std::clamp(value, 0.0f, 255.0f); };
  return {limit(y + 1.596f * v), limit(y - 0.392f * u - 0.813f * v), limit(y + 2.017f * u), 255};
}

// Describes one blit for Stage. The order of the flags matters, as Numbered fills them by
// position.
struct Scene {
  bool video = true, subStream = false, background = false, scaled = false, procAmp = false, rgb = false;
  uint32_t frcFrame = 0;  // not 0 asks for frame-rate conversion

  // Turns the low five bits into flags, so that 0 to 31 cover every combination with video
  // present. Scene 19, being 16 + 2 + 1, has a sub-stream, a visible background and an RGB target.
  // The frame-rate field stays 0 and is set by the test that wants it.
  static Scene Numbered(unsigned n) { return {true, bool(n & 1), bool(n & 2), bool(n & 4), bool(n & 8), bool(n & 16)}; }
};

// Two-coloured video and one opaque sub-stream, in a target that leaves the destination's last columns alone.
class Stage {
 public:
  // The members are initialised in the order of their declaration, and that order is needed:
  // SourceLength reads m_scene, m_input needs m_videoRect, and m_video is painted from m_input.
  // With a background the video rectangle is 40 by 32 instead of 56 by 48. Scaling halves the
  // source, to 20 by 16 or 28 by 24. In all four cases the colours meet at an even column, so no
  // NV12 chroma sample straddles the edge.
  Stage(Device& device, const Scene& scene)
      : m_device(device),
        m_scene(scene),
        m_videoRect(scene.background ? RectF{8, 8, 48, 40} : kTarget),
        m_input(Picture::Paint(
            Format::Nv12, SourceLength(m_videoRect.Width()), SourceLength(m_videoRect.Height()),
            [&](uint32_t x, uint32_t) { return x < SourceLength(m_videoRect.Width()) / 2 ? kLeft : kRight; })),
        m_video(device, Nv12, m_input),
        m_subtitle(device, Ayuv8888, Picture::Solid(Format::Ayuv, 16, 16, kSubtitle)),
        m_target(
            device, scene.rgb ? Xrgb8888 : Nv12,
            Picture::Solid(scene.rgb ? Format::Xrgb : Format::Nv12, kTargetSize.width, kTargetSize.height, kUntouched)),
        m_pEngine(device.GetFactory().CreateVideoProcess()) {
    EXPECT_EQ(m_pEngine->Initialize(device, {}), Status::Ok);
    EXPECT_EQ(m_pEngine->SetDestination(m_target.Get()), Status::Ok);
  }
  // Runs before any member is destroyed, so the engine lets go of its resources while it and the
  // surfaces still exist. It also runs after a failed blit.
  ~Stage() { m_pEngine->ReleaseResources(m_device); }

  // Builds a fresh parameter record on each call but keeps the engine and surfaces, so a test can
  // blit repeatedly and see what state carries over.
  Status Blt() {
    constexpr VideoFormat kFormat{SampleKind::Progressive, YuvMatrix::Bt601, NominalRange::Studio};
    std::vector<VideoSample> samples;
    // The source rectangle is the whole surface and the destination is m_videoRect; when the scene
    // is scaled, their difference in size is what asks for the scaling.
    if (m_scene.video) samples.push_back({0, 100, m_video.Get(), m_video.Get()->GetRect(), m_videoRect, kFormat});
    if (m_scene.subStream)
      samples.push_back({0, 100, m_subtitle.Get(), {0, 0, 16, 16}, kSubtitleRect, {SampleKind::SubStream}});

    VideoProcessParamsBlt blt;
    blt.targetRect = kTarget;
    blt.format = kFormat;
    // The same colour as kBackground, but with 16 bits a channel and in the order alpha, Y, V, U.
    // Multiplying by 257 repeats the byte, so 41 becomes 0x2929 and 255 would become 0xFFFF.
    blt.backgroundColor = {0xFFFF, 41 * 257, 110 * 257, 240 * 257};
    if (m_scene.procAmp) blt.procAmp = {.brightness = kBrightness};
    blt.frc.frame = m_scene.frcFrame;
    // With neither video nor sub-stream there is nothing to parse, and the blit goes ahead with
    // the background alone.
    if (!samples.empty()) ZYL_TRY(blt.ParseParameters(samples));
    return m_pEngine->Blt(m_device, blt);
  }

  // Samples points well inside each area instead of comparing whole pictures, since filtering may
  // blend colours at the edges. Only the untouched columns and the input are compared in full.
  void ExpectPainted() const {
    const Picture output = m_target.Read();
    const auto expect = [&](uint32_t x, uint32_t y, Pixel color, float tolerance) {
      EXPECT_THAT(output.Get(x, y), ColorNear(m_scene.rgb ? Bt601ToRgb(color) : color, tolerance))
          << "at " << x << ", " << y;
    };
    // The brightness is added to Y of the lambda's own copy, and the comma expression then returns
    // that copy. For an RGB target the conversion follows, in expect.
    const auto adjusted = [&](Pixel color) { return color[0] += m_scene.procAmp ? kBrightness : 0, color; };
    // Whether ProcAmp reaches the other layers depends on where they are composed.
    const float aside = m_scene.procAmp ? 4 + 1.2f * kBrightness : 4;

    // Both points fit either video rectangle: the halves meet at column 28 in each, and row 34
    // lies below the sub-stream, which ends at 24. Without video they must show the background.
    expect(12, 34, m_scene.video ? adjusted(kLeft) : kBackground, 4);
    expect(42, 34, m_scene.video ? adjusted(kRight) : kBackground, 4);
    if (m_scene.subStream) expect(20, 16, kSubtitle, aside);
    if (m_scene.background) {
      // One point in each band around the video rectangle: left of column 8, right of column 48,
      // above row 8 and below row 40, all still inside the 56 columns of the target.
      for (auto [x, y] : {std::pair{1, 24}, {54, 24}, {28, 1}, {28, 46}}) expect(x, y, kBackground, aside);
    }
    EXPECT_THAT(output.Crop({56, 0, 64, 48}), SamePixels(Picture::Solid(output.GetFormat(), 8, 48, kUntouched)));
    EXPECT_EQ(m_video.Read(), m_input);
  }

  Canvas& Target() { return m_target; }

 private:
  static constexpr RectF kTarget = {0, 0, 56, 48};
  static constexpr RectF kSubtitleRect = {12, 8, 28, 24};

  uint32_t SourceLength(float length) const { return static_cast<uint32_t>(m_scene.scaled ? length / 2 : length); }

  Device& m_device;
  Scene m_scene;
  RectF m_videoRect;
  Picture m_input;
  Canvas m_video, m_subtitle, m_target;
  std::unique_ptr<VideoProcess> m_pEngine;
};

class VideoEngine : public EveryChipTest {
 protected:
  // Each scene gets a new engine on the same device. A failed blit ends the loop, because the
  // target would then have nothing worth checking.
  void ExpectEveryScenePainted() {
    for (unsigned n = 0; n < 32; ++n) {
      SCOPED_TRACE(testing::Message() << "scene " << n);
      Stage stage(device(), Scene::Numbered(n));
      ASSERT_EQ(stage.Blt(), Status::Ok);
      stage.ExpectPainted();
    }
  }
};

TEST_P(VideoEngine, EveryPathPaintsItsTargetAndNothingElse) { ExpectEveryScenePainted(); }

TEST_P(VideoEngine, TheShortcutsOfBilinearScalingPaintTheSame) {
  // The settings are written before device() is first called, as in every test here that changes
  // them.
  options.settings = {{Setting::CmMode_Scaling, 0}, {Setting::CmMode_Deinterlace, 0}, {Setting::ToneMapper_Enable, 0}};
  ExpectEveryScenePainted();
}

TEST_P(VideoEngine, EnhancementsWithoutAFilterPassThePictureOn) {
  options.settings = {{Setting::CmMode_FalseContour, 3}, {Setting::CmMode_CameraShake, 1}};
  // The compute generation has no programs for the artefact filter or for stabilisation, nor kernels for the remover
  // of false contours and mosquito noise.
  if (GetParam().family >= 143) {
    ExpectAssertion("CAR filter creation failed");
    ExpectAssertion("FCRemoveAndMNR filter creation failed");
    ExpectAssertion("Warp and Fuse Filter was not created!");
  }
  ExpectEveryScenePainted();
}

// From family 143 on no chip has a frame-rate converter, and the chain runs for it all the same; before, a frame
// without a phase passes through the converter. Either way the picture must be handed on.
TEST_P(VideoEngine, FrameRateConversionOutsideItsCadencePassesThePictureOn) {
  options.settings = {{Setting::CmMode_FrameRateConv, 1}};
  if (GetParam().family >= 143) ExpectAssertion("FRCMciFilterEx was not created!");
  for (unsigned n = 0; n < 32; ++n) {
    SCOPED_TRACE(testing::Message() << "scene " << n);
    Scene scene = Scene::Numbered(n);
    // Set after Numbered, which leaves it at 0, so all 32 scenes run again with the conversion
    // requested.
    scene.frcFrame = 1;
    Stage stage(device(), scene);
    ASSERT_EQ(stage.Blt(), Status::Ok);
    stage.ExpectPainted();
  }
}

TEST_P(VideoEngine, ABlitWithoutVideoShowsBackgroundAndSubStreams) {
  // These four numbers combine the sub-stream and RGB bits alone. The background and scaling bits
  // only shape the video rectangle and its source, which play no part here. Scene 0 has no samples
  // at all.
  for (unsigned n : {0, 1, 16, 17}) {
    SCOPED_TRACE(testing::Message() << "scene " << n);
    Scene scene = Scene::Numbered(n);
    scene.video = false;
    Stage stage(device(), scene);
    ASSERT_EQ(stage.Blt(), Status::Ok);
    stage.ExpectPainted();
  }
}

TEST_P(VideoEngine, ABlitThatRunsOutOfMemoryFailsOrIsWholeAndTheNextIsRight) {
  AllowAssertions();
  const Scene scene{.subStream = true, .background = true, .scaled = true, .rgb = true};
  // The temporary stage is gone at the end of the statement. What the device loads on first use is
  // then in place, so the sweep below meets the blit's own allocations.
  ASSERT_EQ(Stage(device(), scene).Blt(), Status::Ok);  // the device's own programs are loaded once

  for (FailureSweep sweep(Failing::Allocations); sweep.Next();) {
    Stage stage(device(), scene);
    // The stage is built outside Run, so failures strike only inside the blit and not while the
    // surfaces or the engine are being set up.
    const Status status = sweep.Run(kernel(), [&] { return stage.Blt(); });
    if (status != Status::Ok) {
      // The retry uses the same engine and target, which shows that a failed blit leaves no
      // half-built state behind. If the first blit reported success, its picture is checked as it
      // is.
      ASSERT_EQ(stage.Blt(), Status::Ok);
    }
    stage.ExpectPainted();
  }
}

// 142 and 143 lie on either side of the family limit that the tests above branch on.
INSTANTIATE_CHIPS(VideoEngine, (std::vector<ChipId>{{110, 20}, {142, 1}, {143, 40}}));

using EngineParts = DeviceTest;

// A whole picture through a new engine onto a target of its size. The blit's record is the caller's, to look at after.
Status BlitWhole(Device& device, Surface& input, Surface& target, const VideoFormat& format,
                 VideoProcessParamsBlt& blt) {
  // Each step runs only if the one before succeeded, and the first failure is returned.
  // ReleaseResources is outside that chain, so it runs on every outcome before the engine is
  // destroyed.
  const auto pEngine = device.GetFactory().CreateVideoProcess();
  const RectF whole = input.GetRect();
  blt.targetRect = whole;
  blt.format = format;
  Status status = pEngine->Initialize(device, {});
  if (status == Status::Ok) status = pEngine->SetDestination(&target);
  if (status == Status::Ok)
    status = blt.ParseParameters(std::vector<VideoSample>{{0, 100, &input, whole, whole, format}});
  if (status == Status::Ok) status = pEngine->Blt(device, blt);
  pEngine->ReleaseResources(device);
  return status;
}

TEST_F(EngineParts, TheOutputIsMarkedAsProcessedUpToTenPasses) {
  Stage stage(device(), {});
  // The count is kept with the target surface, so one stage is used throughout. Pass 10 gives 10,
  // and pass 11 must still give 10.
  for (uint32_t pass = 1; pass <= 11; ++pass) {
    ASSERT_EQ(stage.Blt(), Status::Ok);
    EXPECT_EQ(stage.Target().Get()->Records().Get<VpOutputRecord>().passCount, std::min(pass, 10u));
  }
}

TEST_F(EngineParts, DebugTextDescribesTheBlitInThePicture) {
  options.settings = {{Setting::FrameRateEstimatePrint, 1}, {Setting::EnableVisualizer, 2}};
  for (bool video : {true, false}) {
    Stage stage(device(), {.video = video, .rgb = true});
    ASSERT_EQ(stage.Blt(), Status::Ok);
    const Picture output = stage.Target().Read();
    // Both strips lie in the left 16 columns, where the picture beneath has a single colour with
    // or without video. They can differ only if something was drawn over one of them.
    EXPECT_NE(output.Crop({0, 0, 16, 11}), output.Crop({0, 20, 16, 31}));
  }
}

// The control centre's own colours are part of the matrix into RGB, for the background as for the video, whether the
// background is filled in the destination or in the blending surface that a sub-stream needs.
TEST_F(EngineParts, TheControlCentresBrightnessReachesTheBackgroundOnEveryPath) {
  constexpr float kPanelBrightness = 20;
  host();
  kernel().GetControlCentre().Choose("Preset", 128);
  kernel().GetControlCentre().Choose("Brightness", kPanelBrightness);
  kernel().AnnounceVideoSettings();
  // Makes sure that the setting has reached the device before any picture is judged by it.
  ASSERT_EQ(device().GetPavoManager().GetBrightness(), kPanelBrightness);
  // Brightness is added to Y ahead of the matrix. The background's Y goes from 41 to 61, which
  // lifts red and green from about 0 to about 23 while blue stays clamped at 255; a missed
  // adjustment is thus far outside the tolerance of 4.
  const auto brighter = [&](Pixel yuv) { return yuv[0] += kPanelBrightness, Bt601ToRgb(yuv); };
  for (bool subStream : {false, true}) {
    Stage stage(device(), {.subStream = subStream, .background = true, .rgb = true});
    ASSERT_EQ(stage.Blt(), Status::Ok);
    const Picture output = stage.Target().Read();
    EXPECT_THAT(output.Get(12, 34), ColorNear(brighter(kLeft), 4)) << subStream;
    for (auto [x, y] : {std::pair{1, 24}, {54, 24}, {28, 1}, {28, 46}})
      EXPECT_THAT(output.Get(x, y), ColorNear(brighter(kBackground), 4))
          << x << ", " << y << (subStream ? " with" : "");
  }
}

// Before the decoder has measured sixty frames, the rate is that of the 0.01667-second frames the tracker starts with.
// Printing the expected line again over the output changes nothing only if it was the line already there.
TEST_F(EngineParts, TheFrameRateLineShowsTheTrackersStartingRate) {
  options.settings = {{Setting::FrameRateEstimatePrint, 1}, {Setting::FrameRateEstimateForceFps, 24}};
  const Picture picture = Noise(Format::Xrgb, 256, 16, 5);
  // Input and target start out as the same noise, so after the blit the text is what should set
  // the target apart, and a line printed at another place would show against the noise.
  Canvas input(device(), Xrgb8888, picture), target(device(), Xrgb8888, picture);
  VideoProcessParamsBlt blt;
  ASSERT_EQ(BlitWhole(device(), *input.Get(), *target.Get(),
                      {SampleKind::Progressive, YuvMatrix::Bt601, NominalRange::Full}, blt),
            Status::Ok);

  const Picture shown = target.Read();
  ASSERT_FALSE(shown == picture);
  float seconds = 0;
  // Added up frame by frame in float, giving about 1.0002 seconds, and 60 / 1.0002 is 59.988. The
  // assertion on the finished text pins that result.
  for (int frame = 0; frame < 60; ++frame) seconds += 0.01667f;
  char line[64];
  std::snprintf(line, sizeof line, "%6.3f fps {{{24 cadence}}} FPS", 60 / seconds);
  ASSERT_STREQ(line, "59.988 fps {{{24 cadence}}} FPS");
  ASSERT_EQ(QADVisualizer::PrintText(device(), *target.Get(), line, 0, 0, 0xEEEEEEEE, 0), Status::Ok);
  EXPECT_THAT(target.Read(), SamePixels(shown));
}

// Without any other enhancement, a progressive picture reaches super-resolution as the application's own surface.
TEST_F(EngineParts, SuperResolutionSharpensACopyOfTheInput) {
  options.settings = {{Setting::CmMode_DetailEnhance, 8}, {Setting::TPActive, 1}};
  // Called for its effect: the device must exist before the shared memory is opened by name below.
  device();
  const TweakingParamsVista::Entry noDetailPass = {{"Detail"}, 0};
  const auto pTool = platform::SharedMemory::Open(TweakingParamsVista::kMemoryName,
                                                  TweakingParamsVista::kEntryCount * sizeof noDetailPass);
  // Written over the start of the shared memory, and before the blit, so that the value is there
  // when the picture is processed.
  WriteRecord(pTool->Bytes(), noDetailPass);
  const Picture picture = Noise(Format::Nv12, 64, 48, 3);
  Canvas input(device(), Nv12, picture), target(device(), Nv12, Picture::Solid(Format::Nv12, 64, 48, kUntouched));
  VideoProcessParamsBlt blt;
  ASSERT_EQ(BlitWhole(device(), *input.Get(), *target.Get(),
                      {SampleKind::Progressive, YuvMatrix::Bt601, NominalRange::Studio}, blt),
            Status::Ok);

  EXPECT_EQ(input.Read(), picture);
  EXPECT_NE(target.Read(), picture) << "sharpened";
  // The lower bound keeps the previous check honest: a target that is merely different, such as
  // one left in its solid colour, must not count as sharpened.
  EXPECT_THAT(target.Read(), PsnrAtLeast(picture, 20));
}

// Interlaced video in the decode engine's layout is converted before it is deinterlaced, and the blit's record gets
// its own surface back.
TEST_F(EngineParts, ATiledInputIsConvertedAndGivenBack) {
  options.chip = {130, 80};
  options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  const Picture picture = Noise(Format::Nv12, 64, 48, 4);
  // Runs the same noise through a new engine in either layout, so the linear run serves as the
  // reference for the tiled one. The checks inside are EXPECT because a lambda that returns a
  // value cannot use ASSERT.
  const auto blit = [&](SurfaceFormatId layout) {
    const SurfacePtr pInput = ToSurface(device(), picture, layout);
    Canvas target(device(), Nv12, Picture::Solid(Format::Nv12, 64, 48, kUntouched));
    VideoProcessParamsBlt blt;
    EXPECT_EQ(BlitWhole(device(), *pInput, *target.Get(),
                        {SampleKind::TopFieldFirst, YuvMatrix::Bt601, NominalRange::Studio}, blt),
              Status::Ok);
    EXPECT_EQ(blt.GetMainSample()->surface, pInput.get());
    return target.Read();
  };
  EXPECT_THAT(blit(Nv12Tiled), SamePixels(blit(Nv12)));
}

TEST_F(EngineParts, TheDetilerConvertsAPictureOnceAndTheSamplesComeBack) {
  const Picture first = Noise(Format::Nv12, 36, 16, 1), second = Noise(Format::Nv12, 36, 16, 2);
  Canvas input(device(), Nv12, first), copy(device(), P010, Picture(Format::P010, 36, 16));
  VideoSampleConverter detiler;

  const auto convert = [&](uint64_t sourceId) {
    auto blt =
        VideoProcessParamsBlt::ForSingleSample(DeinterlaceMode::Weave, {.surface = input.Get(), .sourceId = sourceId});
    {
      // The substitution lives only in this block. Inside it the record's main sample names the
      // converted surface, which ConvertPlanes copies to where the test can read it; leaving the
      // block puts the input back.
      SampleSubstitution samples(blt);
      EXPECT_EQ(detiler.ConvertSamples(device(), samples, P010), Status::Ok);
      EXPECT_EQ(detiler.ConvertPlanes(device(), *copy.Get(), *blt.GetMainSample()->surface), Status::Ok);
    }
    EXPECT_EQ(blt.GetMainSample()->surface, input.Get());
    return copy.Read();
  };
  EXPECT_THAT(convert(7), PixelsNear(first, 1));
  // The input changes while its id stays 7, so the old picture coming back proves that the
  // conversion was not repeated. Id 8 then forces a new one.
  input.Paint(second);
  EXPECT_THAT(convert(7), PixelsNear(first, 1)) << "the same picture, by its id";
  EXPECT_THAT(convert(8), PixelsNear(second, 1));
  detiler.ReleaseResources(device());
}

TEST(Capabilities, EveryVideoInputOffersRgbAndItsOwnFormat) {
  const VpCapabilities capabilities(/*takesP010=*/true);
  for (SurfaceFormatId input : {Nv12, Yuy2, P010}) {
    const auto targets = capabilities.GetRenderTargets({.inputFormat = input});
    // Comparing vectors also fixes the order: RGB comes first, then the input's own format.
    EXPECT_EQ(std::vector(targets.begin(), targets.end()), (std::vector{Xrgb8888, input})) << ToUnderlying(input);
  }
  EXPECT_TRUE(VpCapabilities(false).GetRenderTargets({.inputFormat = P010}).empty());
}

TEST(Background, BandsStayInsideTheArea) {
  constexpr RectF kArea = {10, 10, 50, 50};
  // A rectangle that covers the area leaves no bands. One that covers its left part up to column
  // 30 leaves columns 30 to 50 at the area's full height, clipped to 10 and 50. One that misses
  // the area leaves it whole.
  EXPECT_TRUE(BandsAround(kArea, {0, 0, 60, 60}).empty());
  EXPECT_EQ(BandsAround(kArea, {0, 0, 30, 70})[0], (RectF{30, 10, 50, 50}));
  EXPECT_EQ(BandsAround(kArea, {70, 70, 90, 90})[0], kArea);
}

}  // namespace
}  // namespace zyl
