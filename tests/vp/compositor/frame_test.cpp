// Frames of plane records, as a Direct3D 9 application makes them, on both compositors.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>

#include "core/adapter/pavo_manager.h"
#include "core/caps/capabilities.h"
#include "core/device.h"
#include "core/factory.h"
#include "core/surface/surface_srv.h"
#include "host/d3d11/resources/surface_dxx.h"
#include "platform/control.h"
#include "shaders/kernels/composition.h"
#include "shaders/kernels/kernel_id.h"
#include "sim/gpu/gpu.h"
#include "sim/host/d3d11/d3d11_surface.h"
#include "support/device_fixture.h"
#include "support/painter.h"
#include "support/surfaces.h"
#include "vp/compositor/moravel/routine_values.h"
#include "vp/compositor/moravel/routines.h"
#include "vp/compositor/pcom_interface.h"

namespace zyl::test {
namespace {

using enum PcomResult;

constexpr int kWidth = 48, kHeight = 32;
constexpr sim::Rect kWhole = {0, 0, kWidth, kHeight};
constexpr Pixel kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlack = {0, 0, 0, 255};

PcomRect ToRecord(const sim::Rect& rect) { return {rect.left, rect.top, rect.right, rect.bottom}; }

SurfacePtr MakeSurfaceOf(Device& device, const Picture& picture) {
  const Format format = picture.GetFormat();
  const SurfaceFormatId id = format == Format::Nv12    ? SurfaceFormatId::Nv12
                             : format == Format::Yuy2  ? SurfaceFormatId::Yuy2
                             : format == Format::Rgb10 ? SurfaceFormatId::Rgb2101010
                                                       : SurfaceFormatId::Argb8888;
  return ToSurface(device, picture, id);
}

class CompositorFrame : public EveryChipTest {
 protected:
  CompositorFrame() { options.host = sim::HostKind::D3d9; }

  void TearDown() override {
    if (m_pPcom) m_pPcom->ReleaseResources(device());
  }

  PcomInterface& pcom() {
    if (!m_pPcom) m_pPcom = device().GetFactory().CreatePcom(device());
    return *m_pPcom;
  }

  // Starts afresh on a new machine, so that changed options take effect.
  void Restart() {
    if (m_pPcom) m_pPcom->ReleaseResources(device());
    m_pPcom.reset();
    Stop();
  }

  PcomResult Create(uint32_t flags = pcom_create::kDirectTarget, PcomStereoFormat stereo = {}) {
    PcomCreateResult result;
    return pcom().Create(device(), {.flags = flags, .stereoFormat = stereo}, result, 0);
  }

  PcomPlaneRecord& Add(const PaintedPlane& plane) {
    PcomPlaneRecord& record = m_pRequest->views[0][m_pRequest->planeCount++] = {};
    record.planeKind = PcomPlaneKind::Graphics;
    record.dstRect = ToRecord(plane.dest);
    record.flags = (plane.alpha ? pcom_plane::kAlpha : 0) | (plane.lumaKey ? pcom_plane::kLumaKey : 0);
    record.alpha = plane.alpha.value_or(0);
    if (plane.lumaKey) std::tie(record.lumaKeyLow, record.lumaKeyHigh) = *plane.lumaKey;
    m_surfaces.push_back(plane.picture ? MakeSurfaceOf(device(), *plane.picture) : nullptr);
    if (!plane.picture) {
      record.flags |= pcom_plane::kSolid;
      for (int channel : {3, 0, 1, 2}) record.fillColor = record.fillColor << 8 | std::lround(plane.color[channel]);
      return record;
    }
    record.surface = m_surfaces.size();
    record.srcRect = ToRecord(plane.picture->View().Bounds());
    if (sim::IsYuv(plane.picture->GetFormat())) {
      record.planeKind = plane.lumaKey ? PcomPlaneKind::SubVideo : PcomPlaneKind::MainVideo;
      record.flags |= pcom_plane::kColorSpace;
      record.colorStandard = PcomColorStandard::Bt709;
    }
    return record;
  }

  PcomPlaneRecord& Add(const PcomSystemBuffer& buffer, uint32_t id, const sim::Rect& dest) {
    PcomPlaneRecord& record = Add({.dest = dest});
    record.planeKind = PcomPlaneKind::SystemMemory;
    record.flags = pcom_plane::kBufferId | pcom_plane::kBufferChanged;
    record.surface = reinterpret_cast<uintptr_t>(&buffer);
    record.srcRect = record.dirtyRect = {0, 0, dest.Width(), dest.Height()};
    record.bufferId = id;
    return record;
  }

  // Composes what has been added over `m_picture`, and leaves the result there. Allocations may fail from
  // `failedAllocation` on.
  PcomResult Compose(const sim::Rect& output = kWhole, uint64_t failedAllocation = 0) {
    std::vector<Surface*> surfaces;
    for (const SurfacePtr& pSurface : m_surfaces) surfaces.push_back(pSurface.get());
    const SurfacePtr pTarget = MakeSurfaceOf(device(), m_picture);
    platform::control::FailAllocation(failedAllocation);
    PcomResult result = pcom().BeginFrame(device(), {.outputRect = ToRecord(output)}, pTarget.get());
    if (result == Ok) {
      const PcomResult queued = pcom().QueuePlanes(device(), *m_pRequest, surfaces, 0);
      const PcomResult ended = pcom().EndFrame(device(), {});
      if (ended != Ok) {
        EXPECT_EQ(pcom().EndFrame(device(), {.flags = PcomEndFrameRecord::kDiscard}), Ok);
      }
      result = queued != Ok ? queued : ended;
    }
    platform::control::FailAllocation(0);
    m_picture = FromSurface(device(), *pTarget, m_picture.GetFormat());
    m_pRequest->planeCount = 0;
    m_surfaces.clear();
    return result;
  }

  Picture m_picture = Noise(Format::Xrgb, kWidth, kHeight);

