// HDR10 video through the Direct3D 11 video processor onto a standard-range display, and onto an HDR one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shaders/kernels/hdr.h"
#include "shaders/kernels/kernel_id.h"
#include "shaders/kernels/kernel_interface.h"
#include "sim/gpu/gpu.h"
#include "support/device_fixture.h"
#include "support/pictures.h"
#include "vp/hdr/ffmpeg_filters.h"
#include "vp/hdr/pq_code.h"
#include "zyl/settings.h"

namespace zyl::test {
namespace {

using sim::ColorSpace;
using sim::Format;
using sim::Hdr10Metadata;

// BT.2020 primaries and the D65 white, in 1/50,000.
Hdr10Metadata Mastering(uint32_t peak) {
  return {{35400, 14600, 8500, 39850, 6550, 2300, 15635, 16450}, peak, 50, 0, 0};
}

// Grey bars of these luminances, studio-range PQ.
Picture PqGreys(const std::vector<double>& nits, uint32_t barWidth, uint32_t height) {
  return Picture::Paint(Format::P010, barWidth * static_cast<uint32_t>(nits.size()), height, [&](uint32_t x, uint32_t) {
    const double code = 64 + 876 * PqCode(nits[x / barWidth]);
    return sim::Pixel{static_cast<float>(code / 4), 128, 128, 255};
  });
}

// Bars of these BT.2020 colours, each channel's light in cd/m², studio-range PQ.
Picture PqColours(const std::vector<std::array<double, 3>>& colours) {
  return Picture::Paint(Format::P010, 16 * static_cast<uint32_t>(colours.size()), 16, [&](uint32_t x, uint32_t) {
    const std::array<double, 3>& light = colours[x / 16];
    const double r = PqCode(light[0]), g = PqCode(light[1]), b = PqCode(light[2]);
    const double y = 0.2627 * r + 0.678 * g + 0.0593 * b;
    return sim::Pixel{static_cast<float>((64 + 876 * y) / 4), static_cast<float>((512 + 896 * (b - y) / 1.8814) / 4),
                      static_cast<float>((512 + 896 * (r - y) / 1.4746) / 4), 255};
  });
}

// Luma, then the two chroma channels, of two NV12 pictures.
std::array<double, 3> PlanePsnr(const Picture& a, const Picture& b) {
  std::array<double, 3> squared{}, samples{};
  for (uint32_t y = 0; y < a.Height(); ++y) {
    for (uint32_t x = 0; x < a.Width(); ++x) {
      const Pixel p = a.Get(x, y), q = b.Get(x, y);
      for (int c = 0; c < 3; ++c) {
        if (c > 0 && (x % 2 || y % 2)) continue;
        squared[c] += (p[c] - q[c]) * (p[c] - q[c]);
        samples[c] += 1;
      }
    }
  }
  std::array<double, 3> decibels{};
  for (int c = 0; c < 3; ++c)
    decibels[c] = squared[c] == 0 ? 99 : 10 * std::log10(255.0 * 255 * samples[c] / squared[c]);
  return decibels;
}

// Into PQ at 100 cd/m² with the BT.2020 primaries, and back: the BT.709 OETF by FFmpeg's colorspace filter, PQ by its
// zscale. (zscale alone would take BT.709 video as BT.1886 display light.)
constexpr char kToPq[] =
    "colorspace=iall=bt709:all=bt2020:trc=linear:format=yuv444p12,"
    "zscale=tin=linear:min=2020_ncl:pin=2020:rin=tv:t=smpte2084:npl=100:p=2020:m=2020_ncl:r=tv";
constexpr char kFromPq[] =
    "zscale=tin=smpte2084:min=2020_ncl:pin=2020:rin=tv:npl=100:t=linear:p=2020:m=2020_ncl:r=tv,format=yuv444p12,"
    "colorspace=iall=bt2020:itrc=linear:all=bt709:format=yuv420p";

// Smooth waves of luma and of both chroma channels, as camera footage has them.
constexpr char kColourWaves[] =
    "nullsrc=s=128x72:r=25,format=yuv420p,"
    "geq=lum='120+50*sin(X/11)':cb='128+30*cos(X/23+Y/17)':cr='128+30*sin(X/19-Y/13)'";

class HdrRoad : public EveryChipTest {
 protected:
  // From the compute generation on, the kernels of the separate passes are gone.
  bool HasSeparatePasses() const { return GetParam().family < 143; }

