// The arithmetic of deinterlacing, for pixel programs and kernels alike. Samples run from 0 to 1; V is a float or a
// vector of them.
#pragma once

#include <array>
#include <initializer_list>

#include "shaders/programs/vocabulary/intrinsics.h"

namespace zyl::programs {

// The current field's two lines around a missing one.
struct Gap {
  static constexpr Gap At(Int2 line, bool bottomField) { return {line, line + Int2{0, bottomField ? -1 : 1}}; }
  // The missing line on the far side of `line`. That on the far side of `other` has the number of `other`.
  constexpr Int2 PastLine() const { return line + line - other; }
  // The current field's line beyond `other`.
  constexpr Int2 BeyondOther() const { return other + other - line; }
  // Whether the field of `lines` lines has both lines around the gap and, with `reach` 2, the two beyond them. A caller
  // may have moved `other` onto `line` at the field's edge.
  constexpr bool Within(int lines, int reach) const {
    const auto inside = [&](Int2 at) { return at.y >= 0 && at.y < lines; };
    const bool both = other.y != line.y && inside(line) && inside(other);
    return both && (reach < 2 || (inside(PastLine()) && inside(BeyondOther())));
  }

  Int2 line;   // has the number of the missing line
  Int2 other;  // below it in a top field, above it in a bottom field
};

template <class V>
constexpr V LineAverage(V above, V below) {
  return (above + below) * 0.5f;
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
  const float upright = mismatch(0);
  float least = upright;
  for (int side : {-1, 1}) {
    // Only while the match keeps improving: a good one beyond a bad one belongs to another edge.
    for (int slant = side; Abs(slant) <= kSteepestSlant; slant += side) {
      const float score = mismatch(slant);
      if (score >= least) break;
      least = score;
      best = slant;
    }
  }

  // In texture some slant always wins by a little, so a slant counts only as far as it explains more than two thirds
  // of the mismatch.
  const float vertical = LineAverage(above(0), below(0));
  if (best == 0) return vertical;
  return Lerp(Median(above(0), below(0), LineAverage(above(best), below(-best))), vertical,
              Min(3 * least / upright, 1.0f));
}

// Four samples of a line, between the four on either side.
struct LineWindow {
  constexpr Float4 Own() const { return groups[1]; }
  // Counted from the first of its own.
  constexpr float operator[](int x) const { return groups[(4 + x) / 4][(4 + x) % 4]; }