 private:
  std::unique_ptr<PcomInterface> m_pPcom;
  std::unique_ptr<PcomPlaneRequest> m_pRequest = std::make_unique<PcomPlaneRequest>();
  std::vector<SurfacePtr> m_surfaces;
};

TEST_P(CompositorFrame, RandomStacksEqualThePainter) {
  ASSERT_EQ(Create(), Ok);
  const sim::Rect output = {2, 3, 47, 30};
  for (uint32_t seed = 0; seed < 14; ++seed) {
    std::mt19937 random(seed);
    std::vector<PaintedPlane> planes = {{.color = kBlack, .dest = kWhole}};
    for (uint32_t n = 0; n <= seed % 7; ++n) {
      PaintedPlane plane = RandomPlane(random, kWidth, kHeight, /*mayTurn=*/false);
      if (n > 0 && random() % 5 == 0) plane = {.color = n % 2 ? kRed : kGreen, .dest = plane.dest};
      Add(planes.emplace_back(plane));
    }
    const Picture before = m_picture, expected = Paint(m_picture, output, planes);
    ASSERT_EQ(Compose(output), Ok);
    ASSERT_THAT(m_picture, PixelsNear(expected, 3)) << "seed " << seed;
    Picture outside = m_picture;
    sim::StretchPixels(outside.View(), output, before.View(), output);
    ASSERT_THAT(outside, SamePixels(before)) << "seed " << seed;
  }
}

TEST_P(CompositorFrame, SubRectanglesShowTheVideoThroughAPlane) {
  ASSERT_EQ(Create(), Ok);
  const PaintedPlane video{.picture = Gradient(Format::Yuy2, kWidth, kHeight), .dest = kWhole};
  const sim::Rect window = {10, 6, 30, 20};
  Add(video);
  PcomPlaneRecord& cover = Add({.color = kRed, .dest = kWhole});
  cover.flags |= pcom_plane::kSubRects;
  cover.subRectCount = PcomPlaneRecord::kMaxSubRects;  // all but the last are empty, and show nothing
  cover.subRects[PcomPlaneRecord::kMaxSubRects - 1].rect = ToRecord(window);
  ASSERT_EQ(Compose(), Ok);
  EXPECT_THAT(m_picture,
              PixelsNear(Paint(Picture::Solid(Format::Xrgb, kWidth, kHeight, kRed), window, {&video, 1}), 6));

  // A window onto both videos shows the sub-video over the main one.
  const PaintedPlane sub{.picture = Gradient(Format::Yuy2, kWidth, kHeight), .dest = kWhole, .alpha = 128};
  Add(video);
  Add(sub).planeKind = PcomPlaneKind::SubVideo;
  PcomPlaneRecord& both = Add({.color = kRed, .dest = kWhole});
  both.flags |= pcom_plane::kSubRects;
  both.subRectCount = 1;
  both.subRects[0] = {.source = PcomSubRect::Source::BothVideos, .rect = ToRecord(window)};
  ASSERT_EQ(Compose(), Ok);
  const PaintedPlane videos[] = {video, sub};
  EXPECT_THAT(m_picture, PixelsNear(Paint(Picture::Solid(Format::Xrgb, kWidth, kHeight, kRed), window, videos), 6));
}

// A YUY2 sub-video over a two-plane main video, and the other way round, each show their source rectangle: opaque,
// and also half seen through, where one launch samples both videos.
TEST_P(CompositorFrame, AMixedPairOfVideosShowsTheirSourceRectangles) {
  ASSERT_EQ(Create(), Ok);
  for (const auto& [mainFormat, subFormat, alpha] : {std::tuple{Format::Nv12, Format::Yuy2, std::optional<int>()},
                                                     {Format::Yuy2, Format::Nv12, std::optional<int>()},
                                                     {Format::Nv12, Format::Yuy2, std::optional(160)},
                                                     {Format::Yuy2, Format::Nv12, std::optional(160)}}) {
    SCOPED_TRACE(testing::Message() << "sub-video " << static_cast<int>(subFormat) << " alpha " << alpha.value_or(255));
    const Picture mainPicture = Gradient(mainFormat, 64, kHeight), subPicture = Gradient(subFormat, 32, 16);
    const sim::Rect mainSource = {8, 0, 8 + kWidth, kHeight}, subSource = {12, 0, 28, 16};
    const PaintedPlane main{.picture = mainPicture.Crop(mainSource), .dest = kWhole};
    const PaintedPlane sub{.picture = subPicture.Crop(subSource), .dest = {20, 8, 36, 24}, .alpha = alpha};
    Add({.picture = mainPicture, .dest = kWhole}).srcRect = ToRecord(mainSource);
    PcomPlaneRecord& record = Add({.picture = subPicture, .dest = sub.dest, .alpha = alpha});
    record.planeKind = PcomPlaneKind::SubVideo;
    record.srcRect = ToRecord(subSource);
    ASSERT_EQ(Compose(), Ok);
    const PaintedPlane videos[] = {main, sub};
    EXPECT_THAT(m_picture, PixelsNear(Paint(m_picture, kWhole, videos), 6));
  }
}

// With the colour-range mode on, the panel's range decides a video's: a full-range panel takes the video as studio
// range, and a studio-range one as full range, whatever the application said.
TEST_P(CompositorFrame, ThePanelsRangeDecidesAVideosRange) {
  const PaintedPlane video{.picture = Gradient(Format::Nv12, kWidth, kHeight), .dest = kWhole};
  const Picture studio = Paint(m_picture, kWhole, {&video, 1});
  for (const auto& [panel, asStudio] : {std::pair{1u, true}, {2u, false}}) {
    Restart();
    options.settings = {{Setting::CmMode_ColorRange, mode::kOn}, {Setting::DynamicRange, panel}};
    ASSERT_EQ(Create(), Ok);
    Add(video).colorRange = asStudio ? PcomColorRange::Full : PcomColorRange::Studio;
    ASSERT_EQ(Compose(), Ok);
    if (asStudio) {
      EXPECT_THAT(m_picture, PixelsNear(studio, 3)) << "panel " << panel;
    } else {
      EXPECT_THAT(m_picture, testing::Not(PixelsNear(studio, 8))) << "panel " << panel;
    }
  }
}

// A ten-bit target keeps red and blue where they belong, under a solid plane and an 8-bit one alike.
TEST_P(CompositorFrame, ATenBitTargetKeepsItsChannels) {
  ASSERT_EQ(Create(), Ok);
  m_picture = Picture::Solid(Format::Rgb10, kWidth, kHeight, kBlack);
  const Pixel blue = {0, 0, 255, 255};
  const PaintedPlane planes[] = {
      {.color = kRed, .dest = {0, 0, 24, kHeight}},
      {.picture = Picture::Solid(Format::Argb, 24, kHeight, blue), .dest = {24, 0, kWidth, kHeight}}};
  for (const PaintedPlane& plane : planes) Add(plane);
  const Picture expected = Paint(m_picture, kWhole, planes);
  ASSERT_EQ(Compose(), Ok);
  EXPECT_THAT(m_picture, PixelsNear(expected, 3));
}

TEST_P(CompositorFrame, SystemMemoryPlanesKeepTheirOwnCopies) {
  ASSERT_EQ(Create(), Ok);
  const Picture red = Picture::Solid(Format::Argb, 16, 16, kRed), green = Picture::Solid(Format::Argb, 16, 16, kGreen);
  const auto bufferOf = [](const Picture& picture, uint32_t size) {
    return PcomSystemBuffer{.width = size, .height = size, .pitch = 64, .data = picture.Bytes().data()};
  };
  const PcomSystemBuffer smallRed = bufferOf(red, 4), largeRed = bufferOf(red, 16), largeGreen = bufferOf(green, 16);
  Add(smallRed, 1, {0, 0, 4, 4});
  ASSERT_EQ(Compose(), Ok);

  // The new buffer comes first, and the known one has grown.
  Add(largeGreen, 2, {0, 0, 16, 16});
  Add(largeRed, 1, {16, 0, 32, 16}).dirtyRect = {};
  ASSERT_EQ(Compose(), Ok);
  EXPECT_THAT(m_picture.Get(15, 15), ColorNear(kGreen, 0));
  EXPECT_THAT(m_picture.Get(31, 15), ColorNear(kRed, 0));

  PcomSystemBuffer narrow = largeRed;
  narrow.pitch = 60;
  Add(narrow, 1, {0, 0, 16, 16});
  EXPECT_EQ(Compose(), InvalidArgument);
}

TEST_P(CompositorFrame, AFieldShowsTheWholePicture) {
  ASSERT_EQ(Create(), Ok);
  const PaintedPlane video{.picture = Gradient(Format::Nv12, kWidth, kHeight), .dest = kWhole};
  const Picture expected = Paint(m_picture, kWhole, {&video, 1});
  for (int64_t field = 0; field < 5; ++field) {
    PcomPlaneRecord& record = Add(video);
    record.field = field % 2 ? PcomField::Bottom : PcomField::Top;
    record.flags |= pcom_plane::kTimes;
    record.startTime = field * 166667;
    record.endTime = record.startTime + 166667;
    ASSERT_EQ(Compose(), Ok);
    EXPECT_THAT(m_picture, PsnrAtLeast(expected, 28)) << field;
  }
}

// A main video's field is shown from its own rows: the bottom field is the odd one, unless a setting names the field
// value to take as odd.
TEST_P(CompositorFrame, AFieldIsTakenAsOddOnlyByItsParityOrTheSetting) {
  constexpr Pixel kTopRows = {220, 220, 220, 255}, kBottomRows = {40, 40, 40, 255};
  const Picture video = Picture::Paint(Format::Nv12, kWidth, kHeight,
                                       [&](uint32_t, uint32_t y) { return y % 2 ? kBottomRows : kTopRows; });
  struct Case {
    std::optional<uint32_t> forced;
    PcomField field;
    Pixel shows;
  };
  for (const Case& c : {Case{{}, PcomField::Top, kTopRows}, Case{{}, PcomField::Bottom, kBottomRows},
                        Case{1, PcomField::Top, kBottomRows}, Case{1, PcomField::Bottom, kTopRows}}) {
    SCOPED_TRACE(testing::Message() << c.forced.value_or(0) << " " << static_cast<int>(c.field));
    options.settings.clear();
    if (c.forced) options.settings = {{Setting::PcomForceFieldSelection, *c.forced}};
    Restart();
    ASSERT_EQ(Create(), Ok);
    PcomPlaneRecord& record = Add({.picture = video, .dest = kWhole});
    record.field = c.field;
    ASSERT_EQ(Compose(), Ok);
    const Pixel centre = m_picture.Get(kWidth / 2, kHeight / 2);
    // The field's rows nearer than the other field's, whatever the deinterlacer mixes in.
    EXPECT_EQ(centre[1] > (kTopRows[1] + kBottomRows[1]) / 2, c.shows == kTopRows) << centre[1];
  }
}

// Without a video processor a field reaches the compute compositor still woven in its frame. Sampled over half the
// source height, as a field plane would be, it would show the frame's upper half stretched over the whole picture; the
// whole picture shows instead, in every routine.
TEST_P(CompositorFrame, AFieldThatNoProcessorTakesShowsTheWholePicture) {
  options.settings = {{Setting::EnablePCOMShaders, 1}, {Setting::CmMode_Deinterlace, mode::kDeinterlaceBob}};
  ASSERT_EQ(Create(), Ok);
  constexpr Pixel kUpper = {180, 90, 160, 255}, kLower = {50, 160, 90, 255};
  const auto distance = [](const Pixel& p, const Pixel& q) {
    return std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
  };
  using Case = std::tuple<Format, bool>;  // the video, a graphics plane over it
  for (const auto& [format, withGraphics] :
       {Case{Format::Yuy2, false}, Case{Format::Nv12, false}, Case{Format::Yuy2, true}, Case{Format::Nv12, true}}) {
    const Picture video = Picture::Paint(format, kWidth, kHeight,
                                         [&](uint32_t, uint32_t y) { return y < kHeight / 2 ? kUpper : kLower; });
    Add({.picture = video, .dest = kWhole}).field = PcomField::Top;
    if (withGraphics) Add({.picture = Picture::Solid(Format::Argb, kWidth, kHeight, kRed), .dest = kWhole, .alpha = 1});
    ASSERT_EQ(Compose(), Ok);
    // Row 2 shows the frame's upper half and the row a quarter from the bottom its lower half.
    const float change = distance(m_picture.Get(kWidth / 2, 2), m_picture.Get(kWidth / 2, kHeight * 3 / 4 + 2));
    EXPECT_GT(change, 40) << static_cast<int>(format) << withGraphics;
  }
}

// Bob is no better than what the compositor does without a video processor, so at that level none is made: a field
// of a frame whose rows alternate reaches the picture with both fields' rows still woven, not bobbed into its own.
TEST_P(CompositorFrame, AtTheBobLevelAFieldIsComposedWithoutAProcessor) {
  options.settings = {{Setting::EnablePCOMShaders, 1}, {Setting::CmMode_Deinterlace, mode::kDeinterlaceBob}};
  ASSERT_EQ(Create(), Ok);
  constexpr Pixel kEvenRows = {200, 128, 128, 255}, kOddRows = {60, 128, 128, 255};
  const Picture video =
      Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t, uint32_t y) { return y % 2 ? kOddRows : kEvenRows; });
  for (PcomField field : {PcomField::Top, PcomField::Bottom}) {
    Add({.picture = video, .dest = kWhole}).field = field;
    ASSERT_EQ(Compose(), Ok);
    for (int y : {2, kHeight / 2})
      EXPECT_GT(m_picture.Get(kWidth / 2, y)[1] - m_picture.Get(kWidth / 2, y + 1)[1], 100)
          << static_cast<int>(field) << " at row " << y;
  }
}

TEST_P(CompositorFrame, ReadyRecordsAreComposedAtOnceFromAnyDecoderLayout) {
  options.settings = {{Setting::HWKESTO_OverrideTiling, 1}};
  std::mt19937 random(1);
  const PaintedPlane video{.picture = Picture::Paint(Format::Nv12, kWidth, kHeight,
                                                     [&](uint32_t, uint32_t) {
                                                       return Pixel{static_cast<float>(40 + random() % 160), 110, 140};
                                                     }),
                           .dest = kWhole};
  const PcomPlaneRecord record{.flags = pcom_plane::kColorSpace,
                               .srcRect = ToRecord(kWhole),
                               .dstRect = ToRecord(kWhole),
                               .colorStandard = PcomColorStandard::Bt709};
  for (SurfaceFormatId layout : {SurfaceFormatId::Nv12, SurfaceFormatId::Nv12Tiled, SurfaceFormatId::Nv12Stacked}) {
    if (layout != SurfaceFormatId::Nv12 && GetParam().family >= 141) break;  // their decoders write plain NV12
    const SurfacePtr pVideo = ToSurface(device(), *video.picture, layout), pTarget = MakeSurfaceOf(device(), m_picture);
    ASSERT_EQ(pcom().AddPlanes(device(), {&record, 1}, std::array{pVideo.get()}, *pTarget, pTarget->GetRect()), Ok);
    EXPECT_THAT(FromSurface(device(), *pTarget, Format::Xrgb), PixelsNear(Paint(m_picture, kWhole, {&video, 1}), 3));
  }
}

// With the gamma curve off, a two-plane video at the bottom takes the program that leaves the curve out, and a YUY2 one
// keeps the program with it; over a graphics plane a video of either layout takes the program without.
TEST_P(CompositorFrame, WithTheCurveOffOnlyAYuy2VideoAtTheBottomKeepsTheCurvesProgram) {
  if (GetParam().family >= 143) GTEST_SKIP() << "composed by kernels";
  ASSERT_EQ(Create(), Ok);
  std::mutex lock;
  std::vector<uint32_t> drawn;
  machine().GetGpu().SetDrawListener([&](uint32_t program) {
    const std::lock_guard guard(lock);
    drawn.push_back(program);
  });
  using enum ShaderId;
  struct Case {
    Format video;
    bool overGraphics;
    ShaderId program;
  };
  for (const Case& c :
       {Case{Format::Nv12, false, ComposeVideoNoGamma}, Case{Format::Yuy2, false, ComposeVideo},
        Case{Format::Nv12, true, ComposeGraphicsVideoNoGamma}, Case{Format::Yuy2, true, ComposeGraphicsVideoNoGamma}}) {
    drawn.clear();
    if (c.overGraphics) Add({.picture = Noise(Format::Argb, kWidth, kHeight), .dest = kWhole});
    PcomPlaneRecord& record = Add({.picture = Gradient(c.video, kWidth, kHeight),
                                   .dest = kWhole,
                                   .alpha = c.overGraphics ? std::optional(160) : std::nullopt});
    if (c.overGraphics) record.planeKind = PcomPlaneKind::SubVideo;
    ASSERT_EQ(Compose(), Ok);
    const std::lock_guard guard(lock);
    EXPECT_THAT(drawn, testing::ElementsAre(Number(c.program))) << NameOf(c.video) << (c.overGraphics ? " over" : "");
  }
  machine().GetGpu().SetDrawListener({});
}

// Each compositor takes a scaled video's chroma samples where the surface says they lie: a sample sited at the left of
// its pair of columns lies half a luma column, a quarter of a chroma one, left of a centred one. Over chroma that rises
// by 16 a sample, the sited video shows as the centred one whose chroma was taken a quarter sample on. The compute
// compositor's scaler also moves chroma sited at the top left as far up; the pixel programs read only the left siting
// and take the top left as centred.
TEST_P(CompositorFrame, AScaledVideosChromaLiesWhereItsSitingSays) {
  constexpr int kVideoWidth = 24, kVideoHeight = 16;
  const auto ramps = [](float across, float down) {
    return Picture::Paint(Format::Nv12, kVideoWidth, kVideoHeight, [=](uint32_t x, uint32_t y) {
      return Pixel{120, 128 + 16 * (static_cast<float>(x / 2) + across - 5.5f),
                   128 + 16 * (static_cast<float>(y / 2) + down - 3.5f), 255};
    });
  };
  const PcomPlaneRecord record{.flags = pcom_plane::kColorSpace,
                               .srcRect = {0, 0, kVideoWidth, kVideoHeight},
                               .dstRect = ToRecord(kWhole),
                               .colorStandard = PcomColorStandard::Bt709};
  const auto shown = [&](const Picture& video, ChromaSiting siting) {
    const SurfacePtr pVideo = MakeSurfaceOf(device(), video), pTarget = MakeSurfaceOf(device(), m_picture);
    pVideo->Traits().chromaSiting = siting;
    EXPECT_EQ(pcom().AddPlanes(device(), {&record, 1}, std::array{pVideo.get()}, *pTarget, pTarget->GetRect()), Ok);
    return FromSurface(device(), *pTarget, Format::Xrgb).Crop({6, 6, kWidth - 6, kHeight - 6});
  };
  const Picture centred = shown(ramps(0, 0), ChromaSiting::Center);
  const Picture left = shown(ramps(0, 0), ChromaSiting::Left);
  EXPECT_THAT(left, testing::Not(PixelsNear(centred, 3)));
  EXPECT_THAT(left, PixelsNear(shown(ramps(0.25f, 0), ChromaSiting::Center), 2));
  const Picture topLeft = shown(ramps(0, 0), ChromaSiting::TopLeft);
  if (GetParam().family >= 143) {
    EXPECT_THAT(topLeft, PixelsNear(shown(ramps(0.25f, 0.25f), ChromaSiting::Center), 2));
  } else {
    EXPECT_THAT(topLeft, PixelsNear(centred, 0));
  }
}