  Picture ToSdr(const Picture& picture, Format format, uint32_t streamPeak, uint32_t displayPeak) {
    return host().Blit(
        picture, format, {}, {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(streamPeak)},
        {.colorSpace = format == Format::Nv12 ? ColorSpace::YcbcrStudioG22LeftP709 : ColorSpace::RgbFullG22P709,
         .hdr = Mastering(displayPeak)});
  }
};
INSTANTIATE_CHIPS(HdrRoad, (std::vector<sim::ChipId>{{130, 80}, {143, 40}}));

TEST_P(HdrRoad, GreysLandOnTheToneCurve) {
  const std::vector<double> nits = {1, 5, 10, 20, 50, 100, 200, 500, 1000};
  const std::vector<float> expected = {26, 57, 80, 111, 164, 199, 221, 234, 235};
  const Picture shown = ToSdr(PqGreys(nits, 16, 16), Format::Nv12, 1000, 100);
  for (size_t i = 0; i < nits.size(); ++i) {
    const sim::Pixel pixel = shown.Get(static_cast<uint32_t>(i * 16 + 8), 8);
    EXPECT_NEAR(pixel[0], expected[i], 1) << nits[i] << " cd/m²";
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 128, 1);
  }
}

// Without tone mapping the driver's conversion is FFmpeg's, colours and greys alike. Smooth pictures stand for camera
// footage; the bars have the hard edges of graphics, where the two resample chroma a little differently.
TEST_P(HdrRoad, PqIntoStandardRangeMatchesFfmpeg) {
  struct Case {
    const char* source;
    double luma;
    double chroma;
  };
  for (const Case& c : {Case{kColourWaves, 50, 42}, Case{"mandelbrot=s=128x72:r=25", 50, 42},
                        Case{"smptehdbars=s=128x72:r=25", 50, 42}, Case{"color=c=0xc04020:s=16x16:r=25", 99, 99}}) {
    const Picture pq = Converted(Generated(c.source, Format::Nv12, 1).at(0), kToPq, Format::P010);
    const std::array<double, 3> decibels =
        PlanePsnr(ToSdr(pq, Format::Nv12, 100, 100), Converted(pq, kFromPq, Format::Nv12));
    EXPECT_GE(decibels[0], c.luma) << c.source;
    EXPECT_GE(decibels[1], c.chroma) << c.source;
    EXPECT_GE(decibels[2], c.chroma) << c.source;
  }
}

// A display's range of light, in cd/m².
struct LightRange {
  double black;
  double peak;
};

// The EETF of Report ITU-R BT.2390 on one PQ code, from a mastering display's range into a target display's: the
// identity below the knee, a Hermite spline from there to the target's peak, and the black lifted to the target's.
double Bt2390(double code, LightRange master, LightRange target) {
  const double low = PqCode(master.black), range = PqCode(master.peak) - low;
  const double maxLum = (PqCode(target.peak) - low) / range, minLum = (PqCode(target.black) - low) / range;
  const double knee = 1.5 * maxLum - 0.5;
  const double e1 = std::clamp((code - low) / range, 0.0, 1.0);
  double e2 = e1;
  if (e1 >= knee) {
    const double t = (e1 - knee) / (1 - knee), t2 = t * t, t3 = t2 * t;
    e2 = (2 * t3 - 3 * t2 + 1) * knee + (t3 - 2 * t2 + t) * (1 - knee) + (3 * t2 - 2 * t3) * maxLum;
  }
  return (e2 + minLum * std::pow(1 - e2, 4)) * range + low;
}

// Conversions of 4:2:0 studio-range pictures worked in double precision, so that the measure of a picture does not
// change with the processor. Chroma sits left, as MPEG-2 places it: it is read between its samples, and made again
// from each pair of rows over the three columns around its site.
namespace exact {

using Triple = std::array<double, 3>;  // R', G', B', or Y' from 0 to 1 and Cb, Cr from -0.5 to 0.5

struct LumaWeights {
  double red;
  double blue;
};
constexpr LumaWeights kBt709Luma{0.2126, 0.0722}, kBt2020Luma{0.2627, 0.0593};

// From BT.709's primaries to BT.2020's, and back (Rec. ITU-R BT.2087).
constexpr std::array<Triple, 3> kBt709To2020 = {
    {{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114}, {0.0164, 0.0880, 0.8956}}};
constexpr std::array<Triple, 3> kBt2020To709 = {
    {{1.6605, -0.5876, -0.0728}, {-0.1246, 1.1329, -0.0083}, {-0.0182, -0.1006, 1.1187}}};

Triple Times(const std::array<Triple, 3>& m, const Triple& v) {
  Triple product{};
  for (int row = 0; row < 3; ++row) product[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
  return product;
}

// Rec. ITU-R BT.709's OETF and its inverse, on light from 0 to 1.
double Bt709Signal(double light) {
  light = std::clamp(light, 0.0, 1.0);
  return light < 0.018 ? 4.5 * light : 1.099 * std::pow(light, 0.45) - 0.099;
}
double Bt709Light(double signal) {
  signal = std::clamp(signal, 0.0, 1.0);
  return signal < 0.081 ? signal / 4.5 : std::pow((signal + 0.099) / 1.099, 1 / 0.45);
}

Triple ToRgb(const Triple& yuv, LumaWeights w) {
  const double green = 1 - w.red - w.blue;
  const double r = yuv[0] + 2 * (1 - w.red) * yuv[2], b = yuv[0] + 2 * (1 - w.blue) * yuv[1];
  return {r, (yuv[0] - w.red * r - w.blue * b) / green, b};
}
Triple ToYuv(const Triple& rgb, LumaWeights w) {
  const double y = w.red * rgb[0] + (1 - w.red - w.blue) * rgb[1] + w.blue * rgb[2];
  return {y, (rgb[2] - y) / (2 * (1 - w.blue)), (rgb[0] - y) / (2 * (1 - w.red))};
}

std::vector<Triple> Upsampled(const Picture& picture) {
  const int width = static_cast<int>(picture.Width()), height = static_cast<int>(picture.Height());
  const auto chroma = [&](int x, int y, int c) {
    return (picture.Get(2 * std::clamp(x, 0, width / 2 - 1), 2 * std::clamp(y, 0, height / 2 - 1))[c] - 128) / 224.0;
  };
  std::vector<Triple> yuv;
  for (int y = 0; y < height; ++y) {
    // Between the rows of chroma samples, then on or between their columns.
    const int row = (y - 1) / 2 - (y == 0);
    const double down = y % 2 ? 0.25 : 0.75;
    for (int x = 0; x < width; ++x) {
      const double across = x % 2 ? 0.5 : 0;
      Triple sample = {(picture.Get(x, y)[0] - 16) / 219.0};
      for (int c = 1; c < 3; ++c) {
        const auto along = [&](int r) { return chroma(x / 2, r, c) * (1 - across) + chroma(x / 2 + 1, r, c) * across; };
        sample[c] = along(row) * (1 - down) + along(row + 1) * down;
      }
      yuv.push_back(sample);
    }
  }
  return yuv;
}

Picture Subsampled(Format format, uint32_t width, uint32_t height, const std::vector<Triple>& yuv) {
  return Picture::Paint(format, width, height, [&](uint32_t x, uint32_t y) {
    const auto at = [&](int column, uint32_t row) {
      return yuv[size_t{row} * width + std::clamp(column, 0, static_cast<int>(width) - 1)];
    };
    Triple sample = {at(static_cast<int>(x), y)[0]};
    const int site = static_cast<int>(x & ~1u);
    for (uint32_t row = y & ~1u; row <= (y | 1); ++row)
      for (int c = 1; c < 3; ++c) sample[c] += (at(site - 1, row)[c] + 2 * at(site, row)[c] + at(site + 1, row)[c]) / 8;
    return sim::Pixel{static_cast<float>(16 + 219 * sample[0]), static_cast<float>(128 + 224 * sample[1]),
                      static_cast<float>(128 + 224 * sample[2]), 255};
  });
}

// Each pixel's R'G'B' through `map`, from one picture into another of `format` and its luma weights.
template <class Map>
Picture Recoded(const Picture& picture, LumaWeights from, Format format, LumaWeights to, const Map& map) {
  std::vector<Triple> yuv = Upsampled(picture);
  for (Triple& sample : yuv) sample = ToYuv(map(ToRgb(sample, from)), to);
  return Subsampled(format, picture.Width(), picture.Height(), yuv);
}

// Standard-range BT.709 video into PQ BT.2020, its white at `white` cd/m².
Picture BrightenedIntoPq(const Picture& sdr, double white) {
  return Recoded(sdr, kBt709Luma, Format::P010, kBt2020Luma, [&](const Triple& rgb) {
    Triple pq = Times(kBt709To2020, {Bt709Light(rgb[0]), Bt709Light(rgb[1]), Bt709Light(rgb[2])});
    for (double& c : pq) c = PqCode(white * c);
    return pq;
  });
}

// PQ BT.2020 video onto a standard-range BT.709 display of peak `peak`, the light of each pixel's R, G and B
// (in cd/m²) mapped by `toDisplay`.
template <class Map>
Picture PqOnDisplay(const Picture& pq, double peak, const Map& toDisplay) {
  return Recoded(pq, kBt2020Luma, Format::Nv12, kBt709Luma, [&](const Triple& rgb) {
    const Triple light = Times(kBt2020To709, toDisplay(Triple{PqNits(rgb[0]), PqNits(rgb[1]), PqNits(rgb[2])}));
    return Triple{Bt709Signal(light[0] / peak), Bt709Signal(light[1] / peak), Bt709Signal(light[2] / peak)};
  });
}

}  // namespace exact

// Footage mastered at 1000 cd/m² onto a 100 cd/m² display comes out as BT.2390's curve on each channel makes it, and
// nearer to that than tone mapping by clipping does (the brightest channel clipped at the display's peak, and the
// others scaled with it).
TEST_P(HdrRoad, ToneMappingFollowsBt2390OnEachChannel) {
  const LightRange master{0.005, 1000}, display{0.005, 100};  // as ToSdr describes them
  const Picture pq = exact::BrightenedIntoPq(Generated("mandelbrot=s=128x72:r=25", Format::Nv12, 1).at(0), master.peak);
  const Picture expected = exact::PqOnDisplay(pq, display.peak, [&](exact::Triple light) {
    for (double& c : light) c = PqNits(Bt2390(PqCode(c), master, display));
    return light;
  });
  const Picture clipped = exact::PqOnDisplay(pq, display.peak, [&](exact::Triple light) {
    const double brightest = std::max({light[0], light[1], light[2], 1e-6});
    for (double& c : light) c *= std::min(1.0, display.peak / brightest);
    return light;
  });
  const std::array<double, 3> ours = PlanePsnr(ToSdr(pq, Format::Nv12, 1000, 100), expected);
  const std::array<double, 3> clip = PlanePsnr(clipped, expected);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(ours[c], c == 0 ? 40 : 35) << c;
    EXPECT_GT(ours[c], clip[c] + 3) << c;
  }
}

// The combined kernel and the two separate passes land PQ greys on the same values of the report's curve.
TEST_P(HdrRoad, EachRoadToRgbFollowsTheCurve) {
  const std::vector<double> nits = {1, 10, 50, 100, 200, 1000};
  const std::vector<float> luma = {26, 80, 164, 199, 221, 235};  // on the studio scale
  for (uint32_t combined : {1, 0}) {
    if (!combined && !HasSeparatePasses()) break;
    options.settings = {{Setting::HDREnableCombinedFilter, combined}};
    for (Format format : {Format::Xrgb, Format::Rgb10}) {
      if (!combined && format == Format::Rgb10) continue;  // the second pass writes ten bits as linear light
      const Picture shown = ToSdr(PqGreys(nits, 16, 16), format, 1000, 100);
      for (size_t i = 0; i < nits.size(); ++i) {
        const sim::Pixel pixel = shown.Get(static_cast<uint32_t>(i * 16 + 8), 8);
        SCOPED_TRACE(testing::Message() << nits[i] << " cd/m² into " << NameOf(format) << ", combined " << combined);
        EXPECT_NEAR(pixel[0], (luma[i] - 16) * 255 / 219, 2);
        EXPECT_EQ(pixel[0], pixel[1]);
        EXPECT_EQ(pixel[1], pixel[2]);
      }
    }
    Stop();
  }
}

// A BT.2020 green of 40 cd/m² lies outside BT.709's gamut. Into ten-bit RGB and into YUV, from YUV or from RGB, its
// light is pressed in towards its luminance (by BT.2020's weights) until the weakest channel comes to nothing;
// eight-bit RGB takes the light as the matrix gives it, red and blue clipped to nothing. The display's white is
// 100 cd/m².
TEST_P(HdrRoad, ColoursOutsideTheGamutArePressedInOnlyWhereTheKernelDoes) {
  using namespace exact;
  const Triple light = Times(kBt2020To709, {0, 0.4, 0});
  const double luminance =
      kBt2020Luma.red * light[0] + (1 - kBt2020Luma.red - kBt2020Luma.blue) * light[1] + kBt2020Luma.blue * light[2];
  const double lowest = std::min({light[0], light[1], light[2]});
  Triple pressed{};
  for (int c = 0; c < 3; ++c) pressed[c] = luminance + (light[c] - luminance) * luminance / (luminance - lowest);
  const auto expect = [](const sim::Pixel& pixel, bool yuv, const Triple& expected) {
    std::array<double, 3> shown = {pixel[0], pixel[1], pixel[2]};
    if (yuv) {
      const double y = 255.0 / 219 * (pixel[0] - 16), u = 255.0 / 224 * (pixel[1] - 128),
                   v = 255.0 / 224 * (pixel[2] - 128);
      shown = {y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u};
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[c], 255 * Bt709Signal(expected[c]), 2.5) << c;
  };
  for (Format format : {Format::Rgb10, Format::Xrgb, Format::Nv12}) {
    SCOPED_TRACE(NameOf(format));
    const sim::Pixel pixel = ToSdr(PqColours({{0, 40, 0}}), format, 100, 100).Get(8, 8);
    expect(pixel, format == Format::Nv12, format == Format::Xrgb ? light : pressed);
  }
  SCOPED_TRACE("from RGB");
  const Picture green = Picture::Solid(Format::Rgb10, 32, 16, {0, static_cast<float>(255 * PqCode(40)), 0, 255});
  expect(host()
             .Blit(green, Format::Nv12, {}, {.colorSpace = ColorSpace::RgbFullG2084P2020, .hdr = Mastering(100)},
                   {.colorSpace = ColorSpace::YcbcrStudioG22LeftP709, .hdr = Mastering(100)})
             .Get(8, 8),
         true, pressed);
  Stop();
}

// The combined kernel maps the tones of coded video on the cone responses when the tone mapper is on for everything
// (mode 3), and on each of R, G and B in every other mode: a grey comes out alike, a bright orange does not.
TEST_P(HdrRoad, OnlyModeThreeMapsCodedVideoOnTheConeResponses) {
  const auto picture = [](double red, double green, double blue) {
    const double r = PqCode(red), g = PqCode(green), b = PqCode(blue);
    const double y = 0.2627 * r + 0.678 * g + 0.0593 * b;
    return sim::Pixel{static_cast<float>((64 + 876 * y) / 4), static_cast<float>((512 + 896 * (b - y) / 1.8814) / 4),
                      static_cast<float>((512 + 896 * (r - y) / 1.4746) / 4), 255};
  };
  const Picture bars = Picture::Paint(Format::P010, 32, 16, [&](uint32_t x, uint32_t) {
    return x < 16 ? picture(600, 600, 600) : picture(271.6, 83, 29.8);
  });
  std::map<uint32_t, Picture> shown;
  for (uint32_t mode : {3, 1}) {
    options.settings = {{Setting::ToneMapper_Enable, mode}};
    shown.emplace(mode, ToSdr(bars, Format::Xrgb, 1000, 100));
    Stop();
  }
  const sim::Pixel grey3 = shown.at(3).Get(8, 8), grey1 = shown.at(1).Get(8, 8);
  const sim::Pixel red3 = shown.at(3).Get(24, 8), red1 = shown.at(1).Get(24, 8);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey3[c], grey1[c], 1) << c;
  float apart = 0;
  for (int c = 0; c < 3; ++c) apart = std::max(apart, std::abs(red3[c] - red1[c]));
  EXPECT_GE(apart, 6) << red3[0] << " " << red3[1] << " " << red3[2] << " / " << red1[0] << " " << red1[1] << " "
                      << red1[2];
}