  Float4 groups[3];
};
static_assert(kEdgeReach <= 4, "One group on either side must do.");

inline Float4 InterpolateAlongEdges(const LineWindow& above, const LineWindow& below) {
  const auto interpolate = [&](int x) {
    return InterpolateAlongEdge([&](int dx) { return above[x + dx]; }, [&](int dx) { return below[x + dx]; });
  };
  return Map(interpolate, Int4{0, 1, 2, 3});
}

// The same for a texel of one or two pairs of U and V, each along its own edges. `field.Load` gives a line's texels.
inline Float4 InterpolatePairsAlongEdges(const auto& field, const Gap& gap, int samplesPerTexel) {
  constexpr int kMargin = 2 * kEdgeReach;
  const auto loadAround = [&](Int2 line) {
    std::array<float, kMargin + 4 + kMargin> samples{};
    for (int first = -kMargin; first <= kMargin; first += samplesPerTexel) {
      const Float4 texel = field.Load(line + Int2{first / samplesPerTexel, 0});
      for (int k = 0; k < samplesPerTexel; ++k) samples[kMargin + first + k] = texel[k];
    }
    return samples;
  };
  const auto above = loadAround(gap.line), below = loadAround(gap.other);

  Float4 result;
  for (int k = 0; k < samplesPerTexel; ++k) {
    result[k] = InterpolateAlongEdge([&](int dx) { return above[kMargin + k + 2 * dx]; },
                                     [&](int dx) { return below[kMargin + k + 2 * dx]; });
  }
  return result;
}

// Cubic interpolation halfway between the middle two of four lines: (-1, 9, 9, -1) / 16.
template <class V>
constexpr V Cubic(V first, V second, V third, V fourth) {
  return Saturate((second + third) * (9.0f / 16) - (first + fourth) * (1.0f / 16));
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

// The five rows of the frame around a missing one, were the current field woven with the mean of its neighbours, and
// the current field's lines beyond the two next to it. `lines` is the height of the fields; a row beyond it takes no
// part in the cubic or in the comb test.
struct Column {
  static Column At(const Gap& gap, const auto& previous, const auto& current, const auto& next, int lines) {
    const auto woven = [&](Int2 at) { return LineAverage(previous.Load(at), next.Load(at)); };
    return {.line = current.Load(gap.line),
            .other = current.Load(gap.other),
            .beyondLine = current.Load(gap.PastLine()),
            .beyondOther = current.Load(gap.BeyondOther()),
            .woven = woven(gap.line),
            .wovenPastLine = woven(gap.PastLine()),
            .wovenPastOther = woven(gap.other),
            .wovenFarLine = woven(gap.PastLine() + gap.PastLine() - gap.line),
            .wovenFarOther = woven(gap.BeyondOther()),
            .change = AbsDiff(previous.Load(gap.line), next.Load(gap.line)),
            .hasFourLines = gap.Within(lines, 2),
            .hasComb = gap.Within(lines, 1) && gap.PastLine().y >= 0 && gap.PastLine().y < lines};
  }

  // Cubic where the field has the four lines, linear elsewhere.
  Float4 Vertical() const {
    return hasFourLines ? Cubic(beyondLine, line, other, beyondOther) : LineAverage(line, other);
  }

  Float4 line, other;
  Float4 beyondLine, beyondOther;
  Float4 woven, wovenPastLine, wovenPastOther;
  Float4 wovenFarLine, wovenFarOther;  // the woven rows four above and four below
  Float4 change;                       // between the neighbouring fields at the missing sample
  bool hasFourLines = false;
  bool hasComb = false;  // whether the woven rows two above and two below lie in the frame
};

// A limit needs less memory than a fade does.
inline constexpr Float4 kLimitDecay = Splat(0.25f);

// How far the spatial estimate may lie from the temporal one: the motion, or the teeth of a comb, the larger. The comb
// test is yadif's: the woven sample beyond both its neighbours, and beyond them on the far side too. At the first and
// last missing rows one of its rows is beyond the frame, and there is none.
inline Float4 MotionReach(const Column& c, Float4 motion) {
  if (!c.hasComb) return motion;
  const auto tooth = [&](float sign) {
    const Float4 own = Min(sign * (c.woven - c.line), sign * (c.woven - c.other));
    return Min(own, Max(sign * (c.wovenPastLine - c.line), sign * (c.wovenPastOther - c.other)));
  };
  return Max(motion, Max(tooth(1), tooth(-1)));
}

// The vertical high-pass of the woven column, by bwdif's taps (5570, -3801, 1016) / 16384, added to the spatial
// estimate where the field's own lines differ by more than the neighbouring fields do in time: there the fields agree,
// and they hold the detail that the lines of one field cannot, such as a thin slanted line. Where they do not, the
// limit keeps what this adds within the motion's reach.
inline Float4 WithTemporalDetail(const Column& c, Float4 spatial) {
  if (!c.hasFourLines) return spatial;
  const Float4 highPass = c.woven * (5570.0f / 16384) - (c.wovenPastLine + c.wovenPastOther) * (3801.0f / 16384) +
                          (c.wovenFarLine + c.wovenFarOther) * (1016.0f / 16384);
  const Float4 agree =
      Map([](float apart, float change) { return apart > change ? 1.0f : 0.0f; }, AbsDiff(c.line, c.other), c.change);
  return Saturate(spatial + highPass * agree);
}

// How much of the change across the missing sample the limit's reach takes: half, as yadif takes it, where the field's
// lines differ by more, for there a slanted line that drifts by a fraction of a pixel changes that much without moving
// far; all of it elsewhere, where fast motion needs the reach.
inline Float4 OwnShare(const Column& c) {
  return Map([](float apart, float change) { return apart > change ? 0.5f : 1.0f; }, AbsDiff(c.line, c.other),
             c.change);
}

// In fast motion the neighbouring fields show different parts of the picture, and their difference understates how
// far a missing sample lies from their mean. A program that cannot see the field after next, and so misses the change
// that it would show, widens the motion from 24 levels on, to four times from 48 on.
inline Float4 WidenedForFastMotion(Float4 motion) {
  constexpr float kFast = 24.0f / 255;
  constexpr float kWidening = 3;
  return motion * (1.0f + Saturate((motion - kFast) / kFast) * kWidening);
}

// Takes the spatial estimate only as far from the temporal one (the mean of the neighbouring fields) as the motion can
// account for, so that slow motion keeps its detail, as yadif does. `trust` scales the reach, from 0 for a sample that
// keeps still: there the fields weave, and a still picture comes back whole.
inline Float4 LimitByMotion(const Column& c, Float4 spatial, Float4 motion, Float4 trust) {
  const Float4 reach = MotionReach(c, motion) * trust;
  return Clamp(WithTemporalDetail(c, spatial), c.woven - reach, c.woven + reach);
}

// An estimate along edges, with the detail that the cubic adds to the line average.
inline Float4 WithCubicDetail(const Column& c, Float4 alongEdges) {
  return Saturate(alongEdges + c.Vertical() - LineAverage(c.line, c.other));
}

// Below a few levels a difference is noise; from twice that on it is motion.
inline Float4 LimitByMotion(const Column& c, Float4 spatial, Float4 motion) {
  constexpr float kStill = 3.0f / 255;
  return LimitByMotion(c, spatial, motion, Saturate(motion / kStill - 1.0f));
}

// The same with the thresholds of a pixel program, which were made for a fade from one estimate to the other. A limit
// asks less of the motion, and takes it four times over: none of the reach up to a quarter of `still`, all of it from a
// quarter of `moving` on.
template <class V>
constexpr V TrustInMotion(V motion, const MotionTuning<V>& tuning) {
  constexpr float kLimitSensitivity = 4;
  return Saturate((motion * kLimitSensitivity - tuning.still) / (tuning.moving - tuning.still + tuning.guard));
}

// What the history keeps of the motion at a missing sample: the difference across it in time, as far as a limit
// trusts it, so that noise below the tuning's `still` leaves no trace; or what remains of the earlier motion.
template <class V>
constexpr V RememberedMotion(V previous, V next, V history, const MotionTuning<V>& tuning) {
  const V difference = AbsDiff(previous, next);
  return Max(difference * TrustInMotion(difference, tuning), history * (tuning.decay * tuning.decay));
}

// The spatial estimate of a missing line from the lines of its field, `lines` high: cubic where it has four.
inline Float4 BetweenLines(const auto& field, const Gap& gap, int lines) {
  const Float4 line = field.Load(gap.line), other = field.Load(gap.other);
  if (!gap.Within(lines, 2)) return LineAverage(line, other);
  return Cubic(field.Load(gap.PastLine()), line, other, field.Load(gap.BeyondOther()));
}

// A missing sample from the current field and the previous one alone. Two fields cannot tell motion at a sample, but
// weaving a moving picture leaves combs, and they seldom stop at one sample: the estimate is the previous field's
// sample, and the spatial estimate only as far from it as twice the largest tooth of yadif's comb test within
// `kCombSearch` samples along the line.
inline constexpr int kCombSearch = 8;

template <class Field>
Float4 FromPreviousField(const Field& previous, const Field& current, const Gap& gap, int lines, int samplesPerTexel) {
  const Float4 spatial = BetweenLines(current, gap, lines);
  const Column own = Column::At(gap, previous, current, previous, lines);
  if (!own.hasComb) return spatial;

  const int texels = (kCombSearch + samplesPerTexel - 1) / samplesPerTexel;
  float teeth = 0;
  for (int dx = -texels; dx <= texels; ++dx) {
    const Gap beside{gap.line + Int2{dx, 0}, gap.other + Int2{dx, 0}};
    teeth = Max(teeth, MaxOf(MotionReach(Column::At(beside, previous, current, previous, lines), Float4{})));
  }
  const float reach = 2 * teeth;
  return Clamp(spatial, own.woven - reach, own.woven + reach);
}

// Combing: how far a sample lies outside the range of the other field's samples above and below it.
template <class V>
constexpr V Combing(V above, V sample, V below) {
  return AbsDiff(sample, Median(above, sample, below));
}

}  // namespace zyl::programs
