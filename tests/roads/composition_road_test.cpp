// Several streams into one picture, through a host's video processor, on both compositors.
#include <cmath>

#include "platform/control.h"
#include "sim/host/host.h"
#include "support/device_fixture.h"
#include "support/painter.h"
#include "zyl/d3d9/channels.h"

namespace zyl::test {
namespace {

// Composes stacks of video and graphics planes on simulated chips and compares the pictures with
// those of a software painter. A test describes its stack as PaintedPlane values, lowest first;
// Compose turns them into streams of a video processor or into plane records of the Direct3D 9
// compositor channel, while Paint draws the same values for the expected picture. Where a
// background lies under the stack, it is a plane without a picture for the painter and a separate
// colour for the processor. Options have to be settled before the first use of host(), and a test
// that changes them later calls Stop() first.
constexpr int kWidth = 48, kHeight = 32;
constexpr sim::Rect kWhole = {0, 0, kWidth, kHeight};

// `picture` with the inside of `rect` taken from `before`: equal to `before` when nothing outside was touched.
Picture Outside(Picture picture, const Picture& before, const sim::Rect& rect) {
  // Source and destination are the same rectangle, so this copies without scaling. `picture` is
  // the function's own copy, and the caller's result stays as it was.
  sim::StretchPixels(picture.View(), rect, before.View(), rect);
  return picture;
}

// Flat chroma, so that the result does not depend on how it is interpolated.
Picture Ramps(Format format, uint32_t width, uint32_t height) {
  return Picture::Paint(format, width, height, [&](uint32_t x, uint32_t y) {
    // The cap matters only in large pictures: at (47, 31) the sum is 40 + 141 + 62 = 243, which
    // becomes 230. A picture of 32 x 24 ends at 179.
    const auto level = static_cast<float>(std::min(40 + 3 * x + 2 * y, 230u));
    // In RGB, green falls as red rises, so the sum of the two stays at 250 while the colour
    // changes from pixel to pixel.
    return sim::IsYuv(format) ? Pixel{level, 110, 150, 255} : Pixel{level, 250 - level, 90, 255};
  });
}

// A grey picture of 32 x 24 inside a larger surface, whose other rows and columns are far from grey.
constexpr sim::Rect kPictureInSurface = {4, 4, 36, 28};

Picture PictureInALargerSurface() {
  return Picture::Paint(Format::Nv12, 40, 32, [](uint32_t x, uint32_t y) {
    // These bounds must agree with kPictureInSurface. Luma 126 in studio range is (126 - 16) / 219
    // * 255, about 128, which is why the tests expect a grey of 128.
    return x >= 4 && x < 36 && y >= 4 && y < 28 ? Pixel{126, 128, 128, 255} : Pixel{235, 16, 240, 255};
  });
}

struct Road {
  const char* name;
  DeviceOptions options;
  // Set for the roads on which blending layers into an NV12 output is expected to fail.
  // LayersBlendIntoAnNv12OutputOrTheBlitFails chooses its expectation by it.
  bool hasKernels = false;
};

// The instantiations below make test names from this text, so each road's name must be unique and
// hold only characters that are valid in a test name.
void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

// The two entries for chip 142 differ only in EnablePCOMShaders, so a test that fails on one of
// them points to the compositor and not to the chip. Chip 143 is marked as using kernels without
// that setting.
const Road kRoads[] = {
    {"PixelPrograms110", {.chip = {110, 20}}},
    {"PixelPrograms142", {.chip = {142, 1}}},
    {"Kernels142", {.chip = {142, 1}, .settings = {{Setting::EnablePCOMShaders, 1}}}, true},
    {"Kernels143", {.chip = {143, 40}}, true},
};

// Shared by the tests that run on every road and by those tied to one high-dynamic-range chip. It
// leaves the choice of options to the derived classes.
class Composer : public DeviceTest {
 protected:
  // Every plane passed here needs a picture, since it is dereferenced without a check. Callers
  // therefore cut off the painter's background plane and give its colour in `output` instead.
  Picture Compose(const Picture& before, std::span<const PaintedPlane> planes, const sim::BlitOutput& output) {
    // Half a step more, as the driver truncates.
    const auto unit = [](int level) { return (static_cast<float>(level) + 0.5f) / 255; };
    // Owns the uploads until the blit is done, as the streams hold only raw pointers. Growth of
    // the vector moves the owners and not the surfaces, so pointers taken earlier stay valid.
    std::vector<std::unique_ptr<sim::HostSurface>> surfaces;
    std::vector<sim::BlitStream> streams;
    for (const PaintedPlane& plane : planes) {
      sim::BlitStream& stream = streams.emplace_back();
      stream.pSurface = surfaces.emplace_back(host().Upload(*plane.picture)).get();
      stream.destination = plane.dest;
      // The cast relies on the rotation's values counting quarter turns from zero, as PaintedPlane
      // does.
      stream.rotation = static_cast<sim::Rotation>(plane.quarterTurns);
      stream.autoProcessing = false;
      // A plane without alpha leaves the stream's value unset, which is not the same as asking for
      // 255: ComposeRandomStacks has the painter ignore the pixels' own alpha in that case. A
      // level of 128 is sent as 128.5 / 255, which still truncates to 128 after rounding in
      // floating point.
      if (plane.alpha) stream.alpha = unit(*plane.alpha);
      if (plane.lumaKey) stream.lumaKey = {unit(plane.lumaKey->first), unit(plane.lumaKey->second)};
    }
    // The target starts out as `before` and not as an empty surface, so that a caller can tell
    // whether anything outside the output rectangle was written.
    const auto pTarget = host().Upload(before);
    host().CreateProcessor({kWidth, kHeight, kWidth, kHeight})->Blit(*pTarget, streams, output);
    return pTarget->ReadBack();
  }

