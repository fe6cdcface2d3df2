/*
 * Checks the color math against values worked out independently: matrices derived from luma
 * weights, a round trip through the opposite conversion, hand-computed packed colors and the
 * standard library's arctangent. The plain tests need no device. Those on the device fixture cover
 * the choice of color space for a surface and the picture adjustments, which take the device as an
 * argument.
 */
#include <cmath>
#include <numbers>

#include "core/blt/color_conversion.h"
#include "core/device.h"
#include "core/surface/surface_srv.h"
#include "support/device_fixture.h"

namespace zyl::test {
namespace {

using enum ColorSpaceId;
using testing::FloatNear;
using testing::Pointwise;

// The scales are 1 for full range. For studio range they are the share of the code values that
// luma and chroma may use, so the 10-bit rows divide by 1023 instead of 255.
struct Standard {
  ColorSpaceId id;
  float redWeight, blueWeight;
  float lumaScale, chromaScale;
};

constexpr Standard kStandards[] = {
    {Bt601Full, 0.299f, 0.114f, 1, 1},        {Bt601Studio, 0.299f, 0.114f, 219 / 255.f, 224 / 255.f},
    {Bt709Full, 0.2126f, 0.0722f, 1, 1},      {Bt709Studio, 0.2126f, 0.0722f, 219 / 255.f, 224 / 255.f},
    {Bt2020Full, 0.2627f, 0.0593f, 1, 1},     {Bt2020Studio, 0.2627f, 0.0593f, 876 / 1023.f, 896 / 1023.f},
    {Bt709Full10Bit, 0.2126f, 0.0722f, 1, 1}, {Bt709Studio10Bit, 0.2126f, 0.0722f, 876 / 1023.f, 896 / 1023.f},
};

TEST(CscMatrix, RowsFollowFromTheStandardsLumaWeights) {
  for (const auto& [id, red, blue, luma, chroma] : kStandards) {
    SCOPED_TRACE(static_cast<int>(id));
    const float green = 1 - red - blue;
    // Blue minus luma reaches 1 - blue at most, so this factor limits U to half the chroma scale
    // on either side of zero. For Bt601Full it is 1 / 1.772 = 0.564, and pure blue gives 0.564 *
    // 0.886 = 0.5.
    const float u = chroma / (2 - 2 * blue);
    const float v = chroma / (2 - 2 * red);
    const Matrix3x3 toYuv = {luma * red,     luma * green,  luma * blue, -u * red, -u * green,
                             u * (1 - blue), v * (1 - red), -v * green,  -v * blue};
    // The class holds the way from YUV to RGB, so the expected values are the inverse of the
    // matrix built here.
    EXPECT_THAT(CscMatrix(id).coefficients, Pointwise(FloatNear(2e-5f), *InvertMatrix3x3(toYuv)));

    const CscMatrix opposite(MapColorSpaceId(id));
    // The opposite matrix is stored transposed and with its colors in reverse order: i = 0, the
    // red weight of Y, is found at index 6, and i = 2, the blue weight, at index 0.
    for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(opposite.coefficients[3 * (2 - i % 3) + i / 3], toYuv[i], 2e-6f);
  }
}

TEST(CscMatrix, AColorSurvivesTheWayThereAndBack) {
  const std::array<float, 3> rgb = {0.8f, 0.3f, 0.55f};
  for (const Standard& standard : kStandards) {
    const auto [y, u, v] = ConvertColorWithTable(rgb, MapColorSpaceId(standard.id));
    const auto rows = CscMatrix(standard.id).GetShaderConstants();
    for (size_t i = 0; i < 3; ++i) {
      // Each row of shader constants has four floats, three factors and then an offset.
      EXPECT_NEAR(rows[4 * i] * y + rows[4 * i + 1] * u + rows[4 * i + 2] * v + rows[4 * i + 3], rgb[i], 1e-4f);
    }
  }
  EXPECT_EQ(CscMatrix(Bt601Studio).ConvertPackedColor(0x80FF8080), 0x80FFFFFF);
  // Luma 81 gives 1.164 * 65 = 75.7 and V 240 adds 1.596 * 112 = 178.8, so red is 254 or 0xFE;
  // green and blue fall just below zero and are clamped.
  EXPECT_EQ(CscMatrix(Bt601Studio).ConvertPackedColor(0xFF515AF0), 0xFFFE0000);
}

using CscMatrixTest = DeviceTest;

TEST_F(CscMatrixTest, TheRowFollowsRangeMatrixAndSize) {
  const SurfacePtr small = MakeSurface(device(), 768, 576, SurfaceFormatId::X8);
  const SurfacePtr large = MakeSurface(device(), 770, 576, SurfaceFormatId::X8);
  // By range; then by matrix: unspecified, BT.709, BT.601, SMPTE 240M, BT.2020.
  const char* const smallRows[] = {"02004", "02004", "13115", "02100"};
  const char* const largeRows[] = {"22024", "22024", "33135", "22122"};
  for (uint32_t range = 0; range < 4; ++range) {
    for (uint32_t matrix = 0; matrix < 5; ++matrix) {
      const auto row = [&](const Surface& surface) {
        // The expected strings hold one digit per matrix, which is the number of the chosen
        // ColorSpaceId. With range 2 and an unspecified matrix, the small surface gives 1 and the
        // large one 3.
        return '0' +
               static_cast<int>(CscMatrix::SelectColorSpace(device(), surface, NominalRange{range}, YuvMatrix{matrix}));
      };
      EXPECT_EQ(row(*small), smallRows[range][matrix]) << range << ", " << matrix;
      EXPECT_EQ(row(*large), largeRows[range][matrix]) << range << ", " << matrix;
    }
  }
}

TEST_F(CscMatrixTest, ProcAmpActsBeforeTheMatrix) {
  const auto convert = [this](ProcAmp procAmp, uint32_t color) {
    return CscMatrix(device(), Bt601Full, &procAmp, ProcAmpSource::Caller).ConvertPackedColor(color);
  };
  EXPECT_EQ(convert(kNoProcAmp, 0x6090A0), convert({}, 0x6090A0));
  EXPECT_EQ(convert({.brightness = 16, .contrast = 0.5f, .saturation = 0}, 0x6090A0), 0x383838u);
  // Half a turn of hue mirrors both chroma values about 128: 0x91 is 17 above and becomes 0x6F, 17
  // below, and 0xA3 becomes 0x5D in the same way.
  EXPECT_EQ(convert({.hue = 180}, 0x6091A3), convert({}, 0x606F5D));
}

TEST(ColorConversion, KeepsWhiteAndUndoesItself) {
  for (ColorSpaceId from : {Bt601Full, Bt709Studio, Bt2020Full}) {
    for (ColorSpaceId to : {Bt601Full, Bt709Studio, Bt2020Full}) {
      const Matrix3x3 there = ColorConversion(from, MapColorSpaceId(to)).matrix;
      const Matrix3x3 back = ColorConversion(to, MapColorSpaceId(from)).matrix;
      EXPECT_THAT(MultiplyMatrix3x3(back, there), Pointwise(FloatNear(1e-5f), kIdentity3x3));
      // White has equal channels, so it stays white only if each row adds up to 1.
      for (size_t row = 0; row < 9; row += 3) EXPECT_NEAR(there[row] + there[row + 1] + there[row + 2], 1, 5e-4f);
    }
  }
  const ColorConversion widening(Bt709Full, RgbToBt2020Studio);
  EXPECT_EQ(widening.kind, ColorConversion::Kind::Bt709ToBt2020);
  EXPECT_NEAR(widening.matrix[0], 0.6274f, 1e-4f);  // as BT.2087 has it
  // The second row is twice the first, so the matrix has no inverse.
  EXPECT_FALSE(InvertMatrix3x3({1, 2, 3, 2, 4, 6, 0, 0, 1}));
}

TEST(AtanApprox, StaysWithinAThousandthOfARadian) {
  for (float y = -20; y <= 20; y += 0.5f) {
    for (float x = -20; x <= 20; x += 0.5f) {
      // The origin is the one point where the two differ by design of the test: std::atan2 gives 0
      // there and pi is expected. Steps of 0.5 are exact in a float, so the loops do hit zero.
      EXPECT_NEAR(AtanApprox(y, x), x == 0 && y == 0 ? std::numbers::pi : std::atan2(y, x), 1e-3) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace zyl::test
