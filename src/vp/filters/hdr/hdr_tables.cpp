/*
 * Computes the numbers that the HDR kernels look up and writes them into constant buffers. The
 * transfer functions work in double on a 0 to 1 scale and are sampled into float tables once per
 * process, on first use. The tone curve is computed anew on each call from the two luminance
 * ranges, in PQ code values. Matrices are padded to rows of four floats before they are written.
 */
#include "vp/filters/hdr/hdr_tables.h"

#include <cmath>
#include <functional>

#include "core/surface/formats.h"
#include "vp/filters/hdr/hdr_color_math.h"

namespace zyl {
namespace {

using enum ColorSpaceId;

// Dividing by the last index and not by the entry count makes the first entry stand for exactly 0
// and the last for exactly 1.
constexpr double kLastCode = kHdrLutEntries - 1;
constexpr double kPqPeak = 10000;  // cd/m²

// SMPTE ST 2084.
namespace st2084 {
// The constants satisfy kC1 = kC3 - kC2 + 1, which makes full code and full light map to exactly 1
// in both directions.
constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;

double Eotf(double code) {
  const double power = std::pow(code, 1 / kM2);
  // At code 0 the difference is -kC1, and a fractional power of a negative number is NaN; the
  // maximum turns it into zero light.
  return std::pow(std::max(power - kC1, 0.0) / (kC2 - kC3 * power), 1 / kM1);
}
double InverseEotf(double light) {
  const double power = std::pow(light, kM1);
  return std::pow((kC1 + kC2 * power) / (1 + kC3 * power), kM2);
}
}  // namespace st2084

// Rec. ITU-R BT.2020, to the precision of its 12-bit system.
namespace bt2020 {
constexpr double kAlpha = 1.09929682680944;
constexpr double kBeta = 0.018053968510807;

double Oetf(double light) { return light < kBeta ? 4.5 * light : kAlpha * std::pow(light, 0.45) - (kAlpha - 1); }
double InverseOetf(double signal) {
  return signal < 4.5 * kBeta ? signal / 4.5 : std::pow((signal + (kAlpha - 1)) / kAlpha, 1 / 0.45);
}
}  // namespace bt2020

// Hybrid log-gamma of Rec. ITU-R BT.2100, with scene light from 0 to 1.
namespace hlg {
constexpr double kA = 0.17883277;
constexpr double kB = 1 - 4 * kA;
const double kC = 0.5 - kA * std::log(4 * kA);

// The branches meet at light 1/12, where both give 0.5; InverseOetf therefore switches at 0.5, and
// 0.25 / 3 is 1/12 again.
double Oetf(double light) { return light <= 1.0 / 12 ? std::sqrt(3 * light) : kA * std::log(12 * light - kB) + kC; }
double InverseOetf(double signal) {
  return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - kC) / kA) + kB) / 12;
}
}  // namespace hlg

HdrLut Tabulate(const std::function<double(double)>& function) {
  HdrLut table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(function(static_cast<double>(i) / kLastCode));
  return table;
}

HdrLut MakeTable(HdrTable table) {
  switch (table) {
    case HdrTable::PqEotf: return Tabulate(st2084::Eotf);
    // The tenth power crowds entries into the darks, where the PQ curve is steepest. Entry 512
    // stands for about 0.001 of the peak, near 10 cd/m², so half the table lies below that. A
    // reader has to index it by the tenth root of the light.
    case HdrTable::PqInverseEotf: return Tabulate([](double x) { return st2084::InverseEotf(std::pow(x, 10)); });
    case HdrTable::Bt2020Oetf: return Tabulate(bt2020::Oetf);
    case HdrTable::Bt2020InverseOetf: return Tabulate(bt2020::InverseOetf);
    case HdrTable::HlgOetf: return Tabulate(hlg::Oetf);
    case HdrTable::HlgInverseOetf: return Tabulate(hlg::InverseOetf);
  }
  return {};
}

// The matrix of the kernels' LMS space: the inverse of the XYZ-to-LMS matrix of IPT (Ebner and Fairchild).
constexpr Matrix3x3 kLmsToXyz = {1.8502f, -1.1383f, 0.2384f, 0.3668f, 0.6439f, -0.0107f, 0.0f, 0.0f, 1.0889f};
constexpr Matrix3x3 kBt709ToXyz = {0.412391f, 0.357584f, 0.180481f, 0.212639f, 0.715169f,
                                   0.072192f, 0.019331f, 0.119195f, 0.950532f};
constexpr Matrix3x3 kBt2020ToXyz = {0.636958f, 0.144617f, 0.168881f, 0.262700f, 0.677998f,
                                    0.059302f, 0.0f,      0.028073f, 1.060985f};

}  // namespace

const HdrLut& FixedHdrTable(HdrTable table) {
  // Each table lands at the index of its enumerator, so kHdrTables has to list every value of
  // HdrTable and the values have to run from 0 without gaps.
  static const std::array<HdrLut, std::size(kHdrTables)> kTables = [] {
    std::array<HdrLut, std::size(kHdrTables)> tables;
    for (HdrTable each : kHdrTables) tables[static_cast<size_t>(each)] = MakeTable(each);
    return tables;
  }();
  return kTables[static_cast<size_t>(table)];
}

