/*
 * Turns the block search's results into a smoothed camera path, and a coarser level's motion into
 * start points for the finer level's search. The results are locked and read along with a
 * histogram, the histogram's peaks are fitted as motion models, and the path smoother returns a
 * correction. With the logo or special mode on, that correction goes into two ten-sample rings
 * whose energies decide the logo request. The fit must run before the smoothing, which reads
 * m_fit. The predicting generators read m_vectors or m_levelModel, so these must already hold the
 * coarser level's result.
 */
#include "vp/filters/motion/image_stabilization_filter_ver2.h"

#include <algorithm>
#include <cmath>

#include "core/adapter/pavo_manager.h"
#include "core/device.h"
#include "core/performance.h"
#include "core/surface/surface.h"
#include "runtime/check.h"
#include "vp/filters/base/tuning.h"
#include "vp/filters/motion/motion_tuning.h"

namespace zyl {
namespace {

using stabilization::StabVector;

// Half a block either way: a candidate moves no further than keeps its match inside the block it stands for.
int32_t ClampToBlock(int32_t d, uint32_t blockSize) {
  // For a block of 16 the range is -8 to 7. The size must be at least 2: with less, the upper
  // bound falls below the lower one, which std::clamp does not allow.
  const auto half = static_cast<int32_t>(blockSize / 2);
  return std::clamp(d, -half, half - 1);
}

// A block's place on the grid, before any move.
struct GridPoint {
  int32_t x = 0, y = 0;
};
GridPoint BlockCentre(const MotionLevelParams& level, int32_t column, int32_t row) {
  // With a step of 16 and a block of 16, column 2 has its centre at 2 * 16 + 8 = 40.
  return {column * static_cast<int32_t>(level.gridStepX) + static_cast<int32_t>(level.blockWidth / 2),
          row * static_cast<int32_t>(level.gridStepY) + static_cast<int32_t>(level.blockHeight / 2)};
}

// The candidate that moves the block at `p` by (dx, dy): its search starts where the move, kept within the block,
// takes it.
MotionCandidate MovedBy(const MotionLevelParams& level, GridPoint p, int32_t dx, int32_t dy) {
  // Only the start position is limited; the move itself is stored whole. A 16-wide block centred
  // at 40 with dx = 20 starts at 40 - 7 = 33 and still carries 20.
  return {{p.x - ClampToBlock(dx, level.blockWidth), p.y - ClampToBlock(dy, level.blockHeight)}, {dx, dy}};
}

// Visits the entry of each block of the level, as the one candidate of its block, and sets the list's grid.
template <class Visit>
void ForEachSingleCandidate(const MotionLevelParams& level, MotionCandidateList& list, Visit visit) {
  const std::span entries = list.Entries();
  const auto columns = static_cast<int32_t>(level.blocksX), rows = static_cast<int32_t>(level.blocksY);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const auto number = static_cast<uint32_t>(r * columns + c);
      // A block past the level's count or the list's end is skipped, so a grid larger than the
      // list writes nothing outside it.
      if (!ZYL_CHECK(number < level.candidateCount && number < entries.size())) continue;
      MotionCandidateList::Entry& entry = entries[number];
      entry.repeat = 1;
      entry.index = 0;
      visit(entry, c, r);
    }
  }
  list.SetGrid(columns, rows);
}

// The top level's grid has a column and a row more than its blocks.
bool IsWidened(const MotionLevelParams& level) { return level.blocksX * level.blocksY != level.candidateCount; }

// The vectors of a widened level are indexed row by row with the extra column, so this width is
// the stride to use. With 8 x 4 blocks and a count of 45, the grid is 9 x 5.
int32_t GridColumns(const MotionLevelParams& coarser) {
  return static_cast<int32_t>(coarser.blocksX) + (IsWidened(coarser) ? 1 : 0);
}
int32_t GridRows(const MotionLevelParams& coarser) {
  return static_cast<int32_t>(coarser.blocksY) + (IsWidened(coarser) ? 1 : 0);
}

// The vote grid of the coarser vectors near a block, in whole pixels of the finer level around no motion.
constexpr int32_t kVoteSide = 96;
// Cell 48 stands for no motion, so the grid holds moves from -48 to 47 pixels on each axis.
constexpr int32_t kVoteCentre = kVoteSide / 2;

}  // namespace

