#include "core/device.h"
#include "core/factory.h"
#include "d3d9_fixture.h"
#include "host/d3d9/overlay/overlay_hw_vista.h"
#include "platform/control.h"
#include "sim/host/d3d9/d3d9_overlay.h"
#include "sim/media/reference_scaler.h"
#include "support/failure_sweep.h"
#include "support/lavfi.h"
#include "support/pictures.h"

namespace zyl::test {
namespace {

using namespace testing;
using sim::D3d9Overlay;
using Colors = d3d9::OverlayColorArgs;

constexpr Pixel kDesktop = {16, 0, 16, 255};
constexpr uint32_t kDesktopKey = 0x100010;
constexpr sim::Rect kPlace = {16, 8, 48, 40};

class D3d9OverlayTest : public D3d9Test {
 protected:
  void TearDown() override { m_surfaces.clear(); }

  D3d9Surface& Source(const Picture& picture) {
    if (m_surfaces.empty()) UseSmallDisplay();
    return *m_surfaces.emplace_back(Upload(picture, d3d9::ResourceDescription::kOverlay));
  }
  D3d9Surface& Grey(float luma) { return Source(Picture::Solid(Format::Nv12, 32, 32, {luma, 128, 128})); }

  static Picture Desktop() { return Picture::Solid(Format::Xrgb, kDisplayWidth, kDisplayHeight, kDesktop); }
  Picture Scan() { return machine().GetScreen().Scan(Desktop()); }
  // An overlay cannot name its range, so unless the user does, luma is shown as it is.
  float ShownLuma(uint32_t y = 20) { return Scan().Get(30, y)[1]; }