  // Each seed gives one repeatable stack, from `firstSeed` on. `twoPlanes` replaces the NV12
  // layout of the random videos, and a `gamma` other than 1 tells the painter to expect a curve on
  // video planes and allows a larger difference.
  void ComposeRandomStacks(uint32_t firstSeed, uint32_t count, Format target = Format::Xrgb,
                           Format twoPlanes = Format::Nv12, float gamma = 1) {
    const Picture before = Noise(Format::Xrgb, kWidth, kHeight).Converted(target);
    // The target leaves a border on each side and has odd left, right and bottom edges, so
    // clipping is tested at places that do not fall on the chroma grid.
    const sim::BlitOutput output{.target = sim::Rect{3, 2, 45, 31},
                                 .colorSpace = sim::ColorSpace::RgbFullG22P709,
                                 .background = {0, 255, 255, 255}};
    for (uint32_t seed = firstSeed; seed < firstSeed + count; ++seed) {
      std::mt19937 random(seed);
      // This first plane stands for the background in the painter's stack. It covers the whole
      // picture, but Paint is given the output rectangle to draw in, as the blit is.
      std::vector<PaintedPlane> planes = {{.color = output.background, .dest = kWhole}};
      // Stacks have 2 to 7 planes, and one seed in four may turn them. Seed 7 gives 2 + 7 % 6 = 3
      // planes that may be turned, seed 11 gives 7.
      for (uint32_t n = 0; n < 2 + seed % 6; ++n) {
        PaintedPlane& plane = planes.emplace_back(RandomPlane(random, kWidth, kHeight, /*mayTurn=*/seed % 4 == 3));
        // Without a plane alpha the processor takes the stream as opaque, whatever alpha its
        // pixels hold, so the painter has to do the same.
        plane.ignoresPixelAlpha = !plane.alpha;
        // Only NV12 pictures change layout. Packed video and graphics stay as drawn, so a ten-bit
        // run still mixes them with the other formats.
        if (plane.picture->GetFormat() == Format::Nv12) plane.picture = plane.picture->Converted(twoPlanes);
        // The curve belongs to video alone, so graphics planes keep the painter's default.
        if (sim::IsYuv(plane.picture->GetFormat())) plane.gamma = gamma;
      }
      const Picture result = Compose(before, std::span(planes).subspan(1), output);
      // The curve is steep near black, where it makes up to 2 of 255 of the matrices' rounding into 8.
      const float tolerance = gamma == 1 ? 3 : 8;
      // An assertion and not an expectation: the first wrong stack ends the run, and the seed in
      // the message is enough to draw it again.
      ASSERT_THAT(result, PixelsNear(Paint(before, *output.target, planes), tolerance)) << "seed " << seed;
      // Pixels outside the target must be identical, with no tolerance, because nothing may write
      // there at all.
      ASSERT_THAT(Outside(result, before, *output.target), SamePixels(before)) << "seed " << seed;
    }
  }