void OldivarImageStabilizationFilterVer2::ReadSettings(const Device& device, MotionRecord& record) {
  const PAVOManager& panel = device.GetPavoManager();
  const float zoom = Tweak(device, tweak::kImstZoom, panel.GetCameraShakeZoom() / 100);
  // Held between 0.1 and 100, so a zero or negative setting still gives a positive zoom.
  m_zoom = zoom < 0.1f ? 0.1f : std::min(zoom, 100.0f);
  // The shown frame may not be newer than the results allow.
  constexpr uint32_t kLast = stabilization::kListedFrames - 1;
  // The subtraction is unsigned: a resultDelay above kLast wraps to a huge value, and the third
  // term then keeps the centre inside the list. If kLast were 14, a delay of 8 and a resultDelay
  // of 10 would give 4.
  m_centre = std::min({record.delay, kLast - record.resultDelay, kLast});
  m_strengthLevel =
      Tweak(device, tweak::kImstStrength, static_cast<uint32_t>(std::max(panel.GetCameraShakeStrength(), 0.0f)));
  m_fitLayout = Tweak(device, tweak::kWarpFuseOverlayLayout, kPeakLayout);
  m_peakRadius = Tweak(device, "ImstPeakRadius", 2);
  m_consensusOff = Tweak(device, "ImstConsensusOff", false);
  // The default depends on m_fitLayout, which must therefore be read first: 2 models for layout 1,
  // 4 for the others.
  m_modelCount = std::clamp(Tweak(device, tweak::kWarpFuseOverlayCount, m_fitLayout == 1 ? 2u : 4u), 1u,
                            stabilization::kMaxModels);
}

Status OldivarImageStabilizationFilterVer2::ReadImstRawdata(Device& device, Surface& results, uint32_t count,
                                                            uint32_t offset, const PointF& margins) {
  // The histogram covers one read. Without the reset, a frame whose results are still busy would
  // be fitted on the peaks of an earlier one.
  m_histogram.fill(0);
  return ReadImstRawdataSW(device, results, count, offset,
                           {.capFlagged = true, .margins = margins, .pHistogram = &m_histogram});
}

Status OldivarImageStabilizationFilterVer2::ReadImstRawdataSW(Device& device, Surface& results, uint32_t count,
                                                              uint32_t offset, const ReadOptions& options) {
  // The zero fill below writes count vectors from offset on, so the range is checked against the
  // buffer first.
  if (!ZYL_CHECK(offset + count <= m_vectors.size())) return Status::Fail;
  // The defaults are nested: ImstNoWaitLock decides, then kMeLateResults, and with neither set the
  // lock does not wait.
  const bool noWait = Tweak(device, "ImstNoWaitLock", Tweak(device, tweak::kMeLateResults, true));
  const uint32_t flags = noWait ? lock_flag::kDoNotWait | lock_flag::kNoFlush : 0;
  if (!Tweak(device, tweak::kMeLockResults, false)) {
    // The first version's read finds the surface locked and unlocks it.
    const Status locked = results.Lock(device, flags);
    if (locked == Status::Busy) {
      // The GPU still writes them: a frame without vectors.
      std::fill_n(m_vectors.data() + offset, count, StabVector{});
      return Status::Ok;
    }
    if (locked != Status::Ok) return locked;
  }
  return OldivarImageStabilizationFilter::ReadImstRawdataSW(device, results, count, offset, options);
}

void OldivarImageStabilizationFilterVer2::FitAndSmooth(Device& device, MotionRecord& record, const FrameFacts& frame) {
  const FilterScope scope(device, FilterId::ImageStabilizationVer2);
  if (m_fitLayout != kPeakLayout) {
    OldivarImageStabilizationFilter::FitAndSmooth(device, record, frame);
    return;
  }
  ImstTransformFitVer2();
  SmoothCameraPathVer2(device, record, frame.borders.changeScore, frame.firstFrame, frame.specialMode);
}

