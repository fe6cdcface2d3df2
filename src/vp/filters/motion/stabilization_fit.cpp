/*
 * Fits motions to one frame's weighted block vectors: sums them into moments, solves those in
 * closed form, and subtracts outliers from the same moments before solving again. The camera
 * motion can be fitted in two ways that fill the same result, one settling labels pass by pass
 * with votes from the previous frame, the other labelling by histogram peaks. A third fit finds a
 * plain shift for a pyramid level. The steps communicate through the vectors themselves: labels
 * choose the members of a model, and a cleared valid flag excludes a vector from everything that
 * follows, so labelling has to precede the moments and rejection.
 */
#include "vp/filters/motion/stabilization_fit.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace zyl::stabilization {
namespace {

// Lighter vectors still add to the weighted sums but not to the count, so they alone cannot unlock
// rotation and scale, which need a count of 2.
constexpr float kCountedWeight = 0.05f;
constexpr float kSeedWeight = 0.1f;
constexpr float kLevelOutlierPixels = 4.0f;
// This is 1/320: a level of 640 vectors needs a remaining weight above 2 to keep its shift.
constexpr float kLevelMinWeightFraction = 0.003125f;
constexpr float kDegenerate = 0.0001f;

Similarity Identity() { return {}; }

Similarity Shift(float tx, float ty) {
  Similarity model;
  model.tx = tx;
  model.ty = ty;
  return model;
}

// A label of 0 matches no mask, not even ~0u.
bool IsMember(const StabVector& v, uint32_t mask) { return v.valid && (v.label & mask) != 0; }

// The largest squared residual of the valid vectors, the first at equal values; none when every one is 0.
StabVector* WorstOf(std::span<StabVector> vectors, const Similarity& model) {
  StabVector* worst = nullptr;
  float largest = 0;
  for (StabVector& v : vectors) {
    if (!v.valid) continue;
    const float r = model.ResidualOf(v);
    if (r > largest) {
      largest = r;
      worst = &v;
    }
  }
  return worst;
}

// Scale is stored as its difference from 1, so an all-zero result reads as the identity.
StabMotionModel ResultOf(const Similarity& model, float weight, uint32_t count, bool failed, bool weightOk) {
  return {model.s - 1, model.theta, model.tx, model.ty, weight, count, failed, weightOk};
}

// The frame's seeds: model 0 the identity, then the displacements farthest from the seeds so far.
std::array<Similarity, kMaxModels> Seed(std::span<const StabVector> vectors, uint32_t models, float levelWidth) {
  constexpr float kMinSeedDistance = 4;  // squared pixels
  // Value-initialised entries are identities, which is what makes seed 0 the motionless model.
  std::array<Similarity, kMaxModels> seeds{};
  for (uint32_t k = 1; k < models; ++k) {
    const StabVector* best = nullptr;
    float bestScore = 0;
    for (const StabVector& v : vectors) {
      if (!v.valid || v.weight <= kSeedWeight) continue;
      float nearest = INFINITY;
      // A candidate is judged by its distance to the closest earlier seed, so being far from one
      // seed does not help if another is near. At a level width of 480, a difference of 0.01 is
      // 4.8 pixels, or 23.04 squared, and passes the minimum of 4.
      for (uint32_t j = 0; j < k; ++j) {
        const float dx = (v.x1 - v.x0 - seeds[j].tx) * levelWidth, dy = (v.y1 - v.y0 - seeds[j].ty) * levelWidth;
        nearest = std::min(nearest, dx * dx + dy * dy);
      }
      if (nearest < kMinSeedDistance) continue;
      // Distance is traded against confidence: 10 pixels at weight 0.5 score 5 and lose to 6
      // pixels at weight 1.
      const float score = std::sqrt(nearest) * v.weight;
      if (!best || score > bestScore) {
        best = &v;
        bestScore = score;
      }
    }
    // Without a candidate the seed is set a tenth of a picture width away from the one before on
    // both axes, so that no two models start out equal.
    seeds[k] =
        best ? Shift(best->x1 - best->x0, best->y1 - best->y0) : Shift(seeds[k - 1].tx + 0.1f, seeds[k - 1].ty + 0.1f);
  }
  return seeds;
}

// Moves each vector to the model that explains it best, with the previous frame's say, and refits the models after a
// pass that changed a label. False when nothing changed.
bool AssignPass(std::span<StabVector> vectors, std::span<const StabVector> previous, bool first,
                const FitSettings& settings, const ExpTable& exp, std::span<Similarity> models) {
  const auto count = static_cast<uint32_t>(models.size());
  const float pixel = 1.0f / static_cast<float>(settings.referenceWidth);
  // Residuals are squared picture widths; dividing by this turns them into squared reference
  // pixels. As the table gives 0 from -2 downwards, a model other than 0 has no likelihood left
  // once it misses by about 1.41 pixels.
  const float sigma2 = pixel * pixel;
  // In the first pass the models are mere seeds, so earlier labels should outweigh them: a perfect
  // fit then adds 0.01, while one coinciding earlier vector adds 0.25 when both weights are 0.5.
  const float factor = first && !previous.empty() ? 0.01f : 1.0f;
  bool changed = false;
  for (StabVector& v : vectors) {
    if (!v.valid) continue;
    std::array<float, kMaxModels> vote{};
    for (const StabVector& u : previous) {
      const int model = std::countr_zero(u.label);
      // A vote needs exactly one label bit, and one within the current model count, which may have
      // been larger when the label was written; this also keeps the index inside `vote`.
      if (u.label == 0 || static_cast<uint32_t>(model) >= count || std::popcount(u.label) != 1) continue;
      // Measured from where this content lies in the reference to where the earlier block lay in
      // its own picture. With a spread of 0.01, votes end at a squared distance of 0.02, about
      // 0.14 picture widths.
      const float dx = u.x0 - v.x1, dy = u.y0 - v.y1;
      vote[model] += exp(-(dx * dx + dy * dy) / settings.voteSpread) * v.weight * u.weight;
    }
    uint32_t chosen = 0;
    float best = -INFINITY;
    for (uint32_t m = 0; m < count; ++m) {
      float r = models[m].ResidualOf(v);
      // Handicaps the motionless model when it has rivals: a squared miss of 0.5 pixels scores
      // e^-1, about 0.37, here but e^-0.5, about 0.61, for another model.
      if (m == 0 && count > 1) r *= 2;
      const float score = factor * exp(-r / sigma2) + vote[m];
      // The strict comparison gives ties to the lower number, so a vector that no model explains
      // and nobody votes for lands in model 0.
      if (score > best) {
        best = score;
        chosen = m;
      }
    }
    const uint32_t label = 1u << chosen;
    changed |= v.label != label;
    v.label = label;
  }
  if (!changed) return false;
  for (uint32_t m = 0; m < count; ++m) {
    const StabMoments moments = AccumulateMoments(vectors, 1u << m);
    // Among several models, model 0 keeps its identity, and one with a weight of 0.5 or less keeps
    // its last estimate instead of being solved from almost nothing.
    if (count == 1 || (m > 0 && moments.w > 0.5f)) models[m] = SolveSimilarity(moments, false);
  }
  return true;
}

}  // namespace