// Mapped on the cone responses (mode 3), a bright primary keeps its hue: mapping each response on its own would take
// a red's two larger ones together into yellow, and a blue's into cyan. Mapped on each of R, G and B (mode 1), a red
// pales towards white, as the small channels keep their light while the large one is pressed.
TEST_P(HdrRoad, BrightPrimariesKeepTheirHueOnTheConeResponses) {
  for (uint32_t mode : {3, 1}) {
    options.settings = {{Setting::ToneMapper_Enable, mode}};
    const Picture shown = ToSdr(PqColours({{1000, 20, 20}, {20, 1000, 20}, {20, 20, 1000}}), Format::Xrgb, 1000, 100);
    Stop();
    for (int primary = 0; primary < 3; ++primary) {
      const sim::Pixel pixel = shown.Get(static_cast<uint32_t>(16 * primary + 8), 8);
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", primary " << primary << ": " << pixel[0] << " "
                                      << pixel[1] << " " << pixel[2]);
      EXPECT_EQ(pixel[primary], 255);
      for (int c = 0; c < 3; ++c) {
        if (c != primary) EXPECT_LT(pixel[c], 128) << c;
      }
      if (primary == 0) {
        EXPECT_TRUE(mode == 3 ? pixel[1] < 40 && pixel[2] < 40 : pixel[1] > 60 && pixel[2] > 60);
      }
    }
  }
}