  // An opaque video under a translucent one and graphics planes: the blocks hold two videos with and without a plane
  // above them, and one video under one or two planes.
  void ComposeEveryPairOfVideoLayouts(Format twoPlanes) {
    const Picture before = Noise(Format::Xrgb, kWidth, kHeight);
    for (Format lower : {twoPlanes, Format::Yuy2}) {
      for (Format upper : {twoPlanes, Format::Yuy2}) {
        // No plane is scaled here. The second video spans x 4 to 36 and y 4 to 24; the first
        // graphics plane crosses its right and bottom edges and the second its top and right
        // edges. The last plane starts at x = 36, where that video ends, and overlaps the first
        // graphics plane from 36 to 40, which gives one video under two planes.
        const std::vector<PaintedPlane> planes = {
            {.picture = Ramps(lower, kWidth, kHeight), .dest = kWhole, .ignoresPixelAlpha = true},
            {.picture = Ramps(upper, 32, 20), .dest = {4, 4, 36, 24}, .alpha = 150},
            {.picture = Ramps(Format::Argb, 16, 16), .dest = {24, 12, 40, 28}, .alpha = 200},
            {.picture = Picture::Solid(Format::Argb, 8, 8, {200, 30, 60, 160}), .dest = {30, 2, 38, 10}, .alpha = 255},
            {.picture = Picture::Solid(Format::Argb, 8, 16, {20, 90, 220, 255}),
             .dest = {36, 14, 44, 30},
             .alpha = 120},
        };
        // The lowest video is opaque and covers everything, so neither `before` nor the default
        // background can show in the result.
        EXPECT_THAT(Compose(before, planes, {}), PixelsNear(Paint(before, kWhole, planes), 3))
            << testing::PrintToString(lower) << " under " << testing::PrintToString(upper);
      }
    }
  }
};

class CompositionRoad : public Composer, public testing::WithParamInterface<Road> {
 protected:
  // The options are copied when the test object is made, before the test body runs, so a test can
  // still add settings as long as it does so before it first uses the host.
  CompositionRoad() { options = GetParam().options; }
};

// Seeds 0 to 11 go twice through all the stack sizes from 2 to 7 planes, and seeds 3, 7 and 11 may
// have turned planes.
TEST_P(CompositionRoad, RandomStacksEqualThePainter) { ComposeRandomStacks(0, 12); }

TEST_P(CompositionRoad, EveryPairOfVideoLayoutsBlendsUnderGraphics) { ComposeEveryPairOfVideoLayouts(Format::Nv12); }

// The slider at 200 asks for the square root.
TEST_P(CompositionRoad, RandomStacksEqualThePainterWithTheGammaCurve) {
  options.settings.insert(
      options.settings.end(),
      {{Setting::PAVONextVideoSettings_NA, 1}, {Setting::CmMode_StaticGamma, 1}, {Setting::StaticGamma, 200}});
  // The exponent 0.5 is what the setting of 200 stands for. Seeds 30 to 37 give other stacks than
  // the test without the curve.
  ComposeRandomStacks(30, 8, Format::Xrgb, Format::Nv12, 0.5f);
}

TEST_P(CompositionRoad, RandomStacksEqualThePainterPlaneByPlane) {
  // Has to be added before the first compose, which is what brings up the device with these
  // options.
  options.settings.emplace_back(Setting::VForcePCOMMultipass, 1);
  ComposeRandomStacks(12, 6);
}

// The stack is deep enough for the output to be read back.
TEST_P(CompositionRoad, EveryRgbFormatKeepsRedAndBlueApart) {
  const Pixel red = {255, 0, 0, 255};
  // The colours are chosen so that exchanged channels show. Blue at alpha 64 over opaque red gives
  // about (191, 0, 64); with red and blue exchanged it would be (64, 0, 191), far outside the
  // tolerance of 3.
  std::vector<PaintedPlane> planes = {
      {.color = red, .dest = kWhole},
      {.picture = Picture::Solid(Format::Nv12, 16, 16, {63, 102, 240}), .dest = {0, 0, 16, 16}},
      {.picture = Picture::Solid(Format::Abgr, 32, 16, red), .dest = {8, 8, 40, 24}, .alpha = 128},
      {.picture = Picture::Solid(Format::Yuy2, 32, 16, {63, 102, 240}), .dest = {8, 12, 40, 28}, .alpha = 128},
      {.picture = Picture::Solid(Format::Argb, 16, 16, {0, 0, 255, 255}), .dest = {24, 16, 40, 32}, .alpha = 64},
      {.picture = Picture::Solid(Format::Rgba16, 8, 16, {255, 255, 0, 255}), .dest = {0, 16, 8, 32}, .alpha = 160},
  };
  for (Format format : {Format::Argb, Format::Abgr, Format::Rgb10}) {
    const Picture before = Picture::Solid(format, kWidth, kHeight, {0, 0, 0, 255});
    EXPECT_THAT(Compose(before, std::span(planes).subspan(1), {.background = red}),
                PixelsNear(Paint(before, kWhole, planes), 3));
  }
}

TEST_P(CompositionRoad, AMirroredStreamIsFlippedAfterItIsTurned) {
  // Width and height are exchanged, 32 x 48, so that a quarter turn fills the 48 x 32 output
  // without scaling.
  const Picture video = Gradient(Format::Nv12, kHeight, kWidth);
  const Picture before(Format::Xrgb, kWidth, kHeight);
  const PaintedPlane plane{.picture = video, .dest = kWhole, .quarterTurns = 1};
  const Picture turned = Paint(before, kWhole, {&plane, 1});
  // Column 0 takes column 47 of the turned picture. Had the flip come before the turn, the result
  // would be upside down instead of mirrored from left to right.
  const auto mirrored = [&](uint32_t x, uint32_t y) { return turned.Get(kWidth - 1 - x, y); };
  EXPECT_THAT(host().Blit(video, Format::Xrgb, dxx::Size{kWidth, kHeight},
                          {.rotation = sim::Rotation::By90, .flipHorizontal = true, .autoProcessing = false}),
              PsnrAtLeast(Picture::Paint(Format::Xrgb, kWidth, kHeight, mirrored), 32));
}

TEST_P(CompositionRoad, ScaledAndTurnedVideoKeepsItsCorners) {
  const Picture video = Gradient(Format::Nv12, 32, 24);
  const Picture before(Format::Xrgb, kWidth, kHeight);
  for (int turns = 1; turns < 4; ++turns) {
    const PaintedPlane plane{.picture = video, .dest = kWhole, .quarterTurns = turns};
    // The painter gets a picture already scaled to its final size, so that it only has to turn it.
    // For one and three turns that size is 32 x 48 before the turn, for two turns 48 x 32.
    PaintedPlane unscaled = plane;
    unscaled.picture =
        turns == 2 ? video.Converted(Format::Nv12, kWidth, kHeight) : video.Converted(Format::Nv12, kHeight, kWidth);
    // Two different scalers are compared here, so the test asks for a signal-to-noise ratio over
    // the whole picture and not for a limit on each pixel.
    EXPECT_THAT(Compose(before, {&plane, 1}, {}), PsnrAtLeast(Paint(before, kWhole, {&unscaled, 1}), 40)) << turns;
  }
}

// A surface may be larger than the picture shown of it, as a decoder's or a cropped one is, and nothing around the
// source rectangle shows: at the picture's size, scaled or turned, alone or under a translucent graphics plane at the
// corner where the picture ends, through either host's processor.
TEST_P(CompositionRoad, NothingOfTheSurfaceOutsideTheSourceRectangleShows) {
  const Picture video = PictureInALargerSurface();
  const Picture logo = Picture::Solid(Format::Argb, 4, 4, {255, 0, 0, 255});
  // Since the source rectangle is plain grey, scaling and turning must leave plain grey. Any trace
  // of the surroundings moves a pixel away from 128.
  const Picture grey = Picture::Solid(Format::Xrgb, kWidth, kHeight, {128, 128, 128, 255});
  using enum sim::Rotation;
  struct Place {
    sim::Rect dest;
    sim::Rotation rotation = None;
    bool underLogo = true;
  };
  // The source is 32 x 24, so the list has it at its own size, turned into 24 x 32, enlarged to
  // the whole output, and reduced to 24 x 16. The last three leave out the logo, which makes the
  // video a lone stream.
  const Place kPlaces[] = {{{0, 0, 32, 24}},
                           {{0, 0, 24, 32}, By90},
                           {kWhole},
                           {kWhole, By90},
                           {kWhole, By180},
                           {kWhole, By270},
                           {{0, 0, 32, 24}, None, false},
                           {kWhole, None, false},
                           {{0, 0, 24, 16}, None, false}};
  for (sim::HostKind kind : {sim::HostKind::D3d11, sim::HostKind::D3d9}) {
    options.host = kind;
    const bool d3d9 = kind == sim::HostKind::D3d9;
    for (const auto& [dest, rotation, underLogo] : kPlaces) {
      // That host turns nothing, and the older chips blend its sub-stream into an enlarged picture before they scale
      // the two, which softens the sub-stream's edges.
      const bool enlarged = dest.Width() > kPictureInSurface.Width();
      if (d3d9 && (rotation != None || (underLogo && enlarged && options.chip.family < 143))) continue;
      // The logo covers the last 4 x 4 pixels of the destination, so an edge of the source and a
      // blended plane meet in the same block.
      const sim::Rect corner = {dest.right - 4, dest.bottom - 4, dest.right, dest.bottom};
      const auto pVideo = host().Upload(video);
      const auto pLogo = host().Upload(logo);
      std::vector<sim::BlitStream> streams = {{.pSurface = pVideo.get(),
                                               .source = kPictureInSurface,
                                               .destination = dest,
                                               .rotation = rotation,
                                               .autoProcessing = false}};
      if (underLogo)
        streams.push_back(
            {.pSurface = pLogo.get(), .destination = corner, .alpha = 128.5f / 255, .autoProcessing = false});
      // The target is black and the comparison is cropped to `dest`, because the grey expectation
      // holds only where the video is shown.
      const auto pTarget = host().Upload(Picture::Solid(Format::Xrgb, kWidth, kHeight, {0, 0, 0, 255}));
      host().CreateProcessor({kWidth, kHeight, kWidth, kHeight})->Blit(*pTarget, streams, {});
      const std::vector<PaintedPlane> planes = {{.picture = logo, .dest = corner, .alpha = 128}};
      // With no logo the span is empty and Paint has nothing to lay over the grey.
      const Picture expected = Paint(grey, kWhole, std::span(planes).first(underLogo ? 1 : 0));
      EXPECT_THAT(pTarget->ReadBack().Crop(dest), PixelsNear(expected.Crop(dest), 3))
          << (d3d9 ? "D3D9 " : "D3D11 ") << dest.right << "x" << dest.bottom << " turned " << static_cast<int>(rotation)
          << (underLogo ? " under a plane" : "");
    }
    // Needed before the next kind of host is chosen. The surfaces of the inner loop are already
    // gone by now, since they belong to its body.
    Stop();
  }
}

// Planes above leave the scaled video a block one pixel high, and one a pixel wide.
TEST_P(CompositionRoad, AScaledVideoShowsInABlockOnePixelHighOrWide) {
  const Picture video = Gradient(Format::Nv12, 32, 24);
  const Picture before(Format::Xrgb, kWidth, kHeight);
  const Picture grey = Picture::Solid(Format::Argb, kWidth, kHeight, {128, 128, 128, 255});
  // The greys cover rows 0 to 9 and, from row 11 down, columns 0 to 19 and 21 to 47. What remains
  // of the video is row 10 and, below it, column 20.
  const std::vector<PaintedPlane> planes = {
      {.picture = video, .dest = kWhole},
      {.picture = grey.Crop({0, 0, kWidth, 10}), .dest = {0, 0, kWidth, 10}},
      {.picture = grey.Crop({0, 0, 20, 21}), .dest = {0, 11, 20, 32}},
      {.picture = grey.Crop({0, 0, 27, 21}), .dest = {21, 11, kWidth, 32}},
  };
  PaintedPlane unscaled = planes[0];
  unscaled.picture = video.Converted(Format::Nv12, kWidth, kHeight);
  // Painted in two steps, because the video comes from the copy scaled beforehand while the greys
  // come from the original stack.
  const Picture expected = Paint(Paint(before, kWhole, {&unscaled, 1}), kWhole, std::span(planes).subspan(1));
  const Picture result = Compose(before, planes, {});
  // Only the thin strips are compared. Over the whole picture the ratio would be dominated by the
  // greys, and a wrong strip could pass unnoticed.
  EXPECT_THAT(result.Crop({0, 10, kWidth, 11}), PsnrAtLeast(expected.Crop({0, 10, kWidth, 11}), 30));
  EXPECT_THAT(result.Crop({20, 11, 21, kHeight}), PsnrAtLeast(expected.Crop({20, 11, 21, kHeight}), 30));
}

TEST_P(CompositionRoad, AnNv12OutputGetsExactLumaAndTheBackground) {
  // Odd rows are 50 brighter than even ones, so filtering or a shift by one row shows in the luma
  // at once. The chroma is flat, and luma ends at 40 + 120 + 50 = 210, without clipping.
  const Picture video = Picture::Paint(Format::Nv12, 16, 24, [](uint32_t x, uint32_t y) {
    return Pixel{static_cast<float>(40 + 8 * x + (y % 2) * 50), 100, 150, 255};
  });
  for (const int turns : {1, 3}) {
    // All destinations have even edges, so each 2 x 2 chroma block of the NV12 output belongs to
    // one plane or to the background and never needs a mixed value.
    const std::vector<PaintedPlane> planes = {
        {.picture = video, .dest = {2, 4, 18, 28}},
        {.picture = video.Converted(Format::Yuy2), .dest = {20, 4, 44, 20}, .quarterTurns = turns},
        {.picture = Picture::Solid(Format::Argb, 8, 8, {0, 0, 255, 255}), .dest = {24, 22, 32, 30}},
    };
    // The expectation is computed pixel by pixel and not with Paint, since unscaled video has to
    // arrive with its luma values unchanged.
    const Picture expected = Picture::Paint(Format::Nv12, kWidth, kHeight, [&](uint32_t x, uint32_t y) {
      if (x >= 2 && x < 18 && y >= 4 && y < 28) return video.Get(x - 2, y - 4);
      // The turned video lies at (20, 4). For one turn its top left pixel comes from (0, 23), the
      // bottom left of the source, which is a clockwise turn; for three turns it comes from (15,
      // 0), the top right.
      if (x >= 20 && x < 44 && y >= 4 && y < 20)
        return turns == 1 ? video.Get(y - 4, 43 - x) : video.Get(19 - y, x - 20);
      if (x >= 24 && x < 32 && y >= 22 && y < 30) return Pixel{32, 240, 118, 255};
      return Pixel{63, 102, 240, 255};
    });
    EXPECT_THAT(Compose(Picture(Format::Nv12, kWidth, kHeight), planes, {.background = {255, 0, 0, 255}}),
                PixelsNear(expected, 1))
        << turns;
  }
}

// BT.601 red becomes BT.709 red, which the standard formulas give as (81, 90, 240) and (63, 102, 240).
TEST_P(CompositionRoad, AnNv12OutputTakesVideoFromAnotherColorSpace) {
  const auto pVideo = host().Upload(Picture::Solid(Format::Nv12, kWidth, kHeight, {81, 90, 240}));
  const auto pLogo = host().Upload(Picture::Solid(Format::Argb, 8, 8, {0, 0, 255, 255}));
  const auto pTarget = host().Upload(Picture(Format::Nv12, kWidth, kHeight));
  // The first stream names BT.601 while the output names BT.709, so its samples must be converted
  // and cannot simply be copied, even though both are NV12.
  const sim::BlitStream streams[] = {{.pSurface = pVideo.get(), .colorSpace = sim::ColorSpace::YcbcrStudioG22LeftP601},
                                     {.pSurface = pLogo.get(), .destination = sim::Rect{0, 0, 8, 8}}};
  host()
      .CreateProcessor({kWidth, kHeight, kWidth, kHeight})
      ->Blit(*pTarget, streams, {.colorSpace = sim::ColorSpace::YcbcrStudioG22LeftP709});
  const Picture result = pTarget->ReadBack();
  EXPECT_THAT(result.Get(4, 4), ColorNear({32, 240, 118}, 2));
  // The crop starts at (8, 8), beyond the logo, so a single flat colour describes everything that
  // is compared.
  EXPECT_THAT(result.Crop({8, 8, kWidth, kHeight}),
              PixelsNear(Picture::Solid(Format::Nv12, kWidth - 8, kHeight - 8, {63, 102, 240}), 2));
}

// The kernels cannot blend into NV12.
TEST_P(CompositionRoad, LayersBlendIntoAnNv12OutputOrTheBlitFails) {
  const Pixel red = {255, 0, 0, 255};
  const std::vector<PaintedPlane> overVideo = {
      {.picture = Picture::Solid(Format::Nv12, kWidth, kHeight, {90, 110, 150}), .dest = kWhole},
      {.picture = Picture::Solid(Format::Argb, 24, 16, {40, 200, 90, 200}), .dest = {4, 4, 28, 20}, .alpha = 180},
      {.picture = Picture::Solid(Format::Yuy2, 24, 16, {180, 140, 100}), .dest = {16, 10, 40, 26}, .alpha = 100},
  };
  // Also the background, graphics under a video and graphics over graphics.
  const std::vector<PaintedPlane> overColor = {
      {.color = red, .dest = kWhole},
      {.picture = Picture::Solid(Format::Argb, 24, 32, {40, 200, 90, 255}), .dest = {0, 0, 24, 32}},
      {.picture = Picture::Solid(Format::Nv12, 32, 16, {120, 100, 170}), .dest = {8, 4, 40, 20}, .alpha = 150},
      {.picture = Picture::Solid(Format::Argb, 16, 20, {200, 60, 220, 255}), .dest = {18, 10, 34, 30}, .alpha = 120},
  };
  for (const auto& planes : {overVideo, overColor}) {
    // A first plane without a picture is the background. As an offset for subspan, true skips that
    // plane and false keeps the whole stack.
    const bool hasColor = !planes.front().picture;
    // A lambda, so that the same call can be compared with the painter on one road and handed to
    // ResultOf on another.
    const auto compose = [&] {
      return Compose(Picture(Format::Nv12, kWidth, kHeight), std::span(planes).subspan(hasColor),
                     {.background = hasColor ? red : Pixel{0, 0, 0, 255}});
    };
    if (GetParam().hasKernels) {
      AllowAssertions();
      EXPECT_EQ(ResultOf(compose), HResult::Fail);
      continue;
    }
    // The painter works in RGB and the finished picture is converted once, so the layers are
    // blended before the chroma is reduced. The tolerance of 2 covers the rounding of both ways.
    EXPECT_THAT(compose(),
                PixelsNear(Paint(Picture(Format::Xrgb, kWidth, kHeight), kWhole, planes).Converted(Format::Nv12), 2))
        << hasColor;
  }
}

TEST_P(CompositionRoad, ALoneStreamIsCroppedToTheTarget) {
  const Picture before = Noise(Format::Xrgb, kWidth, kHeight);
  const sim::BlitOutput output{.target = sim::Rect{3, 2, 45, 31}, .background = {0, 255, 255, 255}};
  for (Format format : {Format::Nv12, Format::Yuy2, Format::Argb}) {
    // These reach beyond the top and right edges, beyond the left and bottom edges, lie inside the
    // target, and miss it altogether. In the last case only the background may appear.
    for (const sim::Rect& dest :
         {sim::Rect{19, -8, 65, 14}, sim::Rect{-9, 5, 29, 40}, sim::Rect{8, 6, 40, 26}, sim::Rect{-40, -20, -8, -4}}) {
      // The ramp has the size of its destination, negative coordinates included, so cropping is
      // tested without scaling. A wrong offset shows, as each step in x changes the level by 3 and
      // each in y by 2.
      const std::vector<PaintedPlane> planes = {
          {.color = output.background, .dest = kWhole},
          {.picture = Ramps(format, static_cast<uint32_t>(dest.Width()), static_cast<uint32_t>(dest.Height())),
           .dest = dest}};
      EXPECT_THAT(Compose(before, std::span(planes).subspan(1), output),
                  PixelsNear(Paint(before, *output.target, planes), 3))
          << testing::PrintToString(format) << " at " << dest.left << ", " << dest.top;
    }
  }
}

// A video that would otherwise go straight through the pipeline must still be laid over what lies below it.
TEST_P(CompositionRoad, ALoneTranslucentOrKeyedVideoShowsTheBackground) {
  const Picture before = Noise(Format::Xrgb, kWidth, kHeight);
  const sim::BlitOutput output{.target = sim::Rect{3, 2, 45, 31},
                               .colorSpace = sim::ColorSpace::RgbFullG22P709,
                               .background = {0, 255, 255, 255}};
  struct Case {
    Format format;
    int alpha;
    std::optional<std::pair<int, int>> lumaKey;
  };
  // The 32 x 24 ramp has luma 40 to 179, so it has values below, inside and above both key ranges,
  // 60 to 120 and 100 to 170.
  for (const Case& c : {Case{Format::Nv12, 128}, Case{Format::Yuy2, 200}, Case{Format::Nv12, 160, {{60, 120}}},
                        Case{Format::Yuy2, 90, {{100, 170}}}}) {
    const std::vector<PaintedPlane> planes = {
        {.color = output.background, .dest = kWhole},
        {.picture = Ramps(c.format, 32, 24), .dest = {8, 4, 40, 28}, .alpha = c.alpha, .lumaKey = c.lumaKey}};
    EXPECT_THAT(Compose(before, std::span(planes).subspan(1), output),
                PixelsNear(Paint(before, *output.target, planes), 3))
        << testing::PrintToString(c.format) << " at alpha " << c.alpha << (c.lumaKey ? ", keyed" : "");
  }
}

// No program or kernel writes these layouts.
TEST_P(CompositionRoad, LayersAreNotComposedIntoAPackedOrTenBitVideoOutput) {
  AllowAssertions();
  const std::vector<PaintedPlane> planes = {
      {.picture = Picture::Solid(Format::Nv12, kWidth, kHeight, {90, 110, 150}), .dest = kWhole},
      {.picture = Picture::Solid(Format::Argb, 24, 16, {40, 200, 90, 255}), .dest = {4, 4, 28, 20}},
  };
  // Refusal has to be reported as a failed blit. The same two layers in an RGB output would be
  // ordinary work.
  for (Format format : {Format::Yuy2, Format::P010})
    EXPECT_EQ(ResultOf([&] { Compose(Picture(format, kWidth, kHeight), planes, {}); }), HResult::Fail)
        << testing::PrintToString(format);
}

TEST_P(CompositionRoad, EachEyeGetsItsViewAndAMonoStreamShowsInBoth) {
  const auto pLeft = host().Upload(Picture::Solid(Format::Nv12, 16, 16, {63, 102, 240}));
  const auto pRight = host().Upload(Picture::Solid(Format::Nv12, 16, 16, {32, 240, 118}));
  const auto pLogo = host().Upload(Picture::Solid(Format::Argb, 8, 8, {0, 255, 0, 255}));
  // One slice for each eye; the loop below reads them back separately.
  const auto pTarget = host().CreateSurface({Format::Xrgb, 16, 16, /*slices=*/2});
  // Only the video names a stereo format and a second surface. The logo gives one picture, which
  // has to reach both slices.
  const sim::BlitStream streams[] = {
      {.pSurface = pLeft.get(), .stereo = sim::StereoFormat::Separate, .pRightSurface = pRight.get()},
      {.pSurface = pLogo.get(), .destination = sim::Rect{8, 8, 16, 16}}};
  host().CreateProcessor({16, 16, 16, 16})->Blit(*pTarget, streams, {.stereo = true});
  for (uint32_t eye = 0; eye < 2; ++eye) {
    const Picture result = pTarget->Slice(eye).ReadBack();
    // (4, 4) lies outside the logo and shows the eye's own video, red on the left and blue on the
    // right. (12, 12) lies inside the logo, which is opaque and must keep its green exactly.
    EXPECT_THAT(result.Get(4, 4), ColorNear(eye == 0 ? Pixel{255, 0, 0} : Pixel{0, 0, 255}, 3));
    EXPECT_THAT(result.Get(12, 12), ColorNear({0, 255, 0}, 0));
  }
}

// The same kind of stacks as the plane records of a Direct3D 9 application, through the host's compositor channel.
class D3d9CompositionRoad : public DeviceTest, public testing::WithParamInterface<Road> {
 protected:
  using Request = d3d9::CompositorRequest;

