// One video stream through a host's video processor, against the standards' formulas and libswscale.
#include <algorithm>
#include <cmath>

#include "sim/media/reference_scaler.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using sim::ColorSpace;
using sim::HostKind;

// One way through the video processor: a chip, a host and settings. The name ends up in the test's
// own name, so it must be unique in the table and hold letters, digits and underscores alone.
struct Road {
  const char* name;
  DeviceOptions options;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in Road's
// namespace. PrintToStringParamName turns what it prints into the suffix of the test's name.
void PrintTo(const Road& road, std::ostream* pStream) { *pStream << road.name; }

const Road kRoads[] = {
    {"D3d11_110_20", {.chip = {110, 20}}},
    {"D3d11_130_80", {.chip = {130, 80}}},
    {"D3d11_142_1", {.chip = {142, 1}}},
    {"D3d11_142_1_Compute", {.chip = {142, 1}, .settings = {{Setting::EnableOCLShaders, 1}}}},
    {"D3d11_143_0", {.chip = {143, 0}}},
    {"D3d11_143_40", {.chip = {143, 40}}},
    {"D3d9_110_20", {.chip = {110, 20}, .host = HostKind::D3d9}},
    {"D3d9_142_1", {.chip = {142, 1}, .host = HostKind::D3d9}},
    {"D3d9_143_40", {.chip = {143, 40}, .host = HostKind::D3d9}},
};

class BlitRoad : public DeviceTest, public testing::WithParamInterface<Road> {
 protected:
  // GoogleTest sets the parameter before it constructs the fixture, so GetParam() already works
  // here. The copy replaces the whole of options, which is why loadLibrary is set after it.
  BlitRoad() {
    options = GetParam().options;
    options.loadLibrary = true;
  }
};

// The 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
Pixel BarColor(uint32_t bar) {
  // 191.25, left unrounded, so that rounding enters once, when a picture is stored.
  constexpr float kOn = 0.75f * 255;
  // Bit 1 takes away red, bit 2 green and bit 0 blue. Bar 6 is binary 110: red and green go, and
  // blue stays.
  return {bar & 2 ? 0 : kOn, bar & 4 ? 0 : kOn, bar & 1 ? 0 : kOn, 255};
}

// A colour space with the two luma weights that define its matrix. Green gets what is left of 1,
// so white has luma 1 under either matrix.
struct Standard {
  ColorSpace colorSpace;
  float redWeight, blueWeight;