// Whether `compose`, which draws into `target`, starts the compute compositor's four-tap scaler.
bool StartsTheScaler(sim::Machine& machine, Device& device, Surface& target, const std::function<void()>& compose) {
  std::atomic<bool> started = false;
  machine.GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    if (launch.kernel == static_cast<uint32_t>(KernelId::RttP010PolyphaseCsc44)) started = true;
  });
  compose();
  FromSurface(device, target, Format::Xrgb);  // waits for the drawing
  machine.GetGpu().SetKernelLaunchListener({});
  return started;
}

// The scaler takes a lone video shrunk across by less than ten times, from first to last pixel centre; the composition
// kernels take the rest. 77 columns into 9 are 9.5 times, 80 are 9.875, 81 exactly ten and 85 are 10.5.
TEST_P(CompositorFrame, AVideoShrunkLessThanTenTimesGoesThroughTheScaler) {
  if (GetParam().family < 143) GTEST_SKIP() << "only the compute compositor has the scaler";
  for (const auto& [width, scaled] : {std::pair{77, true}, {80, true}, {81, false}, {85, false}}) {
    const Picture video = Picture::Solid(Format::Nv12, width, 16, {120, 128, 128, 255});
    const PcomPlaneRecord record{.flags = pcom_plane::kColorSpace,
                                 .srcRect = {0, 0, width, 16},
                                 .dstRect = {0, 0, 9, 16},
                                 .colorStandard = PcomColorStandard::Bt709};
    const SurfacePtr pVideo = MakeSurfaceOf(device(), video), pTarget = MakeSurfaceOf(device(), m_picture);
    EXPECT_EQ(StartsTheScaler(machine(), device(), *pTarget,
                              [&] {
                                ASSERT_EQ(pcom().AddPlanes(device(), {&record, 1}, std::array{pVideo.get()}, *pTarget,
                                                           pTarget->GetRect()),
                                          Ok);
                              }),
              scaled)
        << width;
  }
}

// A work group of the scaler makes 64 destination rows, or 8 where either axis shrinks more than ten times, and is told
// how many source rows those reach: that many times the vertical scale, and 3 more for the four taps.
TEST_P(CompositorFrame, TheScalerIsGivenTheSourceRowsOfAWorkGroup) {
  if (GetParam().family < 143) GTEST_SKIP() << "only the compute compositor has the scaler";
  ASSERT_EQ(Create(), Ok);
  std::atomic<float> span = 0;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    if (launch.kernel != static_cast<uint32_t>(KernelId::RttP010PolyphaseCsc44)) return;
    const uint32_t at = kArgumentsOf<CompositionScalerArguments>[11].offset;
    float value = 0;
    ASSERT_GE(launch.arguments.size(), at + sizeof value);
    std::memcpy(&value, launch.arguments.data() + at, sizeof value);
    span = value;
  });
  for (const auto& [height, rows] : {std::pair{400u, 8.0f}, {250u, 64.0f}}) {
    span = 0;
    Add({.picture = Noise(Format::Nv12, 32, height), .dest = {0, 0, 16, 32}});
    ASSERT_EQ(Compose(), Ok);
    EXPECT_NEAR(span, rows * static_cast<float>(height - 1) / 31 + 3, 0.01) << height << " rows into 32";
  }
  machine().GetGpu().SetKernelLaunchListener({});
}

// The compute compositor's scaler needs family 141 or later; before it the composition kernels take a scaled video.
TEST(CompositorScaler, TheScalerRunsFromFamily141) {
  for (const auto& [chip, scaled] : {std::pair{ChipId{141, 1}, true}, {ChipId{135, 1}, false}}) {
    TestDevice machine({.chip = chip, .settings = {{Setting::EnablePCOMShaders, 1}}, .host = sim::HostKind::D3d9});
    Device& device = machine.device();
    const std::unique_ptr<PcomInterface> pPcom = device.GetFactory().CreatePcom(device);
    PcomCreateResult result;
    ASSERT_EQ(pPcom->Create(device, {.flags = pcom_create::kDirectTarget}, result, 0), Ok);
    const Picture video = Picture::Solid(Format::Nv12, 77, 16, {120, 128, 128, 255});
    const PcomPlaneRecord record{.flags = pcom_plane::kColorSpace,
                                 .srcRect = {0, 0, 77, 16},
                                 .dstRect = {0, 0, 9, 16},
                                 .colorStandard = PcomColorStandard::Bt709};
    const SurfacePtr pVideo = MakeSurfaceOf(device, video);
    const SurfacePtr pTarget = MakeSurfaceOf(device, Picture(Format::Xrgb, kWidth, kHeight));
    EXPECT_EQ(StartsTheScaler(machine.machine(), device, *pTarget,
                              [&] {
                                ASSERT_EQ(pPcom->AddPlanes(device, {&record, 1}, std::array{pVideo.get()}, *pTarget,
                                                           pTarget->GetRect()),
                                          Ok);
                              }),
              scaled)
        << chip.family;
    pPcom->ReleaseResources(device);
  }
}

TEST_P(CompositorFrame, BadCallsAreRefusedAndLeaveItUsable) {
  using namespace pcom_create;
  EXPECT_EQ(Create(0), InvalidArgument);
  EXPECT_EQ(Create(kDirectTarget | kPresentationRing), InvalidArgument);
  EXPECT_EQ(Create(kDirectTarget | 0x2), NotSupported);
  EXPECT_EQ(Create(kDirectTarget | kStereo, PcomStereoFormat::SideBySide), NotSupported);
  EXPECT_EQ(pcom().EndFrame(device(), {}), Fail);
  ASSERT_EQ(Create(), Ok);
  PcomPresentRecord present;
  EXPECT_EQ(pcom().Present(device(), present), Fail);
  EXPECT_EQ(pcom().BeginFrame(device(), {}, nullptr), InvalidArgument);
  const SurfacePtr pNv12 = MakeSurfaceOf(device(), Picture(Format::Nv12, 16, 16));
  EXPECT_EQ(pcom().BeginFrame(device(), {}, pNv12.get()), NotSupported);

  EXPECT_EQ(Compose(), InvalidArgument);  // no planes
  const SurfacePtr pTarget = MakeSurfaceOf(device(), m_picture);
  for (const uint32_t size : {sizeof(PcomBeginFrameRecord) - 4, sizeof(PcomBeginFrameRecord) + 4})
    EXPECT_EQ(pcom().BeginFrame(device(), {.size = size, .outputRect = ToRecord(kWhole)}, pTarget.get()),
              InvalidArgument);
  ASSERT_EQ(pcom().BeginFrame(device(), {.outputRect = ToRecord(kWhole)}, pTarget.get()), Ok);
  const auto pMany = std::make_unique<PcomPlaneRequest>();
  pMany->planeCount = PcomPlaneRequest::kMaxPlanes + 1;
  EXPECT_EQ(pcom().QueuePlanes(device(), *pMany, {}, 0), InvalidArgument);
  pMany->planeCount = 1;
  pMany->views[0][0] = {.planeKind = PcomPlaneKind::Graphics,
                        .flags = pcom_plane::kSolid | pcom_plane::kSubRects,
                        .dstRect = ToRecord(kWhole),
                        .subRectCount = PcomPlaneRecord::kMaxSubRects + 1};
  EXPECT_EQ(pcom().QueuePlanes(device(), *pMany, {}, 0), InvalidArgument);
  EXPECT_EQ(pcom().EndFrame(device(), {.flags = PcomEndFrameRecord::kDiscard}), Ok);
  Add({.color = kRed, .dest = kWhole});
  Add({.color = {0, 255, 0, 128}, .dest = kWhole, .alpha = 128});
  EXPECT_EQ(Compose(), Fail);  // a translucent colour over another plane
  Add({.color = kGreen, .dest = {0, 0, 1, 1}});
  EXPECT_EQ(Compose(), Ok);
  EXPECT_THAT(m_picture, SamePixels(Picture::Solid(Format::Xrgb, kWidth, kHeight, kGreen)));

  // A full request is taken.
  for (uint32_t i = 1; i < PcomPlaneRequest::kMaxPlanes; ++i) Add({.color = kGreen, .dest = kWhole});
  Add({.color = kRed, .dest = kWhole});
  EXPECT_EQ(Compose(), Ok);
  EXPECT_THAT(m_picture, SamePixels(Picture::Solid(Format::Xrgb, kWidth, kHeight, kRed)));
}

TEST_P(CompositorFrame, AFrameThatRunsOutOfMemoryFailsOrIsWholeAndTheNextIsRight) {
  AllowAssertions();
  ASSERT_EQ(Create(), Ok);
  const PaintedPlane video{.picture = Gradient(Format::Nv12, kWidth, kHeight), .dest = kWhole};
  const PaintedPlane logo{.picture = Picture::Solid(Format::Argb, 16, 16, {40, 200, 90, 255}), .dest = {8, 8, 24, 24}};
  const PaintedPlane planes[] = {video, logo};
  const Picture expected = Paint(m_picture, kWhole, planes);
  const auto addField = [&](int64_t field) {
    PcomPlaneRecord& record = Add(video);
    record.field = field % 2 ? PcomField::Bottom : PcomField::Top;
    record.flags |= pcom_plane::kTimes;
    record.startTime = field * 166667;
    record.endTime = record.startTime + 166667;
    Add(logo);
  };
  int64_t field = 0;
  for (uint64_t n = 1, made = 0; n <= made + 1; ++n) {
    addField(field++);
    const uint64_t before = platform::control::AllocationCount();
    const PcomResult result = Compose(kWhole, n);
    made = platform::control::AllocationCount() - before;
    if (result != Ok) {
      addField(field++);
      ASSERT_EQ(Compose(), Ok) << "allocation " << n;
    }
    ASSERT_THAT(m_picture, PsnrAtLeast(expected, 28)) << "allocation " << n;
  }
}

// The kernels make an eight-bit ring, which takes no flip data.
TEST_P(CompositorFrame, ATenBitRingTakesItsFlipDataOnlyWhenItIsThere) {
  options.settings = {{Setting::CmMode_MCOM, 1}};
  ASSERT_EQ(Create(pcom_create::kPresentationRing), Ok);
  EXPECT_EQ(pcom().BeginFrame(device(), {.flags = pcom_begin::kHasFlipData}, nullptr),
            GetParam().family < 143 ? InvalidArgument : Ok);
  if (GetParam().family >= 143) return;
  const PcomFlipData data{.rect = {0, 0, 8, 8}, .value = 1};
  EXPECT_EQ(pcom().BeginFrame(device(), {.flags = pcom_begin::kHasFlipData, .flipData = &data}, nullptr), Ok);
}

// An anaglyph is shown in eight-bit colour whatever the mode, and so takes no flip data.
TEST_P(CompositorFrame, AnAnaglyphRingIsNotTenBit) {
  options.settings = {{Setting::CmMode_MCOM, 1}};
  ASSERT_EQ(Create(pcom_create::kPresentationRing | pcom_create::kStereo, PcomStereoFormat::Anaglyph), Ok);
  EXPECT_EQ(pcom().BeginFrame(device(), {.flags = pcom_begin::kHasFlipData | pcom_begin::kView0}, nullptr), Ok);
}