// The HDR filter writes what it used over the picture from the visualizer's level 3 on, below the lines that
// level 2 already shows.
TEST_P(HdrRoad, TheDebugTextShowsFromVisualizerLevelThree) {
  std::map<uint32_t, Picture> shown;
  for (uint32_t level : {2, 3, 4}) {
    options.settings = {{Setting::EnableVisualizer, level}};
    shown.emplace(level, ToSdr(PqGreys({100}, 320, 336), Format::Xrgb, 1000, 100).Crop({0, 250, 320, 325}));
    Stop();
  }
  EXPECT_NE(shown.at(3), shown.at(2));
  EXPECT_THAT(shown.at(4), SamePixels(shown.at(3)));
}

// A ten-bit YUV destination takes its range and its transfer from its description: black at code 64 in studio
// range and at 0 in full, the display's peak at 1023 in full range, and a twelfth of the peak at the middle code of
// HLG, as BT.2100 places it. (The streams fit the displays, so that no tones are mapped.)
TEST_P(HdrRoad, TenBitYuvTakesItsRangeAndTransferFromItsDescription) {
  struct Case {
    ColorSpace destination;
    double nits;
    uint32_t displayPeak;
    float code;  // ten-bit luma
  };
  for (const Case& c :
       {Case{ColorSpace::YcbcrStudioG22LeftP2020, 0, 100, 64}, Case{ColorSpace::YcbcrFullG22LeftP2020, 0, 100, 0},
        Case{ColorSpace::YcbcrFullG22LeftP2020, 100, 100, 1023},
        Case{ColorSpace::YcbcrStudioHlgTopLeftP2020, 100, 1200, 64 + 876 * 0.5f}}) {
    SCOPED_TRACE(testing::Message() << "into space " << static_cast<int>(c.destination) << ", " << c.nits << " cd/m²");
    const Picture shown = host().Blit(
        PqGreys({c.nits}, 16, 16), Format::P010, {},
        {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(std::min(c.displayPeak, 1000u))},
        {.colorSpace = c.destination, .hdr = Mastering(c.displayPeak)});
    EXPECT_NEAR(shown.Get(8, 8)[0] * 4, c.code, 2);
  }
}