void OldivarImageStabilizationFilterVer2::ImstTransformFitVer2() {
  if (!ZYL_CHECK(m_vectors)) return;
  m_fitSettings.referenceWidth = m_referenceWidth;
  m_fitSettings.levelWidth = m_levelWidth;
  m_fitSettings.modelCount = m_modelCount;
  stabilization::FitHistogramPeaks({m_vectors.data(), m_vectorCount}, m_histogram, m_fitSettings, m_peakRadius, m_fit);
}

void OldivarImageStabilizationFilterVer2::SmoothCameraPathVer2(Device& device, MotionRecord& record,
                                                               uint32_t changeScore, bool firstFrame,
                                                               bool specialMode) {
  const PointF correction = m_path.SmoothConsensus(m_pathSettings,
                                                   {.fit = m_fit,
                                                    .modelCount = m_modelCount,
                                                    .firstFrame = firstFrame,
                                                    .changeScore = changeScore,
                                                    .centre = m_centre,
                                                    .zoom = m_zoom,
                                                    .fade = record.borderFade,
                                                    .consensusOff = m_consensusOff},
                                                   m_strengths, record);
  const bool logoEnable = Tweak(device, "ImstLogoAnalysis", device.GetPavoManager().IsCameraShakeLogoOn());
  // With neither special mode nor the logo on, the rings and the counter stand still, so a block
  // of ten can span frames that do not follow one another.
  if (!specialMode && !logoEnable) return;
  // The counter is the write index and must stay below 10: the sample goes in first, then
  // AnalyseShake advances the counter and returns it to 0 after the tenth.
  m_shakeRings[0][m_shakeCounter] = correction.x;
  m_shakeRings[1][m_shakeCounter] = correction.y;
  AnalyseShake(device, record, specialMode);
}

// Corrections that an exponential predictor follows well are a slow drift; shake leaves residuals as large as its
// high-pass energy.
void OldivarImageStabilizationFilterVer2::AnalyseShake(Device& device, MotionRecord& record, bool specialMode) {
  // The first sample of a block clears the last block's ratio and energies, so GetShakeRatio holds
  // a result only from the tenth sample until the next one.
  if (m_shakeCounter++ == 0) m_shakeRatio = m_residualEnergy = m_highPassEnergy = 0;
  if (m_shakeCounter < kShakeFrames) return;
  m_shakeCounter = 0;
  const ShakeEnergies energies =
      MeasureShake(m_shakeRings, Tweak(device, "ImstShakeSmoothing", 0.1f), Tweak(device, "ImstShakeDecay", 0.5f));
  m_residualEnergy += energies.residual;
  m_highPassEnergy += energies.highPass;
  // With almost no high-pass energy the ratio stays 0 instead of dividing by nearly nothing. The
  // default lower limit of 1 then refuses the logo, so a still picture asks for none.
  if (m_highPassEnergy > 0.00001f) m_shakeRatio = m_residualEnergy / m_highPassEnergy;
  const auto low = static_cast<float>(Tweak(device, "ImstShakeRatioMin", 1u));
  const auto high = static_cast<float>(Tweak(device, "ImstShakeRatioMax", 12u));
  // Reached once in ten samples; in between, this method leaves logoRequest alone. With the
  // default settings and one ring at zero, a ring alternating 0, 1, 0, 1 gives about 3.86 / 1.11 =
  // 3.5, which lies within 1 to 12 and asks for the logo. A single step from 0 to 1 at the second
  // sample gives about 4.47 / 0.33 = 13.4, which does not.
  record.logoRequest = RequestsLogo(m_shakeRatio, low, high);
  if (specialMode) device.GetPavoManager().SetMotionDetectStatus(device, record.logoRequest);
}

OldivarImageStabilizationFilterVer2::ShakeEnergies OldivarImageStabilizationFilterVer2::MeasureShake(
    const std::array<Series, 2>& rings, float alpha, float beta) {
  ShakeEnergies energies;
  for (const Series& q : rings) {
    Series predicted{}, residual{}, highPass{};
    PredictExponential(q, predicted, residual, alpha);
    // highPass[0] stays 0, having no earlier sample. With beta 0.5, a step from 0 to 1 at i = 1
    // leaves 0.5, 0.25, 0.125 and so on: a constant offset dies out and changes count.
    for (uint32_t i = 1; i < kShakeFrames; ++i) highPass[i] = beta * (highPass[i - 1] + q[i] - q[i - 1]);
    for (uint32_t i = 0; i < kShakeFrames; ++i) {
      energies.residual += static_cast<float>(double{residual[i]} * residual[i]);
      energies.highPass += static_cast<float>(double{highPass[i]} * highPass[i]);
    }
  }
  return energies;
}