// Full-range BT.709 gives red as Y 54.2, Cb 98.8 and Cr 255.5.
TEST_P(CompositorFrame, ARedBackgroundOnAnNv12TargetHasTheStandardValues) {
  options.settings = {{Setting::PcomEnableNV12Target, 1}};
  ASSERT_EQ(Create(), Ok);
  m_picture = Picture(Format::Nv12, kWidth, kHeight);
  Add({.color = kRed, .dest = {8, 8, 24, 24}});
  ASSERT_EQ(Compose(), Ok);
  for (const auto& [x, y] : {std::pair{0, 0}, {12, 12}, {kWidth - 1, kHeight - 1}}) {
    const Pixel yuv = m_picture.Get(x, y);
    EXPECT_EQ(yuv[0], 54);
    EXPECT_THAT(yuv[1], testing::AnyOf(98, 99));
    EXPECT_EQ(yuv[2], 255);
  }
}

// On an NV12 target a video in the output's own colour space keeps its samples, and one in another space is converted
// into it: a BT.601 studio-range reddish sample becomes its BT.709 full-range value.
TEST_P(CompositorFrame, AVideoOnAnNv12TargetIsConvertedIntoTheOutputsSpace) {
  options.settings = {{Setting::PcomEnableNV12Target, 1}};
  ASSERT_EQ(Create(), Ok);
  constexpr Pixel kSample = {120, 100, 180, 255};
  const Picture video = Picture::Solid(Format::Nv12, kWidth, kHeight, kSample);
  struct Case {
    PcomColorStandard standard;
    PcomColorRange range;
    Pixel expected;
  };
  for (const Case& c : {Case{PcomColorStandard::Bt709, PcomColorRange::Full, kSample},
                        Case{PcomColorStandard::Bt601, PcomColorRange::Studio, {112, 102, 186, 255}}}) {
    m_picture = Picture(Format::Nv12, kWidth, kHeight);
    PcomPlaneRecord& record = Add({.picture = video, .dest = kWhole});
    record.colorStandard = c.standard;
    record.colorRange = c.range;
    ASSERT_EQ(Compose(), Ok);
    const Pixel yuv = m_picture.Get(kWidth / 2, kHeight / 2);
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(yuv[channel], c.expected[channel], 1) << static_cast<int>(c.standard) << " channel " << channel;
  }
}

// A video copied unscaled onto an NV12 target in the output's own space keeps every sample where it was: luma that
// changes from pixel to pixel and chroma that changes from block to block come out unmixed.
TEST_P(CompositorFrame, AnUnscaledVideoOnAnNv12TargetKeepsItsSamplesInPlace) {
  options.settings = {{Setting::PcomEnableNV12Target, 1}};
  ASSERT_EQ(Create(), Ok);
  const auto sample = [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>((x + y) % 2 ? 50 : 190), static_cast<float>(x / 2 % 2 ? 60 : 200),
                 static_cast<float>(y / 2 % 2 ? 70 : 180), 255};
  };
  m_picture = Picture(Format::Nv12, kWidth, kHeight);
  PcomPlaneRecord& record = Add({.picture = Picture::Paint(Format::Nv12, kWidth, kHeight, sample), .dest = kWhole});
  record.colorRange = PcomColorRange::Full;
  ASSERT_EQ(Compose(), Ok);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x)
      for (int channel = 0; channel < 3; ++channel)
        ASSERT_NEAR(m_picture.Get(x, y)[channel], sample(x, y)[channel], 0.5)
            << x << "," << y << " channel " << channel;
}

// Squeezed to half its height but not its width onto an NV12 target, each output row of the pixel programs shows the
// mean of its two source rows: over luma that climbs 6 a row, row r shows 19 + 12 r. The compute compositor's first
// sample lies on the centre of the first source row and each further one two rows on, so that row r shows 16 + 12 r.
TEST_P(CompositorFrame, AVideoSqueezedOnlyDownOntoAnNv12TargetShowsItsRowsInPairs) {
  options.settings = {{Setting::PcomEnableNV12Target, 1}};
  ASSERT_EQ(Create(), Ok);
  const Picture video = Picture::Paint(Format::Nv12, kWidth, kHeight, [](uint32_t, uint32_t y) {
    return Pixel{16 + 6 * static_cast<float>(y), 128, 128, 255};
  });
  m_picture = Picture(Format::Nv12, kWidth, kHeight);
  PcomPlaneRecord& record = Add({.picture = video, .dest = {0, 0, kWidth, kHeight / 2}});
  record.colorRange = PcomColorRange::Full;
  ASSERT_EQ(Compose(), Ok);
  for (int y = 1; y < kHeight / 2 - 1; ++y)
    for (int x : {0, kWidth / 2 + 1})
      EXPECT_NEAR(m_picture.Get(x, y)[0], (GetParam().family >= 143 ? 16 : 19) + 12 * y, 2) << x << "," << y;
}

// The video processor keeps a history of a video's fields only where their times count: a main video's times count
// unless the record says to ignore them, a sub-video's always; a main video's cadence keeps the history off, a
// sub-video's is not passed on. With a history, the fourth field of a still picture is deinterlaced from its
// neighbours and no longer shows as the field alone does.
TEST_P(CompositorFrame, OnlyTheTimesThatCountGiveAVideoItsHistory) {
  const Picture video = Noise(Format::Nv12, kWidth, kHeight);
  struct Case {
    bool sub;
    uint32_t flags;
    uint32_t cadence;
    bool history;
  };
  using namespace pcom_plane;
  const auto fourthField = [&](const Case& c) {
    Restart();
    EXPECT_EQ(Create(), Ok);
    for (int64_t field = 0; field < 4; ++field) {
      PcomPlaneRecord& record = Add({.picture = video, .dest = kWhole});
      record.planeKind = c.sub ? PcomPlaneKind::SubVideo : PcomPlaneKind::MainVideo;
      record.field = field % 2 ? PcomField::Bottom : PcomField::Top;
      record.flags |= c.flags;
      record.cadence = c.cadence;
      record.startTime = field * 166667;
      record.endTime = record.startTime + 166667;
      EXPECT_EQ(Compose(), Ok);
    }
    return m_picture;
  };
  for (const Case& c :
       {Case{false, kTimes, 0, true}, Case{false, kTimes | kIgnoreTimes, 0, false}, Case{false, kTimes, 1, false},
        Case{true, kTimes, 0, true}, Case{true, kTimes | kIgnoreTimes, 0, true}, Case{true, kTimes, 1, true}}) {
    SCOPED_TRACE(testing::Message() << (c.sub ? "sub-video" : "main video") << " flags " << c.flags << " cadence "
                                    << c.cadence);
    const Picture alone = fourthField({c.sub, 0, 0, false});
    const Picture shown = fourthField(c);
    if (c.history) {
      EXPECT_THAT(shown, testing::Not(PixelsNear(alone, 4)));
    } else {
      EXPECT_THAT(shown, SamePixels(alone));
    }
  }
}

// Draining the ring drops a video's history at its next new field, but a field shown again keeps the history it has:
// a repeat after the drain runs the same kernels as a repeat before it.
TEST_P(CompositorFrame, ADrainedRingKeepsTheHistoryOfARepeatedField) {
  ASSERT_EQ(Create(pcom_create::kPresentationRing), Ok);
  const SurfacePtr pVideo = MakeSurfaceOf(device(), Noise(Format::Nv12, kWidth, kHeight));
  auto request = std::make_unique<PcomPlaneRequest>();
  request->planeCount = 1;
  const auto show = [&](int64_t field) {
    request->views[0][0] = {.planeKind = PcomPlaneKind::MainVideo,
                            .field = field % 2 ? PcomField::Bottom : PcomField::Top,
                            .flags = pcom_plane::kTimes,
                            .surface = 1,
                            .srcRect = ToRecord(kWhole),
                            .dstRect = ToRecord(kWhole),
                            .startTime = field * 166667,
                            .endTime = (field + 1) * 166667};
    std::mutex mutex;
    std::vector<uint32_t> kernels;
    machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
      const std::scoped_lock lock(mutex);
      kernels.push_back(launch.kernel);
    });
    EXPECT_EQ(pcom().BeginFrame(device(), {.outputRect = ToRecord(kWhole)}, nullptr), Ok);
    EXPECT_EQ(pcom().QueuePlanes(device(), *request, std::array{pVideo.get()}, 0), Ok);
    EXPECT_EQ(pcom().EndFrame(device(), {}), Ok);
    PcomPresentRecord present;
    EXPECT_EQ(pcom().Present(device(), present), Ok);
    FromSurface(device(), *pVideo, Format::Nv12);  // waits for the drawing
    machine().GetGpu().SetKernelLaunchListener({});
    std::ranges::sort(kernels);
    return kernels;
  };
  for (int64_t field = 0; field < 4; ++field) show(field);
  const std::vector<uint32_t> repeated = show(3);
  ASSERT_EQ(pcom().DrainPresentation(device()), Ok);
  EXPECT_EQ(show(3), repeated);
  EXPECT_NE(show(4), repeated);  // the drain took effect at the new field
}

// Onto an NV12 target too, a field that no processor takes shows its own rows of the woven frame: the top field the
// even rows and the bottom field the odd ones.
TEST_P(CompositorFrame, AFieldOnAnNv12TargetShowsItsOwnRows) {
  options.settings = {{Setting::PcomEnableNV12Target, 1},
                      {Setting::EnablePCOMShaders, 1},
                      {Setting::CmMode_Deinterlace, mode::kDeinterlaceBob}};
  ASSERT_EQ(Create(), Ok);
  constexpr Pixel kEvenRows = {200, 128, 128, 255}, kOddRows = {60, 128, 128, 255};
  const Picture video =
      Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t, uint32_t y) { return y % 2 ? kOddRows : kEvenRows; });
  for (const auto& [field, shows] : {std::pair{PcomField::Top, kEvenRows}, std::pair{PcomField::Bottom, kOddRows}}) {
    m_picture = Picture(Format::Nv12, kWidth, kHeight);
    PcomPlaneRecord& record = Add({.picture = video, .dest = kWhole});
    record.field = field;
    record.colorRange = PcomColorRange::Full;
    ASSERT_EQ(Compose(), Ok);
    for (const auto& [x, y] : {std::pair{0, 0}, {kWidth / 2, kHeight / 2 + 1}, {kWidth - 1, kHeight - 1}})
      EXPECT_NEAR(m_picture.Get(x, y)[0], shows[0], 2) << static_cast<int>(field) << " at " << x << "," << y;
  }
}

TEST_P(CompositorFrame, CapabilitiesListTheStereoFormatsThatCreateTakes) {
  PcomCaps caps;
  ASSERT_EQ(pcom().GetCaps(device(), {}, caps), Ok);
  EXPECT_EQ(caps.stereoFormats.count, 6u);
  for (PcomStereoFormat format : std::span(caps.stereoFormats.items, caps.stereoFormats.count)) {
    EXPECT_EQ(Create(pcom_create::kDirectTarget | pcom_create::kStereo, format), Ok);
    pcom().ReleaseResources(device());
  }
}

// Y'CbCr to R'G'B' by the standard's weights of red and blue, in 8-bit levels.
Pixel StandardRgb(Pixel yuv, bool bt709, bool full) {
  const float kr = bt709 ? 0.2126f : 0.299f, kb = bt709 ? 0.0722f : 0.114f;
  const float y = full ? yuv[0] / 255 : (yuv[0] - 16) / 219;
  const float cb = (yuv[1] - 128) / (full ? 255 : 224), cr = (yuv[2] - 128) / (full ? 255 : 224);
  const float r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / (1 - kr - kb);
  const auto level = [](float c) { return std::clamp(c, 0.0f, 1.0f) * 255; };
  return {level(r), level(g), level(b), 255};
}

