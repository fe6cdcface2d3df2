// The two ways to shape a dynamic-contrast curve: between a black and a white point, and by histogram equalisation.
#pragma once

#include <span>

#include "core/geometry.h"
#include "vp/filters/color/dynamic_contrast_filter.h"

namespace zyl::contrast {

inline constexpr int32_t kMaxLevel = 1023;
inline constexpr int32_t kVideoBlack = 64;
inline constexpr int32_t kVideoWhite = 940;

// The curve's mean slope between two levels, within 0.8 to 1.2, as a chroma gain.
uint32_t LimitGain(int64_t gain);

struct CurveShape {
  int32_t black;  // input levels
  int32_t white;
  int32_t advancedBlack;
  int32_t advancedWhite;
  int32_t outputBlack;
  int32_t outputWhite;
  int32_t blackStretch;  // percent
  int32_t whiteStretch;
  int32_t blackKnee = 0;
  int32_t whiteKnee = 0;
};

// A cubic Bezier curve from the black point to the white point. Gives the gain.
uint32_t BuildStatisticsCurve(TransferCurve& curve, const DCParameters& parameters, CurveShape shape);

void PrepareHistogram(const DCHistogram& histogram, const DCHistogramParameters& shape, std::span<float> prepared);

struct MeanAndDeviation {
  uint32_t mean;
  uint32_t deviation;
};
MeanAndDeviation HistogramMeanStdDev(const DCHistogram& histogram);

// For the curve that is shown: it is kept near the identity, and its bins follow their targets slowly.
struct CurveRestraint {
  std::span<uint32_t> binLevels;
  uint32_t weight;  // of the new frame, out of 1024
};

void MakeXferCurveHist(TransferCurve& curve, const DCParameters& parameters, const DCHistogramParameters& shape,
                       const DCHistogram& prepared, const CurveRestraint* restraint);

// Samples a quadratic Bezier curve, which rises in x, at equal steps from 0 up to `range`.
void SampleBezierTable(std::span<float> table, float range, PointF start, PointF control, PointF end);

}  // namespace zyl::contrast