// Each prediction rests on earlier inputs alone. With alpha 0.1, the input 0, 1, 1 gives the
// output 0, 0, 0.1 and the residual 0, 1, 0.9. The input and output must be different arrays,
// since in[i] is read after out[i] is written.
void OldivarImageStabilizationFilterVer2::PredictExponential(const Series& in, Series& out, Series& residual,
                                                             float alpha) {
  out[0] = in[0];
  residual[0] = 0;
  for (uint32_t i = 1; i < kShakeFrames; ++i) {
    out[i] = (1 - alpha) * out[i - 1] + alpha * in[i - 1];
    residual[i] = in[i] - out[i];
  }
}

void OldivarImageStabilizationFilterVer2::GenMEGridLocations(const MotionLevelParams& level, bool gridOnly,
                                                             MotionCandidateList& list) const {
  const bool widened = !gridOnly && IsWidened(level);
  const auto columns = static_cast<int32_t>(level.blocksX + (widened ? 1 : 0));
  const auto rows = static_cast<int32_t>(level.blocksY + (widened ? 1 : 0));
  // A widened grid gets no half-step shift: its points start at 0 and reach one step further, so 8
  // blocks across with a step of 16 give x from 0 to 128.
  const bool centred = level.centredGrid != 0 && !widened;
  const auto ox = centred ? static_cast<int32_t>(level.gridStepX / 2) : 0;
  const auto oy = centred ? static_cast<int32_t>(level.gridStepY / 2) : 0;
  const std::span entries = list.Entries();
  int32_t index = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c, ++index) {
      // The break leaves just this row, but the index no longer advances, so the later rows stop
      // at the same check.
      if (!ZYL_CHECK(static_cast<size_t>(index) < entries.size())) break;
      const auto x = c * static_cast<int32_t>(level.gridStepX) + ox, y = r * static_cast<int32_t>(level.gridStepY) + oy;
      entries[index] = {.candidate = {{x, y}, {}}, .repeat = 1, .index = index};
    }
  }
  list.SetGrid(columns, rows);
}

// Applies the affine model to each block's position and takes the difference between the new and
// the old position as its move. Both axes are centred on the picture and divided by its width, so
// at 480 x 270 half the height is about 0.28.
void OldivarImageStabilizationFilterVer2::GenMEPredictedLocationsFast(const MotionLevelParams& level,
                                                                      const MotionLevelParams& coarser,
                                                                      MotionCandidateList& list) const {
  const auto [tx, a, c, ty, b, d] = m_levelModel;
  const auto w = static_cast<float>(level.width), h = static_cast<float>(level.height);
  // The ratio of the two levels' aspect ratios, 1 when their shapes agree. 480 x 270 over 240 x
  // 136 gives 65280 / 64800, about 1.007. It carries the model's vertical terms from one shape to
  // the other.
  const float k = static_cast<float>(level.width * coarser.height) / static_cast<float>(level.height * coarser.width);
  const std::span entries = list.Entries();
  const auto columns = static_cast<int32_t>(level.blocksX), rows = static_cast<int32_t>(level.blocksY);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t col = 0; col < columns; ++col) {
      const size_t i = static_cast<size_t>(r) * columns + col;
      if (!ZYL_CHECK(i < entries.size())) break;
      const GridPoint p = BlockCentre(level, col, r);
      const float u = static_cast<float>(static_cast<int32_t>(level.gridStepX / 2) + p.x) / w - 0.5f;
      const float v = static_cast<float>(static_cast<int32_t>(level.gridStepY / 2) + p.y) / w - h / (2 * w);
      // Both positions are rounded before the subtraction, so an identity model gives exactly 0
      // here. At u = 0, a tx of 0.01 on a width of 480 gives floor(5.3) - floor(0.5) = 5.
      const auto dx = static_cast<int32_t>(std::floor((v * c * k + u * a + tx) * w + 0.5f) - std::floor(w * u + 0.5f));
      const auto dy =
          static_cast<int32_t>(std::floor(((v * d * k + u * b + ty) / k) * w + 0.5f) - std::floor(w * v + 0.5f));
      entries[i].candidate = MovedBy(level, p, dx, dy);
      entries[i].repeat = 1;
    }
  }
  list.SetGrid(columns, rows);
}