// A video that comes without a colour description is BT.709 when its source holds more than 768 x 576 pixels and at
// most 1,920 x 1,088, else BT.601, in full range; a description that the application gives is taken as it is.
TEST_P(CompositorFrame, AVideosColourSpaceFollowsItsDescriptionOrItsSize) {
  ASSERT_EQ(Create(), Ok);
  constexpr Pixel kYuv = {90, 180, 200, 255};
  using enum PcomColorStandard;
  struct Case {
    int width, height;  // of the source, which lies inside a larger surface
    std::optional<std::pair<PcomColorStandard, PcomColorRange>> description;
    bool bt709, full;
  };
  const Case cases[] = {
      {768, 576, {}, false, true},
      {277, 1597, {}, true, true},  // 442,369 pixels
      {1920, 1088, {}, true, true},
      {749, 2789, {}, false, true},  // 2,088,961 pixels
      {64, 32, {{Bt601, PcomColorRange::Studio}}, false, false},
      {64, 32, {{Bt601, PcomColorRange::Full}}, false, true},
      {64, 32, {{Bt709, PcomColorRange::Studio}}, true, false},
      {64, 32, {{Bt709, PcomColorRange::Full}}, true, true},
  };
  for (const Case& c : cases) {
    const Picture video = Picture::Solid(Format::Nv12, (c.width + 3) & ~1, (c.height + 3) & ~1, kYuv);
    PcomPlaneRecord& record = Add({.picture = video, .dest = kWhole});
    record.srcRect = {1, 1, c.width + 1, c.height + 1};
    record.flags &= ~pcom_plane::kColorSpace;
    if (c.description) {
      record.flags |= pcom_plane::kColorSpace;
      std::tie(record.colorStandard, record.colorRange) = *c.description;
    }
    ASSERT_EQ(Compose(), Ok);
    EXPECT_THAT(m_picture.Get(kWidth / 2, kHeight / 2), ColorNear(StandardRgb(kYuv, c.bt709, c.full), 4))
        << c.width << " x " << c.height << (c.description ? " described" : "");
  }
}

// A ring's compositor answers only the calls that its state allows, and refuses records of the wrong size.
TEST_P(CompositorFrame, ARingAnswersOnlyTheCallsItsStateAllows) {
  using namespace pcom_create;
  PcomCreateResult result;
  PcomCreateRecord shortRecord{.flags = kPresentationRing};
  shortRecord.size = 44;
  EXPECT_EQ(pcom().Create(device(), shortRecord, result, 0), InvalidArgument);
  PcomCreateResult shortResult;
  shortResult.size = 12;
  EXPECT_EQ(pcom().Create(device(), {.flags = kPresentationRing}, shortResult, 0), InvalidArgument);
  EXPECT_EQ(pcom().Create(device(), {.flags = kPresentationRing | 0x1}, result, 0), NotSupported);
  ASSERT_EQ(pcom().Create(device(), {.flags = kPresentationRing}, result, 0), Ok);
  EXPECT_EQ(pcom().Create(device(), {.flags = kPresentationRing}, result, 0), Fail);

  PcomPresentRecord present;
  EXPECT_EQ(pcom().Present(device(), present), Fail);  // nothing begun yet
  EXPECT_EQ(pcom().DrainPresentation(device()), Fail);
  EXPECT_EQ(pcom().EndFrame(device(), {}), Fail);
  const PcomPlaneRecord solid{
      .planeKind = PcomPlaneKind::Graphics, .flags = pcom_plane::kSolid, .dstRect = ToRecord(kWhole)};
  auto request = std::make_unique<PcomPlaneRequest>();
  request->planeCount = 1;
  request->views[0][0] = request->views[1][0] = solid;
  EXPECT_EQ(pcom().QueuePlanes(device(), *request, {}, 0), Fail);

  PcomBeginFrameRecord begin{.outputRect = ToRecord(kWhole)};
  begin.size = 44;
  EXPECT_EQ(pcom().BeginFrame(device(), begin, nullptr), InvalidArgument);
  begin.size = sizeof begin;
  const SurfacePtr pTarget = MakeSurfaceOf(device(), m_picture);
  EXPECT_EQ(pcom().BeginFrame(device(), begin, pTarget.get()), InvalidArgument);  // the ring brings its own
  ASSERT_EQ(pcom().BeginFrame(device(), begin, nullptr), Ok);
  EXPECT_EQ(pcom().BeginFrame(device(), begin, nullptr), Fail);

  PcomPlaneRequest& bad = *request;
  for (const uint32_t size : {sizeof bad - 8, sizeof bad + 8}) {
    bad.size = size;
    EXPECT_EQ(pcom().QueuePlanes(device(), bad, {}, 0), InvalidArgument) << size;
  }
  bad.size = sizeof bad;
  EXPECT_EQ(pcom().QueuePlanes(device(), bad, {}, 2), InvalidArgument);
  bad.planeCount = 0;
  EXPECT_EQ(pcom().QueuePlanes(device(), bad, {}, 0), InvalidArgument);
  bad.planeCount = 1;
  EXPECT_EQ(pcom().QueuePlanes(device(), bad, {}, 1), Ok);
  PcomEndFrameRecord end;
  end.size = 4;
  EXPECT_EQ(pcom().EndFrame(device(), end), InvalidArgument);
  ASSERT_EQ(pcom().EndFrame(device(), {.flags = PcomEndFrameRecord::kDiscard}), Ok);

  PcomPresentRecord shortPresent;
  shortPresent.size = 8;
  EXPECT_EQ(pcom().Present(device(), shortPresent), InvalidArgument);
  EXPECT_EQ(pcom().Present(device(), present), Ok);  // a discarded frame is still shown
  EXPECT_EQ(present.pending, 0u);
  EXPECT_EQ(pcom().Present(device(), present), Fail);
  EXPECT_EQ(pcom().DrainPresentation(device()), Ok);
}

// A direct-target compositor reports no present state and takes no full-screen frame; a stereo one needs a view for
// every frame; planes need surfaces of their kind, or a colour.
TEST_P(CompositorFrame, ADirectTargetRefusesWhatItCannotDo) {
  using namespace pcom_create;
  PcomCreateResult result{.queueDepth = 7};
  EXPECT_EQ(pcom().Create(device(), {.flags = kDirectTarget | kReportPresentState}, result, 0), NotSupported);
  ASSERT_EQ(
      pcom().Create(device(), {.flags = kDirectTarget | kStereo, .stereoFormat = PcomStereoFormat::RowInterleaved},
                    result, 0),
      Ok);
  EXPECT_EQ(result.queueDepth, 0u);
  const SurfacePtr pTarget = MakeSurfaceOf(device(), m_picture);
  const PcomBeginFrameRecord begin{.outputRect = ToRecord(kWhole)};
  EXPECT_EQ(pcom().BeginFrame(device(), begin, pTarget.get()), InvalidArgument);  // no view
  PcomBeginFrameRecord fullScreen = begin;
  fullScreen.flags = pcom_begin::kView0 | pcom_begin::kFullScreen;
  EXPECT_EQ(pcom().BeginFrame(device(), fullScreen, pTarget.get()), NotSupported);
  PcomBeginFrameRecord view = begin;
  view.flags = pcom_begin::kView0;
  ASSERT_EQ(pcom().BeginFrame(device(), view, pTarget.get()), Ok);

  const SurfacePtr pVideo = MakeSurfaceOf(device(), Picture(Format::Nv12, 16, 16));
  const SurfacePtr pGraphics = MakeSurfaceOf(device(), Picture(Format::Argb, 16, 16));
  struct Case {
    PcomPlaneKind kind;
    Surface* surface;
    uint32_t flags;
    PcomResult result;
  };
  using enum PcomPlaneKind;
  const Case cases[] = {{Graphics, pVideo.get(), 0, InvalidArgument},
                        {MainVideo, pGraphics.get(), 0, InvalidArgument},
                        {SubVideo, pGraphics.get(), 0, InvalidArgument},
                        {Graphics, nullptr, 0, InvalidArgument},
                        {MainVideo, nullptr, pcom_plane::kSolid, InvalidArgument},
                        {Graphics, pGraphics.get(), 0, Ok},
                        {MainVideo, pVideo.get(), 0, Ok},
                        {Graphics, nullptr, pcom_plane::kSolid, Ok}};
  const auto pRequest = std::make_unique<PcomPlaneRequest>();
  pRequest->planeCount = 1;
  for (const Case& c : cases) {
    pRequest->views[0][0] = {.planeKind = c.kind,
                             .flags = c.flags,
                             .surface = c.surface ? 1u : 0u,
                             .srcRect = {0, 0, 16, 16},
                             .dstRect = {0, 0, 16, 16}};
    Surface* const surfaces[] = {c.surface};
    EXPECT_EQ(pcom().QueuePlanes(device(), *pRequest, surfaces, 0), c.result)
        << static_cast<int>(c.kind) << " " << (c.surface ? c.surface->GetFormat() == SurfaceFormatId::Nv12 : 2);
  }
  EXPECT_EQ(pcom().EndFrame(device(), {.flags = PcomEndFrameRecord::kDiscard}), Ok);
}

constexpr uint32_t FourCc(const char (&code)[5]) {
  return static_cast<uint32_t>(code[0]) | code[1] << 8 | code[2] << 16 | static_cast<uint32_t>(code[3]) << 24;
}

// What the record says whatever the modes: the formats each kind of plane takes, and the lists that the host fills.
TEST_P(CompositorFrame, CapabilitiesDescribeThePlanesTaken) {
  PcomCaps caps;
  ASSERT_EQ(pcom().GetCaps(device(), {}, caps), Ok);
  EXPECT_EQ(caps.size, 1804u);
  EXPECT_EQ(caps.version, 0x30001u);
  EXPECT_EQ(caps.flags & 0xE08, 0xE08u);
  EXPECT_EQ(caps.maxPlanes, 0xFFFFFFFFu);
  EXPECT_EQ(caps.maxGraphicsPlanes, 4u);
  const auto codes = [](const auto& list) {
    std::vector<uint32_t> found;
    for (uint32_t n = 0; n < list.count; ++n) found.push_back(static_cast<uint32_t>(list.items[n]));
    return found;
  };
  using testing::ElementsAre;
  EXPECT_THAT(codes(caps.mainVideoFormats), ElementsAre(FourCc("NV12"), FourCc("YUY2")));
  EXPECT_THAT(codes(caps.subVideoFormats), ElementsAre(FourCc("NV12"), FourCc("YUY2")));
  EXPECT_THAT(codes(caps.graphicsFormats), ElementsAre(FourCc("ARGB")));
  EXPECT_THAT(codes(caps.systemMemoryFormats), ElementsAre(FourCc("ARGB")));
  EXPECT_THAT(codes(caps.stereoFormats), ElementsAre(1, 2, 3, 4, 7, 9));
  EXPECT_EQ(caps.displayModes[0].count, 0u);
  EXPECT_EQ(caps.displayModes[1].count, 0u);
  // The ring is offered exactly when Create would take it.
  const bool ring = Create(pcom_create::kPresentationRing) != NotSupported;
  EXPECT_EQ((caps.flags & pcom_cap::kPresentationRing) != 0, ring);

  PcomCapsRequest request;
  request.size = 12;
  EXPECT_EQ(pcom().GetCaps(device(), request, caps), InvalidArgument);
  PcomCaps shortCaps;
  shortCaps.size = 1800;
  EXPECT_EQ(pcom().GetCaps(device(), {}, shortCaps), InvalidArgument);
}