// A stream whose metadata give no mastering peak is taken as mastered at 4000 cd/m² on every road.
TEST_P(HdrRoad, NoMasteringPeakIsTheDefaultMaster) {
  struct Road {
    Format format;
    uint32_t combined;
    uint32_t toneMapping;
  };
  const std::vector<double> nits = {10, 100, 500, 1000, 2000};
  for (const Road& road :
       {Road{Format::Nv12, 1, 3}, Road{Format::Xrgb, 1, 3}, Road{Format::Xrgb, 0, 3}, Road{Format::Xrgb, 0, 1}}) {
    if (!road.combined && !HasSeparatePasses()) continue;
    SCOPED_TRACE(testing::Message() << NameOf(road.format) << ", combined " << road.combined << ", mode "
                                    << road.toneMapping);
    std::vector<Picture> shown;
    for (uint32_t peak : {0u, 4000u}) {
      options.settings = {{Setting::HDREnableCombinedFilter, road.combined},
                          {Setting::ToneMapper_Enable, road.toneMapping}};
      shown.push_back(ToSdr(PqGreys(nits, 16, 16), road.format, peak, 100));
      Stop();
    }
    EXPECT_GT(shown[1].Get(8, 8)[0], 16) << "the default master is not black";
    EXPECT_THAT(shown[0], SamePixels(shown[1]));
  }
}

