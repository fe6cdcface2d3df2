// The curve of the second-generation dynamic contrast: a 256-bin luma histogram becomes a 256-entry luma table and a
// chroma gain. The driver runs it on the CPU, and the generation program on the GPU runs the same code.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "shaders/directional_deinterlace_constants.h"

namespace zyl::dynamic_contrast {

inline constexpr uint32_t kBins = 256;

// The equalised range of 8-bit levels, and where the tent of the mean-level compensation ends.
inline constexpr int32_t kFirstLevel = 20;
inline constexpr int32_t kLastLevel = 235;

// Contrast-limited histogram equalisation, limited in amplitude and compensated around the mean level, with a roll-off
// of the highlights and a temporal filter whose speed follows how much of the histogram changed. Steps in order:
// BuildDeltaCurve, EstimateChromaGain, SmoothAndBuildLut, once the histogram and the pixel count are filled.
struct DcCurveState {
  float strengthFactor = 0.15f;
  float clipFraction = 0.00625f;
  uint32_t pixelCount = 0;
  float targetGain = 1.0f;
  float gain = 0.0f;
  std::array<uint32_t, kBins> histogram{};
  std::array<float, kBins> smoothedCurve{};
  std::array<float, kBins> deltaCurve{};
  std::array<float, kBins> lut{};
  std::array<int32_t, kBins> smoothedHistogram{};
  std::array<uint32_t, kBins> clippedHistogram{};

  void ClearHistory();
  // `strength` 0 gives no change; `curveScale` scales the result; `rolloff` fades brightening above the mean level.
  void BuildDeltaCurve(float strength, float curveScale, bool rolloff);
  // How much the curve steepens where the picture lies: the chroma gain that keeps colours as saturated as before.
  void EstimateChromaGain();
  // An empty picture (no pixel count) leaves the identity and a gain of 1.
  void SmoothAndBuildLut();
};

// How unevenly a curve moves the levels of each run of occupied bins, weighted by the run's pixels: the chroma gain
// that keeps colours as saturated as the steeper curve makes them look. `delta` is the curve's change from the
// identity, a value for each bin; a bin of at most `clip` pixels is not occupied.
template <class Count>
float EstimateGain(std::span<Count> histogram, std::span<const float> delta, uint32_t clip);

// What the generation program keeps between frames, in its state buffer; all zero means no history.
struct CurveHistory {
  std::array<float, kBins> smoothedCurve;
  std::array<int32_t, kBins> smoothedHistogram;
  float gain;
};
static_assert(sizeof(CurveHistory) == 2052);

// The passes' second constant buffers, in 16-byte registers. Positions count words of four samples; a pass covers
// its planes from the region's left and top to the size given. Pitches count words.
struct ArgumentRow {
  uint32_t value = 0;
  uint32_t reserved[3] = {};
};
struct FloatRow {
  float value = 0;
  uint32_t reserved[3] = {};
};

struct HistogramArguments {
  ArgumentRow reserved;
  ImageSizeRows size;
  ArgumentRow left;
  ArgumentRow top;
};
ZYL_OFFSET(HistogramArguments, top, 4 * 16);

struct LutArguments {
  ArgumentRow reserved0[2];
  ImageSizeRows size;
  ArgumentRow pitch;
  ArgumentRow reserved1;
  ArgumentRow left;
  ArgumentRow top;
};
ZYL_OFFSET(LutArguments, top, 7 * 16);

struct ChromaArguments {
  ImageSizeRows size;
  ArgumentRow reserved;
  ArgumentRow pitch;
  FloatRow gain;  // 0 for the gain that the generation program left
  ArgumentRow left;
  ArgumentRow top;
};
ZYL_OFFSET(ChromaArguments, top, 6 * 16);

// The chroma pass that heeds the luma, with its eight parameters.
struct ChromaFromLumaArguments {
  ImageSizeRows lumaSize;
  ImageSizeRows size;
  ArgumentRow reserved0;
  ArgumentRow pitch;
  FloatRow gain;  // 0 for the gain that the generation program left
  ArgumentRow left;
  ArgumentRow top;
  ArgumentRow reserved1;
  std::array<float, 8> parameters{};
};
ZYL_OFFSET(ChromaFromLumaArguments, parameters, 10 * 16);

struct GenerationArguments {
  ArgumentRow reserved[3];
  ArgumentRow pixelCount;
  FloatRow strength;
  FloatRow curveScale;
  ArgumentRow rolloff;
};
ZYL_OFFSET(GenerationArguments, rolloff, 6 * 16);

// What the generation program writes for the chroma pass, and what that reads when its own gain argument is 0.
struct GainRecord {
  float gain;
  uint32_t reserved[3];
};

// The gain that the chroma pass applies is kept near 1: a strong curve would otherwise wash or burn the colours.
inline constexpr float kLeastGain = 0.8f;
inline constexpr float kGreatestGain = 1.2f;
float LimitGain(float gain, float weight = 1.0f);

}  // namespace zyl::dynamic_contrast