// Video processing is flagged as having work when the deinterlacer is better than bob or any enhancement that the
// compositor runs is on; deep colour and a motion-compensated rate conversion are flagged by their own modes, deep
// colour only where the compositor composes into a ten-bit ring.
TEST_P(CompositorFrame, CapabilitiesFlagTheModesThatAreOn) {
  struct Case {
    std::vector<SettingValue> settings;
    uint32_t flags;  // of 0x40, 0x80 and 0x100
    uint32_t rateConversions;
  };
  const uint32_t bob = mode::kDeinterlaceBob;
  const std::vector<SettingValue> quiet = {
      {Setting::CmMode_Deinterlace, bob}, {Setting::CmMode_Denoise, 0},          {Setting::CmMode_DetailEnhance, 0},
      {Setting::CmMode_ColorVibrance, 0}, {Setting::CmMode_FleshtoneEnhance, 0}, {Setting::CmMode_BlueStretch, 0},
      {Setting::CmMode_MosquitoNR, 0},    {Setting::CmMode_DeBlock, 0},          {Setting::CmMode_MCOM, 0},
      {Setting::CmMode_FrameRateConv, 0}, {Setting::CmMode_DynamicContrast, 0}};
  const auto with = [&](Setting setting, uint32_t value) {
    std::vector<SettingValue> settings = quiet;
    const SettingValue changed(setting, value);
    std::erase_if(settings, [&](const SettingValue& s) { return s.name == changed.name; });
    settings.push_back(changed);
    return settings;
  };
  const Case cases[] = {
      {quiet, 0x40, 0},
      {with(Setting::CmMode_Deinterlace, mode::kDeinterlaceAdaptive), 0x80, 0},
      {with(Setting::CmMode_Denoise, 1), 0x80, 0},
      {with(Setting::CmMode_DetailEnhance, 1), 0x80, 0},
      {with(Setting::CmMode_ColorVibrance, 1), 0x80, 0},
      {with(Setting::CmMode_FleshtoneEnhance, 1), 0x80, 0},
      {with(Setting::CmMode_BlueStretch, 1), 0x80, 0},
      {with(Setting::CmMode_MosquitoNR, 1), 0x80, 0},
      {with(Setting::CmMode_DeBlock, 1), 0x80, 0},
      {with(Setting::CmMode_DynamicContrast, 1), 0x40, 0},
      {with(Setting::CmMode_MCOM, 1), GetParam().family < 143 ? 0x140u : 0x40u, 0},
      {with(Setting::CmMode_FrameRateConv, mode::kFrcMotionCompensated), 0x40, 1},
  };
  for (const Case& c : cases) {
    TestDevice machine({.chip = GetParam(), .settings = c.settings, .host = sim::HostKind::D3d9});
    const std::unique_ptr<PcomInterface> pPcom = machine.device().GetFactory().CreatePcom(machine.device());
    PcomCaps caps;
    ASSERT_EQ(pPcom->GetCaps(machine.device(), {}, caps), Ok);
    const std::string name = c.settings.back().name + "=" + c.settings.back().text;
    EXPECT_EQ(caps.flags & 0x1C0, c.flags) << name;
    EXPECT_EQ(caps.rateConversions.count, c.rateConversions) << name;
    if (c.rateConversions) EXPECT_EQ(caps.rateConversions.items[0], 1u) << name;
    pPcom->ReleaseResources(machine.device());
  }
}

// Without memory for its full-HD trial the record reports the modes offered, not those in force: with every
// enhancement off, video processing still has work.
TEST_P(CompositorFrame, CapabilitiesWithoutTheTrialReportTheModesOffered) {
  options.settings = {{Setting::CmMode_Deinterlace, mode::kDeinterlaceBob},
                      {Setting::CmMode_Denoise, 0},
                      {Setting::CmMode_DetailEnhance, 0},
                      {Setting::CmMode_ColorVibrance, 0},
                      {Setting::CmMode_FleshtoneEnhance, 0},
                      {Setting::CmMode_BlueStretch, 0},
                      {Setting::CmMode_MosquitoNR, 0},
                      {Setting::CmMode_DeBlock, 0}};
  AllowAssertions();
  PcomCaps caps;
  ASSERT_EQ(pcom().GetCaps(device(), {}, caps), Ok);
  EXPECT_EQ(caps.flags & 0xC0, 0x40u);
  platform::control::FailAllocation(1);
  const PcomResult result = pcom().GetCaps(device(), {}, caps);
  platform::control::FailAllocation(0);
  ASSERT_EQ(result, Ok);
  EXPECT_EQ(caps.flags & 0xC0, 0x80u);
}

INSTANTIATE_CHIPS(CompositorFrame, (std::vector<ChipId>{{110, 20}, {142, 1}, {143, 40}}));

// A lone BT.709 video that already has the output's curve goes onto a deep target as if both were linear; a video of
// another colour space, or of another curve, keeps the two curves.
using CompositorValues = DeviceTest;
TEST_F(CompositorValues, ALoneBt709VideoWithTheOutputsCurveIsTakenAsLinear) {
  using enum TransferFunction;
  const std::span<const CompositionRoutine> routines = CompositionRoutines();
  const auto routine = std::ranges::find_if(
      routines, [](const CompositionRoutine& r) { return std::string_view(r.name) == "ComposeVideoNV12"; });
  ASSERT_NE(routine, routines.end());
  const SurfacePtr video = MakeSurface(device(), 64, 64, SurfaceFormatId::Nv12);
  const SurfacePtr target = MakeSurface(device(), 64, 64, SurfaceFormatId::R16G16B16A16F);
  ASSERT_TRUE(video && target);
  struct Case {
    ColorSpaceId video;
    TransferFunction outputCurve;
    TransferFunction videoGets, outputGets;
  };
  for (const auto& [space, outputCurve, videoGets, outputGets] :
       {Case{ColorSpaceId::Bt709Studio, Gamma22, Linear, Linear},
        Case{ColorSpaceId::Bt709Full10Bit, Gamma22, Linear, Linear},
        Case{ColorSpaceId::Bt601Studio, Gamma22, Gamma22, Gamma22}, Case{ColorSpaceId::Bt709Studio, Pq, Gamma22, Pq}}) {
    const CscMatrix matrix(space);
    PcomOutputColors colors;
    colors.fromRgb.transfer = outputCurve;
    PcomPass pass{.dest = {0, 0, 64, 64}};
    pass.inputs.push_back({.surface = video.get(),
                           .isVideo = true,
                           .source = {0, 0, 64, 64},
                           .shown = {0, 0, 64, 64},
                           .matrix = &matrix});
    const RoutineCall call{*routine, {*target, SurfaceFormatId::R16G16B16A16F, colors}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {});
    ASSERT_TRUE(values) << static_cast<int>(space);
    EXPECT_EQ(values->layers[0].transfer, static_cast<int32_t>(videoGets)) << static_cast<int>(space);
    EXPECT_EQ(values->outputTransfer, static_cast<int32_t>(outputGets)) << static_cast<int>(space);
  }
}

const CompositionRoutine& RoutineNamed(std::string_view name) {
  const std::span<const CompositionRoutine> routines = CompositionRoutines();
  const auto found = std::ranges::find_if(routines, [&](const CompositionRoutine& r) { return r.name == name; });
  EXPECT_NE(found, routines.end()) << name;
  return *found;
}

// The high-dynamic-range kernels of a video under graphics planes take 8-bit and half-float planes, on an 8-bit or
// half-float target; what else they are given is refused, except where their tables let a plane through.
TEST_F(CompositorValues, TheHdrVideoKernelsTakeTheFormatsTheirTablesAccept) {
  using enum SurfaceFormatId;
  constexpr SurfaceFormatId kF16 = R16G16B16A16F, kRgb10 = Rgb2101010;
  struct Case {
    const char* routine;
    SurfaceFormatId video;
    bool pq;
    std::vector<SurfaceFormatId> graphics;
    SurfaceFormatId output;
    bool accepted;
  };
  const Case cases[] = {
      {"ComposeVideoNV12", P010, true, {}, kF16, true},
      {"ComposeVideoNV12", P010, true, {}, Argb8888, true},
      {"ComposeVideoNV12", P010, true, {}, kRgb10, false},
      {"ComposeVideoNV12", P010, false, {}, kRgb10, true},
      {"ComposeVideo1RGBYUY2", Yuy2, false, {kF16}, Argb8888, true},
      {"ComposeVideo1RGBYUY2", Yuy2, false, {kF16}, kF16, true},
      {"ComposeVideo1RGBYUY2", Yuy2, false, {Argb8888}, kF16, true},
      {"ComposeVideo1RGBYUY2", Yuy2, false, {kF16}, kRgb10, false},
      {"ComposeVideo1RGBYUY2", Yuy2, false, {kRgb10}, kF16, false},
      {"ComposeVideo1RGBNV12", P010, true, {Argb8888}, Argb8888, true},
      {"ComposeVideo1RGBNV12", P010, true, {kF16}, kRgb10, false},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kF16, kF16}, Argb8888, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kF16, kF16}, kF16, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kF16, kF16}, kRgb10, false},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kF16, Argb8888}, kRgb10, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kF16, kRgb10}, kF16, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {Argb8888, kF16}, kRgb10, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {Argb8888, Argb8888}, kF16, true},
      {"ComposeVideo2RGBYUY2", Yuy2, false, {kRgb10, kF16}, kF16, false},
      {"ComposeVideo2RGBNV12", P010, true, {kF16, kF16}, kRgb10, true},
      {"ComposeVideo2RGBNV12", P010, false, {kF16, kF16}, kRgb10, false},
  };
  CscMatrix video(ColorSpaceId::Bt709Studio10Bit), graphics(ColorSpaceId::Bt709Full);
  for (const Case& c : cases) {
    video.transfer = c.pq ? TransferFunction::Pq : TransferFunction::Gamma22;
    std::vector<SurfacePtr> surfaces;
    surfaces.push_back(MakeSurface(device(), 64, 32, c.video));
    PcomPass pass{.dest = {0, 0, 64, 32}};
    pass.inputs.push_back({.surface = surfaces[0].get(), .isVideo = true, .source = {0, 0, 64, 32}, .matrix = &video});
    for (SurfaceFormatId format : c.graphics) {
      surfaces.push_back(MakeSurface(device(), 64, 32, format));
      pass.inputs.push_back({.surface = surfaces.back().get(), .source = {0, 0, 64, 32}, .matrix = &graphics});
    }
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target && std::ranges::all_of(surfaces, [](const SurfacePtr& s) { return s != nullptr; }));
    const RoutineCall call{RoutineNamed(c.routine), {*target, c.output, {}}, pass};
    EXPECT_EQ(call.Values(0, {}).has_value(), c.accepted)
        << c.routine << " " << static_cast<int>(c.video) << (c.pq ? " PQ, " : ", ") << c.graphics.size() << " planes, "
        << (c.graphics.empty() ? 0 : static_cast<int>(c.graphics.back())) << " onto " << static_cast<int>(c.output);
  }
}

// Each layer starts at its first source pixel's centre, or the corner that a turn brings to the destination's first
// pixel, and steps over its source once across the destination, which a quarter turn lays along the other axis.
TEST_F(CompositorValues, ALayerIsPlacedByItsTurn) {
  struct Case {
    uint32_t rotation;
    Int2 turn;    // sine and cosine of the negative rotation
    Float2 last;  // destination pixels to the start corner, along the source's axes
    Float2 turnedSize;
  };
  const Case cases[] = {{0, {0, 1}, {0, 0}, {100, 50}},
                        {90, {-1, 0}, {0, 99}, {50, 100}},
                        {180, {0, -1}, {99, 49}, {100, 50}},
                        {270, {1, 0}, {49, 0}, {50, 100}}};
  const SurfacePtr plane = MakeSurface(device(), 64, 32, SurfaceFormatId::Argb8888);
  const SurfacePtr target = MakeSurface(device(), 128, 64, SurfaceFormatId::Argb8888);
  ASSERT_TRUE(plane && target);
  const CscMatrix matrix(ColorSpaceId::Bt709Full);
  for (const Case& c : cases) {
    PcomPass pass{.fillColor = 0x80102030, .lumaKey = {16, 235}, .dest = {3.7f, 2.2f, 104.6f, 52.5f}};
    pass.inputs.push_back(
        {.surface = plane.get(), .source = {4, 2, 36, 18}, .rotation = c.rotation, .alpha = 51, .matrix = &matrix});
    const RoutineCall call{RoutineNamed("ComposeRGB1"), {*target, SurfaceFormatId::Argb8888, {}}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {.exponent = 2.2f, .toeSlope = 4.5f});
    ASSERT_TRUE(values);
    EXPECT_EQ(values->dstPos, (Int2{3, 2}));
    EXPECT_EQ(values->background, 0x80102030u);
    EXPECT_FLOAT_EQ(values->gamma, 2.2f);
    EXPECT_FLOAT_EQ(values->approxGamma, 4.5f);
    EXPECT_EQ(values->lumaFlag, 1);
    EXPECT_NEAR(values->lumaKey.x, 16 / 255.0, 1e-6);
    EXPECT_NEAR(values->lumaKey.y, 235 / 255.0, 1e-6);

    const CompositionValues::Layer& layer = values->layers[0];
    const Float2 scaler{32.0f / 64 / c.turnedSize.x, 16.0f / 32 / c.turnedSize.y};
    EXPECT_NEAR(layer.alpha, 0.2, 1e-6);
    EXPECT_EQ(layer.turn, c.turn) << c.rotation;
    EXPECT_NEAR(layer.scaler.x, scaler.x, 1e-7) << c.rotation;
    EXPECT_NEAR(layer.scaler.y, scaler.y, 1e-7) << c.rotation;
    EXPECT_NEAR(layer.offset.x, 4.5 / 64 + c.last.x * scaler.x, 1e-6) << c.rotation;
    EXPECT_NEAR(layer.offset.y, 2.5 / 32 + c.last.y * scaler.y, 1e-6) << c.rotation;
  }
}