// HLG video is tone-mapped as if mastered at 1000 cd/m², the display on which BT.2100 defines it, whatever its
// metadata say: an HLG grey comes out as the PQ grey of the same display light mastered at 1000 cd/m² does.
TEST_P(HdrRoad, HlgIsMappedAsIfMasteredAtAThousandCandelas) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  const std::vector<double> signals = {0.5, 0.75, 0.9, 1.0};
  std::vector<double> nits;
  for (double s : signals) nits.push_back(1000 * std::pow((std::exp((s - c) / a) + b) / 12, 1.2));
  const Picture hlg =
      Picture::Paint(Format::P010, 16 * static_cast<uint32_t>(signals.size()), 16, [&](uint32_t x, uint32_t) {
        const double code = 64 + 876 * signals[x / 16];
        return sim::Pixel{static_cast<float>(code / 4), 128, 128, 255};
      });
  // Onto NV12 by the combined kernel; onto XRGB by the separate passes, where the chip has them.
  for (uint32_t combined : {1, 0}) {
    if (!combined && !HasSeparatePasses()) break;
    const Format format = combined ? Format::Nv12 : Format::Xrgb;
    options.settings = {{Setting::HDREnableCombinedFilter, combined}};
    const Picture fromHlg =
        host().Blit(hlg, format, {}, {.colorSpace = ColorSpace::YcbcrStudioHlgTopLeftP2020, .hdr = Mastering(4000)},
                    {.colorSpace = combined ? ColorSpace::YcbcrStudioG22LeftP709 : ColorSpace::RgbFullG22P709,
                     .hdr = Mastering(100)});
    const Picture fromPq = ToSdr(PqGreys(nits, 16, 16), format, 1000, 100);
    Stop();
    for (size_t i = 0; i < signals.size(); ++i) {
      const auto x = static_cast<uint32_t>(16 * i + 8);
      EXPECT_NEAR(fromHlg.Get(x, 8)[0], fromPq.Get(x, 8)[0], 1)
          << signals[i] << ", " << nits[i] << " cd/m² into " << NameOf(format);
    }
  }
}

// The second pass leaves the light as it is when the display's peak is within half a candela of the stream's: a
// white of 10,000 cd/m² stays ten times a 1000 cd/m² display's peak when the stream says 1000, and is pressed into
// the peak when it says 1001 (mastering peaks come in whole candelas). Where it maps, black rises to the display's
// floor, but never above 0.05 cd/m².
TEST_P(HdrRoad, TheSecondPassMapsTheStreamsRangeOntoTheDisplays) {
  if (!HasSeparatePasses()) GTEST_SKIP() << "the chip has no separate passes";
  struct Case {
    uint32_t streamPeak;
    uint32_t displayFloor;  // in 1/10,000 cd/m²
    float luma;             // ten-bit
    float shown;            // of the display's peak
  };
  for (const Case& c : {Case{1000, 50, 940, 10}, Case{1001, 50, 940, 1}, Case{4000, 300, 64, 0.03f / 1000},
                        Case{4000, 1000, 64, 0.05f / 1000}}) {
    SCOPED_TRACE(testing::Message() << "stream peak " << c.streamPeak << ", display floor " << c.displayFloor
                                    << ", luma " << c.luma);
    options.settings = {{Setting::HDREnableCombinedFilter, 0}};
    Hdr10Metadata display = Mastering(1000);
    display.minMasteringLuminance = c.displayFloor;
    const Picture linear =
        host().Blit(Picture::Solid(Format::P010, 16, 16, {c.luma / 4, 128, 128, 255}), Format::Rgba16F, {},
                    {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(c.streamPeak)},
                    {.colorSpace = ColorSpace::RgbFullG10P709, .hdr = display});
    EXPECT_NEAR(linear.Get(8, 8)[0], 255 * c.shown, 255 * c.shown * 0.01f);
    Stop();
  }
}

// On the separate passes an HLG stream peaks at 1000 cd/m² whatever its metadata say, so onto a display of that peak
// the second pass leaves its light as it is: black stays black rather than rising to the display's floor, and white
// shows at the peak.
TEST_P(HdrRoad, TheSecondPassLeavesHlgAsItIsOnAThousandCandelaDisplay) {
  if (!HasSeparatePasses()) GTEST_SKIP() << "the chip has no separate passes";
  options.settings = {{Setting::HDREnableCombinedFilter, 0}};
  Hdr10Metadata display = Mastering(1000);
  display.minMasteringLuminance = 500;
  for (const auto& [luma, shown] : {std::pair{64.0f, 0.0f}, {940.0f, 1.0f}}) {
    const Picture linear =
        host().Blit(Picture::Solid(Format::P010, 16, 16, {luma / 4, 128, 128, 255}), Format::Rgba16F, {},
                    {.colorSpace = ColorSpace::YcbcrStudioHlgTopLeftP2020, .hdr = Mastering(4000)},
                    {.colorSpace = ColorSpace::RgbFullG10P709, .hdr = display});
    EXPECT_NEAR(linear.Get(8, 8)[0], 255 * shown, 255 * 0.00002f + 255 * shown * 0.01f) << luma;
    Stop();
  }
}