// A sign of -1 undoes an earlier addition. The weight and coordinates must be unchanged since
// then, or the sums and the count no longer cancel.
void StabMoments::Add(const StabVector& v, float sign) {
  const float w0 = sign * v.weight;
  if (v.weight > kCountedWeight) count += sign > 0 ? 1 : -1;
  w += w0;
  sx += w0 * v.x0;
  sy += w0 * v.y0;
  sx1 += w0 * v.x1;
  sy1 += w0 * v.y1;
  sxx += w0 * v.x0 * v.x0;
  syy += w0 * v.y0 * v.y0;
  sxy += w0 * v.x0 * v.y0;
  sx1x += w0 * v.x1 * v.x0;
  sx1y += w0 * v.x1 * v.y0;
  sy1x += w0 * v.y1 * v.x0;
  sy1y += w0 * v.y1 * v.y0;
}

float Similarity::ResidualOf(const StabVector& v) const {
  const float ex = v.x1 - (a * v.x0 + tx + c * v.y0), ey = v.y1 - (b * v.x0 + ty + d * v.y0);
  return ex * ex + ey * ey;
}

ExpTable::ExpTable() {
  // 3200 entries at steps of 0.000625 cover exactly the two units down to the cut-off.
  for (int i = 0; i < kEntries; ++i) m_values[i] = std::exp(-kStep * static_cast<float>(i));
}

float ExpTable::operator()(float g) const {
  // NaN has to be caught before the conversion to int below, which is undefined for it.
  if (std::isnan(g) || g <= kCutOff) return 0;
  if (g > 0) return std::exp(g);
  // Rounding can put a value just above the cut-off one past the table.
  return m_values[std::min(static_cast<int>(-g / kStep), kEntries - 1)];
}

StabMoments AccumulateMoments(std::span<const StabVector> vectors, uint32_t mask) {
  StabMoments m;
  for (const StabVector& v : vectors)
    if (IsMember(v, mask)) m.Add(v);
  return m;
}