  std::vector<std::unique_ptr<D3d9Surface>> m_surfaces;
};

// The parameter says whether the desktop is composed, in which case the overlay goes through the host.
class D3d9OverlayLifeTest : public D3d9OverlayTest, public WithParamInterface<std::tuple<ChipId, bool>> {};

TEST_P(D3d9OverlayLifeTest, IsCreatedFlippedMovedAndDestroyed) {
  options.chip = std::get<ChipId>(GetParam());
  platform::control::SystemFacts facts = platform::control::GetSystemFacts();
  facts.desktopComposition = std::get<bool>(GetParam());
  platform::control::SetSystemFacts(facts);

  D3d9Surface& red = Source(Picture::Solid(Format::Nv12, 32, 32, {76, 85, 255}));
  std::optional<D3d9Overlay> overlay(std::in_place, ddi9(), red, sim::OverlayPlacement{kPlace});
  Picture expected = Desktop();
  sim::FillPixels(expected.View(), kPlace, {255, 0, 0, 255});
  EXPECT_THAT(Scan(), PixelsNear(expected, 3));
  EXPECT_EQ(ResultOf([&] { D3d9Overlay(ddi9(), red, {kPlace}); }), HResult::Fail);

  for (float luma : {40, 80, 120, 160, 200, 235}) {
    overlay->Flip(Grey(luma));
    EXPECT_NEAR(ShownLuma(), luma, 2);
  }

  const sim::Rect larger = {40, 0, 96, 64};
  overlay->Update(red, {.destination = larger, .destinationKey = kDesktopKey});
  Picture desktop = Desktop();
  expected = Desktop();
  sim::FillPixels(expected.View(), larger, {255, 0, 0, 255});
  for (Picture* pPicture : {&desktop, &expected}) sim::FillPixels(pPicture->View(), {50, 10, 60, 20}, {0, 0, 200, 255});
  EXPECT_THAT(machine().GetScreen().Scan(desktop), PixelsNear(expected, 3)) << "a window covers a part of it";
  // The move went with it; the flips after it carry only their frames.
  kernel().GetEscapes().StartLog();
  for (float luma : {60, 180}) {
    overlay->Flip(Grey(luma));
    EXPECT_NEAR(Scan().Get(70, 40)[1], luma, 2) << "after the move";
  }
  EXPECT_THAT(kernel().GetEscapes().TakeLog(EscapeCode::OverlayUpdate), IsEmpty());

  overlay.reset();
  EXPECT_THAT(Scan(), SamePixels(Desktop()));
  overlay.emplace(ddi9(), Grey(100), sim::OverlayPlacement{kPlace});
  EXPECT_NEAR(ShownLuma(), 100, 2);
}

INSTANTIATE_TEST_SUITE_P(On, D3d9OverlayLifeTest,
                         Combine(Values(ChipId{110, 5}, ChipId{142, 1}, ChipId{143, 40}), Bool()));

// Solid colours come through any filter, or none. Fine grey detail, doubled in size, shows which one ran: the shown
// green is the luma, so it is judged against libswscale's bicubic scaling of the luma alone. Before the family that
// lacks it, the bicubic program that converts as it scales does the work; after, the plain filtered blit.
TEST_P(D3d9OverlayLifeTest, AStandardDefinitionPictureIsScaledThroughAFilter) {
  options.chip = std::get<ChipId>(GetParam());
  const Picture colour = Generated("mandelbrot=size=48x32:start_scale=0.4", 1).at(0);
  const Picture source = Picture::Paint(Format::Nv12, colour.Width(), colour.Height(), [&](uint32_t x, uint32_t y) {
    return Pixel{colour.Get(x, y)[0], 128, 128};
  });
  const Picture expected = sim::ScaleByReference(source, Format::Nv12, kDisplayWidth, kDisplayHeight);
  const Picture doubled = Picture::Paint(Format::Nv12, kDisplayWidth, kDisplayHeight,
                                         [&](uint32_t x, uint32_t y) { return source.Get(x / 2, y / 2); });

  D3d9Overlay overlay(ddi9(), Source(source), {sim::Rect{0, 0, kDisplayWidth, kDisplayHeight}});
  const Picture screen = Scan();
  const Picture shown = Picture::Paint(Format::Nv12, kDisplayWidth, kDisplayHeight, [&](uint32_t x, uint32_t y) {
    return Pixel{screen.Get(x, y)[1], 128, 128};
  });
  const bool bicubic = options.chip.family < 143;
  EXPECT_GT(Psnr(shown, expected), bicubic ? 47 : 40);
  EXPECT_GT(Psnr(shown, expected), Psnr(doubled, expected) + 3) << "as if each pixel were repeated";
}

// From family 143 on a filtered blit shrinks by halves, whose sizes a rectangle turned inside out would make negative.
TEST_F(D3d9OverlayTest, APlaceTurnedInsideOutIsRefusedAndTheOverlayStaysWhereItWas) {
  options.chip = {143, 40};
  const sim::OverlayPlacement kInsideOut[] = {{.destination = {48, 8, 16, 40}},
                                              {.destination = kPlace, .source = sim::Rect{0, 32, 32, 0}}};
  for (const sim::OverlayPlacement& placement : kInsideOut)
    EXPECT_EQ(ResultOf([&] { D3d9Overlay(ddi9(), Grey(100), placement); }), HResult::Fail);

  D3d9Overlay overlay(ddi9(), Grey(100), {kPlace});
  for (const sim::OverlayPlacement& placement : kInsideOut)
    EXPECT_EQ(ResultOf([&] { overlay.Update(Grey(100), placement); }), HResult::Fail);
  overlay.Flip(Grey(180));
  EXPECT_NEAR(ShownLuma(), 180, 2);
}

// Every surface made for the overlay holds it; only the last one given back takes it off the display.
TEST_F(D3d9OverlayTest, StaysOnDisplayUntilItsLastSurfaceIsGivenBack) {
  D3d9Surface& red = Source(Picture::Solid(Format::Nv12, 32, 32, {76, 85, 255}));
  D3d9Overlay overlay(ddi9(), red, {kPlace});
  Picture expected = Desktop();
  sim::FillPixels(expected.View(), kPlace, {255, 0, 0, 255});
  for (int spares : {1, 2}) {
    std::vector<std::unique_ptr<D3d9Surface>> given;
    for (int i = 0; i < spares; ++i)
      given.push_back(
          Upload(Picture::Solid(Format::Nv12, 32, 32, {100, 128, 128}), d3d9::ResourceDescription::kOverlay));
    given.clear();
    EXPECT_THAT(Scan(), PixelsNear(expected, 3)) << spares << " spare surfaces given back";
  }
  overlay.Flip(Grey(100));
  EXPECT_NEAR(ShownLuma(), 100, 2);
}

// On a composed desktop a kernel that takes the overlay's state with the flip in the command buffer, in a block or in
// a record, needs neither the host's update nor its flip.
TEST_F(D3d9OverlayTest, AComposedDesktopTakesTheStateWithTheFlipWhenTheKernelCan) {
  using Caps = OverlayInitializeRequest::Reply;
  for (const uint32_t capabilities : {Caps::kFlipsWithState, Caps::kFlipsWithRecord}) {
    platform::control::SystemFacts facts = platform::control::GetSystemFacts();
    facts.desktopComposition = true;
    platform::control::SetSystemFacts(facts);
    kernel().GetEscapes().Serve<OverlayInitializeRequest>(
        [capabilities](const auto&, Caps& reply) { reply.capabilities = capabilities; });
    {
      D3d9Overlay overlay(ddi9(), Grey(60), {kPlace});
      EXPECT_NEAR(ShownLuma(), 60, 2) << capabilities;
      for (float luma : {120, 180}) {
        overlay.Flip(Grey(luma));
        EXPECT_NEAR(ShownLuma(), luma, 2) << capabilities;
      }
      // The block or the record names the frame by its stamp, and brings the overlay's place with it.
      overlay.Update(Grey(90), {.destination = {40, 0, 96, 64}});
      EXPECT_NEAR(Scan().Get(70, 40)[1], 90, 2) << capabilities << " moved";
      EXPECT_EQ(Scan().Get(20, 20), kDesktop) << capabilities << " moved";
    }
    m_surfaces.clear();
    Stop();
  }
}

// The kernel's answer to the initialisation only adds ways to flip; without one the overlay flips the plain way.
TEST_F(D3d9OverlayTest, ShowsItsFramesThoughTheKernelRefusesToSayHowItFlips) {
  kernel().GetEscapes().Refuse(EscapeCode::OverlayInitialize);
  D3d9Overlay overlay(ddi9(), Grey(60), {kPlace});
  EXPECT_NEAR(ShownLuma(), 60, 2);
  overlay.Flip(Grey(180));
  EXPECT_NEAR(ShownLuma(), 180, 2);
}

// The kernel driver is told of the surface with every call, the host only with the create. The place and the key
// given before the create go again with the first flip, once; in the host's hands that update is all the flip does.
TEST_F(D3d9OverlayTest, ThePlaceAndKeyGoAgainWithTheFirstFlipOnly) {
  using S = OverlayState;
  constexpr uint32_t kPlaced = S::kDestination | S::kDestinationKey;
  const auto changes = [this]<typename Request>(Request) {
    std::vector<uint32_t> sent;
    for (const auto& escape : kernel().GetEscapes().TakeLog(Request::kCode))
      sent.push_back(sim::LoadRecord<Request>(escape.input)->state.changes);
    return sent;
  };
  using V = std::vector<uint32_t>;
  for (const bool composed : {false, true}) {
    SCOPED_TRACE(composed ? "through the host" : "through the kernel driver");
    machine();  // a new machine resets the facts
    platform::control::SystemFacts facts = platform::control::GetSystemFacts();
    facts.desktopComposition = composed;
    platform::control::SetSystemFacts(facts);
    kernel().GetEscapes().StartLog();
    {
      D3d9Overlay overlay(ddi9(), Grey(60), {kPlace, std::nullopt, kDesktopKey});
      EXPECT_EQ(changes(OverlayCreateRequest{}), V{S::kSurface | kPlaced});
      EXPECT_NEAR(ShownLuma(), 60, 2);

      const uint32_t kept = composed ? 0 : S::kSurface;
      overlay.Flip(Grey(120));
      EXPECT_EQ(changes(OverlayUpdateRequest{}), V{kept | kPlaced});
      EXPECT_EQ(changes(OverlayFlipRequest{}), composed ? V{} : V{kept});
      EXPECT_NEAR(ShownLuma(), 120, 2);

      overlay.Flip(Grey(180));
      EXPECT_EQ(changes(OverlayUpdateRequest{}), V{});
      EXPECT_EQ(changes(OverlayFlipRequest{}), V{kept});
      EXPECT_NEAR(ShownLuma(), 180, 2);
    }
    m_surfaces.clear();
    Stop();
  }
}

// A plain overlay's flip names its surface's own format and one state; the ten-bit form's flags stay off.
TEST_F(D3d9OverlayTest, APlainFlipNamesItsSurfacesFormatAndOneState) {
  D3d9Overlay overlay(ddi9(), Grey(60), {kPlace});
  overlay.Flip(Grey(90));  // the first one may carry only the overlay's place
  kernel().GetEscapes().StartLog();
  overlay.Flip(Grey(120));
  const auto log = kernel().GetEscapes().TakeLog(EscapeCode::OverlayFlip);
  ASSERT_FALSE(log.empty());
  for (const auto& escape : log) {
    const auto request = sim::LoadRecord<OverlayFlipRequest>(escape.input);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->flags & (OverlayFlipRequest::kTenBit | OverlayFlipRequest::kHasExtraState), 0u);
    EXPECT_EQ(request->stateCount, 1u);
    EXPECT_EQ(request->format, request->state.surface.format);
    EXPECT_NE(request->format, OverlaySurfaceDesc::kTenBit);
  }
}

TEST_F(D3d9OverlayTest, FramesAreDroppedWhileTheDisplayLags) {
  D3d9Surface& first = Grey(30);
  D3d9Overlay overlay(ddi9(), first, {kPlace});
  machine().GetScreen().SetLagging(true);
  for (float luma : {60, 90, 120, 150, 180}) overlay.Flip(Grey(luma));
  EXPECT_NEAR(ShownLuma(), 30, 2) << "the surface on display is not drawn into";
  machine().GetScreen().SetLagging(false);
  EXPECT_NEAR(ShownLuma(), 120, 2);
  overlay.Flip(Grey(210));
  EXPECT_NEAR(ShownLuma(), 210, 2);
}

TEST_F(D3d9OverlayTest, AFieldIsShownWithoutTheOtherInEveryMode) {
  using Flip = d3d9::FlipOverlayArgs;
  for (uint32_t mode : {1, 2, 4, 8}) {
    options.settings = {{Setting::CmMode_Deinterlace, mode}, {Setting::CmMode_Pulldown, 0}};
    // The fields of a frame differ, and swap from frame to frame, so that everything moves.
    std::vector<D3d9Surface*> frames;
    for (uint32_t frame = 0; frame < 4; ++frame) {
      frames.push_back(&Source(Picture::Paint(Format::Nv12, 32, 32, [frame](uint32_t, uint32_t y) {
        return Pixel{(y + frame) % 2 ? 200.0f : 50.0f, 128, 128};
      })));
    }
    {
      D3d9Overlay overlay(ddi9(), *frames[0], {kPlace});
      EXPECT_NEAR(ShownLuma(21) - ShownLuma(20), 150, 3);
      for (D3d9Surface* pFrame : frames) {
        overlay.Flip(*pFrame, Flip::kEvenField);
        const float even = ShownLuma(20);
        EXPECT_NEAR(ShownLuma(21), even, 20) << "mode " << mode;
        overlay.Flip(*pFrame, Flip::kOddField);
        EXPECT_NEAR(std::abs(ShownLuma(21) - even), 150, 20) << "mode " << mode;
      }
    }
    m_surfaces.clear();
    Stop();
  }
}

// Response-time compensation overshoots a change of luma once the frames have come steadily at no more than 22 ms
// apart for six frames; the first frame it sees has nothing to compare with. Only the early chips have its program;
// the others show their frames as they are.
TEST_F(D3d9OverlayTest, OverdriveStartsOnceTheFramesComeSteadilyAndFast) {
  using Flip = d3d9::FlipOverlayArgs;
  for (const auto& [chip, interval, overdriven] : {std::tuple{sim::ChipId{110, 1}, 22u, true},
                                                   {sim::ChipId{110, 1}, 23u, false},
                                                   {sim::ChipId{110, 1}, 0u, false},
                                                   {sim::ChipId{142, 1}, 22u, false}}) {
    options.settings = {{Setting::CmMode_LCDOverdrive, 1},
                        {Setting::LRTCEnable, 1},
                        {Setting::LRTCCoef, 50},
                        {Setting::PAVONextVideoSettings_NA, 1},
                        {Setting::CmMode_Deinterlace, 1}};  // bob shows each field at once, on every chip
    options.chip = chip;
    platform::control::FreezeClock(true);
    {
      D3d9Overlay overlay(ddi9(), Grey(100), {kPlace});
      const auto show = [&](float luma) {
        platform::control::AdvanceClock(interval);
        overlay.Flip(Grey(luma), Flip::kEvenField);
        return ShownLuma();
      };
      for (int frame = 1; frame <= 6; ++frame)
        EXPECT_NEAR(show(100), 100, 2) << chip.family << ", " << interval << " ms, frame " << frame;
      EXPECT_NEAR(show(140), 140, 2) << chip.family << ", " << interval << " ms: the first frame compensated";
      EXPECT_NEAR(show(180), overdriven ? 200 : 180, 2) << chip.family << ", " << interval << " ms";
    }
    platform::control::FreezeClock(false);
    m_surfaces.clear();
    Stop();
  }
}

// The adaptive modes keep the last frames; once they hold enough of a still picture, both of its fields are shown
// whichever one the flip names. Bob never has more than the one field.
TEST_F(D3d9OverlayTest, AStillPictureIsWovenOnceTheAdaptiveModesHoldItsFrames) {
  using Flip = d3d9::FlipOverlayArgs;
  for (const auto& [mode, woven] : {std::pair{2u, false}, {4u, true}, {8u, true}}) {
    options.settings = {{Setting::CmMode_Deinterlace, mode}, {Setting::CmMode_Pulldown, 0}};
    std::vector<D3d9Surface*> frames;
    for (uint32_t frame = 0; frame < 6; ++frame) {
      frames.push_back(&Source(Picture::Paint(Format::Nv12, 32, 32, [](uint32_t, uint32_t y) {
        return Pixel{y % 2 ? 200.0f : 50.0f, 128, 128};
      })));
    }
    {
      D3d9Overlay overlay(ddi9(), *frames[0], {kPlace});
      for (D3d9Surface* pFrame : frames) {
        for (const uint32_t field : {Flip::kEvenField, Flip::kOddField}) {
          overlay.Flip(*pFrame, field);
          if (pFrame == frames.back())
            EXPECT_NEAR(ShownLuma(21) - ShownLuma(20), woven ? 150 : 0, 3) << "mode " << mode << " field " << field;
        }
      }
    }
    m_surfaces.clear();
    Stop();
  }
}

// An update starts the deinterlacer afresh only when it shows a frame: one that the lagging display has no room for
// leaves the frames that it holds, and the next field is still woven.
TEST_F(D3d9OverlayTest, AnUpdateThatShowsNoFrameKeepsTheDeinterlacersFrames) {
  using Flip = d3d9::FlipOverlayArgs;
  options.settings = {{Setting::CmMode_Deinterlace, 4}, {Setting::CmMode_Pulldown, 0}};
  const auto still = [&] {
    return &Source(Picture::Paint(Format::Nv12, 32, 32, [](uint32_t, uint32_t y) {
      return Pixel{y % 2 ? 200.0f : 50.0f, 128, 128};
    }));
  };
  D3d9Overlay overlay(ddi9(), *still(), {kPlace});
  const auto showBothFields = [&] {
    D3d9Surface& frame = *still();
    for (const uint32_t field : {Flip::kEvenField, Flip::kOddField}) overlay.Flip(frame, field);
  };
  for (int frame = 0; frame < 6; ++frame) showBothFields();
  ASSERT_NEAR(ShownLuma(21) - ShownLuma(20), 150, 3) << "woven";

  machine().GetScreen().SetLagging(true);
  for (int frame = 0; frame < 3; ++frame) showBothFields();
  overlay.Update(*still(), {.destination = kPlace});
  machine().GetScreen().SetLagging(false);
  showBothFields();
  EXPECT_NEAR(ShownLuma(21) - ShownLuma(20), 150, 3);
}

// The kernel is told the format of the overlay's surfaces by its own codes for the RGB formats.
TEST_F(D3d9OverlayTest, TheKernelIsToldTheOverlaysFormatByItsOwnCode) {
  using enum SurfaceFormatId;
  for (const auto& [format, bitsPerPixel, code] : {std::tuple{Xrgb8888, 32u, OverlaySurfaceDesc::kXrgb},
                                                   {Rgb565, 16u, OverlaySurfaceDesc::kRgb565},
                                                   {Argb1555, 16u, OverlaySurfaceDesc::kArgb1555}}) {
    OverlayHwVista overlay(device().GetFactory().CreateOverlay());
    ASSERT_EQ(overlay.Initialize(device(), {.format = format,
                                            .width = 32,
                                            .height = 32,
                                            .bitsPerPixel = bitsPerPixel,
                                            .controllerMask = 1,
                                            .minimumSurfaces = 1}),
              Status::Ok);
    kernel().GetEscapes().StartLog();
    EXPECT_EQ(overlay.Start(device(), 0), FlipStatus::Done);
    const auto log = kernel().GetEscapes().TakeLog(EscapeCode::OverlayCreate);
    ASSERT_EQ(log.size(), 1u);
    const auto request = sim::LoadRecord<OverlayCreateRequest>(log[0].input);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->state.surface.format, code) << static_cast<uint32_t>(format);
    overlay.Stop(device());
    overlay.Release(device());
  }
}