// The separate road's conversion is told how many source rows the 64 destination rows of a work group reach: 64 for
// each unit of vertical scale, and 3 more for its four taps.
TEST_P(HdrRoad, TheSeparateConversionIsGivenTheSourceRowsOfAWorkGroup) {
  if (!HasSeparatePasses()) GTEST_SKIP() << "the chip has no separate passes";
  options.settings = {{Setting::HDREnableCombinedFilter, 0}};
  std::mutex mutex;
  std::vector<float> spans;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    if (launch.kernel != static_cast<uint32_t>(KernelId::FilterPolyphaseCsc44)) return;
    const uint32_t at = kArgumentsOf<PolyphaseCscArguments>[10].offset;
    float span = 0;
    ASSERT_GE(launch.arguments.size(), at + sizeof span);
    std::memcpy(&span, launch.arguments.data() + at, sizeof span);
    const std::scoped_lock lock(mutex);
    spans.push_back(span);
  });
  for (const auto& [height, span] : {std::pair{32u, 67.0f}, {64u, 131.0f}, {48u, 99.0f}, {16u, 35.0f}}) {
    SCOPED_TRACE(testing::Message() << height << " rows into 32");
    {
      const std::scoped_lock lock(mutex);
      spans.clear();
    }
    host().Blit(PqGreys({100}, 32, height), Format::Xrgb, dxx::Size{32, 32},
                {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(100)},
                {.colorSpace = ColorSpace::RgbFullG22P709, .hdr = Mastering(100)});
    const std::scoped_lock lock(mutex);
    ASSERT_FALSE(spans.empty());
    EXPECT_THAT(spans, testing::Each(span));
  }
  machine().GetGpu().SetKernelLaunchListener({});
}

// A kernel's named scalar argument, as the GPU read it.
template <class Value>
Value ArgumentOf(const sim::gpu::KernelLaunch& launch, std::string_view name) {
  Value value{};
  for (const KernelArgument& argument : InterfaceOf(static_cast<KernelId>(launch.kernel)).arguments) {
    if (argument.name != name) continue;
    EXPECT_GE(launch.arguments.size(), argument.offset + sizeof value) << name;
    if (launch.arguments.size() >= argument.offset + sizeof value)
      std::memcpy(&value, launch.arguments.data() + argument.offset, sizeof value);
    return value;
  }
  ADD_FAILURE() << "no argument " << name;
  return value;
}

// The combined kernels run groups of 8 x 16 items, each item four destination rows, and a group stages the source
// rows that its 64 rows reach: 64 for each unit of vertical scale and 3 more for the taps, in rows of 32 bytes.
// Beyond tenfold minification on either side a group is 8 x 8 items of one row each. Columns round up to groups of
// 8, the items of a column to whole groups.
TEST_P(HdrRoad, TheCombinedKernelsRunGroupsThatHoldTheirSourceRows) {
  struct Case {
    dxx::Size source, dest;
    bool minify;
    Uint2 groupSize, globalSize;
    float span;  // and local bytes: the span rounded up, 32 bytes a row
  };
  const Case cases[] = {
      {{64, 200}, {32, 100}, false, {8, 16}, {32, 32}, 64 * 2.0f + 3},      // 25 items of a column
      {{20, 25}, {20, 24}, false, {8, 16}, {24, 16}, 64 * 25 / 24.0f + 3},  // six items; the span ends within a row
      {{336, 32}, {32, 32}, true, {8, 8}, {32, 32}, 0},
      {{32, 330}, {32, 30}, true, {8, 8}, {32, 32}, 0},
  };
  std::mutex mutex;
  std::vector<sim::gpu::KernelLaunch> launches;
  machine().GetGpu().SetKernelLaunchListener([&](const sim::gpu::KernelLaunch& launch) {
    const std::scoped_lock lock(mutex);
    launches.push_back(launch);
  });
  for (Format format : {Format::Xrgb, Format::Nv12}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.source.width << " x " << c.source.height << " into " << c.dest.width << " x "
                                      << c.dest.height << " of " << NameOf(format));
      {
        const std::scoped_lock lock(mutex);
        launches.clear();
      }
      host().Blit(
          PqGreys({100}, c.source.width, c.source.height), format, c.dest,
          {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(100)},
          {.colorSpace = format == Format::Nv12 ? ColorSpace::YcbcrStudioG22LeftP709 : ColorSpace::RgbFullG22P709,
           .hdr = Mastering(100)});
      const KernelId kernel =
          format == Format::Nv12 ? (c.minify ? KernelId::HdrP010ToYuvLutBilinear : KernelId::HdrP010ToYuvLut)
                                 : (c.minify ? KernelId::HdrCombinedKernelLutBilinear : KernelId::HdrCombinedKernelLut);
      const std::scoped_lock lock(mutex);
      std::vector<sim::gpu::KernelLaunch> ours;
      for (const sim::gpu::KernelLaunch& launch : launches)
        if (launch.kernel == static_cast<uint32_t>(kernel)) ours.push_back(launch);
      ASSERT_EQ(ours.size(), 1u);
      const sim::gpu::KernelLaunch& launch = ours[0];
      EXPECT_EQ(launch.groupSize.x, c.groupSize.x);
      EXPECT_EQ(launch.groupSize.y, c.groupSize.y);
      EXPECT_EQ(launch.groupSize.z, 1u);
      EXPECT_EQ(launch.groups.x * launch.groupSize.x, c.globalSize.x);
      EXPECT_EQ(launch.groups.y * launch.groupSize.y, c.globalSize.y);
      if (c.minify) continue;  // the bilinear kernels stage no rows
      EXPECT_EQ(ArgumentOf<uint32_t>(launch, "rowsPerItem"), 4u);
      EXPECT_NEAR(ArgumentOf<float>(launch, "sourceSpan"), c.span, 1e-3);
      EXPECT_EQ(ArgumentOf<uint32_t>(launch, "localBytes"), static_cast<uint32_t>(std::ceil(c.span)) * 32);
    }
  }
  machine().GetGpu().SetKernelLaunchListener({});
}