// Solves the weighted normal equations for a free affine map, reduces that to a similarity, and
// derives the shift last. Zero weight gives the identity, which also keeps the final divisions by
// the weight valid.
Similarity SolveSimilarity(const StabMoments& m, bool translationOnly) {
  if (m.w == 0) return Identity();
  Similarity model;
  // These are covariances times the squared weight, which avoids dividing first. If the positions
  // hardly spread along either axis, the linear part stays the identity.
  const float cxx = m.w * m.sxx - m.sx * m.sx, cyy = m.w * m.syy - m.sy * m.sy, cxy = m.w * m.sxy - m.sx * m.sy;
  if (!translationOnly && m.count >= 2 && std::abs(cxx) > kDegenerate && std::abs(cyy) > kDegenerate) {
    const float bxx = m.w * m.sx1x - m.sx1 * m.sx, bxy = m.w * m.sx1y - m.sx1 * m.sy;
    const float dyx = m.w * m.sy1x - m.sy1 * m.sx, dyy = m.w * m.sy1y - m.sy1 * m.sy;
    // Each is what remains of one axis's spread once the other axis has explained its part. Both
    // vanish when the points lie on a slanted line, and the affected coefficients then fall back
    // to those of the identity.
    const float d1 = cxx - cxy * cxy / cyy, d2 = cyy - cxy * cxy / cxx;
    const bool firstOk = std::abs(d1) > kDegenerate, secondOk = std::abs(d2) > kDegenerate;
    const double a = firstOk ? (bxx - bxy * cxy / cyy) / d1 : 1;
    const double c = secondOk ? (bxy - bxx * cxy / cxx) / d2 : 0;
    const double b = firstOk ? (dyx - dyy * cxy / cyy) / d1 : 0;
    const double d = secondOk ? (dyy - dyx * cxy / cxx) / d2 : 1;
    // The similarity nearest to the affine fit.
    const double sine = (b - c) / 2, cosine = (d + a) / 2;
    const double s = std::sqrt(sine * sine + cosine * cosine), theta = std::atan2(b - c, d + a);
    model.s = static_cast<float>(s);
    model.theta = static_cast<float>(theta);
    model.a = model.d = static_cast<float>(s * std::cos(theta));
    model.b = static_cast<float>(s * std::sin(theta));
    model.c = -model.b;
  }
  // Uses the final linear part, so the weighted centre of the blocks maps onto the weighted centre
  // of their content.
  model.tx = (m.sx1 - m.sx * model.a - m.sy * model.c) / m.w;
  model.ty = (m.sy1 - m.sx * model.b - m.sy * model.d) / m.w;
  return model;
}

// One rejection pass over the members of `mask`. Removed vectors lose their valid flag and are
// subtracted from `m`, so the caller can solve again without summing anew; `model` then still
// describes the larger set.
bool RejectOutliers(std::span<StabVector> vectors, const Similarity& model, uint32_t mask, StabMoments& m,
                    const FitSettings& settings) {
  double sum = 0;
  uint32_t n = 0;
  StabVector* worst = nullptr;
  for (StabVector& v : vectors) {
    if (!IsMember(v, mask)) continue;
    v.residual = model.ResidualOf(v);
    sum += v.residual;
    ++n;
    if (!worst || v.residual > worst->residual) worst = &v;
  }
  if (!worst) return true;
  // If the worst member lies within the distance, so do the others, and nothing is removed however
  // unusual it is statistically.
  if (std::sqrt(worst->residual) * static_cast<float>(settings.referenceWidth) <= settings.outlierDistance)
    return false;

  const double mean = sum / n;
  double spread = 0;
  for (const StabVector& v : vectors)
    if (IsMember(v, mask)) spread += (v.residual - mean) * (v.residual - mean);
  const double sd = n > 1 ? std::sqrt(spread / (n - 1)) : 0;
  for (StabVector& v : vectors) {
    // The worst member always goes, so each pass that gets here makes progress. The sigma test
    // alone could remove nobody from a small set: at 3 sigmas a value among ten or fewer cannot
    // deviate that far.
    if (!IsMember(v, mask) || (&v != worst && std::abs(v.residual - mean) <= sd * settings.outlierSigmas)) continue;
    v.valid = false;
    m.Add(v, -1);
  }
  return true;
}

