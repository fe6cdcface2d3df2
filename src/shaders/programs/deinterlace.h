// The arithmetic of deinterlacing, for pixel programs and kernels alike. Samples run from 0 to 1; V is a float or a
// vector of them.
#pragma once

#include <initializer_list>

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

template <class V>
constexpr V LineAverage(V above, V below) {
  return (above + below) * 0.5f;
}

// The three-tap vertical-temporal median: the previous field's sample wherever it lies between its new neighbours.
template <class V>
constexpr V VerticalTemporalMedian(V above, V below, V previous) {
  return Median(above, below, previous);
}

// Edge-based line averaging: the mean of the pair of samples, through the missing one, whose surroundings match best.
// `above(dx)` and `below(dx)` give the samples of the two lines, for dx up to kEdgeReach either way.
inline constexpr int kSteepestSlant = 3;
inline constexpr int kEdgeReach = kSteepestSlant + 1;

template <class Above, class Below>
float InterpolateAlongEdge(const Above& above, const Below& below) {
  // What a slant must gain over a more upright one, so that noise does not choose it.
  constexpr float kSlantCost = 4.0f / 255;
  const auto mismatch = [&](int slant) {
    float sum = kSlantCost * ToFloat(Abs(slant));
    for (int dx = -1; dx <= 1; ++dx) sum += AbsDiff(above(dx + slant), below(dx - slant));
    return sum;
  };

  int best = 0;
  float least = mismatch(0);
  for (int side : {-1, 1}) {
    // Only while the match keeps improving: a good one beyond a bad one belongs to another edge.
    for (int slant = side; Abs(slant) <= kSteepestSlant; slant += side) {
      const float score = mismatch(slant);
      if (score >= least) break;
      least = score;
      best = slant;
    }
  }
  return Median(above(0), below(0), LineAverage(above(best), below(-best)));
}

template <class V>
struct MotionTuning {
  V decay;   // what is left of a pixel's motion after one frame
  V still;   // up to this motion a missing sample comes from the neighbouring fields
  V moving;  // from this on, from its own field
  V guard;   // against an empty range between the two
};

// The motion history at a missing sample: the difference across it in time, or what remains of an earlier one.
template <class V>
constexpr V TrackMotion(V previous, V next, V history, V decay) {
  return Max(AbsDiff(previous, next), history * decay);
}

// Fades from the temporal estimate of a missing sample to the spatial one as its motion grows. The caller takes the
// largest motion of the sample and of those above and below it, which catches what passes within a single field.
template <class V>
constexpr V BlendByMotion(V previous, V next, V spatial, V motion, const MotionTuning<V>& tuning) {
  const V weight = Saturate((motion - tuning.still) / (tuning.moving - tuning.still + tuning.guard));
  return Lerp(LineAverage(previous, next), spatial, weight);
}

// Combing: how far a sample lies outside the range of the other field's samples above and below it.
template <class V>
constexpr V Combing(V above, V sample, V below) {
  return AbsDiff(sample, Median(above, sample, below));
}

}  // namespace zyl::programs