float PqInverseEotf(float luminance) {
  const float light = luminance / static_cast<float>(kPqPeak);
  // Negative luminance is raised to 0, but there is no upper limit: 100 cd/m² gives about 0.51,
  // 10,000 gives 1, and more gives above 1.
  return static_cast<float>(st2084::InverseEotf(std::max(light, 0.0f)));
}

HdrLut ToneCurve(float displayMax, float displayMin, float sourceMax, float sourceMin) {
  constexpr float kTiny = 1e-10f;
  const float sMin = PqInverseEotf(sourceMin);
  const float sMax = PqInverseEotf(sourceMax);
  const float range = sMax - sMin;
  const float rangeC = range > kTiny ? range : kTiny;
  // The display's limits on a scale where the source's PQ range is 0 to 1. A source of 0 to 4000
  // on a display of 0 to 500 gives about 0.677 / 0.903 = 0.75, and a knee at 1.5 * 0.75 - 0.5,
  // about 0.62. A display as bright as the source puts the knee at 1 or beyond, and the curve then
  // has no roll-off.
  const float maxLum = (PqInverseEotf(displayMax) - sMin) / rangeC;
  const float minLum = (PqInverseEotf(displayMin) - sMin) / rangeC;
  const float ks = 1.5f * maxLum - 0.5f;
  const float oneMinusKs = 1 - ks;
  const float oneMinusKsC = oneMinusKs > kTiny ? oneMinusKs : kTiny;

  HdrLut curve{};
  for (size_t i = 0; i < curve.size(); ++i) {
    // Codes outside the source's range are held at its ends.
    const float e1 = std::clamp((static_cast<float>(i) / static_cast<float>(kLastCode) - sMin) / rangeC, 0.0f, 1.0f);
    float e2 = e1;
    if (e1 >= ks) {
      // The Hermite spline of the knee, from KS to 1.
      const float t = (e1 - ks) / oneMinusKsC;
      const float t2 = t * t, t3 = t2 * t;
      // At t = 0 this gives ks with the slope of the straight part, and at t = 1 it gives maxLum,
      // so the curve bends without a step and ends at the display's peak.
      e2 = (t3 - 2 * t2 + t) * oneMinusKs + (2 * t3 - 3 * t2 + 1) * ks + (3 * t2 - 2 * t3) * maxLum;
    }
    const double rest = 1.0 - e2;
    // Shifts black to the display's minimum: the fourth power applies minLum in full at e2 = 0 and
    // fades to nothing at 1.
    const auto e3 = static_cast<float>(e2 + minLum * rest * rest * rest * rest);
    curve[i] = e3 * range + sMin;
  }
  return curve;
}

Status LoadHdrTable(Device& device, ConstantBuffer& buffer, HdrTable table) {
  return buffer.Write(device, FixedHdrTable(table));
}

Status BuildToneCurveLut(Device& device, ConstantBuffer& buffer, float displayMax, float displayMin, float sourceMax,
                         float sourceMin) {
  return buffer.Write(device, ToneCurve(displayMax, displayMin, sourceMax, sourceMin));
}

Status WriteMatrixRows(Device& device, ConstantBuffer& buffer, const Matrix3x3& m) {
  const std::array<float, 12> rows = {m[0], m[1], m[2], 0, m[3], m[4], m[5], 0, m[6], m[7], m[8], 0};
  return buffer.Write(device, rows);
}

Status WriteCscRows(Device& device, ConstantBuffer& buffer, const CscMatrix& matrix) {
  // Relies on the order of ColorSpaceId: ids below RgbToBt709Full take the other layout. In the
  // rows below, coefficients 6 to 8 belong to R, 3 to 5 to G and 0 to 2 to B, so each output row
  // picks every third one from the end.
  if (matrix.colorSpace < RgbToBt709Full) return buffer.Write(device, matrix.GetShaderConstants());
  const auto& c = matrix.coefficients;
  const auto& o = matrix.offsets;
  const std::array<float, 12> rows = {c[6], c[3], c[0], o[0], c[7], c[4], c[1], o[1], c[8], c[5], c[2], o[2]};
  return buffer.Write(device, rows);
}

std::optional<Matrix3x3> LmsToRgbMatrix(ColorPrimaries destination) {
  // Other primaries than BT.2020 are taken as BT.709: BT.601 and JFIF pictures share its white and nearly its gamut.
  Matrix3x3 toRgb{};
  if (HdrColorMath::Invert3x3(toRgb, destination == ColorPrimaries::Bt2020 ? kBt2020ToXyz : kBt709ToXyz) != 0) {
    return std::nullopt;
  }
  Matrix3x3 lmsToRgb = kLmsToXyz;
  HdrColorMath::Multiply3x3(lmsToRgb, toRgb);
  return lmsToRgb;
}

Matrix3x3 GamutMatrix(ColorPrimaries source, ColorPrimaries destination, SurfaceFormatId sourceFormat) {
  using enum ColorPrimaries;
  ColorSpaceId input = Bt2020Full;
  ColorSpaceId output = RgbToBt2020Full;
  if (IsAnyOf(sourceFormat, SurfaceFormatId::Rgb2101010, SurfaceFormatId::R16G16B16A16F) || source == Bt2020) {
    if (destination == Bt709) output = RgbToBt709Full;
  } else if (source == Bt709 && destination == Bt2020) {
    input = Bt709Full;
  }
  return ColorConversion(input, output).matrix;
}

bool IsSameFloatRect(const RectF& a, const RectF& b) {
  return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

}  // namespace zyl