  // Takes RGB from 0 to 255 and gives studio-range Y, Cb, Cr and alpha, unrounded. The white bar
  // has y = 0.75 and becomes 180.25, 128, 128.
  Pixel Encode(const Pixel& rgb) const {
    const float y = (redWeight * rgb[0] + (1 - redWeight - blueWeight) * rgb[1] + blueWeight * rgb[2]) / 255;
    // Dividing by one minus the weight gives both chroma axes the same reach: full blue has y =
    // blueWeight, so its quotient is 1 and Cb is 128 + 112 = 240.
    return {16 + 219 * y, 128 + 112 * (rgb[2] / 255 - y) / (1 - blueWeight),
            128 + 112 * (rgb[0] / 255 - y) / (1 - redWeight), 255};
  }
};

// VideoIntoVideoOfAnotherStandardTakesItsMatrix picks these by index and needs two entries whose
// weights differ.
constexpr Standard kStandards[] = {{ColorSpace::YcbcrStudioG22LeftP601, 0.299f, 0.114f},
                                   {ColorSpace::YcbcrStudioG22LeftP709, 0.2126f, 0.0722f}};

// Detail whose strength falls with its frequency, as in a photograph, with one soft-edged disc.
Picture Landscape(uint32_t width, uint32_t height) {
  return Picture::Paint(Format::Nv12, width, height, [=](uint32_t column, uint32_t row) {
    const float x = column, y = row;
    // The disc has a radius of a third of the height. Inside it the tanh tends to 1 and luma to
    // 130, outside to -1 and 90, over a few pixels at the rim.
    float luma = 110 + 20 * std::tanh((height / 3.0f - std::hypot(x - width / 2.0f, y - height / 2.0f)) / 1.5f);
    // Frequencies run from 0.064 to 0.97 radians a pixel, periods from about 98 pixels down to
    // 6.5. Halved in size, the finest wave still spans more than three pixels, so it does not
    // alias.
    for (int wave = 1; wave <= 12; ++wave) {
      const float frequency = 0.05f * std::pow(1.28f, wave);
      // Amplitudes fall from about 19 to 1.2 and add up to 81 at most. Luma thus stays between 8
      // and 212, and no byte clips. The turning angle and the phase keep the waves from lining up.
      luma += 1.2f / frequency * std::sin(frequency * (x * std::cos(2.4f * wave) + y * std::sin(2.4f * wave)) + wave);
    }
    return Pixel{luma, 128 + 30 * std::sin(x / 19), 128 + 30 * std::cos(y / 15), 255};
  });
}

// Against the reference moved by (dx, dy), away from the border.
double LumaPsnr(const Picture& picture, const Picture& reference, float dx = 0, float dy = 0) {
  // Both pictures must have the same size and start with a luma plane of one byte a pixel, without
  // padding between rows, as the indexing below assumes.
  double squares = 0, count = 0;
  // The margin keeps the neighbours read below inside the picture. Adding 2 on the left avoids an
  // unsigned subtraction that would wrap for a tiny picture.
  for (uint32_t y = 2; y + 2 < picture.Height(); ++y) {
    for (uint32_t x = 2; x + 2 < picture.Width(); ++x, ++count) {
      // A negative offset wraps in unsigned arithmetic and the sum wraps back, which is right as
      // long as the pixel meant lies inside the plane.
      const auto at = [&](int right, int down) {
        return reference.Bytes()[(y + down) * reference.Width() + x + right];
      };
      // A small move is the central difference times the distance. On a ramp of 4 levels a pixel,
      // dx = 0.25 adds 0.25 * 8 / 2 = 1 level.
      const double expected = at(0, 0) + dx * (at(1, 0) - at(-1, 0)) / 2 + dy * (at(0, 1) - at(0, -1)) / 2;
      squares += std::pow(picture.Bytes()[y * picture.Width() + x] - expected, 2);
    }
  }
  // Equal pictures divide by zero and give infinity, which still passes a lower bound.
  return 10 * std::log10(255 * 255 * count / squares);
}

TEST_P(BlitRoad, ColourBarsMatchTheStandards) {
  constexpr uint32_t kBarWidth = 16;
  for (const Standard& standard : kStandards) {
    const Picture bars = Picture::Paint(Format::Nv12, 8 * kBarWidth, 16,
                                        [&](uint32_t x, uint32_t) { return standard.Encode(BarColor(x / kBarWidth)); });
    // Unscaled, enlarged by half and reduced by a quarter; the height of width / 8 keeps the
    // picture's proportions.
    for (uint32_t width : {128, 192, 96}) {
      const Picture output =
          host().Blit(bars, Format::Xrgb, dxx::Size{width, width / 8}, {.colorSpace = standard.colorSpace});
      for (uint32_t bar = 0; bar < 8; ++bar) {
        // Samples the middle of the bar, away from the filter's ringing at the seams. At 192 wide,
        // bar 1 covers columns 24 to 47 and is read at 36. Row 6 exists even in the lowest output,
        // which has 12.
        EXPECT_THAT(output.Get((2 * bar + 1) * width / 16, 6), ColorNear(BarColor(bar), 3))
            << "bar " << bar << ", " << width << " wide, red weight " << standard.redWeight;
      }
    }
  }
}

TEST_P(BlitRoad, ScalingMatchesBicubicWithoutAShift) {
  const Picture source = Landscape(128, 96);
  // Enlarged evenly, stretched unevenly, reduced, and halved.
  for (dxx::Size size : {dxx::Size{192, 144}, {256, 120}, {96, 72}, {64, 48}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const Picture output = host().Blit(source, Format::Nv12, size);
    const Picture reference = sim::ScaleByReference(source, Format::Nv12, size.width, size.height);

    const double psnr = LumaPsnr(output, reference);
    // The width is part of the key because a property recorded twice under one key keeps just the
    // last value.
    RecordProperty("psnr" + std::to_string(size.width), std::to_string(psnr));
    // 38 dB is a root mean square error of about 3.2 levels.
    EXPECT_GE(psnr, 38);
    // Were the output displaced, the reference moved the same way would fit it better. The error
    // grows with the square of the distance, so a displacement beyond about an eighth of a target
    // pixel, half of 0.25, loses to one of these.
    for (auto [dx, dy] : {std::pair{0.25f, 0.0f}, {-0.25f, 0.0f}, {0.0f, 0.25f}, {0.0f, -0.25f}}) {
      EXPECT_GT(psnr, LumaPsnr(output, reference, dx, dy)) << "shifted by " << dx << ", " << dy;
    }
  }
}

// Where a step from dark to bright lies along the middle row (or column), in pixels from the left (or top) edge: the
// dark area in front of it. A filter that is symmetric about its sample keeps that area, ringing and all.
float EdgeAt(const Picture& picture, bool across) {
  const uint32_t length = across ? picture.Width() : picture.Height();
  const auto luma = [&](uint32_t k) -> float {
    return across ? picture.Bytes()[picture.Height() / 2 * picture.Width() + k]
                  : picture.Bytes()[k * picture.Width() + picture.Width() / 2];
  };
  // The end samples stand for the two plateaus, so the step must have levelled out before the
  // border, and they must differ or the sum divides by zero.
  const float dark = luma(0), bright = luma(length - 1);
  float area = 0;
  // Each pixel adds its share of darkness: 40, 40, 120, 200, 200 gives 1 + 1 + 0.5 = 2.5, the
  // middle of the third pixel.
  for (uint32_t k = 0; k < length; ++k) area += (bright - luma(k)) / (bright - dark);
  return area;
}

// Up and down, the plain scaler, the proc amp's and the compositor's under a sub-stream each put an edge where
// libswscale puts it (an edge soft enough that no filter's sum over the samples depends on their phase): a picture
// drawn from the pixels' corners instead of their centres is off by (ratio - 1) / 2.
TEST_P(BlitRoad, ScaledEdgesLieWhereTheReferenceScalerPutsThem) {
  constexpr uint32_t kSource = 48;
  const auto subtitle = host().Upload(Picture::Solid(Format::Ayuv, 4, 4, {180, 130, 120, 255}));
  for (bool across : {true, false}) {
    const Picture edge = Picture::Paint(Format::Nv12, kSource, kSource, [=](uint32_t x, uint32_t y) {
      // The half moves from the pixel's index to its centre, so the edge lies 19 pixels from the
      // border, going from luma 40 to 200.
      return Pixel{120 + 80 * std::tanh(((across ? x : y) + 0.5f - 19) / 1.5f), 128, 128, 255};
    });
    const auto video = host().Upload(edge);
    for (uint32_t size : {32, 72}) {
      const float ratio = static_cast<float>(kSource) / static_cast<float>(size);
      const float expected = EdgeAt(sim::ScaleByReference(edge, Format::Nv12, size, size), across);
      const sim::BlitStream plain{.pSurface = video.get()};
      sim::BlitStream amplified = plain;
      // The chroma is neutral, so halving the saturation leaves the picture as it was and the same
      // edge is expected.
      amplified.procAmp = sim::ProcAmp{.saturation = 0.5f};
      // Four pixels in the corner stay clear of the middle row and column that EdgeAt reads, 16 or
      // 36.
      const sim::BlitStream corner = {.pSurface = subtitle.get(), .destination = sim::Rect{0, 0, 4, 4}};
      std::vector<std::pair<const char*, std::vector<sim::BlitStream>>> roads = {{"plain", {plain}},
                                                                                 {"proc amp", {amplified}}};
      // The later chips compose by a kernel that puts its first sample on the first source pixel's centre.
      if (options.chip.family < 143) roads.push_back({"under a sub-stream", {plain, corner}});
      for (const auto& [road, streams] : roads) {
        const auto target = host().CreateSurface({Format::Nv12, size, size});
        host().CreateProcessor({kSource, kSource, size, size})->Blit(*target, streams);
        // The ratio turns target pixels into source pixels. Drawing from the corners would be off
        // by 0.25 at size 32 and by 0.17 at 72, both beyond the tolerance.
        EXPECT_NEAR(EdgeAt(target->ReadBack(), across) * ratio, expected * ratio, 0.1)
            << road << ", " << (across ? "across" : "down") << ", to " << size;
      }
    }
  }
}

// On a ramp every filter gives the same value, so that any difference is a shift: six levels for each source pixel.
// Across, the ramp lies midway between chroma that is sited on the left and chroma that is centred.
TEST_P(BlitRoad, ScaledChromaStaysWithItsLuma) {
  // Paints the same ramp at any size: ratio turns a pixel of that size into one of the 32-pixel
  // source. A left-sited sample lies at 0.5 and a centred one at 1, hence 0.75. At size 16 either
  // siting then errs by 0.25 * (2 - 1) * 6 = 1.5 levels, within the tolerance of 2.
  const auto ramps = [](uint32_t size) {
    return Picture::Paint(Format::Nv12, size, size, [ratio = 32.0f / size](float x, float y) {
      return Pixel{128, 32 + 6 * (x + 0.75f) * ratio, 32 + 6 * (y + 1) * ratio, 255};
    });
  };
  for (int32_t size : {16, 48, 96}) {
    // The inner half leaves out the borders, where the ramp has no further samples to filter. Its
    // corners are even, so no chroma pair is cut.
    const sim::Rect inner = {size / 4, size / 4, size * 3 / 4, size * 3 / 4};
    EXPECT_THAT(host().Blit(ramps(32), Format::Nv12, dxx::Size(size, size)).Crop(inner),
                PixelsNear(ramps(size).Crop(inner), 2));
  }
}

TEST_P(BlitRoad, ABlitWritesItsWholeTargetAndLeavesItsInputAlone) {
  // One value serves both codings: luma 126 is the grey 255 * (126 - 16) / 219 = 128, and read as
  // RGB it is within 2 levels of that.
  constexpr Pixel kGrey = {126, 128, 128, 255};
  for (Format input : {Format::Nv12, Format::Yuy2}) {
    for (Format format : {Format::Nv12, Format::Xrgb}) {
      for (dxx::Size size : {dxx::Size{36, 20}, {50, 34}, {22, 10}}) {
        SCOPED_TRACE(testing::Message() << NameOf(input) << " to " << NameOf(format) << ", " << size.width << " wide");
        const Picture picture = Picture::Solid(input, 36, 20, kGrey);
        const auto pSource = host().Upload(picture);
        const auto pTarget = host().CreateSurface({format, size.width, size.height});
        host().CreateProcessor({36, 20, size.width, size.height})->Blit(*pTarget, {.pSurface = pSource.get()});

        EXPECT_THAT(pTarget->ReadBack(), PixelsNear(Picture::Solid(format, size.width, size.height, kGrey), 3));
        // Compared exactly, unlike the target: the source must come back byte for byte.
        EXPECT_EQ(pSource->ReadBack(), picture);
      }
    }
  }
}

// One processor, alike pictures and alike targets in turn: each blit must name its own source and its own target.
TEST_P(BlitRoad, BlitsInTurnTakeTheirOwnSourceToTheirOwnTarget) {
  const Picture dark = Picture::Solid(Format::Nv12, 64, 32, {60, 128, 128, 255});
  const Picture light = Picture::Solid(Format::Nv12, 64, 32, {190, 128, 128, 255});
  for (Format format : {Format::Nv12, Format::Xrgb}) {
    SCOPED_TRACE(NameOf(format));
    const auto sources = std::pair{host().Upload(dark), host().Upload(light)};
    const auto first = host().CreateSurface({format, 48, 24});
    const auto second = host().CreateSurface({format, 48, 24});
    const auto processor = host().CreateProcessor({64, 32, 48, 24});
    // The sources swap between the first two rounds; in the third both targets take the light one,
    // so just the second changes.
    for (auto [toFirst, toSecond] : {std::pair{false, true}, {true, false}, {true, true}}) {
      processor->Blit(*first, {.pSurface = (toFirst ? sources.second : sources.first).get()});
      // Both blits come before either read-back, so a second blit that landed in the first target
      // would show there.
      processor->Blit(*second, {.pSurface = (toSecond ? sources.second : sources.first).get()});
      EXPECT_THAT(first->ReadBack(), PixelsNear((toFirst ? light : dark).Converted(format, 48, 24), 3));
      EXPECT_THAT(second->ReadBack(), PixelsNear((toSecond ? light : dark).Converted(format, 48, 24), 3));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(On, BlitRoad, testing::ValuesIn(kRoads), testing::PrintToStringParamName());

using BlitFeatures = DeviceTest;

TEST_F(BlitFeatures, AMirroredVideoIsMirroredInEveryFormat) {
  using enum Format;
  options.chip = {143, 40};
  for (auto [from, to] :
       {std::pair{Nv12, Nv12}, {Nv12, Xrgb}, {Nv12, Abgr}, {P010, P010}, {Yuy2, Nv12}, {Yuy2, Xrgb}}) {
    const Picture video = Gradient(from, 32, 24), upright = video.Converted(to);
    // The height is 24, so row 0 takes row 23.
    const auto mirrored = [&](uint32_t x, uint32_t y) { return upright.Get(x, 23 - y); };
    EXPECT_THAT(host().Blit(video, to, {}, {.flipVertical = true}),
                PsnrAtLeast(Picture::Paint(to, 32, 24, mirrored), 33))
        << NameOf(from);
  }
}

// A lone two-plane stream into RGB, whichever way it is flipped: the earlier chips' scalers cannot mirror it.
TEST_F(BlitFeatures, ALoneVideoIsMirroredIntoRgbOnEveryChip) {
  const Picture video = Gradient(Format::Nv12, 48, 32), upright = video.Converted(Format::Xrgb);
  for (ChipId chip : {ChipId{110, 20}, {142, 1}, {143, 40}}) {
    options.chip = chip;
    for (auto [horizontal, vertical] : {std::pair{true, false}, {false, true}, {true, true}}) {
      const auto mirrored = [&](uint32_t x, uint32_t y) {
        return upright.Get(horizontal ? 47 - x : x, vertical ? 31 - y : y);
      };
      EXPECT_THAT(host().Blit(video, Format::Xrgb, {}, {.flipHorizontal = horizontal, .flipVertical = vertical}),
                  PsnrAtLeast(Picture::Paint(Format::Xrgb, 48, 32, mirrored), 33))
          << chip.family << ":" << chip.revision << (horizontal ? " across" : "") << (vertical ? " down" : "");
    }
    // The options change with the next chip, so this host has to go first.
    Stop();
  }
}

// The processor offers to convert the matrix: bars of one standard into a video target of the other come out coded
// by the other, scaled or not, on every chip.
TEST_F(BlitFeatures, VideoIntoVideoOfAnotherStandardTakesItsMatrix) {
  constexpr uint32_t kBarWidth = 16;
  for (ChipId chip : {ChipId{110, 20}, {142, 1}, {143, 40}}) {
    options.chip = chip;
    for (auto [from, to] : {std::pair{kStandards[0], kStandards[1]}, {kStandards[1], kStandards[0]}}) {
      const Picture bars = Picture::Paint(Format::Nv12, 8 * kBarWidth, 16,
                                          [&](uint32_t x, uint32_t) { return from.Encode(BarColor(x / kBarWidth)); });
      for (uint32_t width : {128, 64}) {
        // The stream carries the source's colour space, the last argument the target's.
        const Picture output = host().Blit(bars, Format::Nv12, dxx::Size{width, 16}, {.colorSpace = from.colorSpace},
                                           {.colorSpace = to.colorSpace});
        for (uint32_t bar = 0; bar < 8; ++bar) {
          // A plain copy would fail: the green bar has luma 112 under the first standard and 133
          // under the second. White and black are alike in both.
          EXPECT_THAT(output.Get((2 * bar + 1) * width / 16, 6), ColorNear(to.Encode(BarColor(bar)), 3))
              << chip.family << ":" << chip.revision << ", bar " << bar << ", " << width << " wide, red weight "
              << from.redWeight;
        }
      }
    }
    Stop();
  }
}

TEST_F(BlitFeatures, ALoneRgbPictureIsScaledWithoutAShift) {
  // Input and expectation both come from this RGB picture, so what the conversion from NV12 lost
  // is on both sides.
  const Picture picture = Landscape(64, 48).Converted(Format::Argb);
  EXPECT_THAT(host().Blit(picture, Format::Xrgb, dxx::Size{128, 96}),
              PsnrAtLeast(picture.Converted(Format::Xrgb, 128, 96), 42));
}

TEST_F(BlitFeatures, ProcAmpReachesTheOutput) {
  using enum Format;
  for (auto [from, to] : {std::pair{Nv12, Nv12}, {Nv12, Xrgb}, {Nv12, Abgr}, {Yuy2, Yuy2}, {P010, Xrgb}}) {
    const sim::ProcAmp greyAndBrighter{.brightness = 20, .saturation = 0};
    // Brightness adds 20 to luma 100, and zero saturation pulls chroma 90 and 170 to 128. The
    // expectation is built as AYUV and then converted, so one set of numbers serves each output
    // format.
    EXPECT_THAT(host().Blit(Picture::Solid(from, 16, 16, {100, 90, 170}), to, {}, {.procAmp = greyAndBrighter}),
                PixelsNear(Picture::Solid(Ayuv, 16, 16, {120, 128, 128, 255}).Converted(to), 2))
        << NameOf(from);
  }
}

TEST_F(BlitFeatures, TheBackgroundKeepsItsColourBetweenAnyFormats) {
  using enum Format;
  const Picture background = Picture::Solid(Argb, 2, 2, {0, 40, 200, 255});
  for (auto [from, to] : {std::pair{Nv12, Xrgb}, {Nv12, Rgba16F}, {P010, P010}, {Rgb10, Nv12}}) {
    // The video covers columns 8 to 23 and leaves a strip of eight to the background, which is
    // given in RGB whatever the target's format.
    const Picture output = host().Blit(Gradient(from, 16, 16), to, dxx::Size{24, 16},
                                       {.destination = sim::Rect{8, 0, 24, 16}}, {.background = background.Get(0, 0)});
    EXPECT_THAT(output.Get(2, 2), ColorNear(background.Converted(to).Get(0, 0), 4)) << NameOf(from);
  }
}

// Fresh memory is poisoned, so that it would show at the edges.
TEST_F(BlitFeatures, ACroppedPictureHasCleanEdgesAfterEveryStage) {
  using enum Format;
  for (uint32_t detail : {0, 1, 8}) {
    options.settings = {{Setting::CmMode_DetailEnhance, detail}};
    for (auto [from, to] : {std::pair{Nv12, Nv12}, {Nv12, Xrgb}, {Yuy2, Xrgb}}) {
      for (sim::FrameFormat frameFormat : {sim::FrameFormat::Progressive, sim::FrameFormat::TopFieldFirst}) {
        // Everything is one grey, so any other value in the output came from memory that no stage
        // wrote. Its two fields are alike too, so the same result holds for interlaced input.
        const Picture grey = Picture::Solid(from, 48, 40, {60, 128, 128, 255});
        EXPECT_THAT(
            host().Blit(grey, to, dxx::Size{50, 36}, {.frameFormat = frameFormat, .source = sim::Rect{8, 8, 40, 32}}),
            PixelsNear(grey.Converted(to, 50, 36), 3))
            << NameOf(from) << ", detail " << detail;
      }
    }
    Stop();
  }
}

TEST_F(BlitFeatures, SubStreamsBlendOverTheVideo) {
  using enum Format;
  options.host = HostKind::D3d9;
  AllowAssertions("ShaderManager::Load");  // the later chip cannot filter YUY2, and stretches it plainly
  for (ChipId chip : {ChipId{110, 20}, {143, 40}}) {
    options.chip = chip;
    for (auto [from, to] : {std::pair{Nv12, Nv12}, {Nv12, Xrgb}, {Yuy2, Yuy2}}) {
      // Enlarged, unscaled and reduced into the 32-pixel target.
      for (uint32_t videoSize : {16, 32, 48}) {
        const auto pVideo = host().Upload(Picture::Solid(from, videoSize, videoSize, {60, 110, 140}));
        // Alpha 128 is about one half, so the blend is the mean of both colours: (60 + 180) / 2 =
        // 120, (110 + 130) / 2 = 120, (140 + 120) / 2 = 130.
        const auto pSubtitle = host().Upload(Picture::Solid(Ayuv, 16, 16, {180, 130, 120, 128}));
        const auto pTarget = host().CreateSurface({to, 32, 32});
        // The order matters: the subtitle comes second and is blended over the video. The streams
        // hold bare pointers, so the surfaces must outlive the blit.
        const sim::BlitStream streams[] = {{.pSurface = pVideo.get()},
                                           {.pSurface = pSubtitle.get(), .destination = sim::Rect{16, 16, 32, 32}}};
        host().CreateProcessor({videoSize, videoSize, 32, 32})->Blit(*pTarget, streams);

        const auto shown = [format = to](const Pixel& yuv) {
          return Picture::Solid(Ayuv, 2, 2, yuv).Converted(format).Get(0, 0);
        };
        SCOPED_TRACE(testing::Message() << chip.family << ": " << NameOf(from) << " to " << NameOf(to) << ", "
                                        << videoSize);
        EXPECT_THAT(pTarget->ReadBack().Get(6, 6), ColorNear(shown({60, 110, 140}), 3));
        // Eight pixels inside the subtitle, away from its filtered rim.
        EXPECT_THAT(pTarget->ReadBack().Get(24, 24), ColorNear(shown({120, 120, 130}), 3));
      }
    }
    Stop();
  }
}

TEST_F(BlitFeatures, SuperResolutionSharpensThePictureInItsPlace) {
  const Picture source = Landscape(64, 48);
  const auto enlarge = [&] { return host().Blit(source, Format::Nv12, dxx::Size{128, 96}); };
  // Squaring favours abrupt steps: a rise of 8 in one pixel counts 64, spread over two pixels 32.
  // The sums compare only between pictures of one size.
  const auto steepness = [](const Picture& picture) {
    double sum = 0;
    for (uint32_t y = 0; y < picture.Height(); ++y)
      for (uint32_t x = 1; x < picture.Width(); ++x)
        sum += std::pow(picture.Get(x, y)[0] - picture.Get(x - 1, y)[0], 2);
    return sum;
  };
  const Picture plain = enlarge();
  // The plain picture has to be made before the setting is added, and the host stopped between the
  // two.
  Stop();
  options.settings.emplace_back(Setting::CmMode_DetailEnhance, 8);
  const Picture sharpened = enlarge();
  // The two bounds work together: at least 5 % steeper shows that the setting took effect, while
  // 35 dB against the plain picture rules out a shifted or distorted one.
  EXPECT_GT(steepness(sharpened), 1.05 * steepness(plain));
  EXPECT_THAT(sharpened, PsnrAtLeast(plain, 35));
}

}  // namespace
}  // namespace zyl::test