  D3d9CompositionRoad() {
    options = GetParam().options;
    options.host = sim::HostKind::D3d9;
  }

  // Sends one record through the compositor channel and returns the compositor's own answer.
  // `pRecord` must name the member that belongs to `function`, as nothing here checks that the two
  // agree. The surfaces travel beside the record, in the order the caller lists them.
  template <typename Record>
  PcomResult Call(Request::Function function, Record Request::*pRecord, const Record& record,
                  std::vector<sim::HostSurface*> surfaces = {}) {
    // Opened at the first call, so that a test can still add settings before it. Later calls keep
    // the channel, and with it the compositor that Create made.
    if (!m_pChannel) m_pChannel = host().OpenChannel(d3d9::kCompositorChannel);
    m_pRequest->function = function;
    std::construct_at(&(m_pRequest.get()->*pRecord), record);
    // Two results are kept apart: whether the channel carried the call is checked here, and what
    // the compositor said about it is left to the caller.
    EXPECT_EQ(m_pChannel->Call({.pJob = m_pRequest.get(), .surfaces = std::move(surfaces)}), HResult::Ok);
    return m_pRequest->result;
  }

  // A video with a key is a sub-video.
  static PcomPlaneRecord RecordOf(const PaintedPlane& plane) {
    const auto toRecord = [](const sim::Rect& rect) { return PcomRect{rect.left, rect.top, rect.right, rect.bottom}; };
    PcomPlaneRecord record{.planeKind = PcomPlaneKind::Graphics, .dstRect = toRecord(plane.dest)};
    // The flags say which fields count. An alpha of 0 without kAlpha therefore means that none was
    // given, not that the plane is invisible.
    record.flags = (plane.alpha ? pcom_plane::kAlpha : 0) | (plane.lumaKey ? pcom_plane::kLumaKey : 0);
    record.alpha = plane.alpha.value_or(0);
    if (plane.lumaKey) std::tie(record.lumaKeyLow, record.lumaKeyHigh) = *plane.lumaKey;
    if (!plane.picture) {
      record.flags |= pcom_plane::kSolid;
      // Packs the colour from the top byte down as alpha, red, green, blue. Opaque red, {255, 0,
      // 0, 255}, becomes 0xFFFF0000.
      for (int channel : {3, 0, 1, 2}) record.fillColor = record.fillColor << 8 | std::lround(plane.color[channel]);
      // A solid plane has neither a surface nor a source rectangle, so the rest does not apply to
      // it.
      return record;
    }
    // Every plane with a picture carries the same number, so it cannot tell them apart. That is
    // left to the position in the list of surfaces that Compose passes along.
    record.surface = 1;
    // The whole picture by default; Compose replaces this for the second plane of the stack when
    // it is given a source rectangle.
    record.srcRect = toRecord(plane.picture->View().Bounds());
    if (sim::IsYuv(plane.picture->GetFormat())) {
      record.planeKind = plane.lumaKey ? PcomPlaneKind::SubVideo : PcomPlaneKind::MainVideo;
      record.flags |= pcom_plane::kColorSpace;
      record.colorStandard = PcomColorStandard::Bt709;
    }
    return record;
  }