void FitCameraMotion(std::span<StabVector> vectors, std::span<StabVector> previous, uint32_t& previousCount,
                     const FitSettings& settings, const ExpTable& exp, CameraFit& fit) {
  const uint32_t count = std::clamp(settings.modelCount, 1u, kMaxModels);
  std::array<Similarity, kMaxModels> models = Seed(vectors, count, static_cast<float>(settings.levelWidth));
  // A view into `previous`, not a copy: the assignment passes must be finished before the vectors
  // are stored there below.
  const auto seen = std::span<const StabVector>(previous).first(std::min<size_t>(previousCount, previous.size()));
  for (int32_t pass = 0; pass < settings.assignIterations; ++pass) {
    if (!AssignPass(vectors, seen, pass == 0, settings, exp, std::span(models).first(count))) break;
  }

  const size_t kept = std::min(vectors.size(), previous.size());
  // Stored after the labels settle but before rejection, so the next frame sees the valid flags as
  // they were before this frame's outliers were cleared.
  std::copy_n(vectors.begin(), kept, previous.begin());
  previousCount = static_cast<uint32_t>(kept);

  fit.totalWeight = 0;
  const auto n = static_cast<float>(vectors.size());
  for (uint32_t m = 0; m < kMaxModels; ++m) {
    if (m >= count) {
      fit.models[m] = ResultOf(Identity(), 0, 0, false, false);
      continue;
    }
    StabMoments moments = AccumulateMoments(vectors, 1u << m);
    // Summed before this model's outliers go, whereas the weight reported for the model is that of
    // its last pass.
    fit.totalWeight += moments.w;
    Similarity model;
    float weight = 0;
    uint32_t members = 0;
    bool weightOk = false, rejected = false;
    uint32_t passes = 0;
    do {
      model = m == 0 && count > 1 ? Identity() : SolveSimilarity(moments, false);
      // `n` counts invalid vectors too: 1000 vectors at the default fraction need a weight above
      // 3.125.
      weightOk = moments.w > n * settings.minWeightFraction;
      weight = moments.w;
      members = static_cast<uint32_t>(std::max(moments.count, 0));
      rejected = RejectOutliers(vectors, model, 1u << m, moments, settings);
    } while (rejected && weightOk && ++passes < settings.rejectIterations);
    fit.models[m] = rejected ? ResultOf(Identity(), weight, members, true, weightOk)
                             : ResultOf(model, weight, members, false, weightOk);
  }
}

// No motion falls in the middle, and larger motions collect in the edge bins: (3, -40) becomes x =
// 35 and y = 0, bin 2240.
int32_t HistogramBin(int32_t mvX, int32_t mvY) {
  const auto side = [](int32_t v) { return std::clamp(v + kHistogramSide / 2, 0, kHistogramSide - 1); };
  return side(mvX) * kHistogramSide + side(mvY);
}

namespace {

struct Peak {
  int32_t x = kHistogramSide / 2, y = kHistogramSide / 2;
  bool active = false;
  // An inactive peak has the same default position as no motion, hence the test of `active`.
  bool IsZero() const { return active && x == kHistogramSide / 2 && y == kHistogramSide / 2; }
};

// The highest bins in turn, each the largest of its window, which holds no earlier peak; the first of equals. Only a
// bin above zero that is the largest of its window can be one, whatever the earlier peaks.
std::array<Peak, kMaxModels> FindPeaks(const MotionHistogram& h, uint32_t count, int32_t radius) {
  const auto at = [&](int32_t x, int32_t y) { return h[x * kHistogramSide + y]; };
  // Left uninitialised; just the first `candidateCount` entries are read.
  std::array<uint16_t, kHistogramSide * kHistogramSide> candidates;  // bins, in the order of the scan
  size_t candidateCount = 0;
  for (int32_t x = 0; x < kHistogramSide; ++x) {
    for (int32_t y = 0; y < kHistogramSide; ++y) {
      const float v = at(x, y);
      if (!(v > 0)) continue;
      const int32_t x0 = std::max(x - radius, 0), x1 = std::min(x + radius, kHistogramSide - 1);
      const int32_t y0 = std::max(y - radius, 0), y1 = std::min(y + radius, kHistogramSide - 1);
      bool largest = true;
      for (int32_t i = x0; i <= x1 && largest; ++i)
        for (int32_t j = y0; j <= y1 && largest; ++j) largest = at(i, j) <= v;
      if (largest) candidates[candidateCount++] = static_cast<uint16_t>(x * kHistogramSide + y);
    }
  }

  std::array<Peak, kMaxModels> peaks{};
  for (uint32_t k = 0; k < count; ++k) {
    float best = 0;
    for (const uint16_t bin : std::span(candidates).first(candidateCount)) {
      const float v = h[bin];
      if (v <= best) continue;
      const Peak candidate{bin / kHistogramSide, bin % kHistogramSide, true};
      const int32_t x0 = candidate.x - radius, x1 = candidate.x + radius;
      const int32_t y0 = candidate.y - radius, y1 = candidate.y + radius;
      bool qualifies = true;
      // With a radius of 2, a peak at (32, 32) bars candidates whose x and y both lie in 30 to 34.
      // With 0 it bars only its own bin.
      for (uint32_t e = 0; e < k && qualifies; ++e) {
        const Peak& p = peaks[e];
        qualifies = !(p.active && x0 <= p.x && p.x <= x1 && y0 <= p.y && p.y <= y1);
      }
      if (!qualifies) continue;
      best = v;
      peaks[k] = candidate;
    }
  }
  return peaks;
}

// A bin belongs to its nearest active peak, the lower number at equal distance; to the first when none is active.
uint32_t NearestPeak(std::span<const Peak> peaks, int32_t bin) {
  const int32_t x = bin / kHistogramSide, y = bin % kHistogramSide;
  uint32_t label = 0;
  int32_t nearest = INT32_MAX;
  for (uint32_t k = 0; k < peaks.size(); ++k) {
    if (!peaks[k].active) continue;
    const int32_t d = (x - peaks[k].x) * (x - peaks[k].x) + (y - peaks[k].y) * (y - peaks[k].y);
    if (d < nearest) {
      nearest = d;
      label = k;
    }
  }
  return label;
}

}  // namespace