TEST_F(D3d9OverlayTest, TheControlCentreSwitchesTheSecondDisplay) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1}};
  D3d9Surface& white = Grey(255);
  D3d9Overlay overlay(ddi9(), white, {kPlace});
  for (uint32_t on : {1, 0}) {
    const LegacyVideoSettings settings{.secondaryOverlay = on, .useApplicationColors = 1};
    kernel().RaisePollEvent(PollEventType::VideoSettings, &settings);
    overlay.Flip(white);
    const std::optional<Picture> second = machine().GetScreen().ScanSecondary();
    ASSERT_EQ(second.has_value(), on == 1);
    if (second) EXPECT_THAT(*second, PixelsNear(Picture::Solid(Format::Xrgb, 32, 32, {255, 255, 255}), 2));
  }
}

// A second display switched on again starts with no flips outstanding: while the display lags it takes as many
// frames as the first, and afterwards shows the same one.
TEST_F(D3d9OverlayTest, ASecondDisplaySwitchedOnAgainKeepsUpWithTheFirst) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1}};
  D3d9Surface& first = Grey(30);
  D3d9Overlay overlay(ddi9(), first, {kPlace});
  for (uint32_t on : {1, 0, 1}) {
    const LegacyVideoSettings settings{.secondaryOverlay = on, .useApplicationColors = 1};
    kernel().RaisePollEvent(PollEventType::VideoSettings, &settings);
    overlay.Flip(first);
  }
  machine().GetScreen().SetLagging(true);
  for (float luma : {60, 90, 120, 150, 180}) overlay.Flip(Grey(luma));
  machine().GetScreen().SetLagging(false);
  const float shown = ShownLuma();
  EXPECT_NEAR(shown, 120, 2);
  const std::optional<Picture> second = machine().GetScreen().ScanSecondary();
  ASSERT_TRUE(second);
  EXPECT_NEAR(second->Get(16, 16)[1], shown, 2);
}

