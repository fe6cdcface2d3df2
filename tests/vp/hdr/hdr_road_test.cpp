// HDR10 video through the Direct3D 11 video processor onto a standard-range display, and onto an HDR one.
#include <cmath>

#include "support/device_fixture.h"
#include "support/pictures.h"

namespace zyl::test {
namespace {

using sim::ColorSpace;
using sim::Format;
using sim::Hdr10Metadata;

double PqCode(double nits) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  const double power = std::pow(nits / 10000, m1);
  return std::pow((c1 + c2 * power) / (1 + c3 * power), m2);
}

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

class HdrRoad : public EveryChipTest {
 protected:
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

}  // namespace
}  // namespace zyl::test
