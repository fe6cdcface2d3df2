// The transfer tables, tone curve and matrices of the HDR filters, against the values of their standards.
#include "vp/filters/hdr/hdr_tables.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>

#include "vp/filters/hdr/hdr_color_math.h"

namespace zyl {
namespace {

using ::testing::FloatNear;
using ::testing::Pointwise;

// Checks the HDR lookup tables, the tone curve and the colour matrices against formulas worked in
// double precision, against published figures and against one another. A table entry i stands for
// the input i / 1023, and the tone curve takes and gives PQ codes on that same scale, so
// PqInverseEotf serves as its measure. The tests need no device and share only this tolerance.
// Looser ones appear where a four-digit figure or a rounded index limits the comparison.
constexpr float kClose = 1e-6f;

TEST(HdrTables, HoldTheStandardsValues) {
  EXPECT_NEAR(FixedHdrTable(HdrTable::Bt2020Oetf)[512], 0.705789f, kClose);
  EXPECT_NEAR(FixedHdrTable(HdrTable::Bt2020InverseOetf)[512], 0.260190f, kClose);
  EXPECT_NEAR(FixedHdrTable(HdrTable::HlgOetf)[512], 0.871827f, kClose);
  EXPECT_NEAR(FixedHdrTable(HdrTable::HlgInverseOetf)[512], 0.083496f, kClose);
  EXPECT_NEAR(FixedHdrTable(HdrTable::PqInverseEotf)[512], 0.298601f, kClose);
  // Zero light leaves c1 to the power m2, about 7.31e-7, so this table does not start at 0. That
  // value is smaller than kClose, hence the tighter tolerance.
  EXPECT_NEAR(FixedHdrTable(HdrTable::PqInverseEotf)[0], 7.31e-7f, 1e-8f);
  for (HdrTable table : kHdrTables) {
    EXPECT_NEAR(FixedHdrTable(table)[1023], 1.0f, kClose);
    if (table != HdrTable::PqInverseEotf) EXPECT_EQ(FixedHdrTable(table)[0], 0.0f);
  }
}

// Every entry of each table is its standard's formula at i / 1023, worked here in double precision, to 1e-6.
TEST(HdrTables, EveryEntryFollowsItsFormula) {
  constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                   c3 = 2392.0 / 4096 * 32;
  constexpr double alpha = 1.09929682680944, beta = 0.018053968510807;
  constexpr double a = 0.17883277, b = 1 - 4 * a;
  // Derived so that both branches of the HLG curve meet: at x = 1/12 the root gives 0.5, and the
  // logarithm gives a * log(4a) + c, also 0.5.
  const double c = 0.5 - a * std::log(4 * a);
  const auto formula = [&](HdrTable table, double x) {
    switch (table) {
      case HdrTable::PqEotf: {
        const double p = std::pow(x, 1 / m2);
        // At entry 0 p is 0 and p - c1 is negative; without the clamp the fractional power would
        // give NaN.
        return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
      }
      case HdrTable::PqInverseEotf: {
        // This table is indexed by the tenth root of the luminance, which gives the dark end most
        // of the entries: entry 512 is 0.5005 to the tenth, about 9.9 of 10000 nits, with the code
        // 0.2986.
        const double p = std::pow(std::pow(x, 10), m1);
        return std::pow((c1 + c2 * p) / (1 + c3 * p), m2);
      }
      case HdrTable::Bt2020Oetf: return x < beta ? 4.5 * x : alpha * std::pow(x, 0.45) - (alpha - 1);
      case HdrTable::Bt2020InverseOetf: return x < 4.5 * beta ? x / 4.5 : std::pow((x + alpha - 1) / alpha, 1 / 0.45);
      case HdrTable::HlgOetf: return x <= 1.0 / 12 ? std::sqrt(3 * x) : a * std::log(12 * x - b) + c;
      case HdrTable::HlgInverseOetf: return x <= 0.5 ? x * x / 3 : (std::exp((x - c) / a) + b) / 12;
    }
    // A table without a case above gets -1, which lies outside the curves' range of 0 to 1, so its
    // comparison fails.
    return -1.0;
  };
  for (HdrTable table : kHdrTables) {
    const HdrLut& lut = FixedHdrTable(table);
    for (size_t i = 0; i < lut.size(); ++i)
      ASSERT_NEAR(lut[i], formula(table, i / 1023.0), kClose) << static_cast<int>(table) << " entry " << i;
  }
}

TEST(HdrTables, InverseTablesUndoTheirFunctions) {
  const HdrLut& eotf = FixedHdrTable(HdrTable::PqEotf);
  // The table holds shares of 10000 nits, while PqInverseEotf takes nits.
  for (size_t i : {100u, 400u, 700u, 1000u}) EXPECT_NEAR(PqInverseEotf(eotf[i] * 10000), i / 1023.0f, 1e-5f) << i;
  const HdrLut& oetf = FixedHdrTable(HdrTable::Bt2020Oetf);
  const HdrLut& inverse = FixedHdrTable(HdrTable::Bt2020InverseOetf);
  // Rounding to the nearest entry shifts the argument by up to 0.0005, and the inverse's slope
  // reaches about 2 near the top, so the error can come to 0.001.
  for (size_t i : {100u, 400u, 700u})
    EXPECT_NEAR(inverse[static_cast<size_t>(oetf[i] * 1023 + 0.5f)], i / 1023.0f, 2e-3f);
  EXPECT_NEAR(FixedHdrTable(HdrTable::HlgInverseOetf)[1023], 1.0f, kClose);
}

TEST(HdrTables, PqCodesOfLuminances) {
  const std::pair<float, float> kCodes[] = {
      {0, 7.31e-7f}, {80, 0.48586f}, {100, 0.50808f}, {1000, 0.75183f}, {4000, 0.90257f}};
  for (auto [luminance, code] : kCodes) EXPECT_NEAR(PqInverseEotf(luminance), code, 1e-5f) << luminance;
}

struct Knee {
  float sourceMax;
  float displayMax;
  // Where the roll-off starts, as a share of the source's code range. For 4000 on 1000 nits: 1.5 *
  // 0.75183 / 0.90257 - 0.5 = 0.7495.
  float ks;
  // Slightly past the knee itself: 0.7495 * 0.90257 * 1023 is about 692.0, and entry 693 has not
  // yet moved by 1e-5.
  size_t lastUnchanged;
};

TEST(HdrTables, ToneCurveFollowsTheReportsKnee) {
  for (const Knee& knee : {Knee{4000, 1000, 0.7495f, 693}, Knee{1000, 100, 0.5137f, 397}}) {
    SCOPED_TRACE(knee.sourceMax);
    // The display's peak and black come first, then the source's.
    const HdrLut curve = ToneCurve(knee.displayMax, 0, knee.sourceMax, 0);
    const float sMax = PqInverseEotf(knee.sourceMax);
    const float sMin = PqInverseEotf(0);
    EXPECT_NEAR((1.5f * (PqInverseEotf(knee.displayMax) - sMin) / (sMax - sMin)) - 0.5f, knee.ks, 1e-4f);
    for (size_t i = 0; i <= knee.lastUnchanged; ++i) {
      // Among these entries the clamp acts only on the first, raising 0 to the code of zero light.
      const float expected = std::clamp(i / 1023.0f, sMin, sMax);
      ASSERT_NEAR(curve[i], expected, 1e-5f) << i;  // the knee leaves with the identity's slope
    }
    // Bounds the knee from the other side: two entries on, the curve must have left the identity.
    EXPECT_GT(std::abs(curve[knee.lastUnchanged + 2] - (knee.lastUnchanged + 2) / 1023.0f), kClose);
    EXPECT_NEAR(curve[1023], PqInverseEotf(knee.displayMax), 1e-5f);
    for (size_t i = 1; i < curve.size(); ++i) ASSERT_GE(curve[i], curve[i - 1] - kClose) << i;
  }
  EXPECT_NEAR(ToneCurve(1000, 0, 4000, 0)[1023], 0.75183f, 1e-5f);
}

TEST(HdrTables, ToneCurveOfABrighterDisplayOnlyLiftsTheBlack) {
  const HdrLut curve = ToneCurve(1000, 0, 1000, 0);
  // 31 divides 1023, so both the first and the last entry are among those checked.
  for (size_t i = 0; i < curve.size(); i += 31)
    EXPECT_NEAR(curve[i], std::clamp(i / 1023.0f, curve[0], 0.75183f), 1e-5f);
  // Raising only the display's black must lift the dark end and leave the peak where it was.
  const HdrLut lifted = ToneCurve(1000, 1, 1000, 0);
  EXPECT_GT(lifted[0], curve[0] + 0.01f);
  EXPECT_NEAR(lifted[1023], curve[1023], 1e-5f);
  // A source without range gives its one level everywhere.
  const HdrLut flat = ToneCurve(100, 0, 50, 50);
  // The source's code range is zero here, so scaling by it would divide by zero.
  for (float entry : flat) ASSERT_EQ(entry, PqInverseEotf(50));
}

TEST(HdrTables, GamutMatricesOfBt2087) {
  using enum ColorPrimaries;
  const Matrix3x3 toBt709 = GamutMatrix(Bt2020, Bt709, SurfaceFormatId::P010);
  // The first three elements are the red row. They sum to 1, which keeps white white.
  EXPECT_THAT((std::array{toBt709[0], toBt709[1], toBt709[2]}),
              Pointwise(FloatNear(1e-4f), std::array{1.6605f, -0.5876f, -0.0729f}));
  const Matrix3x3 toBt2020 = GamutMatrix(Bt709, Bt2020, SurfaceFormatId::P010);
  EXPECT_THAT((std::array{toBt2020[0], toBt2020[1], toBt2020[2]}),
              Pointwise(FloatNear(1e-4f), std::array{0.6274f, 0.3293f, 0.0433f}));
  EXPECT_EQ(GamutMatrix(Bt2020, Bt2020, SurfaceFormatId::P010), kIdentity3x3);
  // An RGB source is taken as BT.2020 whatever it says.
  EXPECT_EQ(GamutMatrix(Bt709, Bt709, SurfaceFormatId::Rgb2101010), GamutMatrix(Bt2020, Bt709, SurfaceFormatId::P010));
}

TEST(HdrTables, LmsMatrixTakesTheWhiteToEqualComponents) {
  for (ColorPrimaries primaries : {ColorPrimaries::Bt709, ColorPrimaries::Bt2020, ColorPrimaries::Jfif}) {
    const Matrix3x3 m = *LmsToRgbMatrix(primaries);
    // D65 has L = M = S in IPT's space, so equal LMS is a grey.
    for (int row = 0; row < 3; ++row) EXPECT_NEAR(m[3 * row] + m[3 * row + 1] + m[3 * row + 2], 1.0f, 2e-3f);
  }
}

// The LMS-to-RGB matrix is the inverse of the destination's RGB-to-XYZ times IPT's LMS-to-XYZ, of the standards'
// figures, worked here in double precision.
TEST(HdrTables, LmsMatrixIsTheDestinationsInverseTimesIpts) {
  using Rows = std::array<std::array<double, 3>, 3>;
  // Each row's sum is what equal LMS of 1 gives: XYZ of 0.9503, 1.0 and 1.0889, the D65 white.
  const Rows lmsToXyz = {{{1.8502, -1.1383, 0.2384}, {0.3668, 0.6439, -0.0107}, {0.0, 0.0, 1.0889}}};
  const std::pair<ColorPrimaries, Rows> destinations[] = {
      {ColorPrimaries::Bt709,
       {{{0.412391, 0.357584, 0.180481}, {0.212639, 0.715169, 0.072192}, {0.019331, 0.119195, 0.950532}}}},
      {ColorPrimaries::Bt2020,
       {{{0.636958, 0.144617, 0.168881}, {0.262700, 0.677998, 0.059302}, {0.0, 0.028073, 1.060985}}}}};
  for (const auto& [primaries, m] : destinations) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Taking the next two indices cyclically builds the cofactor's sign into the order of the
    // products, so no separate sign is needed.
    const auto cofactor = [&](int r, int c) {
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      return m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
    };
    const Matrix3x3 lms = *LmsToRgbMatrix(primaries);
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) {
        double sum = 0;
        // The inverse is the transposed cofactors over the determinant, hence k before row.
        for (int k = 0; k < 3; ++k) sum += cofactor(k, row) / det * lmsToXyz[k][column];
        EXPECT_NEAR(lms[3 * row + column], sum, 2e-5) << row << ", " << column;
      }
    }
  }
}