// The display hears of the second display's end before the deinterlacer's references go, and of the overlay's end
// before its last surface, the deinterlacer's output, is given back.
TEST_F(D3d9OverlayTest, IsTakenDownInTheOrderTheDisplayExpects) {
  options.settings = {{Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_Deinterlace, 2}};
  D3d9Surface& source = Grey(100);
  std::optional<D3d9Overlay> overlay(std::in_place, ddi9(), source, sim::OverlayPlacement{kPlace});
  const LegacyVideoSettings settings{.secondaryOverlay = 1, .useApplicationColors = 1};
  kernel().RaisePollEvent(PollEventType::VideoSettings, &settings);
  overlay->Flip(source, d3d9::FlipOverlayArgs::kEvenField);
  ASSERT_TRUE(machine().GetScreen().ScanSecondary());

  ddi9().Calls().Start();
  overlay.reset();
  std::vector<std::string_view> calls = ddi9().Calls().Take();
  std::erase(calls, "GetDevice");
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::string_view("Escape")) << "the second display is told first";
  EXPECT_THAT(std::vector(calls.end() - 2, calls.end()),
              ElementsAre("DriveOverlay<OverlayDestroyRequest>", "DestroySurface"));
}

TEST_F(D3d9OverlayTest, EveryFailingCallbackEndsInAnOverlayOrInACleanRefusal) {
  AllowAssertions();
  D3d9Surface& source = Grey(100);
  for (FailureSweep sweep(Failing::Callbacks); sweep.Next();) {
    std::ignore =
        sweep.Run(kernel(), [&] { return ResultOf([&] { D3d9Overlay(ddi9(), source, {kPlace}).Flip(source); }); });
  }
  EXPECT_EQ(ddi9().Call(&VistaDeviceFuncs::createOverlay, nullptr), HResult::InvalidArgument);
  D3d9Overlay overlay(ddi9(), source, {kPlace});
  const d3d9::FlipOverlayArgs unknown{overlay.Handle(), 0xBAD}, noOverlay{nullptr, source.Resource()};
  EXPECT_EQ(ddi9().Call(&VistaDeviceFuncs::flipOverlay, &unknown), HResult::Fail);
  EXPECT_EQ(ddi9().Call(&VistaDeviceFuncs::flipOverlay, &noOverlay), HResult::InvalidArgument);
  EXPECT_EQ(ddi9().Call(&VistaDeviceFuncs::createOverlay, nullptr), HResult::Fail)
      << "one overlay a device comes first";
  overlay.Flip(Grey(180));
  EXPECT_NEAR(ShownLuma(), 180, 2);
}