// On the high-dynamic-range path a red-first target takes each layer's rows last row first, the layers take the turn of
// the last graphics plane, and a P010 video's rows lose their offsets; the ordinary path keeps all three as they are.
TEST_F(CompositorValues, TheHdrPathOrdersRowsByTheTargetAndTurnsWithTheTopPlane) {
  using enum SurfaceFormatId;
  const SurfacePtr nv12 = MakeSurface(device(), 64, 32, Nv12), p010 = MakeSurface(device(), 64, 32, P010);
  const SurfacePtr bytes = MakeSurface(device(), 64, 32, Argb8888),
                   halves = MakeSurface(device(), 64, 32, R16G16B16A16F);
  ASSERT_TRUE(nv12 && p010 && bytes && halves);
  const CscMatrix video(ColorSpaceId::Bt709Studio), graphics(ColorSpaceId::Bt709Full);
  constexpr Matrix3x3 kTwist = {0.6f, 0.3f, 0.1f, 0.05f, 0.9f, 0.05f, 0.02f, 0.08f, 0.9f};
  const std::array<float, 12> csc = video.GetShaderConstants();
  struct Case {
    Surface* video;
    Surface* plane;
    SurfaceFormatId output;
    bool reversed, turned, offsets;
  };
  const Case cases[] = {
      {nv12.get(), bytes.get(), Argb8888, false, false, true},  // ordinary
      {nv12.get(), halves.get(), Argb8888, true, true, true},   // red first
      {nv12.get(), halves.get(), Abgr8888, false, true, true},  // blue first
      {p010.get(), bytes.get(), Abgr8888, false, true, false},
  };
  for (const Case& c : cases) {
    PcomPass pass{.dest = {0, 0, 64, 32}};
    pass.inputs.push_back(
        {.surface = c.video, .isVideo = true, .source = {0, 0, 64, 32}, .matrix = &video, .twist = &kTwist});
    pass.inputs.push_back({.surface = c.plane, .source = {0, 0, 32, 64}, .rotation = 90, .matrix = &graphics});
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target);
    const RoutineCall call{RoutineNamed("ComposeVideo1RGBNV12"), {*target, c.output, {}}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {});
    ASSERT_TRUE(values);
    const CompositionValues::Layer& layer = values->layers[0];
    const int index = static_cast<int>(&c - cases);
    for (int row = 0; row < 3; ++row) {
      const int from = c.reversed ? 2 - row : row;
      EXPECT_FLOAT_EQ(layer.csc[row].x, csc[4 * from]) << index << " row " << row;
      EXPECT_FLOAT_EQ(layer.csc[row].z, csc[4 * from + 2]) << index << " row " << row;
      EXPECT_FLOAT_EQ(layer.csc[row].w, c.offsets ? csc[4 * from + 3] : 0) << index << " row " << row;
      if (c.plane != bytes.get() || c.video == p010.get()) {
        EXPECT_FLOAT_EQ(layer.twist[row].x, kTwist[3 * from]) << index << " row " << row;
        EXPECT_FLOAT_EQ(layer.twist[row].w, 0) << index << " row " << row;
      }
    }
    EXPECT_EQ(layer.turn, c.turned ? (Int2{-1, 0}) : (Int2{0, 1})) << index;
    EXPECT_EQ(values->layers[1].turn, (Int2{-1, 0})) << index;
    EXPECT_EQ(layer.isP010, c.video == p010.get() ? 1 : 0) << index;
  }
}

// A video goes onto an NV12 output sample for sample only in the output's own colour space and with neutral ProcAmp
// values; any other is converted through RGB.
TEST_F(CompositorValues, AVideoIsCopiedOntoNv12OnlyInTheOutputsSpace) {
  using enum SurfaceFormatId;
  const SurfacePtr nv12 = MakeSurface(device(), 64, 32, Nv12), yuy2 = MakeSurface(device(), 64, 32, Yuy2);
  const SurfacePtr target = MakeSurface(device(), 64, 32, Nv12);
  ASSERT_TRUE(nv12 && yuy2 && target);
  const ProcAmp saturated{.saturation = 1.5f};
  const CscMatrix same(ColorSpaceId::Bt709Full), studio(ColorSpaceId::Bt709Studio),
      procAmp(device(), ColorSpaceId::Bt709Full, &saturated, ProcAmpSource::Caller);
  struct Case {
    Surface* video;
    const CscMatrix* matrix;
    const char* routine;
  };
  const Case cases[] = {
      {nv12.get(), &same, "ComposeVideoNV12NV12"},
      {nv12.get(), &studio, "ComposeVideoNV12toRGBtoNV12"},
      {nv12.get(), &procAmp, "ComposeVideoNV12toRGBtoNV12"},
      {yuy2.get(), &same, "ComposeVideoYUY2toRGBtoNV12"},
  };
  const PcomOutputColors colors;
  for (const Case& c : cases) {
    PcomPass pass{.operation = ShaderId::ComposeVideoToNv12, .dest = {0, 0, 64, 32}};
    pass.inputs.push_back({.surface = c.video, .isVideo = true, .source = {0, 0, 64, 32}, .matrix = c.matrix});
    const CompositionRoutine* routine = SelectRoutine({*target, Nv12, colors}, pass);
    ASSERT_NE(routine, nullptr) << &c - cases;
    EXPECT_STREQ(routine->name, c.routine) << &c - cases;
  }
}

// On the high-dynamic-range path the solid background is an identity-twisted linear layer, its rows in the target's
// order like every other layer's.
TEST_F(CompositorValues, TheHdrBackgroundIsAnIdentityTwistedLinearLayer) {
  using enum SurfaceFormatId;
  const SurfacePtr halves = MakeSurface(device(), 64, 32, R16G16B16A16F);
  ASSERT_TRUE(halves);
  const CscMatrix graphics(ColorSpaceId::Bt709Full);
  struct Case {
    const char* routine;
    SurfaceFormatId output;
    bool withPlane, reversed;
  };
  for (const Case& c :
       {Case{"ComposeBackground", R16G16B16A16F, false, true}, Case{"ComposeBackgroundRGB1", Abgr8888, true, false}}) {
    PcomPass pass{.fillColor = 0xFF204060, .dest = {0, 0, 64, 32}};
    if (c.withPlane) pass.inputs.push_back({.surface = halves.get(), .source = {0, 0, 64, 32}, .matrix = &graphics});
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target);
    const RoutineCall call{RoutineNamed(c.routine), {*target, c.output, {}}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {});
    ASSERT_TRUE(values) << c.routine;
    EXPECT_EQ(values->backgroundTransfer, 2) << c.routine;
    for (int row = 0; row < 3; ++row) {
      const int one = c.reversed ? 2 - row : row;
      const Float4 expected{one == 0 ? 1.0f : 0.0f, one == 1 ? 1.0f : 0.0f, one == 2 ? 1.0f : 0.0f, 0.0f};
      EXPECT_EQ(values->backgroundTwist[row], expected) << c.routine << " row " << row;
    }
  }
}

// A lone video's norm factor is the HDR scale only for a PQ P010 video onto a half-float target.
TEST_F(CompositorValues, OnlyAPqVideoOntoHalfFloatsIsScaled) {
  using enum SurfaceFormatId;
  const SurfacePtr nv12 = MakeSurface(device(), 64, 32, Nv12), p010 = MakeSurface(device(), 64, 32, P010);
  ASSERT_TRUE(nv12 && p010);
  CscMatrix pq(ColorSpaceId::Bt709Studio10Bit), sdr(ColorSpaceId::Bt709Studio10Bit);
  pq.transfer = TransferFunction::Pq;
  struct Case {
    Surface* video;
    const CscMatrix* matrix;
    SurfaceFormatId output;
    float norm;
  };
  const Case cases[] = {
      {p010.get(), &pq, R16G16B16A16F, 125},
      {p010.get(), &pq, Argb8888, 1},
      {p010.get(), &sdr, R16G16B16A16F, 1},
      {nv12.get(), &sdr, R16G16B16A16F, 1},
  };
  for (const Case& c : cases) {
    PcomPass pass{.dest = {0, 0, 64, 32}};
    pass.inputs.push_back({.surface = c.video, .isVideo = true, .source = {0, 0, 64, 32}, .matrix = c.matrix});
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target);
    const RoutineCall call{RoutineNamed("ComposeVideoNV12"), {*target, c.output, {}}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {});
    ASSERT_TRUE(values) << &c - cases;
    EXPECT_FLOAT_EQ(values->layers[0].normFactor, c.norm) << &c - cases;
  }
}

// Under one graphics plane a half-float plane is scaled onto an 8-bit target, and a PQ P010 video is scaled onto a
// half-float one; an 8-bit plane keeps its values whatever the target.
TEST_F(CompositorValues, AVideoUnderAPlaneIsScaledByItsTable) {
  using enum SurfaceFormatId;
  const SurfacePtr nv12 = MakeSurface(device(), 64, 32, Nv12), p010 = MakeSurface(device(), 64, 32, P010);
  const SurfacePtr bytes = MakeSurface(device(), 64, 32, Argb8888),
                   halves = MakeSurface(device(), 64, 32, R16G16B16A16F);
  ASSERT_TRUE(nv12 && p010 && bytes && halves);
  CscMatrix pq(ColorSpaceId::Bt709Studio10Bit), sdr(ColorSpaceId::Bt709Studio);
  pq.transfer = TransferFunction::Pq;
  const CscMatrix graphics(ColorSpaceId::Bt709Full);
  struct Case {
    Surface* video;
    Surface* plane;
    SurfaceFormatId output;
    float in, out;  // the plane's and the video's norm factors
  };
  const Case cases[] = {
      {nv12.get(), halves.get(), Argb8888, 125, 1},     {nv12.get(), halves.get(), R16G16B16A16F, 1, 1},
      {nv12.get(), bytes.get(), Argb8888, 1, 1},        {nv12.get(), bytes.get(), R16G16B16A16F, 1, 1},
      {p010.get(), halves.get(), Argb8888, 125, 1},     {p010.get(), halves.get(), R16G16B16A16F, 1, 125},
      {p010.get(), bytes.get(), R16G16B16A16F, 1, 125}, {p010.get(), bytes.get(), Argb8888, 1, 1},
  };
  for (const Case& c : cases) {
    const CscMatrix& matrix = c.video == p010.get() ? pq : sdr;
    PcomPass pass{.dest = {0, 0, 64, 32}};
    pass.inputs.push_back({.surface = c.video, .isVideo = true, .source = {0, 0, 64, 32}, .matrix = &matrix});
    pass.inputs.push_back({.surface = c.plane, .source = {0, 0, 64, 32}, .matrix = &graphics});
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target);
    const RoutineCall call{RoutineNamed("ComposeVideo1RGBNV12"), {*target, c.output, {}}, pass};
    const std::optional<CompositionValues> values = call.Values(0, {});
    ASSERT_TRUE(values) << &c - cases;
    EXPECT_FLOAT_EQ(values->layers[1].normFactor, c.in) << &c - cases;
    EXPECT_FLOAT_EQ(values->layers[0].normFactor, c.out) << &c - cases;
  }
}

