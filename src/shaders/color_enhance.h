// What the compute colour enhancement and its programs agree on: the colour-region record, the passes' second
// constant buffers, where hue and saturation fall in the skin-tone histograms, and the skin-tone model, which the CPU
// and the analysis program fit alike.
#pragma once

#include <array>
#include <cstdint>
#include <numbers>

#include "shaders/contrast_curve.h"
#include "shaders/directional_deinterlace_constants.h"
#include "zyl/layout.h"

namespace zyl::color_enhance {

using dynamic_contrast::ArgumentRow;
using dynamic_contrast::FloatRow;

// A region of hues, and how it changes the chroma there. Each ramp is a trapezoid: 0 up to its first point, rising to
// 1 at the second, 1 to the third, falling to 0 at the fourth. Hues are radians, relative to the centre; the other two
// ramps run over fractions of the largest chroma radius (128) or, in the blue-stretch record, of the luma range.
struct ColorRegion {
  std::array<float, 4> rampA{};  // where the gain acts; the luma in the blue-stretch record
  float levels = 256;
  std::array<float, 4> hueRamp{};
  float reserved0 = 0;
  std::array<float, 4> rampB{};  // where the hue shift acts; the saturation in the blue-stretch record
  float bias = 128;              // the chroma value of grey
  float hueCentre = 0;
  float gain = 1.1f;   // of the chroma radius
  float scale = 1;     // of the gain's change
  float hueShift = 0;  // added to the hue
  float weight = 1;    // how much of the gain applies
  float shiftA = 0;    // added to U and V, where both ramps hold
  float shiftB = 0;
  std::array<float, 2> reserved1{};
};
ZYL_SIZE(ColorRegion, 96);
inline constexpr uint32_t kRegions = 6;

// The apply pass. Columns count words of four luma samples, rows chroma rows; the last ones are inside.
struct ApplyArguments {
  ArgumentRow reserved[7];
  ImageSizeRows chromaSize;
  ImageSizeRows lumaSize;
  ArgumentRow skinOn;
  ArgumentRow colorOn;
  ArgumentRow blueOn;
  ArgumentRow chromaPitch;  // in words
  ArgumentRow lumaPitch;
  ArgumentRow firstColumn;
  ArgumentRow lastColumn;
  ArgumentRow firstRow;
  ArgumentRow lastRow;
};
ZYL_OFFSET(ApplyArguments, lastRow, 19 * 16);

// The skin-tone histogram pass: the same bounds over the source.
struct SkinHistogramArguments {
  ArgumentRow reserved;
  ImageSizeRows chromaSize;
  ImageSizeRows lumaSize;
  ArgumentRow firstColumn;
  ArgumentRow lastColumn;
  ArgumentRow firstRow;
  ArgumentRow lastRow;
};
ZYL_OFFSET(SkinHistogramArguments, lastRow, 8 * 16);

// The divisor that keeps every normalised count within 16 bits.
struct SkinNormArguments {
  ArgumentRow reserved[2];
  ArgumentRow divisor;
};

struct SkinAnalysisArguments {
  ArgumentRow reserved[4];
  ArgumentRow divisor;
};

struct SkinLutArguments {
  ArgumentRow reserved[2];
  ArgumentRow divisor;
  ArgumentRow pitch;  // of the table, in words
  FloatRow strength;
};

// The histograms count chroma pairs. A hue bin is 360/256 degrees wide, and skin (near 123°) lands in the middle; a
// saturation bin is one unit of chroma radius. The luma histogram holds the pairs counted by saturation.
inline constexpr float kSkinHue = 123 * std::numbers::pi_v<float> / 180;
inline constexpr uint32_t kHistogramBins = 256;
inline constexpr uint32_t kHueOffset = 0, kSaturationOffset = 256, kLumaOffset = 512;
// The hue bins whose pairs are counted by saturation and luma.
inline constexpr int32_t kFirstSkinBin = 89, kLastSkinBin = 165;
// The normalised histograms: hue and saturation of 16 bits, with the luma mean as a float over the first two.
inline constexpr uint32_t kNormalisedEntries = 512;

float HueBin(float cb, float cr);  // of chroma relative to grey
float HueOfBin(float bin);         // radians

// The skin-tone model: Gaussian fits of the hue and the saturation distributions of the skin-hued pixels, with their
// confidence, and a factor from the luma that scales the saturations searched. Each fit is blended into the model by
// how far the hue histogram moved.
struct SkinToneModel {
  struct Fit {
    float centre = 0;
    float amplitude = 0;
    float width = 0;  // the variance s of exp(-j^2 / (2 s)), in bins^2
    float error = 0;  // 1 for none
  };

  Fit hue;
  Fit saturation;
  float lumaFactor = 1;
  float lumaStatistic = 0;
  float noiseFloor = 0;
  float alpha = 1;
  float oneMinusAlpha = 0;
  uint32_t divisor = 1;
  std::array<uint16_t, kHistogramBins> hueHistogram{};
  std::array<uint16_t, kHistogramBins> saturationHistogram{};
  std::array<float, kHistogramBins> hueHistory{};
  std::array<float, kHistogramBins> smoothedHue{};
  std::array<float, kHistogramBins> saturationHistory{};

  // Takes the frame's histograms into the histories and refits the model.
  void Analyse();
  void AccumulateHistograms();
  void FitDistributions();
  // Blends the frame's centre, amplitude and width into the model's fit.
  void Follow(Fit& model, const Fit& frame) const;
  // How far the histogram is from a Gaussian of that centre, amplitude and variance, relative to the amplitude.
  static float Gauss(const std::array<float, kHistogramBins>& histogram, int32_t centre, float amplitude, float width);
  static Fit GaussianSearch(const std::array<float, kHistogramBins>& histogram, int32_t centre, int32_t halfRange,
                            float widthLow, float widthHigh);
};

// Of a hue and saturation bin, how much the pair is taken for skin: 0 when the model is unsure, and for hues far from
// the fit or more than 45° from skin.
float SkinLikelihood(const SkinToneModel::Fit& hue, const SkinToneModel::Fit& saturation, float hueBin,
                     float saturationBin);

}  // namespace zyl::color_enhance