TEST_F(D3d9OverlayTest, ColorControlsGoToTheDisplayAndComeBackWithinOneOfItsSteps) {
  const auto get = [&] {
    Colors colors;
    EXPECT_EQ(ddi9().Call(&VistaDeviceFuncs::getOverlayColorControls, &colors), HResult::Ok);
    return std::array{colors.brightness, colors.contrast, colors.hue, colors.saturation, colors.gamma};
  };
  const auto set = [&](const Colors& colors) {
    return ddi9().Call(&VistaDeviceFuncs::setOverlayColorControls, &colors);
  };
  EXPECT_THAT(get(), ElementsAre(750, 10'000, 0, 10'000, 1));

  ASSERT_EQ(set({.brightness = 5375, .contrast = 5000, .hue = -90, .saturation = 20'000, .gamma = 251, .flags = 0x2F}),
            HResult::Ok);
  EXPECT_EQ(kernel().GetControlCentre().GetColorControl(ColorControl::Brightness).current, 50);
  EXPECT_THAT(get(), ElementsAre(5375, 5000, -90, 20'000, 250));
  EXPECT_EQ(set({.hue = 200, .flags = Colors::kHue}), HResult::InvalidArgument);

  kernel().GetControlCentre().SetColorControl(ColorControl::Contrast,
                                              {.maximum = 100, .defaultValue = 100, .current = 100, .supported = 1});
  EXPECT_EQ(get()[1], 10'000);

  // Only the controls the display has are marked valid, whatever the caller's block held.
  kernel().GetControlCentre().SetColorControl(ColorControl::Brightness, {.supported = 0});
  Colors colors{.flags = 0xFFFFFFFF};
  ASSERT_EQ(ddi9().Call(&VistaDeviceFuncs::getOverlayColorControls, &colors), HResult::Ok);
  EXPECT_EQ(colors.flags, Colors::kContrast | Colors::kHue | Colors::kSaturation | Colors::kGamma);
  kernel().GetEscapes().Refuse(ServiceFunction::SetColorControls);
  EXPECT_EQ(set({.flags = Colors::kHue}), HResult::Fail);
}

}  // namespace
}  // namespace zyl::test