// A graphics plane is read at its format's scale and in its channel order. Signed bytes reach full scale at 127, on an
// RGB output and an NV12 one alike: grey 100 of them, opaque at 127, shows as 100 / 127 of white. Unsigned bytes reach
// it at 255, so grey 200 of them, opaque at 255, keeps its 200, where a signed read would take it for a negative.
// Sixteen-bit red becomes full-range BT.709 red on NV12: Y 54.2, Cb 98.8 and Cr 255.5.
TEST_F(CompositorValues, AGraphicsPlaneIsReadAtItsFormatsScaleAndInItsOrder) {
  using enum SurfaceFormatId;
  options.chip = {143, 40};
  const SurfacePtr signedGrey =
      ToSurface(device(), Picture::Solid(Format::Abgr, 16, 8, {100, 100, 100, 127}), Abgr8888Sint);
  const SurfacePtr unsignedGrey =
      ToSurface(device(), Picture::Solid(Format::Abgr, 16, 8, {200, 200, 200, 255}), Abgr8888Uint);
  // Only the host makes surfaces of sixteen-bit integers.
  const auto hostRed = host().Upload(Picture::Solid(Format::Rgba16, 16, 8, kRed));
  Surface* deepRed = sim::D3d11Surface::Of(*hostRed).Resource();
  const CscMatrix matrix(ColorSpaceId::Bt709Full);
  const PcomOutputColors colors;
  const float level = std::round(255 * 100 / 127.0f);
  struct Case {
    Surface* plane;
    SurfaceFormatId output;
    Format read;
    Pixel expected;
  };
  for (const Case& c : {Case{signedGrey.get(), Argb8888, Format::Argb, {level, level, level, 255}},
                        Case{signedGrey.get(), Nv12, Format::Nv12, {level, 128, 128, 255}},
                        Case{unsignedGrey.get(), Argb8888, Format::Argb, {200, 200, 200, 255}},
                        Case{deepRed, Nv12, Format::Nv12, {54, 99, 255, 255}}}) {
    const SurfacePtr target = MakeSurface(device(), 16, 8, c.output);
    ASSERT_TRUE(c.plane && target);
    PcomPass pass{.dest = {0, 0, 16, 8}};
    pass.inputs.push_back({.surface = c.plane, .source = {0, 0, 16, 8}, .shown = {0, 0, 16, 8}, .matrix = &matrix});
    const PcomOutput output{*target, c.output, colors};
    if (c.output == Nv12) {
      ASSERT_EQ(KolmComposeRgb1ToNv12(device(), output, pass), Status::Ok);
    } else {
      ASSERT_EQ(RunRoutine(device(), RoutineNamed("ComposeRGB1"), output, pass, {}), Status::Ok);
    }
    const Pixel shown = FromSurface(device(), *target, c.read).Get(8, 4);
    for (int channel = 0; channel < 3; ++channel)
      EXPECT_NEAR(shown[channel], c.expected[channel], 2)
          << static_cast<int>(c.plane->GetFormat()) << " onto " << NameOf(c.read) << " channel " << channel;
  }
}

// A half-float plane goes onto NV12 through its twist to the output's primaries, each row of the twist making one
// output channel: with red and green swapped, pure red arrives as full-range BT.709 green (Y 182.4, Cb 29.7, Cr 12.2).
TEST_F(CompositorValues, AHalfFloatPlaneReachesNv12ThroughItsTwist) {
  using enum SurfaceFormatId;
  options.chip = {142, 1};
  const SurfacePtr red = ToSurface(device(), Picture::Solid(Format::Rgba16F, 16, 8, kRed), R16G16B16A16F);
  const SurfacePtr target = MakeSurface(device(), 16, 8, Nv12);
  ASSERT_TRUE(red && target);
  const CscMatrix matrix(ColorSpaceId::Bt709Full);
  constexpr Matrix3x3 kSwapRedGreen = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  PcomPass pass{.dest = {0, 0, 16, 8}};
  pass.inputs.push_back({.surface = red.get(),
                         .source = {0, 0, 16, 8},
                         .shown = {0, 0, 16, 8},
                         .matrix = &matrix,
                         .twist = &kSwapRedGreen});
  ASSERT_EQ(KolmComposeRgb1ToNv12(device(), {*target, Nv12, PcomOutputColors{}}, pass), Status::Ok);
  const Pixel shown = FromSurface(device(), *target, Format::Nv12).Get(8, 4);
  const Pixel expected = {182.4f, 29.7f, 12.2f};
  for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(shown[channel], expected[channel], 2) << channel;
}

// A graphics plane's flag tells the kernel to decode sRGB, or signed bytes on the one family whose kernels read them
// so; the other formats are read as they are.
TEST_F(CompositorValues, AGraphicsPlanesFlagFollowsItsFormatAndTheFamily) {
  using enum SurfaceFormatId;
  constexpr int32_t kSrgb = 0x1, kSigned = 0x10000;
  struct Case {
    SurfaceFormatId format;
    int32_t flag;  // on family 143
    int32_t elsewhere;
  };
  const Case cases[] = {{Abgr8888, 0, 0},
                        {Abgr8888Uint, 0, 0},
                        {Abgr8888Sint, kSigned, 0},
                        {Abgr8888Snorm, 0, 0},
                        {Abgr8888Srgb, kSrgb, kSrgb},
                        {Argb8888Srgb, kSrgb, kSrgb},
                        {Xrgb8888Srgb, kSrgb, kSrgb},
                        {Argb8888, 0, 0},
                        {Xrgb8888, 0, 0}};
  const SurfacePtr target = MakeSurface(device(), 64, 32, Argb8888);
  const CscMatrix matrix(ColorSpaceId::Bt709Full);
  for (const Case& c : cases) {
    const SurfacePtr plane = MakeSurface(device(), 64, 32, c.format);
    ASSERT_TRUE(plane && target) << static_cast<int>(c.format);
    PcomPass pass{.dest = {0, 0, 64, 32}};
    pass.inputs.push_back({.surface = plane.get(), .source = {0, 0, 64, 32}, .matrix = &matrix});
    const RoutineCall call{RoutineNamed("ComposeRGB1"), {*target, Argb8888, {}}, pass};
    for (const auto& [family, flag] : {std::pair{143u, c.flag}, {142u, c.elsewhere}, {141u, c.elsewhere}}) {
      const std::optional<CompositionValues> values = call.Values(family, {});
      ASSERT_TRUE(values);
      EXPECT_EQ(values->layers[0].flag, flag) << static_cast<int>(c.format) << " on " << family;
    }
  }
}

// The static gamma slider s gives the curve x^(1 / (3 s + 0.5)), whose straight toe below 0.018 meets it there; without
// the mode the curve is off.
TEST_F(CompositorValues, TheGammaCurveFollowsTheStaticGamma) {
  const GammaCurve off = GammaCurve::Of(device());
  EXPECT_TRUE(off.IsOff());
  EXPECT_EQ(off.toeSlope, 0);
  Stop();
  options.settings = {
      {Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_StaticGamma, 1}, {Setting::StaticGamma, 200}};
  const double slider = device().GetPavoManager().GetStaticGamma();
  const double exponent = 1 / (3 * slider + 0.5);
  ASSERT_GT(std::abs(exponent - 1), 0.05);
  const GammaCurve curve = GammaCurve::Of(device());
  EXPECT_NEAR(curve.exponent, exponent, 1e-6);
  EXPECT_NEAR(curve.toeSlope * 0.018, std::pow(0.018, exponent), 1e-6);
}

// With a sub-video, the high-dynamic-range kernels refuse a PQ P010 layer over a target that is neither 8-bit nor half
// float, and with a graphics plane every such target; only the all-two-plane kernel takes a graphics plane of another
// format.
TEST_F(CompositorValues, TheHdrSubVideoKernelsTakeTheFormatsTheirTablesAccept) {
  using enum SurfaceFormatId;
  constexpr SurfaceFormatId kF16 = R16G16B16A16F, kRgb10 = Rgb2101010;
  struct Layer {
    SurfaceFormatId format;
    bool pq = false;
  };
  struct Case {
    const char* routine;
    std::vector<Layer> layers;  // main video, sub-video, and a graphics plane
    SurfaceFormatId output;
    bool accepted;
  };
  const Case cases[] = {
      {"ComposeMainNV12SVNV12", {{P010, true}, {Nv12}}, kRgb10, false},
      {"ComposeMainNV12SVNV12", {{P010, true}, {Nv12}}, Argb8888, true},
      {"ComposeMainNV12SVNV12", {{P010, true}, {Nv12}}, kF16, true},
      {"ComposeMainNV12SVNV12", {{P010}, {Nv12}}, kRgb10, true},
      {"ComposeMainNV12SVNV12", {{Nv12}, {P010, true}}, kRgb10, false},
      {"ComposeMainYuy2SVNV12", {{Yuy2}, {P010, true}}, kRgb10, false},
      {"ComposeMainYuy2SVYuy2", {{Yuy2}, {Yuy2}}, kF16, true},
      {"ComposeMainYuy2SVYuy2Rgb1", {{Yuy2}, {Yuy2}, {kF16}}, kRgb10, false},
      {"ComposeMainYuy2SVYuy2Rgb1", {{Yuy2}, {Yuy2}, {kF16}}, Argb8888, true},
      {"ComposeMainYuy2SVYuy2Rgb1", {{Yuy2}, {Yuy2}, {Argb8888}}, kF16, true},
      {"ComposeMainYuy2SVYuy2Rgb1", {{Yuy2}, {Yuy2}, {kRgb10}}, kF16, false},
      {"ComposeMainNV12SVYuy2Rgb1", {{Nv12}, {Yuy2}, {kRgb10}}, kF16, false},
      {"ComposeMainYuy2SVNV12Rgb1", {{Yuy2}, {Nv12}, {kRgb10}}, kF16, false},
      {"ComposeMainNV12SVNV12Rgb1", {{Nv12}, {Nv12}, {kRgb10}}, kF16, true},
      {"ComposeMainNV12SVNV12Rgb1", {{P010}, {Nv12}, {Argb8888}}, kRgb10, false},
  };
  std::vector<std::unique_ptr<CscMatrix>> matrices;
  for (const Case& c : cases) {
    std::vector<SurfacePtr> surfaces;
    PcomPass pass{.dest = {0, 0, 64, 32}};
    for (size_t k = 0; k < c.layers.size(); ++k) {
      const bool video = k < 2;
      auto& matrix = matrices.emplace_back(
          std::make_unique<CscMatrix>(video ? ColorSpaceId::Bt709Studio10Bit : ColorSpaceId::Bt709Full));
      matrix->transfer = c.layers[k].pq ? TransferFunction::Pq : TransferFunction::Gamma22;
      surfaces.push_back(MakeSurface(device(), 64, 32, c.layers[k].format));
      ASSERT_TRUE(surfaces.back());
      pass.inputs.push_back(
          {.surface = surfaces.back().get(), .isVideo = video, .source = {0, 0, 64, 32}, .matrix = matrix.get()});
    }
    const SurfacePtr target = MakeSurface(device(), 64, 32, c.output);
    ASSERT_TRUE(target);
    const RoutineCall call{RoutineNamed(c.routine), {*target, c.output, {}}, pass};
    EXPECT_EQ(call.Values(0, {}).has_value(), c.accepted) << c.routine << " case " << (&c - cases);
  }
}

// The kernels that pair a YUY2 video with a two-plane one count the YUY2 plane's width in pairs of pixels; those that
// pair two YUY2 videos count pixels.
TEST_F(CompositorValues, OnlyTheMixedVideoKernelsCountYuy2InPairs) {
  using enum SurfaceFormatId;
  const SurfacePtr yuy2 = MakeSurface(device(), 64, 32, Yuy2), nv12 = MakeSurface(device(), 64, 32, Nv12);
  const SurfacePtr target = MakeSurface(device(), 64, 32, Argb8888);
  ASSERT_TRUE(yuy2 && nv12 && target);
  const CscMatrix matrix(ColorSpaceId::Bt709Studio);
  for (const auto& [routine, sub, width] :
       {std::tuple{"ComposeMainYuy2SVYuy2", yuy2.get(), 64.0f}, {"ComposeMainYuy2SVNV12", nv12.get(), 32.0f}}) {
    PcomPass pass{.dest = {0, 0, 64, 32}};
    for (Surface* surface : {yuy2.get(), sub})
      pass.inputs.push_back({.surface = surface, .isVideo = true, .source = {2, 0, 34, 32}, .matrix = &matrix});
    const std::optional<CompositionValues> values =
        RoutineCall{RoutineNamed(routine), {*target, Argb8888, {}}, pass}.Values(0, {});
    ASSERT_TRUE(values);
    EXPECT_NEAR(values->layers[0].offset.x, 2.5f / width, 1e-6) << routine;
    EXPECT_NEAR(values->layers[0].scaler.x, 32.0f / width / 64, 1e-7) << routine;
  }
}

}  // namespace
}  // namespace zyl::test
