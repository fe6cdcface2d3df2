// The spatial half of image stabilisation: similarity motions (uniform scale, rotation, shift) fitted to the block
// vectors of one frame, in picture coordinates whose origin is the centre and whose unit is one picture width.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zyl::stabilization {

// One block vector: where the block lies in the searched picture, and where its content lies in the reference.
struct StabVector {
  bool valid = false;
  float x0 = 0, y0 = 0;
  float x1 = 0, y1 = 0;
  int32_t mvX = 0, mvY = 0;  // as the search answered them
  float weight = 0;          // the confidence of the match
  uint32_t label = 0;        // bit m: the vector belongs to motion model m
  float residual = 0;        // squared, in the last outlier test
};

inline constexpr uint32_t kMaxModels = 4;

// What the camera-motion fit found for one model.
struct StabMotionModel {
  float scaleMinusOne = 0;
  float angle = 0;  // radians
  float tx = 0, ty = 0;
  float weight = 0;     // of the members at the start of the last outlier pass
  uint32_t count = 0;   // members above a weight of 0.05 then
  bool failed = false;  // did not converge, and is the identity
  bool weightOk = false;
};

// The weighted moments of a set of vectors.
struct StabMoments {
  int32_t count = 0;  // members whose weight exceeds 0.05
  float w = 0, sx = 0, sy = 0, sx1 = 0, sy1 = 0, sxx = 0, syy = 0, sxy = 0, sx1x = 0, sx1y = 0, sy1x = 0, sy1y = 0;

  void Add(const StabVector& v, float sign = 1);
};

// Maps (x, y) to (a x + c y + tx, b x + d y + ty), with a = d = s cos θ and b = -c = s sin θ.
struct Similarity {
  float tx = 0, ty = 0, a = 1, b = 0, c = 0, d = 1, s = 1, theta = 0;

  float ResidualOf(const StabVector& v) const;
};

// e^g from a table for g in (-2, 0]: the likelihoods of the fit.
class ExpTable {
 public:
  static constexpr float kCutOff = -2.0f;
  static constexpr float kStep = 0.000625f;
  static constexpr int kEntries = 3200;

  ExpTable();
  float operator()(float g) const;

 private:
  std::array<float, kEntries> m_values{};
};

// The tuning of the fit.
struct FitSettings {
  float voteSpread = 0.01f;
  float outlierDistance = 4.0f;  // pixels
  float minWeightFraction = 0.003125f;
  float outlierSigmas = 3.0f;
  uint32_t rejectIterations = 0;
  int32_t assignIterations = 16;
  uint32_t modelCount = 2;
  uint32_t referenceWidth = 0;
  uint32_t levelWidth = 0;
};

// Clears `out`, then adds every valid vector whose label has a bit of `mask`.
StabMoments AccumulateMoments(std::span<const StabVector> vectors, uint32_t mask);
// The least-squares similarity. Rotation and scale stay the identity for one member, or when asked.
Similarity SolveSimilarity(const StabMoments& m, bool translationOnly);
// True when vectors were removed from the model, or it has none; false when they all fit.
bool RejectOutliers(std::span<StabVector> vectors, const Similarity& model, uint32_t mask, StabMoments& m,
                    const FitSettings& settings);

// The camera-motion fit of a frame. Model 0 stands for content that does not move whenever there are more models;
// the previous frame's vectors vote for the model that their neighbours join. Leaves the vectors in `previous`.
struct CameraFit {
  std::array<StabMotionModel, kMaxModels> models{};
  float totalWeight = 0;
};
void FitCameraMotion(std::span<StabVector> vectors, std::span<StabVector> previous, uint32_t& previousCount,
                     const FitSettings& settings, const ExpTable& exp, CameraFit& fit);

// How often each whole displacement of the search occurs, by the weight of its vectors: 64 x 64 bins of half pixels of
// the level around no motion, bin (x, y) at x * 64 + y.
inline constexpr int32_t kHistogramSide = 64;
using MotionHistogram = std::array<float, kHistogramSide * kHistogramSide>;
int32_t HistogramBin(int32_t mvX, int32_t mvY);

// The camera-motion fit by histogram peaks: each model is the shift of the vectors nearest to one of the highest
// peaks, none closer than `radius` bins to another, with the outliers left out. A peak at no motion stays still.
void FitHistogramPeaks(std::span<StabVector> vectors, const MotionHistogram& histogram, const FitSettings& settings,
                       int32_t radius, CameraFit& fit);

// The shift of a pyramid level, worst vector first out, for the prediction of the next level: {tx, a, c, ty, b, d}.
using LevelModel = std::array<float, 6>;
LevelModel FitLevelMotion(std::span<StabVector> vectors, uint32_t levelWidth);

}  // namespace zyl::stabilization