// Up to tenfold minification the combined kernels read four taps, and one-column stripes average out; beyond it
// they read the two nearest columns, and the stripes alias.
TEST_P(HdrRoad, BeyondTenfoldMinificationTheKernelsReadTwoColumns) {
  for (Format format : {Format::Xrgb, Format::Nv12}) {
    for (auto [width, aliased] : {std::pair{1000u, false}, {1050u, true}}) {
      SCOPED_TRACE(testing::Message() << width << " columns into 100 of " << NameOf(format));
      const Picture stripes = Picture::Paint(Format::P010, width, 16, [&](uint32_t x, uint32_t) {
        return sim::Pixel{static_cast<float>((64 + 876 * PqCode(x % 2 ? 100 : 1)) / 4), 128, 128, 255};
      });
      const Picture shown = host().Blit(
          stripes, format, dxx::Size{100, 16},
          {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(100)},
          {.colorSpace = format == Format::Nv12 ? ColorSpace::YcbcrStudioG22LeftP709 : ColorSpace::RgbFullG22P709,
           .hdr = Mastering(100)});
      float lowest = 255, highest = 0;
      for (uint32_t x = 10; x < 90; ++x) {
        lowest = std::min(lowest, shown.Get(x, 8)[0]);
        highest = std::max(highest, shown.Get(x, 8)[0]);
      }
      if (aliased) {
        EXPECT_GE(highest - lowest, 50);
      } else {
        EXPECT_LE(highest - lowest, 1);
      }
    }
  }
}

// The separate road's conversion scales with the same four taps as the combined kernel: one-column stripes come out
// alike from both, averaged at 2:1 and beating at 3:1.
TEST_P(HdrRoad, TheSeparateConversionScalesAsTheCombinedKernelDoes) {
  if (!HasSeparatePasses()) GTEST_SKIP() << "the chip has no separate passes";
  for (uint32_t width : {64u, 96u}) {
    SCOPED_TRACE(testing::Message() << width << " columns into 32");
    const Picture stripes = Picture::Paint(Format::P010, width, 16, [&](uint32_t x, uint32_t) {
      return sim::Pixel{static_cast<float>((64 + 876 * PqCode(x % 2 ? 100 : 1)) / 4), 128, 128, 255};
    });
    std::vector<Picture> shown;
    for (uint32_t combined : {1, 0}) {
      options.settings = {{Setting::HDREnableCombinedFilter, combined}};
      shown.push_back(host().Blit(stripes, Format::Xrgb, dxx::Size{32, 16},
                                  {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(100)},
                                  {.colorSpace = ColorSpace::RgbFullG22P709, .hdr = Mastering(100)}));
      Stop();
    }
    EXPECT_THAT(shown[1], PixelsNear(shown[0], 1));
  }
}

// A destination of any height is written to its last row, on every road.
TEST_P(HdrRoad, EveryRowOfAnyHeightIsWritten) {
  for (uint32_t combined : {1, 0}) {
    if (!combined && !HasSeparatePasses()) break;
    for (Format format : {Format::Xrgb, Format::Nv12}) {
      if (!combined && format == Format::Nv12) continue;  // YUV goes by the combined kernel whatever the setting
      // Four rows to a work item and sixteen items to a group: 65 rows take a second group.
      for (uint32_t height : {2u, 18u, format == Format::Nv12 ? 66u : 65u}) {
        SCOPED_TRACE(testing::Message() << height << " rows of " << NameOf(format) << ", combined " << combined);
        options.settings = {{Setting::HDREnableCombinedFilter, combined}};
        const Picture shown = host().Blit(
            PqGreys({100}, 32, 66), format, dxx::Size{32, height},
            {.colorSpace = ColorSpace::YcbcrStudioG2084LeftP2020, .hdr = Mastering(100)},
            {.colorSpace = format == Format::Nv12 ? ColorSpace::YcbcrStudioG22LeftP709 : ColorSpace::RgbFullG22P709,
             .hdr = Mastering(100)});
        EXPECT_THAT(shown, PixelsNear(Picture::Solid(format, 32, height, shown.Get(0, 0)), 1));
        Stop();
      }
    }
  }
}

// The table follows the scene: a dim one keeps its levels, a bright one rolls off into the display's white.
TEST_P(HdrRoad, TheSceneTableKeepsADimSceneAndRollsOffABrightOne) {
  if (!HasSeparatePasses()) GTEST_SKIP() << "the chip has no table kernels";
  options.settings = {{Setting::HDREnableCombinedFilter, 0}, {Setting::ToneMapper_Enable, 2}};
  const Picture dim = ToSdr(PqGreys({1, 10, 40}, 16, 16), Format::Xrgb, 1000, 100);
  const Picture bright = ToSdr(PqGreys({1, 10, 1000}, 16, 16), Format::Xrgb, 1000, 100);
  // Linear light, with 1 at 80 cd/m².
  EXPECT_NEAR(dim.Get(24, 8)[0], 255 * 10 / 80.0, 3);
  EXPECT_NEAR(bright.Get(24, 8)[0], 255 * 10 / 80.0, 3);
  EXPECT_NEAR(bright.Get(40, 8)[0], 255, 1);  // 100 cd/m² and over
}

}  // namespace
}  // namespace zyl::test
