// The second version of image stabilisation. It never waits for the search: a result surface that the GPU still
// holds gives a frame without vectors. The camera motions are the peaks of a histogram of the raw vectors, each fitted
// as a shift; the path follows the consensus of the moving models with a strength for each parameter; and every ten
// frames the corrections are measured for how shaky they are, which decides whether the stabilisation logo is shown.
// It also predicts where the finer levels of the second version's search look.
#pragma once

#include <array>

#include "vp/filters/motion/image_stabilization_filter.h"

namespace zyl {

class OldivarImageStabilizationFilterVer2 : public OldivarImageStabilizationFilter {
 public:
  static constexpr uint32_t kShakeFrames = 10;
  using Series = std::array<float, kShakeFrames>;

  // The fit and smoothing of this version; any other layout runs the first version's.
  static constexpr uint32_t kPeakLayout = 2;

  // The grid of `level`, widened by a row and a column when its count says so and `gridOnly` is off.
  void GenMEGridLocations(const MotionLevelParams& level, bool gridOnly, MotionCandidateList& list) const;
  // The next generators read the vectors that the last `FitLevelMotion` left, those of the coarser level.
  // Each block searches where the vectors of the coarser level near it vote.
  void GenMEPredictedLocationsVer2(const Device& device, const MotionLevelParams& level,
                                   const MotionLevelParams& coarser, MotionCandidateList& list) const;
  // Each block takes the vector of the coarser block that covers it, and moves to keep the match inside its block.
  void GenMEPredictedLocationsSimplified(const MotionLevelParams& level, const MotionLevelParams& coarser,
                                         MotionCandidateList& list) const;
  // The same, with the block left on its grid and both components scaled by the width.
  void GenMEPredictedLocationsSimplifiedVer2(const MotionLevelParams& level, const MotionLevelParams& coarser,
                                             MotionCandidateList& list) const;
  // Every block moved by the coarser level's fitted shift.
  void GenMEPredictedLocationsFast(const MotionLevelParams& level, const MotionLevelParams& coarser,
                                   MotionCandidateList& list) const;

  // A one-step exponential predictor over ten samples, and what it leaves unexplained.
  static void PredictExponential(const Series& in, Series& out, Series& residual, float alpha);
  // A block's energy of what the predictor leaves unexplained, and of the corrections' high-pass, over both rings.
  struct ShakeEnergies {
    float residual = 0;
    float highPass = 0;
  };
  static ShakeEnergies MeasureShake(const std::array<Series, 2>& rings, float alpha, float beta);
  // A ratio strictly between the two limits asks for the logo.
  static bool RequestsLogo(float shakeRatio, float low, float high) { return shakeRatio > low && shakeRatio < high; }

  const stabilization::MotionHistogram& GetHistogram() const { return m_histogram; }
  const stabilization::ParameterStrengths& GetStrengths() const { return m_strengths; }
  float GetShakeRatio() const { return m_shakeRatio; }

 protected:
  Status ReadImstRawdataSW(Device& device, Surface& results, uint32_t count, uint32_t offset,
                           const ReadOptions& options) override;
  Status ReadImstRawdata(Device& device, Surface& results, uint32_t count, uint32_t offset,
                         const PointF& margins) override;
  void ReadSettings(const Device& device, MotionRecord& record) override;
  void FitAndSmooth(Device& device, MotionRecord& record, const FrameFacts& frame) override;

 private:
  void ImstTransformFitVer2();
  void SmoothCameraPathVer2(Device& device, MotionRecord& record, uint32_t changeScore, bool firstFrame,
                            bool specialMode);
  void AnalyseShake(Device& device, MotionRecord& record, bool specialMode);
  std::span<const stabilization::StabVector> LevelVectors() const { return {m_vectors.data(), m_vectorCount}; }

  stabilization::MotionHistogram m_histogram{};
  stabilization::ParameterStrengths m_strengths{};
  uint32_t m_fitLayout = kPeakLayout;
  int32_t m_peakRadius = 2;
  bool m_consensusOff = false;

  uint32_t m_shakeCounter = 0;
  float m_shakeRatio = 0;
  float m_residualEnergy = 0;
  float m_highPassEnergy = 0;
  std::array<Series, 2> m_shakeRings{};  // across and down
};

}  // namespace zyl