// Where the display's peak lies within a hair of the source's, the knee's roll-off spans less than a thousandth
// of the range and still ends on the display's peak.
TEST(HdrTables, ANarrowRollOffStillEndsOnTheDisplaysPeak) {
  // The knee starts at about 0.9998 of the range, so the roll-off is narrower than one table step
  // of 1/1023.
  EXPECT_NEAR(ToneCurve(999, 0, 1000, 0)[1023], PqInverseEotf(999), 1e-6f);
}

TEST(HdrTables, RectanglesDifferInAnyCoordinateOrByNaN) {
  const RectF a{1, 2, 3, 4};
  EXPECT_TRUE(IsSameFloatRect(a, a));
  EXPECT_FALSE(IsSameFloatRect(a, {1, 2, 3, 5}));
  // NaN never equals itself, so even identical rectangles count as different.
  EXPECT_FALSE(IsSameFloatRect({NAN, 2, 3, 4}, {NAN, 2, 3, 4}));
}

TEST(HdrColorMath, InversionRefusesASingularMatrix) {
  Matrix3x3 out = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  // The second row is twice the first, so the determinant is 0. The result is 1 for a refusal, 0
  // for success, and a refusal leaves the output's nines alone.
  EXPECT_EQ(HdrColorMath::Invert3x3(out, {1, 2, 3, 2, 4, 6, 0, 0, 1}), 1u);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(HdrColorMath::Invert3x3(out, {2, 0, 0, 0, 4, 0, 0, 0, 1}), 0u);
  EXPECT_EQ(out[4], 0.25f);
  Matrix3x3 a = {1, 2, 0, 0, 1, 0, 0, 0, 1};
  // The second matrix multiplies from the left, and the product replaces a. The other order would
  // swap columns and make a[0] 2.
  HdrColorMath::Multiply3x3(a, {0, 1, 0, 1, 0, 0, 0, 0, 1});  // swaps a's rows
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(a[3], 1);
}

TEST(HdrColorMath, PrimaryMatricesOfBt709AreTheIdentity) {
  using HdrColorMath::Chromaticity;
  // All four points carry the same third figure, and the matrices must not scale with it.
  for (float white : {1.0f, 100.0f}) {
    const auto m = HdrColorMath::BuildPrimaryMatrices({0.3127f, 0.3290f, white}, {0.64f, 0.33f, white},
                                                      {0.30f, 0.60f, white}, {0.15f, 0.06f, white});
    EXPECT_THAT(m.rgbToBt709, Pointwise(FloatNear(2e-3f), kIdentity3x3)) << white;
    // Its rows are XYZ-to-RGB's columns: the first is the weights of X.
    EXPECT_NEAR(m.xyzToRgbTransposed[0], 3.2409663f, 2e-3f);
    // The weight of X in green; without the transposition this place would hold the weight of Y in
    // red, about -1.537.
    EXPECT_NEAR(m.xyzToRgbTransposed[1], -0.9692420f, 2e-3f);
  }
}

}  // namespace
}  // namespace zyl