  void ComposeRandomStacks(uint32_t firstSeed, uint32_t count);
  // As through the other host's processor, unturned.
  void ShowOnlyTheSourceRectangle();
  // The planes after the first, which stands for what lies under them all, over `before` in one frame. The second
  // shows `source` of its picture, or all of it.
  Picture Compose(const Picture& before, const sim::Rect& output, std::span<const PaintedPlane> planes,
                  const std::optional<sim::Rect>& source = {});

 private:
  std::unique_ptr<sim::HostChannel> m_pChannel;
  // One request serves every call, and its result is read before the next call reuses it.
  std::unique_ptr<Request> m_pRequest = std::make_unique<Request>();
};

void D3d9CompositionRoad::ComposeRandomStacks(uint32_t firstSeed, uint32_t count) {
  // The compositor has to exist before the first frame. If Create fails, the assertion ends the
  // test here, as no later call could mean anything.
  ASSERT_EQ(Call(Request::Function::Create, &Request::create, {{.flags = pcom_create::kDirectTarget}}), PcomResult::Ok);
  const sim::Rect output = {2, 3, 47, 30};
  const Picture before = Noise(Format::Xrgb, kWidth, kHeight);
  for (uint32_t seed = firstSeed; seed < firstSeed + count; ++seed) {
    std::mt19937 random(seed);
    std::vector<PaintedPlane> planes = {{.color = {0, 0, 0, 255}, .dest = kWhole}};
    // From 1 to 7 planes lie above the black one. Seed 13 gives 1 + 13 % 7 = 7.
    for (uint32_t n = 0; n < 1 + seed % 7; ++n) {
      PaintedPlane& plane = planes.emplace_back(RandomPlane(random, kWidth, kHeight, /*mayTurn=*/false));
      // About one in five of the upper planes becomes solid red at the same place, which brings in
      // records without a surface. The first one is left alone, and no random number is drawn for
      // it.
      if (n > 0 && random() % 5 == 0) plane = {.color = {255, 0, 0, 255}, .dest = plane.dest};
    }
    const Picture result = Compose(before, output, planes);
    ASSERT_THAT(result, PixelsNear(Paint(before, output, planes), 3)) << "seed " << seed;
    ASSERT_THAT(Outside(result, before, output), SamePixels(before)) << "seed " << seed;
  }
}

void D3d9CompositionRoad::ShowOnlyTheSourceRectangle() {
  ASSERT_EQ(Call(Request::Function::Create, &Request::create, {{.flags = pcom_create::kDirectTarget}}), PcomResult::Ok);
  // At the first size the source is shown pixel for pixel. At the second it is enlarged, where a
  // filter could reach beyond the source rectangle and bring in its surroundings.
  for (const sim::Rect& dest : {sim::Rect{0, 0, 32, 24}, kWhole}) {
    const sim::Rect corner = {dest.right - 4, dest.bottom - 4, dest.right, dest.bottom};
    const std::vector<PaintedPlane> planes = {
        {.color = {0, 0, 0, 255}, .dest = kWhole},
        {.picture = PictureInALargerSurface(), .dest = dest},
        {.picture = Picture::Solid(Format::Argb, 4, 4, {255, 0, 0, 255}), .dest = corner, .alpha = 128}};
    // Only the last plane is painted, over plain grey: that is what the middle plane must look
    // like if nothing but its source rectangle is read.
    const Picture expected =
        Paint(Picture::Solid(Format::Xrgb, kWidth, kHeight, {128, 128, 128, 255}), kWhole, std::span(planes).last(1));
    EXPECT_THAT(Compose(Picture(Format::Xrgb, kWidth, kHeight), kWhole, planes, kPictureInSurface).Crop(dest),
                PixelsNear(expected.Crop(dest), 3))
        << dest.right << "x" << dest.bottom;
  }
}

Picture D3d9CompositionRoad::Compose(const Picture& before, const sim::Rect& output,
                                     std::span<const PaintedPlane> planes, const std::optional<sim::Rect>& source) {
  // `planes` must hold at least its first entry, which is not sent; otherwise the subtraction
  // would wrap round.
  PcomPlaneRequest request{.planeCount = static_cast<uint32_t>(planes.size() - 1)};
  std::vector<std::unique_ptr<sim::HostSurface>> uploaded;
  std::vector<sim::HostSurface*> surfaces;
  for (uint32_t n = 0; n < request.planeCount; ++n) {
    const PaintedPlane& plane = planes[n + 1];
    request.views[0][n] = RecordOf(plane);
    // Record 0 belongs to planes[1], the lowest plane that is really sent.
    if (n == 0 && source) request.views[0][n].srcRect = {source->left, source->top, source->right, source->bottom};
    // A solid plane adds a null entry, so that the position of each surface still matches that of
    // its record. `uploaded` owns the surfaces until the frame has ended.
    surfaces.push_back(plane.picture ? uploaded.emplace_back(host().Upload(*plane.picture)).get() : nullptr);
  }
  const auto pTarget = host().Upload(before);
  const PcomRect outputRect{output.left, output.top, output.right, output.bottom};
  // The three calls must come in this order, and the target is read only after EndFrame. They are
  // expectations and not assertions, because an assertion needs a function that returns nothing.
  EXPECT_EQ(Call(Request::Function::BeginFrame, &Request::beginFrame, {.outputRect = outputRect, .target = 1},
                 {pTarget.get()}),
            PcomResult::Ok);
  EXPECT_EQ(Call(Request::Function::QueuePlanes, &Request::planes, request, surfaces), PcomResult::Ok);
  EXPECT_EQ(Call(Request::Function::EndFrame, &Request::endFrame, {}), PcomResult::Ok);
  return pTarget->ReadBack();
}

TEST_P(D3d9CompositionRoad, RandomStacksEqualThePainter) { ComposeRandomStacks(0, 14); }

// A keyed sub-video hides what lies below it only where its luma is not keyed out, even at full alpha.
TEST_P(D3d9CompositionRoad, AKeyedSubVideoAtFullAlphaShowsTheVideoBelowWhereItIsKeyed) {
  ASSERT_EQ(Call(Request::Function::Create, &Request::create, {{.flags = pcom_create::kDirectTarget}}), PcomResult::Ok);
  const Picture before = Noise(Format::Xrgb, kWidth, kHeight);
  for (Format format : {Format::Nv12, Format::Yuy2}) {
    // The middle video is opaque and covers the output. The keyed one above it has luma 40 to 179
    // around a key of 60 to 120, so it has pixels on both sides of the range as well as inside it.
    // Taking alpha 255 alone to mean opaque would lose the video below.
    const std::vector<PaintedPlane> planes = {
        {.color = {0, 0, 0, 255}, .dest = kWhole},
        {.picture = Ramps(Format::Nv12, kWidth, kHeight), .dest = kWhole, .ignoresPixelAlpha = true},
        {.picture = Ramps(format, 32, 24), .dest = {8, 4, 40, 28}, .alpha = 255, .lumaKey = {{60, 120}}}};
    EXPECT_THAT(Compose(before, kWhole, planes), PixelsNear(Paint(before, kWhole, planes), 3))
        << testing::PrintToString(format);
  }
}

TEST_P(D3d9CompositionRoad, NothingOfTheSurfaceOutsideTheSourceRectangleShows) { ShowOnlyTheSourceRectangle(); }

TEST_P(D3d9CompositionRoad, NothingOfTheSurfaceOutsideTheSourceRectangleShowsPlaneByPlane) {
  // Added before the first Call, which opens the channel on a device with these options.
  options.settings.emplace_back(Setting::VForcePCOMMultipass, 1);
  ShowOnlyTheSourceRectangle();
}

TEST_P(D3d9CompositionRoad, RandomStacksEqualThePainterPlaneByPlane) {
  options.settings.emplace_back(Setting::VForcePCOMMultipass, 1);
  // Seeds 14 to 20 go once through all the sizes from 1 to 7 planes.
  ComposeRandomStacks(14, 7);
}

INSTANTIATE_TEST_SUITE_P(On, D3d9CompositionRoad, testing::ValuesIn(kRoads), testing::PrintToStringParamName());

// This chip has all the high-dynamic-range kernels.
class HdrComposition : public Composer {
 protected:
  HdrComposition() { options = {.chip = {141, 40}, .settings = {{Setting::EnablePCOMShaders, 1}}}; }
};

TEST_F(HdrComposition, TenBitVideoEqualsThePainter) { ComposeRandomStacks(0, 12, Format::Xrgb, Format::P010); }

TEST_F(HdrComposition, EveryPairOfVideoLayoutsBlendsUnderGraphics) { ComposeEveryPairOfVideoLayouts(Format::P010); }

// The noise under the stack is converted to the floating-point format too, and outside the target
// it must come back unchanged.
TEST_F(HdrComposition, AFloatingPointOutputEqualsThePainter) { ComposeRandomStacks(0, 12, Format::Rgba16F); }

TEST_F(HdrComposition, PqVideoAndGraphicsMeetInLinearLight) {
  // 100 cd/m² is code 509 of studio-range PQ, and 1.25 of the output's 80 cd/m².
  const auto pVideo = host().Upload(Picture::Solid(Format::P010, 16, 16, {509 / 4.0f, 128, 128}));
  const auto pGraphics = host().Upload(Picture::Solid(Format::Abgr, 8, 16, {255, 0, 0, 255}));
  const auto pTarget = host().CreateSurface({Format::Rgba16F, 16, 16});
  // The graphics plane covers only the right half, so one blit shows the video alone on the left
  // and the blend on the right.
  const sim::BlitStream streams[] = {
      {.pSurface = pVideo.get(), .colorSpace = sim::ColorSpace::YcbcrStudioG2084LeftP2020},
      {.pSurface = pGraphics.get(), .destination = sim::Rect{8, 0, 16, 16}, .alpha = 0.5f},
  };
  host().CreateProcessor({16, 16, 16, 16})->Blit(*pTarget, streams, {.colorSpace = sim::ColorSpace::RgbFullG10P709});
  const Picture result = pTarget->ReadBack();
  // Pictures count 1.0 as 255, so 1.25 is 318.75. The value lies above the usual range and
  // survives because the target is floating point.
  constexpr float kGrey = 1.25f * 255;
  EXPECT_THAT(result.Get(2, 8), ColorNear({kGrey, kGrey, kGrey}, 6));
  // Half of each in linear light: red is (318.75 + 255) / 2, about 287, while green and blue are
  // half the grey, about 159. Blending the coded signals would give other values.
  EXPECT_THAT(result.Get(12, 8), ColorNear({(kGrey + 255) / 2, kGrey / 2, kGrey / 2}, 12));
}

// By SMPTE ST 2084, the 80 cd/m² of standard white are 0.486, and a tenth of that is 0.282.
// A ten-bit video under a graphics plane, into an eight-bit video output, as its eight-bit copy would come out. The
// chips whose kernel table has no high-dynamic-range composition kernels refuse it.
TEST_F(HdrComposition, TenBitVideoComposesIntoAnEightBitVideoOutput) {
  const Picture video = Ramps(Format::P010, kWidth, kHeight);
  const Picture logo = Picture::Solid(Format::Argb, 16, 8, {30, 200, 90, 255});
  // Runs the same stack with the video as P010 or as NV12. The second serves as the expected
  // picture, so no painter is needed.
  const auto compose = [&](Format videoFormat) {
    const std::vector<PaintedPlane> planes = {{.picture = video.Converted(videoFormat), .dest = kWhole},
                                              {.picture = logo, .dest = {8, 8, 24, 16}}};
    return Compose(Picture(Format::Nv12, kWidth, kHeight), planes, {});
  };
  for (uint32_t revision : {0u, 0xD0u}) {
    // Replaces the whole set of options, including the setting that the constructor made. Stop()
    // at the end of the loop lets the next chip take effect.
    options = {.chip = {143, revision}};
    EXPECT_THAT(compose(Format::P010), PixelsNear(compose(Format::Nv12), 1)) << revision;
    Stop();
  }
  options = {.chip = {143, 40}};
  // Called only now, so that it does not cover the blits above, which have to succeed.
  AllowAssertions();
  EXPECT_EQ(ResultOf([&] { compose(Format::P010); }), HResult::Fail);
}

TEST_F(HdrComposition, StandardVideoIsCodedAsPq) {
  for (auto [light, signal] : {std::pair{1.0f, 0.486f}, {0.1f, 0.282f}}) {
    // Turns linear light into studio-range luma with an exponent of 1 / 2.2. Light 1 gives luma
    // 235 and an expected level of about 124; light 0.1 gives about 93 and 72.
    const float luma = 16 + 219 * std::pow(light, 1 / 2.2f), level = 255 * signal;
    // The picture is flat, so the half turn does not affect the value that is expected.
    const Picture output =
        host().Blit(Picture::Solid(Format::Nv12, 8, 8, {luma, 128, 128}), Format::Rgba16F, {},
                    {.rotation = sim::Rotation::By180}, {.colorSpace = sim::ColorSpace::RgbFullG2084P2020});
    EXPECT_THAT(output.Get(4, 4), ColorNear({level, level, level}, 1)) << light;
  }
}

// Each colour space that a stream may name has its standard's matrix and range. A grey shows the range of BT.2020
// alone, with no change of primaries in the way.
TEST_P(CompositionRoad, EachStreamColourSpaceHasItsStandardsColours) {
  using enum sim::ColorSpace;
  // Works out the expected RGB from the standard's two weights. Colour (90, 180, 200) in
  // studio-range BT.709 has y = 0.338, cb = 0.232 and cr = 0.321, which gives about (215, 37,
  // 196).
  const auto standard = [](Pixel yuv, double kr, double kb, bool full) {
    const double y = full ? yuv[0] / 255 : (yuv[0] - 16) / 219;
    const double cb = (yuv[1] - 128) / (full ? 255 : 224), cr = (yuv[2] - 128) / (full ? 255 : 224);
    // Red and blue follow directly from their differences. Green is what remains of y once their
    // weighted shares are taken off, so the three weights add up to 1.
    const double r = y + 2 * (1 - kr) * cr, b = y + 2 * (1 - kb) * cb, g = (y - kr * r - kb * b) / (1 - kr - kb);
    const auto level = [](double c) { return static_cast<float>(std::clamp(c, 0.0, 1.0) * 255); };
    return Pixel{level(r), level(g), level(b), 255};
  };
  // Grey 200 becomes about 214 if read as studio range and stays 200 as full range, a gap well
  // above the tolerance of 4.
  constexpr Pixel kColour = {90, 180, 200, 255}, kGrey = {200, 128, 128, 255};
  struct Case {
    sim::ColorSpace space;
    Pixel yuv;
    double kr, kb;
    bool full;
  };
  const Case cases[] = {
      {YcbcrStudioG22LeftP601, kColour, 0.299, 0.114, false},   {YcbcrFullG22LeftP601, kColour, 0.299, 0.114, true},
      {YcbcrStudioG22LeftP709, kColour, 0.2126, 0.0722, false}, {YcbcrFullG22LeftP709, kColour, 0.2126, 0.0722, true},
      {YcbcrFullG22P709X601, kColour, 0.299, 0.114, true},      {YcbcrStudioG22LeftP2020, kGrey, 0.2627, 0.0593, false},
      {YcbcrFullG22LeftP2020, kGrey, 0.2627, 0.0593, true},
  };
  for (const Case& c : cases) {
    // The exact comparison works because the cases use the same literal. A new BT.2020 case must
    // spell it the same way to be left out on these chips.
    if (c.kr == 0.2627 && GetParam().options.chip.family < 143) continue;  // earlier chips refuse BT.2020 streams
    const auto pVideo = host().Upload(Picture::Solid(Format::Nv12, kWidth, kHeight, c.yuv));
    const auto pTarget = host().Upload(Picture(Format::Xrgb, kWidth, kHeight));
    const sim::BlitStream streams[] = {{.pSurface = pVideo.get(), .colorSpace = c.space}};
    host().CreateProcessor({kWidth, kHeight, kWidth, kHeight})->Blit(*pTarget, streams);
    // The picture is flat, so one pixel from the middle is enough. The index in the message is the
    // position in `cases`, which needs `c` to be a reference into that array.
    EXPECT_THAT(pTarget->ReadBack().Get(kWidth / 2, kHeight / 2), ColorNear(standard(c.yuv, c.kr, c.kb, c.full), 4))
        << "case " << (&c - cases);
  }
}

TEST_P(CompositionRoad, ABlitThatRunsOutOfMemoryFailsOrIsWholeAndTheNextIsRight) {
  AllowAssertions();
  const std::vector<PaintedPlane> planes = {
      {.picture = Picture::Solid(Format::Nv12, 16, 16, {90, 110, 150}), .dest = {0, 0, 16, 16}},
      {.picture = Picture::Solid(Format::Argb, 8, 16, {40, 200, 90, 200}), .dest = {8, 0, 16, 16}, .alpha = 255}};
  const Picture expected = Paint(Picture(Format::Xrgb, 16, 16), {0, 0, 16, 16}, planes);
  // Uploaded before any allocation is made to fail, so the failures fall in the blit alone.
  const auto pVideo = host().Upload(*planes[0].picture), pLogo = host().Upload(*planes[1].picture);
  const sim::BlitStream streams[] = {{.pSurface = pVideo.get()},
                                     {.pSurface = pLogo.get(), .destination = planes[1].dest, .alpha = 1.0f}};
  // Fails the first allocation, then the second, and so on, until a pass gets by without reaching
  // the one that should fail. If a blit makes 5 allocations, pass 6 fails none, `made` is 5, and 7
  // <= 6 ends the loop.
  for (uint64_t n = 1, made = 0; n <= made + 1; ++n) {
    // Target and processor are new in each pass, so nothing that an earlier blit allocated or drew
    // can hide a failure. Both are made before the count starts.
    const auto pTarget = host().CreateSurface({Format::Xrgb, 16, 16});
    const auto pProcessor = host().CreateProcessor({16, 16, 16, 16});
    const uint64_t before = platform::control::AllocationCount();
    platform::control::FailAllocation(n);
    const HResult result = ResultOf([&] { pProcessor->Blit(*pTarget, streams); });
    made = platform::control::AllocationCount() - before;
    // Turned off before the repeat and the read back, which must not fail for want of memory.
    platform::control::FailAllocation(0);

    // After a failure the same processor is asked again and must recover. A blit that reported
    // success is not repeated, so its picture has to be whole already.
    if (result != HResult::Ok) pProcessor->Blit(*pTarget, streams);
    ASSERT_THAT(pTarget->ReadBack(), PixelsNear(expected, 3)) << "allocation " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(On, CompositionRoad, testing::ValuesIn(kRoads), testing::PrintToStringParamName());

}  // namespace
}  // namespace zyl::test
