/*
 * Keeps a history of per-frame camera motion, newest at index 0, and turns it into corrections for
 * the seven listed frames. Both smoothing entry points refresh the temporal weights, shift the
 * history to free index 0, merge similar models in a private copy of the fit and record the new
 * frame. For each parameter they then sum the recorded deltas into a path, fit a polynomial over
 * the run of valid frames, blend and limit a target, and store each listed frame's position minus
 * that target. The history, states and weights are shared members, so shifting must precede
 * recording, and recording must precede fitting.
 */
#include "vp/filters/motion/camera_path.h"

#include <algorithm>
#include <cmath>

namespace zyl::stabilization {
namespace {

// The order here is the parameter index used throughout: sigmas, limits, history entries and
// output columns all rely on it.
std::array<float, kParameters> ParametersOf(const StabMotionModel& model) {
  return {model.scaleMinusOne, model.angle, model.tx, model.ty};
}

// Quantises a share to three bits, truncating: a half gives 3 and the whole gives 7. An empty
// total gives 0 instead of a division by zero.
uint32_t Eighths(float part, float whole) { return whole > 0 ? static_cast<uint32_t>(part / whole * 7) & 7 : 0; }

}  // namespace

// Assigning a fresh object also resets the cached weight centre to UINT32_MAX, so the next real
// centre rebuilds the weights.
void CameraPath::Clear() { *this = CameraPath(); }

// Rebuilds the table only when the centre or the sigmas change. The exponent has no factor of one
// half, so with a sigma of 8 a frame 8 away from the centre weighs exp(-1), about 0.37. Sigmas
// must not be zero, as each is a divisor.
void CameraPath::UpdateWeights(const PathSettings& settings, uint32_t centre) {
  if (centre == m_weightsCentre && settings.sigmas == m_weightsSigmas) return;
  m_weightsCentre = centre;
  m_weightsSigmas = settings.sigmas;
  for (uint32_t k = 0; k < kPathFrames; ++k) {
    for (uint32_t p = 0; p < kParameters; ++p) {
      // Both indices become floats before the subtraction, because an unsigned difference would
      // wrap for frames newer than the centre.
      const float distance =
          (static_cast<float>(k) - static_cast<float>(centre)) / static_cast<float>(settings.sigmas[p]);
      m_weights[k][p] = std::exp(-distance * distance);
    }
  }
}

// Moves every frame one place towards the old end. Index 0 keeps the previous frame's values until
// the caller records over them. Only the first `tracks` tracks grow in length, though the entries
// of all tracks move together.
void CameraPath::Shift(uint32_t tracks, bool shiftStill) {
  m_frames = std::min(m_frames + 1, kPathFrames);
  for (uint32_t t = 0; t < tracks; ++t) m_tracks[t].length = std::min(m_tracks[t].length + 1, kPathFrames);
  // Runs from old to new so that each entry is copied before it is overwritten. With a single
  // frame there is nothing to move.
  for (uint32_t k = std::min(m_frames - 1, kPathFrames - 1); k >= 1; --k) {
    for (Track& track : m_tracks) track.entries[k] = track.entries[k - 1];
    const bool still = m_states[k].still;
    m_states[k] = m_states[k - 1];
    // Without shiftStill the flag belongs to the position in the history and does not travel with
    // the frame.
    if (!shiftStill) m_states[k].still = still;
    m_consensus[k] = m_consensus[k - 1];
  }
}

// Folds each model into a later one whose four parameters all lie within the threshold. Weights 3
// and 1 with angles 0.001 and 0.002 leave the later model with weight 4 and angle 0.00125. The
// indices do not change; the earlier model stays in the list with no weight.
void CameraPath::MergeSimilarModels(const PathSettings& settings, CameraFit& fit, uint32_t models) {
  if (settings.mergeThreshold <= 0) return;
  for (uint32_t i = 0; i < models; ++i) {
    for (uint32_t j = i + 1; j < models; ++j) {
      StabMotionModel& a = fit.models[i];
      StabMotionModel& b = fit.models[j];
      if (a.failed || b.failed) continue;
      const auto pa = ParametersOf(a), pb = ParametersOf(b);
      const bool similar = std::ranges::all_of(
          std::array{0, 1, 2, 3}, [&](int p) { return std::abs(pa[p] - pb[p]) <= settings.mergeThreshold; });
      if (!similar) continue;
      const float total = a.weight + b.weight;
      // Two weightless models have no mean, so the later one keeps its parameters.
      if (total > 0) {
        b.scaleMinusOne = (a.weight * pa[0] + b.weight * pb[0]) / total;
        b.angle = (a.weight * pa[1] + b.weight * pb[1]) / total;
        b.tx = (a.weight * pa[2] + b.weight * pb[2]) / total;
        b.ty = (a.weight * pa[3] + b.weight * pb[3]) / total;
      }
      // Handing the weight over whole keeps the sum over the models unchanged, which the coverage
      // test in RecordSingleTrack depends on.
      b.weight = total;
      a.weight = 0;
    }
  }
}

// One track for all models, weighted by them. Sets the frame's moving-model count.
bool CameraPath::RecordSingleTrack(const PathSettings& settings, const PathFrame& frame, const CameraFit& fit) {
  Entry& entry = m_tracks[0].entries[0];
  // The maximum keeps a negative setting from turning into a huge unsigned number. A setting of 0
  // or less makes every frame a cut; with 211, a score of 211 is already one.
  const bool cut = frame.changeScore >= static_cast<uint32_t>(std::max(settings.cutScore, 0));
  bool invalid = cut;
  float weightSum = 0;
  std::array<double, kParameters> sums{};
  uint32_t counted = 0;
  m_counted = {};
  for (uint32_t m = 0; m < frame.modelCount; ++m) {
    const StabMotionModel& model = fit.models[m];
    // Invalidity sticks: with dropFailedModels one failed model voids the whole entry, and the
    // models after it are no longer counted.
    invalid = invalid || frame.firstFrame || (settings.dropFailedModels && model.failed);
    const auto p = ParametersOf(model);
    for (uint32_t k = 0; k < kParameters; ++k) sums[k] += double{model.weight} * p[k];
    weightSum += model.weight;
    if (!invalid && model.weight > fit.totalWeight * settings.modelMinPercent / 100) {
      m_counted[m] = true;
      ++counted;
    }
  }
  // An invalid or weightless frame contributes no motion, so the summed path stays level across
  // it.
  for (uint32_t k = 0; k < kParameters; ++k)
    entry.p[k] = invalid || weightSum == 0 ? 0 : static_cast<float>(sums[k] / weightSum);
  // When the models cover too little of the total weight, the uncovered rest counts as one more
  // mover. One counted model with 70 of 100 thus gives a count of 2, and UpdateStrength lowers the
  // strength instead of raising it.
  m_coverageLow = counted > 0 && weightSum < fit.totalWeight * settings.coverageMinPercent / 100;
  if (m_coverageLow) ++counted;
  entry.weight = weightSum;
  entry.valid = !invalid;

  uint32_t moving = counted;
  // If only one of several models counts, it is a mover only when the mean motion reaches the
  // threshold in some parameter. A frame that has just one model skips this test.
  if (settings.oneModelMotionTest && counted == 1 && frame.modelCount > 1) {
    moving = std::ranges::any_of(entry.p, [&](float p) { return std::abs(p) >= settings.motionThreshold; }) ? 1 : 0;
  }
  m_states[0].moving = moving;
  return invalid;
}

// Model m always feeds track m, so modelCount must not exceed kMaxModels. Validity is judged per
// model here: a failed one voids its own track's entry and leaves the others alone. The weight is
// stored even for an invalid entry.
void CameraPath::RecordTracks(const PathSettings& settings, const PathFrame& frame, const CameraFit& fit) {
  uint32_t moving = 0;
  for (uint32_t m = 0; m < frame.modelCount; ++m) {
    const StabMotionModel& model = fit.models[m];
    const bool invalid = frame.firstFrame ||
                         frame.changeScore >= static_cast<uint32_t>(std::max(settings.cutScore, 0)) ||
                         (settings.dropFailedModels && model.failed);
    Entry& entry = m_tracks[m].entries[0];
    entry.p = invalid ? std::array<float, kParameters>{} : ParametersOf(model);
    entry.weight = model.weight;
    entry.valid = !invalid;
    if (!invalid && model.weight > fit.totalWeight * settings.modelMinPercent / 100) ++moving;
  }
  m_states[0].moving = moving;
}

// The run of valid frames around the centre.
CameraPath::Window CameraPath::WindowOf(uint32_t track, uint32_t centre) const {
  const Track& t = m_tracks[track];
  const auto c = static_cast<int32_t>(centre);
  const auto length = static_cast<int32_t>(t.length);
  // Until the history reaches the centre, the oldest frame stands in: centre 3 with length 2 gives
  // the window 1 to 2.
  if (length - 1 < c) return {length - 1, length};
  // The window grows both ways from the centre while entries are valid. An invalid centre stays
  // alone in it, and its recorded motion is zero.
  Window window{c, c + 1};
  while (window.start > 0 && t.entries[window.start].valid && t.entries[window.start - 1].valid) --window.start;
  while (t.entries[c].valid && window.end < static_cast<int32_t>(kPathFrames) && t.entries[window.end].valid)
    ++window.end;
  return window;
}

CameraPath::Fit CameraPath::FitPathPolynomial(const PathSettings& settings, uint32_t track, uint32_t param,
                                              int32_t start, int32_t end, int32_t centre) const {
  // Sums the deltas into a path, fits it by weighted least squares and drops the worst sample per
  // pass. The path counts from the window's start towards older frames, and y[k] excludes the
  // delta of k itself: deltas 2, 3, 1 from index 0 give positions 0, 2, 5, so the actual path at
  // centre 2 is 5.
  const Track& t = m_tracks[track];
  start = std::max(start, 0);
  end = std::min(end, static_cast<int32_t>(kPathFrames));
  std::array<double, kPathFrames + 1> y{};
  std::array<double, kPathFrames> w{};
  for (int32_t k = start; k < end; ++k) {
    const Entry& entry = t.entries[k];
    y[k + 1] = y[k] + entry.p[param];
    // Still frames have no say in the fit, though they keep their place in the summed path.
    w[k] = m_states[k].still ? 0 : m_weights[k][param] * (settings.weightPathByModel ? entry.weight : 1);
  }
  Fit result;
  result.actual = start <= centre && centre < end ? static_cast<float>(y[centre]) : 0;

  // The weighted power sums of k, and of y times k, are all that the normal equations need up to
  // degree 2.
  std::array<double, 5> s{};
  std::array<double, 3> sy{};
  int32_t n = 0;
  // A negative sign takes a sample out again, so a rejection costs one update and not a new
  // summation.
  const auto add = [&](int32_t k, double sign) {
    double power = 1;
    for (int i = 0; i < 5; ++i, power *= k) {
      s[i] += sign * w[k] * power;
      if (i < 3) sy[i] += sign * w[k] * y[k] * power;
    }
    n += sign > 0 ? 1 : -1;
  };
  for (int32_t k = start; k < end; ++k)
    if (w[k] != 0) add(k, 1);
  // Rejection goes on only while more than this weight remains. A ratio of 1 stops it in the first
  // pass; 0.5 lets samples go until half the weight or less is left.
  const double keep = s[0] * settings.pathKeepRatio;

  std::array<double, 3> a{};
  // At least one pass runs even for a setting of 0, since the coefficients come from inside the
  // loop.
  for (uint32_t pass = 0; pass < std::max(settings.pathIterations, 1u); ++pass) {
    const double startWeight = s[0];
    a = {};
    const double det3 =
        s[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (s[1] * s[4] - s[3] * s[2]) + s[2] * (s[1] * s[3] - s[2] * s[2]);
    const double det2 = s[0] * s[2] - s[1] * s[1];
    // The degree drops to what the samples can determine: a parabola needs three and a regular
    // system, a line two, and otherwise the weighted mean serves.
    if (settings.pathDegree >= 2 && det3 != 0 && n >= 3) {
      // Cramer's rule on the normal equations.
      a[0] = (sy[0] * (s[2] * s[4] - s[3] * s[3]) - s[1] * (sy[1] * s[4] - s[3] * sy[2]) +
              s[2] * (sy[1] * s[3] - s[2] * sy[2])) /
             det3;
      a[1] = (s[0] * (sy[1] * s[4] - s[3] * sy[2]) - sy[0] * (s[1] * s[4] - s[3] * s[2]) +
              s[2] * (s[1] * sy[2] - sy[1] * s[2])) /
             det3;
      a[2] = (s[0] * (s[2] * sy[2] - sy[1] * s[3]) - s[1] * (s[1] * sy[2] - sy[1] * s[2]) +
              sy[0] * (s[1] * s[3] - s[2] * s[2])) /
             det3;
    } else if (settings.pathDegree >= 1 && det2 != 0 && n >= 2) {
      a[0] = (sy[0] * s[2] - sy[1] * s[1]) / det2;
      a[1] = (sy[1] * s[0] - sy[0] * s[1]) / det2;
    } else {
      // With no weighted sample the result is 0.
      a[0] = s[0] != 0 ? sy[0] / s[0] : 0;
    }
    int32_t worst = -1;
    double largest = 0;
    for (int32_t k = start; k < end; ++k) {
      // Rejected samples have weight 0, so none can be picked twice.
      if (w[k] <= 0) continue;
      const double r = std::abs(a[0] + a[1] * k + a[2] * k * k - y[k]);
      if (worst < 0 || r > largest) {
        worst = k;
        largest = r;
      }
    }
    if (worst < 0 || largest <= settings.pathOutlier || startWeight <= keep) break;
    // The sample must leave the sums before its weight is cleared, because `add` reads that
    // weight.
    add(worst, -1);
    w[worst] = 0;
  }
  result.fit = static_cast<float>(a[0] + a[1] * centre + a[2] * centre * centre);
  return result;
}

// The stored strength may run past 0 and 1 by the overshoot, while the answer is clamped. This
// delays a reversal: from 1.25 with a fall of 0.05, about five frames pass before the answer drops
// below 1. Exactly one mover raises the strength, none or several lower it, and a still centre
// frame leaves it alone.
float CameraPath::UpdateStrength(const PathSettings& settings, const Entry& best, const FrameState& atCentre) {
  if (!settings.strengthAdapt) {
    m_strength = 1;
  } else if (!best.valid) {
    // An invalid centre frame cuts the strength at once, without the gradual fall.
    m_strength = 0;
  } else if (!atCentre.still) {
    m_strength = atCentre.moving == 1 ? std::min(m_strength + settings.strengthRise, 1 + settings.strengthOvershoot)
                                      : std::max(m_strength - settings.strengthFall, -settings.strengthOvershoot);
  }
  return std::clamp(m_strength, 0.0f, 1.0f);
}

// Scale and angle stay near the real path; a shift may not go beyond the path's own extent over the listed frames,
// with the margin, plus the room that the zoom leaves.
float CameraPath::Limit(const PathSettings& settings, uint32_t param, float target, float actual, const Window& window,
                        uint32_t track, int32_t centre, uint32_t listCentre, float zoom) const {
  if (!settings.clamp) return target;
  const float limit = settings.limits[param];
  if (param < 2) return std::clamp(target, actual - limit, actual + limit);

  float lo = 0, hi = 0;
  const Track& t = m_tracks[track];
  // The extent is measured relative to the centre, so lo is at most 0 and hi at least 0. If the
  // window misses the shown frame's list position, both stay 0.
  if (window.Holds(static_cast<int32_t>(listCentre))) {
    float acc = 0;
    // Towards newer frames the deltas are subtracted, the reverse of the summing direction in
    // FitPathPolynomial.
    for (int32_t k = centre - 1; k >= window.start; --k) {
      acc -= t.entries[k].p[param];
      lo = std::min(lo, acc);
      hi = std::max(hi, acc);
    }
    acc = 0;
    // Seven listed frames have six steps between them, so the delta at index 5 is the last one
    // used.
    for (int32_t k = centre; k < std::min(window.end, static_cast<int32_t>(kListedFrames) - 1); ++k) {
      acc += t.entries[k].p[param];
      lo = std::min(lo, acc);
      hi = std::max(hi, acc);
    }
  }
  // A zoom of 0.9 leaves 0.05 on either side; a zoom of 1 or more leaves none.
  const float room = (1 - std::min(1.0f, zoom)) * 0.5f;
  // With actual 0.2, hi 0.03, no margin, limit 1 and room 0.05 the upper bound is 0.28, so a
  // target of 0.35 is pulled back to it.
  const float upper = std::min(hi + settings.shiftMargin, limit) + room + actual;
  const float lower = std::max(lo - settings.shiftMargin, -limit) - room + actual;
  // std::clamp needs ordered bounds, and a negative margin or limit could swap them.
  return std::clamp(target, std::min(lower, upper), std::max(lower, upper));
}

// Packs four bits of strength, four of ramp, then three groups of a three-bit share and a flag
// bit: model 0, model 1 and the rest. These 20 bits convert to float without loss. The fit must be
// the merged copy, to match what was recorded.
uint32_t CameraPath::StatusWord(const CameraFit& fit, float rampFraction) const {
  const float total = fit.totalWeight;
  const float rest = total - fit.models[0].weight - fit.models[1].weight;
  uint32_t word = static_cast<uint32_t>(std::clamp(m_strength, 0.0f, 1.0f) * 15) |
                  static_cast<uint32_t>(rampFraction * 15) << 4 | Eighths(fit.models[0].weight, total) << 8 |
                  Eighths(fit.models[1].weight, total) << 12 | Eighths(rest, total) << 16;
  if (m_counted[0]) word |= 1u << 11;
  if (m_counted[1]) word |= 1u << 15;
  if (m_coverageLow) word |= 1u << 19;
  return word;
}

// Scale (already with the zoom), angle and shifts for the frames of the window; the zoom alone for the others.
void CameraPath::WriteTransforms(const std::array<std::array<float, kParameters>, kListedFrames>& out,
                                 const Window& window, float zoom, bool firstFrame, MotionRecord& record) {
  for (uint32_t u = 0; u < kListedFrames; ++u) {
    MotionRecord::Model& model = record.models[u];
    // Clearing here means that the overlay words in slots 2 and 6 must be written afterwards.
    model = {};
    // Slots 0, 1, 3 and 4, 5, 7 form the two rows of a scaled rotation with a shift.
    if (window.Holds(static_cast<int32_t>(u))) {
      const float su = out[u][0], theta = out[u][1];
      model[0] = su * std::cos(theta);
      model[1] = -su * std::sin(theta);
      model[3] = out[u][2];
      model[4] = su * std::sin(theta);
      model[5] = su * std::cos(theta);
      model[7] = out[u][3];
    } else {
      model[0] = model[5] = zoom;
    }
    model[15] = firstFrame ? 0.0f : 1.0f;
  }
}

void CameraPath::SmoothCameraPath(const PathSettings& settings, const PathFrame& frame, MotionRecord& record) {
  // Merging rewrites models, so it works on a copy and the caller's fit stays intact.
  CameraFit fit = frame.fit;
  const uint32_t tracks = settings.singleTrack ? 1 : frame.modelCount;
  UpdateWeights(settings, frame.centre);
  Shift(tracks);
  MergeSimilarModels(settings, fit, frame.modelCount);
  if (settings.singleTrack) {
    RecordSingleTrack(settings, frame, fit);
  } else {
    // RecordTracks does not set these, yet StatusWord reads them, so values from single-track
    // frames must go.
    m_counted = {};
    m_coverageLow = false;
    RecordTracks(settings, frame, fit);
  }
  if (frame.firstFrame) {
    m_frames = 1;
    for (Track& track : m_tracks) {
      track.length = 1;
      // WindowOf grows towards older frames by validity and not by length, so an invalid entry has
      // to stop it at the restart.
      track.entries[1].valid = false;
    }
  }

  std::array<Window, kMaxModels> windows{};
  for (uint32_t t = 0; t < tracks; ++t) windows[t] = WindowOf(t, frame.centre);

  // A frame in which no valid track moves beyond the threshold keeps the path where it was.
  FrameState& state = m_states[0];
  state.still = false;
  if (settings.stillThreshold > 0) {
    // Stillness is assumed until a valid, weighted track disproves it, so a frame with only
    // invalid tracks counts as still.
    state.still = true;
    for (uint32_t t = 0; t < tracks; ++t) {
      const Entry& entry = m_tracks[t].entries[0];
      if (entry.weight > 0 && entry.valid &&
          std::ranges::any_of(entry.p, [&](float p) { return std::abs(p) > settings.stillThreshold; }))
        state.still = false;
    }
    // Zeroing the deltas keeps small jitter from adding up in the path.
    if (state.still)
      for (uint32_t t = 0; t < tracks; ++t) m_tracks[t].entries[0].p = {};
  }

  // While a border is reported the correction fades out, and it fades back in after.
  const auto rampLength = static_cast<float>(std::max(settings.rampLength, 1));
  state.borderAccepted = frame.borderAccepted;
  state.borderAny = frame.borderAny;
  const bool bordered = frame.borderAccepted && frame.borderAny;
  // With one frame of history, or a ramp of one step, there is no earlier ramp value to continue,
  // so it jumps to its end. Otherwise it moves by 1 per frame: three bordered frames out of 30
  // give a fraction of 0.1.
  if (std::min(m_frames, static_cast<uint32_t>(std::max(settings.rampLength, 1))) == 1) {
    state.ramp = bordered ? rampLength : 0;
  } else {
    state.ramp = std::clamp(m_states[1].ramp + (bordered ? 1.0f : -1.0f), 0.0f, rampLength);
  }
  const float rampFraction = state.ramp / rampLength;

  // A short history limits the centre to its oldest frame. Shift has made m_frames at least 1, so
  // the subtraction cannot wrap.
  const auto ci = static_cast<int32_t>(std::min(frame.centre, m_frames - 1));
  std::array<std::array<float, kParameters>, kListedFrames> out{};
  uint32_t best = 0;
  for (uint32_t p = 0; p < kParameters; ++p) {
    std::array<Fit, kMaxModels> fits{};
    for (uint32_t t = 0; t < tracks; ++t) {
      fits[t] = FitPathPolynomial(settings, t, p, windows[t].start, windows[t].end, ci);
      // While the centre frame is still, the last fit made for a moving one is held for each track
      // and parameter.
      if (m_states[ci].still) {
        fits[t].fit = m_heldFits[t][p];
      } else {
        m_heldFits[t][p] = fits[t].fit;
      }
    }

    float value = fits[0].fit;
    if (!settings.singleTrack) {
      // The choice depends on validity and weight but not on the parameter, so the same track wins
      // each time and `best` can be used after the loop. On equal weights the lower index wins.
      best = 0;
      float bestWeight = -INFINITY;
      for (uint32_t t = 0; t < tracks; ++t) {
        const Entry& entry = m_tracks[t].entries[ci];
        if (entry.valid && entry.weight > bestWeight) {
          best = t;
          bestWeight = entry.weight;
        }
      }
      float lo = INFINITY, hi = -INFINITY;
      for (uint32_t t = 0; t < tracks; ++t) {
        const Entry& entry = m_tracks[t].entries[ci];
        if (!entry.valid || entry.weight <= settings.trackMinWeight) continue;
        lo = std::min(lo, fits[t].actual - fits[t].fit);
        hi = std::max(hi, fits[t].actual - fits[t].fit);
      }
      // Takes the correction nearest to zero within the range the tracks ask for: 0.02 and 0.05
      // give 0.02, while -0.01 and 0.05 give none. With no qualifying track lo stays above hi and
      // the path is left as it is.
      value = lo <= hi ? fits[best].actual - std::clamp(0.0f, lo, hi) : fits[best].actual;
    }
    const float actual = fits[best].actual;
    const Entry& bestEntry = m_tracks[best].entries[ci];
    // UpdateStrength changes state, so it runs once per frame, at parameter 0, and the others
    // reuse its result.
    const float strength =
        p == 0 ? UpdateStrength(settings, bestEntry, m_states[ci]) : std::clamp(m_strength, 0.0f, 1.0f);

    // Strength 0 or a full ramp both yield the actual path, which means no correction. With actual
    // 0.10, value 0.04 and strength 0.5 the target is 0.07, and a ramp fraction of 0.5 moves it to
    // 0.085.
    float target = ((1 - strength) * actual + strength * value) * (1 - rampFraction) + actual * rampFraction;
    target = Limit(settings, p, target, actual, windows[best], best, ci, frame.centre, frame.zoom);

    float acc = 0;
    for (uint32_t u = 0; u < kListedFrames; ++u) {
      // The frame's own delta is added only after use, matching y[k] in FitPathPolynomial.
      out[u][p] = acc - target;
      if (windows[best].Holds(static_cast<int32_t>(u))) acc += m_tracks[best].entries[u].p[p];
    }
  }

  const float z = frame.zoom;
  // Parameter 0 is the scale minus one, and WriteTransforms expects the full scale with the zoom
  // applied.
  for (auto& o : out) o[0] = (o[0] + 1) * z;
  WriteTransforms(out, windows[best], z, frame.firstFrame, record);
  if (settings.overlay) {
    const uint32_t status = StatusWord(fit, rampFraction);
    const uint32_t flags = (m_tracks[best].entries[ci].valid ? 0 : 1u) | (m_states[ci].still ? 2u : 0);
    for (MotionRecord::Model& model : record.models) {
      model[2] = static_cast<float>(status);
      model[6] = static_cast<float>(flags);
    }
  }
  record.zoom = z;
  record.delay = frame.centre;
  record.extraBorder = {};
  record.extraBorderValid = false;
  record.borderFade = 0;
  record.logoRequest = false;
}

// Track 0 takes the consensus of the moving models, parameter by parameter: the one nearest to no motion when all
// agree in sign, else nothing. Track 1 takes their weighted mean.
void CameraPath::RecordConsensus(const PathSettings& settings, const ConsensusFrame& frame, const CameraFit& fit) {
  // Marks a side without models, so parameters are taken to be smaller than 10 in size.
  constexpr float kNone = 10;
  float weight = 0;
  std::array<float, kParameters> sums{}, positive, negative;
  positive.fill(kNone);
  negative.fill(-kNone);
  uint32_t moving = 0;
  for (uint32_t m = 0; m < frame.modelCount; ++m) {
    const StabMotionModel& model = fit.models[m];
    // The negated comparison also skips a weight that is not a number.
    if (!(model.weight > fit.totalWeight * settings.modelMinPercent / 100)) continue;
    ++moving;
    weight += model.weight;
    const auto p = ParametersOf(model);
    for (uint32_t k = 0; k < kParameters; ++k) {
      sums[k] += model.weight * p[k];
      if (p[k] >= 0) positive[k] = std::min(positive[k], p[k]);
      if (p[k] < 0) negative[k] = std::max(negative[k], p[k]);
    }
  }
  Entry& consensus = m_tracks[0].entries[0];
  Entry& mean = m_tracks[1].entries[0];
  for (uint32_t k = 0; k < kParameters; ++k) {
    float value = 0;
    bool agreed = false;
    // A model at exactly 0 sets the positive side to 0, which fails both branches: 0 and -0.01 do
    // not agree, while 0.02 and 0.05 agree on 0.02.
    if (positive[k] > 0 && positive[k] < kNone && negative[k] == -kNone) {
      value = positive[k] * weight;
      agreed = true;
    } else if (positive[k] == kNone && negative[k] != -kNone) {
      value = negative[k] * weight;
      agreed = true;
    }
    // The agreed value was multiplied by the weight above, so this one division restores it and
    // also turns the plain sums into a mean.
    consensus.p[k] = weight == 0 ? 0 : (frame.consensusOff ? sums[k] : value) / weight;
    mean.p[k] = weight == 0 ? 0 : sums[k] / weight;
    m_consensus[0][k] = agreed;
  }
  consensus.weight = weight;
  // Validity and weight are recorded on track 0 alone, so readers of the mean track must take them
  // from there.
  consensus.valid = frame.changeScore < static_cast<uint32_t>(std::max(settings.cutScore, 0)) && !frame.firstFrame;
  m_states[0].moving = moving;
}

// Fits the smooth path to the consensus in track 0 but measures the real path on the mean in track
// 1; their difference, scaled by strength and fade, is the correction. The caller owns the
// strengths and must pass the same ones for each frame.
PointF CameraPath::SmoothConsensus(const PathSettings& settings, const ConsensusFrame& frame,
                                   ParameterStrengths& strengths, MotionRecord& record) {
  CameraFit fit = frame.fit;
  UpdateWeights(settings, frame.centre);
  Shift(2, false);
  MergeSimilarModels(settings, fit, frame.modelCount);
  RecordConsensus(settings, frame, fit);
  // The window below is bounded by m_frames, so this alone shuts out the older history.
  if (frame.firstFrame) m_frames = 1;

  const Track& consensus = m_tracks[0];
  const Track& mean = m_tracks[1];
  const auto frames = static_cast<int32_t>(m_frames);
  const auto ci = static_cast<int32_t>(std::min(frame.centre, m_frames - 1));
  Window window{ci, ci};
  while (window.start > 0 && consensus.entries[window.start].valid && consensus.entries[window.start - 1].valid)
    --window.start;
  while (window.end < frames && consensus.entries[window.end].valid) ++window.end;
  // An empty window makes the fit and the actual path 0, and WriteTransforms then writes the zoom
  // alone.
  if (!consensus.entries[ci].valid) window = {ci, ci};

  std::array<std::array<float, kParameters>, kListedFrames> out{};
  std::array<float, kParameters> corrections{};
  for (uint32_t p = 0; p < kParameters; ++p) {
    const float fitted = FitPathPolynomial(settings, 0, p, window.start, window.end, ci).fit;
    float actual = 0;
    for (int32_t k = window.start; k < ci; ++k) actual += mean.entries[k].p[p];

    float& s = strengths[p];
    if (!settings.strengthAdapt) {
      s = 1;
    } else if (!consensus.entries[ci].valid) {
      s = 0;
    } else if (m_consensus[ci][p]) {
      // Each parameter gains strength on its own agreement, so a shift can be smoothed while the
      // angle is left alone.
      s = std::min(s + settings.strengthRise, 1 + settings.strengthOvershoot);
    } else {
      s = std::max(s - settings.strengthFall, -settings.strengthOvershoot);
    }
    const float sc = std::clamp(s, 0.0f, 1.0f);
    float target = ((1 - sc) * actual + sc * fitted) * (1 - frame.fade) + actual * frame.fade;
    target = Limit(settings, p, target, actual, window, 1, ci, frame.centre, frame.zoom);
    corrections[p] = target - actual;

    float acc = 0;
    for (uint32_t u = 0; u < kListedFrames; ++u) {
      // Adding the previous frame's delta before use gives the same positions as SmoothCameraPath;
      // frame 0 has no predecessor.
      if (static_cast<int32_t>(u) > 0 && window.Holds(static_cast<int32_t>(u) - 1)) acc += mean.entries[u - 1].p[p];
      out[u][p] = p == 0 ? (acc - target + 1) * frame.zoom : acc - target;
    }
  }
  WriteTransforms(out, window, frame.zoom, frame.firstFrame, record);

  if (settings.overlay) {
    uint32_t status = 0;
    for (uint32_t p = 0; p < kParameters; ++p)
      status |= static_cast<uint32_t>(std::clamp(strengths[p], 0.0f, 1.0f) * 15) << (4 * p);
    const bool valid = consensus.entries[ci].valid, first = frame.firstFrame;
    // The movers appear as a bar of ones from bit 5, so 3 give 224. The cap of 11 ends the bar at
    // bit 15, below the fade in bits 16 to 19.
    const uint32_t moving = std::min(m_states[ci].moving, 11u);
    uint32_t flags = (valid && !first ? 0 : 1u) | (moving == 0 ? 2u : 0) | (!valid && moving != 0 && !first ? 4u : 0) |
                     (first ? 8u : 0) | (m_states[ci].still ? 16u : 0) | ((1u << moving) - 1) << 5 |
                     static_cast<uint32_t>(frame.fade * 15) << 16;
    for (MotionRecord::Model& model : record.models) {
      model[2] = static_cast<float>(status);
      model[6] = static_cast<float>(flags);
    }
  }
  record.zoom = frame.zoom;
  record.delay = frame.centre;
  return {corrections[2], corrections[3]};
}

}  // namespace zyl::stabilization