void OldivarImageStabilizationFilterVer2::GenMEPredictedLocationsSimplified(const MotionLevelParams& level,
                                                                            const MotionLevelParams& coarser,
                                                                            MotionCandidateList& list) const {
  if (!ZYL_CHECK(m_vectors)) return;
  const std::span vectors = LevelVectors();
  const int32_t coarseColumns = GridColumns(coarser), coarseRows = GridRows(coarser);
  const auto columns = static_cast<int32_t>(level.blocksX), rows = static_cast<int32_t>(level.blocksY);
  const auto w = static_cast<float>(level.width), h = static_cast<float>(level.height);
  ForEachSingleCandidate(level, list, [&](MotionCandidateList::Entry& entry, int32_t c, int32_t r) {
    // Scales by block counts, multiplying before the integer division. From a 16 x 8 level to a 9
    // x 5 coarser grid, the last block (15, 7) maps to column 8 and row 4, index 44, the last of
    // 45.
    const int32_t coarse = (coarseColumns * c) / columns + ((coarseRows * r) / rows) * coarseColumns;
    const auto i = static_cast<size_t>(coarse);
    // A block without a coarser vector keeps the candidate that the list already held.
    if (i >= vectors.size()) return;
    const StabVector& v = vectors[i];
    const auto dx = static_cast<int32_t>(std::trunc((v.x1 - v.x0) * w + 0.5f));
    const auto dy = static_cast<int32_t>(std::trunc((v.y1 - v.y0) * h + 0.5f));
    entry.candidate = MovedBy(level, BlockCentre(level, c, r), dx, dy);
  });
}

void OldivarImageStabilizationFilterVer2::GenMEPredictedLocationsSimplifiedVer2(const MotionLevelParams& level,
                                                                                const MotionLevelParams& coarser,
                                                                                MotionCandidateList& list) const {
  if (!ZYL_CHECK(m_vectors)) return;
  const std::span vectors = LevelVectors();
  const int32_t coarseColumns = GridColumns(coarser);
  const auto w = static_cast<float>(level.width);
  const bool centred = level.centredGrid != 0;
  ForEachSingleCandidate(level, list, [&](MotionCandidateList::Entry& entry, int32_t c, int32_t r) {
    // Scales by picture size, not by block counts. From 480 x 270 to 240 x 135 with 9 coarse
    // columns, block (5, 3) maps to row 1 and column 2, index 11.
    const int32_t coarse =
        ((r * static_cast<int32_t>(coarser.height)) / static_cast<int32_t>(level.height)) * coarseColumns +
        (c * static_cast<int32_t>(coarser.width)) / static_cast<int32_t>(level.width);
    const auto i = static_cast<size_t>(coarse);
    if (i >= vectors.size()) return;
    const StabVector& v = vectors[i];
    const int32_t x =
        c * static_cast<int32_t>(level.gridStepX) + (centred ? static_cast<int32_t>(level.blockWidth / 2) : 0);
    const int32_t y =
        r * static_cast<int32_t>(level.gridStepY) + (centred ? static_cast<int32_t>(level.blockHeight / 2) : 0);
    entry.candidate = {{x, y},
                       {static_cast<int32_t>(std::trunc((v.x1 - v.x0) * w + 0.5f)),
                        static_cast<int32_t>(std::trunc((v.y1 - v.y0) * w + 0.5f))}};
  });
}