void FitHistogramPeaks(std::span<StabVector> vectors, const MotionHistogram& histogram, const FitSettings& settings,
                       int32_t radius, CameraFit& fit) {
  const uint32_t count = std::clamp(settings.modelCount, 1u, kMaxModels);
  const std::array<Peak, kMaxModels> peaks = FindPeaks(histogram, count, std::max(radius, 0));
  const std::span<const Peak> found = std::span(peaks).first(count);
  // Labels are set once here and not revised: later rejection removes vectors but does not move
  // them to another peak.
  for (StabVector& v : vectors) v.label = 1u << NearestPeak(found, HistogramBin(v.mvX, v.mvY));

  fit.totalWeight = 0;
  const auto n = static_cast<float>(vectors.size());
  for (uint32_t m = 0; m < kMaxModels; ++m) {
    if (m >= count) {
      fit.models[m] = {};
      continue;
    }
    StabMoments moments = AccumulateMoments(vectors, 1u << m);
    fit.totalWeight += moments.w;
    Similarity model;
    float weight = 0;
    uint32_t members = 0, passes = 0;
    bool weightOk = false, rejected = false;
    do {
      // Zero weight must be caught before the division below. A still model goes through the
      // outlier test like the others.
      const bool still = peaks[m].IsZero() || moments.w == 0;
      // The weighted mean displacement: sums of 0.48 and 0.40 at a weight of 4 give a shift of
      // 0.02 picture widths.
      model =
          still ? Identity() : Shift((moments.sx1 - moments.sx) / moments.w, (moments.sy1 - moments.sy) / moments.w);
      weight = moments.w;
      members = static_cast<uint32_t>(std::max(moments.count, 0));
      weightOk = moments.w > n * settings.minWeightFraction;
      rejected = RejectOutliers(vectors, model, 1u << m, moments, settings);
    } while (rejected && weightOk && ++passes < settings.rejectIterations);
    if (rejected) model = Identity();
    fit.models[m] = {0, 0, model.tx, model.ty, weight, members, rejected, weightOk};
  }
}

LevelModel FitLevelMotion(std::span<StabVector> vectors, uint32_t levelWidth) {
  StabMoments moments = AccumulateMoments(vectors, ~0u);
  // A count below 2 makes the solver skip rotation and scale; it is put back after each removal,
  // which would otherwise lower it.
  moments.count = 0;  // a pure translation
  const float minWeight = static_cast<float>(vectors.size()) * kLevelMinWeightFraction;
  Similarity model;
  while (true) {
    model = SolveSimilarity(moments, false);
    StabVector* worst = WorstOf(vectors, model);
    if (!worst || std::sqrt(model.ResidualOf(*worst)) * static_cast<float>(levelWidth) <= kLevelOutlierPixels) break;
    // One vector leaves per round and the shift is solved again, so a single bad vector's pull is
    // gone before the next is judged. Each round clears a flag, so the loop ends.
    worst->valid = false;
    const int32_t kept = moments.count;
    moments.Add(*worst, -1);
    moments.count = kept;
    if (moments.w <= minWeight) {
      model.tx = model.ty = 0;
      break;
    }
  }
  // With a pure translation this is {tx, 1, 0, ty, 0, 1}.
  return {model.tx, model.a, model.c, model.ty, model.b, model.d};
}

}  // namespace zyl::stabilization