// A vote of the coarser vectors near each block, by closeness and confidence; the highest votes are the block's
// candidates.
void OldivarImageStabilizationFilterVer2::GenMEPredictedLocationsVer2(const Device& device,
                                                                      const MotionLevelParams& level,
                                                                      const MotionLevelParams&,
                                                                      MotionCandidateList& list) const {
  const auto columns = static_cast<int32_t>(level.blocksX), rows = static_cast<int32_t>(level.blocksY);
  // This is compared with a squared distance, in units of the width: 30 x 17 blocks give 2 / 17 =
  // 0.118, a radius of about 0.34. The outer max keeps an empty grid from dividing by zero.
  const float reach = Tweak(device, "ImstVoteRadius", 2.0f) / static_cast<float>(std::max(std::min(columns, rows), 1));
  // An entry holds one candidate and the search takes one from each, so further peaks are counted but not searched.
  const uint32_t peaks = std::max(Tweak(device, "ImstCandidatePeaks", 1u), 1u);
  const std::span vectors = LevelVectors();
  const std::span entries = list.Entries();
  const auto w = static_cast<float>(level.width), h = static_cast<float>(level.height);
  std::array<float, kVoteSide * kVoteSide> votes;
  int32_t running = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const size_t number = static_cast<size_t>(r) * columns + c;
      if (!ZYL_CHECK(number < entries.size())) break;
      MotionCandidateList::Entry& entry = entries[number];
      entry.repeat = 0;
      const GridPoint p = BlockCentre(level, c, r);
      const float u = static_cast<float>(p.x + static_cast<int32_t>(level.gridStepX / 2)) / w - 0.5f;
      const float v = static_cast<float>(p.y + static_cast<int32_t>(level.gridStepY / 2)) / w - h / (2 * w);
      votes.fill(0);
      for (const StabVector& s : vectors) {
        const float d2 = (s.x0 - u) * (s.x0 - u) + (s.y0 - v) * (s.y0 - v);
        // The negated test also skips a NaN distance, which a plain d2 >= reach would let through.
        if (!(d2 < reach)) continue;
        // Moves beyond the grid are counted in its edge cells: 60 pixels down votes in row 95, as
        // 47 does.
        const int32_t row =
            std::clamp(static_cast<int32_t>(std::trunc((s.y1 - s.y0) * h + 0.5f)) + kVoteCentre, 0, kVoteSide - 1);
        const int32_t col =
            std::clamp(static_cast<int32_t>(std::trunc((s.x1 - s.x0) * w + 0.5f)) + kVoteCentre, 0, kVoteSide - 1);
        // The closeness factor is 1 at the block itself and exp(-1.5), about 0.22, at a distance
        // of 0.1.
        votes[row * kVoteSide + col] += std::exp(-150 * d2) * s.weight;
      }
      for (uint32_t j = 0; j < peaks; ++j) {
        // Starting from 0 leaves peak at -1 when nothing voted, and the strict comparison keeps
        // the first of equal votes.
        float best = 0;
        int32_t peak = -1;
        for (int32_t i = 0; i < kVoteSide * kVoteSide; ++i) {
          if (votes[i] > best) {
            best = votes[i];
            peak = i;
          }
        }
        if (j > 0 && peak < 0) break;
        // Without votes the first pass falls back to the centre, which is no motion. Otherwise
        // cell 4467, for example, is row 46 and column 51: a move of 3 across and -2 down.
        const int32_t peakRow = peak < 0 ? kVoteCentre : peak / kVoteSide;
        const int32_t peakColumn = peak < 0 ? kVoteCentre : peak % kVoteSide;
        const int32_t dx = peakColumn - kVoteCentre, dy = peakRow - kVoteCentre;
        if (j == 0) {
          // The running count covers the peaks of the blocks before this one, so with two peaks in
          // each block the indices go 0, 2, 4.
          entry.index = running;
          entry.candidate = MovedBy(level, p, dx, dy);
        }
        ++entry.repeat;
        ++running;
        // Zeroing the peak and these neighbours makes the next pass find a different one.
        for (int32_t y = std::max(peakRow - 1, 0); y <= std::min(peakRow + 1, kVoteSide - 1); ++y)
          for (int32_t x = peakColumn; x <= std::min(peakColumn + 1, kVoteSide - 1); ++x) votes[y * kVoteSide + x] = 0;
      }
    }
  }
  list.SetGrid(columns, rows);
}

}  // namespace zyl
