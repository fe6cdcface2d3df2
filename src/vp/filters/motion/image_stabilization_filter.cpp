/*
 * Turns matched blocks into weighted vectors and hands them to the fit and the path smoothing.
 * During the search, `FitLevelMotion` reads one level and can refresh `m_levelModel`, from which
 * `GenMEPredictedLocations` places the candidates of a finer level. After the search, `Execute`
 * reads a range of levels one behind another into `m_vectors`, loads the settings, and calls
 * `FitAndSmooth`, which writes the record. Both paths overwrite the same `m_vectors`, and the
 * readers normalise with the level and reference sizes held in members, so those sizes must be set
 * before each read.
 */
#include "vp/filters/motion/image_stabilization_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// Large costs count for less: a cost up to 520 becomes a 64th, one up to about 9,284 loses 512, and one above that
// becomes a 16th plus 8,192.
int64_t Compand(uint32_t cost) {
  const int64_t v = cost;
  // The two bounds cross near 9,284, and `std::clamp` needs its lower bound first, hence the min
  // and max below. A cost of 1,000 gives 15 clamped to 488..8,254, so 488; one of 16,000 gives 250
  // clamped to 9,192..15,488, so 9,192. The curve never falls, so best, next and worst keep their
  // order.
  const int64_t a = v - 512, b = v / 16 + 8192;
  return std::clamp(v / 64, std::min(a, b), std::max(a, b));
}

// The smoothing of each strength level of the control centre.
struct StrengthPreset {
  uint32_t shiftSigma;
  float scaleAngleLimit;
  float shiftMargin;
};
// Levels other than 2 and 3, 0 included, take the weakest preset.
constexpr StrengthPreset PresetOf(uint32_t level) {
  switch (level) {
    case 2: return {32, 0.2f, 0.05f};
    case 3: return {48, 0.2f, 0.1f};
    default: return {16, 0.1f, 0.0f};
  }
}

}  // namespace

// Grows but never shrinks, and empties the buffer in either case. Growing replaces the array, so
// spans taken from `Candidates` earlier must not be used afterwards.
Status MotionCandidateBuffer::Allocate(uint32_t capacity) {
  if (Capacity() < capacity) m_entries = HeapArray<MotionCandidate>(capacity);
  m_count = 0;
  return ToStatus(Capacity() >= capacity && m_entries);
}

// `GenMEPredictedLocations` does not look at the answer, so the capacity has to cover a level's
// whole grid beforehand.
bool MotionCandidateBuffer::Add(const MotionCandidate& candidate) {
  if (m_count >= Capacity()) return false;
  m_entries[m_count++] = candidate;
  return true;
}

// A read of a level's results that takes longer than this is reported, when the tuning tool asks.
constexpr uint64_t kSlowReadMicroseconds = 1000;

// Times one step of the frame into a stopwatch that is there only while profiling.
template <class Step>
void Timed(std::optional<OldivarImageStabilizationFilter::StopwatchPair>& times, size_t which, Step step) {
  if (times) (*times)[which].Start();
  // The step runs whether or not it is timed; callers put real work in it.
  step();
  if (times) static_cast<void>((*times)[which].Stop());
}

// Emptying `m_vectors` is also what makes the next `AllocateResources` clear the camera path. The
// previous count goes to 0 together with its array, so that it never counts entries that are gone.
void OldivarImageStabilizationFilter::ReleaseResources(Device&) {
  m_vectors = {};
  m_previousVectors = {};
  m_previousCount = 0;
  m_frameTimes.reset();
  m_levelTimes.reset();
}

// Fills only arrays that are empty and does not compare sizes: a caller that needs more than
// `m_vectors` holds must call `ReleaseResources` first. Without a sample the level and reference
// sizes stay as they are.
Status OldivarImageStabilizationFilter::AllocateResources(const Device& device, const Surface* sample, uint32_t count) {
  if (sample) {
    m_levelWidth = m_referenceWidth = sample->GetWidth();
    m_levelHeight = m_referenceHeight = sample->GetHeight();
  }
  if (!m_vectors) {
    m_vectors = HeapArray<StabVector>(count);
    // New vectors start a new path, so a frame that needs a larger array also loses the smoothing
    // history.
    m_path.Clear();
  }
  if (!m_previousVectors) m_previousVectors = HeapArray<StabVector>(count);
  // The stopwatches stay once made, even if the tweak is switched off, until `ReleaseResources`
  // drops them.
  if (Tweak(device, "ImstProfiling", false)) {
    if (!m_frameTimes) m_frameTimes.emplace();
    if (!m_levelTimes) m_levelTimes.emplace();
  }
  return ToStatus(m_vectors && m_previousVectors);
}

// Makes a new array each time and forgets the grid, so `Used` is empty until `SetGrid` is called.
Status MotionCandidateList::Allocate(uint32_t capacity) {
  m_entries = HeapArray<Entry>(capacity);
  m_columns = m_rows = 0;
  return ToStatus(m_entries.size() == capacity);
}

void MotionCandidateList::SetGrid(int32_t columns, int32_t rows) {
  m_columns = columns;
  m_rows = rows;
}

std::span<const MotionCandidateList::Entry> MotionCandidateList::Used() const {
  // Negative sides count as 0, and the product is taken in `size_t` so that two large sides do not
  // overflow `int32_t`.
  const auto n = static_cast<size_t>(std::max(m_columns, 0)) * static_cast<size_t>(std::max(m_rows, 0));
  return Entries().first(std::min(n, m_entries.size()));
}

Status OldivarImageStabilizationFilter::ReadImstRawdataSW(Device& device, Surface& results, uint32_t count,
                                                          uint32_t offset, const ReadOptions& options) {
  if (!ZYL_CHECK(offset + count <= m_vectors.size())) return Status::Fail;
  // A surface that the caller locked for this read, or that has stayed locked since it was made, is read as it is.
  std::optional<SurfaceLock> lock;
  if (!results.IsLocked()) {
    lock.emplace(device, results);
    if (!*lock) return lock->GetStatus();
  }
  // Started after the lock, so the time covers the read and the unlock but not the wait for the
  // lock.
  Stopwatch stopwatch;
  if (m_timingCheck) stopwatch.Start();
  const Status read = ReadLockedRecords(results, count, offset, options);
  Status unlocked = Status::Ok;
  // A lock taken here ends with its object; one that was there before has to be undone by hand,
  // and only that unlock can report a failure.
  if (lock)
    lock.reset();
  else
    unlocked = results.Unlock(device);
  if (m_timingCheck) ZYL_CHECK(stopwatch.Stop() <= kSlowReadMicroseconds);
  // A failed read outranks a failed unlock.
  return read == Status::Ok ? unlocked : read;
}

Status OldivarImageStabilizationFilter::ReadLockedRecords(const Surface& results, uint32_t count, uint32_t offset,
                                                          const ReadOptions& options) {
  if (!ZYL_CHECK(results.GetPlane()->GetSize() >= size_t{count} * sizeof(MotionSearchBlockResult))) return Status::Fail;

  const auto* records = results.GetPlane()->GetRow<MotionSearchBlockResult>(0);
  const auto w = static_cast<float>(m_referenceWidth), h = static_cast<float>(m_referenceHeight);
  // The level's aspect ratio over the reference's. `Execute` and `FitLevelMotion` set both sizes
  // alike, which makes it 1.
  const float aspect =
      static_cast<float>(m_levelWidth * m_referenceHeight) / static_cast<float>(m_levelHeight * m_referenceWidth);
  for (uint32_t i = 0; i < count; ++i) {
    const MotionSearchBlockResult& r = records[i];
    // These two checks only report; the record is used all the same. A `nextBestSAD` below
    // `bestSAD` gives a negative weight and thereby an invalid vector.
    ZYL_CHECK(r.bestSAD <= r.nextBestSAD, "bestSAD should be less or equal to than nextBestSAD!");
    ZYL_CHECK(r.nextBestSAD <= r.maxSAD, "nextBestSAD should be less or equal to than maxSAD!");
    // Signed and wide, so that the differences below cannot wrap as unsigned ones would.
    int64_t best = r.bestSAD, next = r.nextBestSAD, worst = r.maxSAD;
    if (options.compand) {
      best = Compand(r.bestSAD);
      next = Compand(r.nextBestSAD);
      worst = Compand(r.maxSAD);
    }
    // The weight is the lead of the best match over the next, as a share of the cost range. The
    // floor on the range keeps flat blocks from looking certain: costs of 1,000, 3,000 and 9,000
    // without companding span 8,000, so the default floor of 8,196 applies and the weight is 2,000
    // / 8,196, about 0.24.
    float weight =
        static_cast<float>(next - best) / static_cast<float>(std::max<int64_t>(worst - best, int64_t{m_minSadRange}));
    // With the default cap of 0 a doubtful block ends up with weight 0 and is therefore not valid.
    if (options.capFlagged && r.isDoubtful != 0) weight = std::min(weight, m_flaggedConfidenceCap);

    StabVector& v = m_vectors[offset + i];
    // Positions are measured from the picture's centre in picture widths, y as well as x, so one
    // unit is the same length both ways. In a 1920 x 1080 level, (1440, 810) becomes (0.25,
    // 0.140625).
    v.x0 = static_cast<float>(r.position.x) / w - 0.5f;
    v.y0 = (static_cast<float>(r.position.y) / w - h / (2 * w)) / aspect;
    // The motion is in half pixels, hence the 0.5: a motion of 8 is 4 pixels, or 4 / 1920 of the
    // width. `mvX` and `mvY` keep the half pixels.
    v.x1 = v.x0 + static_cast<float>(r.motion.x) * 0.5f / w;
    v.y1 = v.y0 + static_cast<float>(r.motion.y) * 0.5f / w / aspect;
    v.mvX = r.motion.x;
    v.mvY = r.motion.y;
    v.weight = weight;
    v.label = 1;
    v.valid = weight > 0;
    if (options.margins) {
      const auto x = static_cast<float>(r.position.x), y = static_cast<float>(r.position.y);
      const auto [mx, my] = *options.margins;
      v.valid = v.valid && x > mx && x < static_cast<float>(m_levelWidth) - mx && y > my &&
                y < static_cast<float>(m_levelHeight) - my;
    }
    // The bin receives the weight even when the margins have made the vector invalid.
    if (options.pHistogram) (*options.pHistogram)[stabilization::HistogramBin(r.motion.x, r.motion.y)] += weight;
  }
  return Status::Ok;
}

// Compands the costs, unlike the read in `FitLevelMotion`, and does not cap doubtful blocks.
Status OldivarImageStabilizationFilter::ReadImstRawdata(Device& device, Surface& results, uint32_t count,
                                                        uint32_t offset, const PointF&) {
  return ReadImstRawdataSW(device, results, count, offset, {.compand = true});
}

// Has to run before `ReadFitSettings`, which uses the strength level and the model count set here.
void OldivarImageStabilizationFilter::ReadSettings(const Device& device, MotionRecord& record) {
  const PAVOManager& panel = device.GetPavoManager();
  // The panel gives a percentage, so 150 becomes 1.5; the tweak replaces the already divided
  // value. The result is held within 0.1 to 100.
  const float zoom = Tweak(device, tweak::kImstZoom, panel.GetCameraShakeZoom() / 100);
  m_zoom = zoom < 0.1f ? 0.1f : std::min(zoom, 100.0f);
  // Used as an index into the listed frames, so it stops at the last one.
  m_centre = std::min(record.delay, stabilization::kListedFrames - 1);
  // Negative strengths become 0 first, because converting a negative float to an unsigned integer
  // is undefined.
  m_strengthLevel =
      Tweak(device, tweak::kImstStrength, static_cast<uint32_t>(std::max(panel.GetCameraShakeStrength(), 0.0f)));
  m_modelCount = std::clamp(Tweak(device, tweak::kWarpFuseOverlayCount, 2u), 1u, stabilization::kMaxModels);
}

// Needs `m_vectorCount` of the current frame as well as the results of `ReadSettings`.
void OldivarImageStabilizationFilter::ReadFitSettings(const Device& device) {
  const uint32_t vectorCount = m_vectorCount;
  const StrengthPreset preset = PresetOf(m_strengthLevel);
  stabilization::FitSettings& fit = m_fitSettings;
  fit.voteSpread = Tweak(device, "ImstVoteSpread", 0.01f);
  fit.outlierDistance = Tweak(device, "ImstOutlierDistance", 4.0f);
  fit.minWeightFraction = Tweak(device, "ImstMinWeightFraction", 0.003125f);
  fit.outlierSigmas = Tweak(device, "ImstOutlierSigmas", 3.0f);
  // Without vectors there is nothing to reject, however often.
  const uint32_t passes = vectorCount == 0 ? std::numeric_limits<uint32_t>::max()
                                           : static_cast<uint32_t>(std::floor(500 / (vectorCount * 0.008f)));
  // The default falls as the vectors grow in number, which bounds the total work: 1,000 vectors
  // allow 62 passes, 8,160 allow 7, and more than 62,500 allow none. A count of 0 is handled apart
  // because the division would give infinity, which has no defined conversion to an integer.
  fit.rejectIterations = Tweak(device, "ImstRejectIterations", passes);
  fit.assignIterations = Tweak(device, "ImstAssignIterations", 16);
  fit.modelCount = m_modelCount;

  stabilization::PathSettings& path = m_pathSettings;
  path.trackMinWeight = Tweak(device, "ImstTrackMinWeight", 0.01f);
  path.pathOutlier = Tweak(device, "ImstPathOutlier", 0.05f);
  path.pathKeepRatio = Tweak(device, "ImstPathKeepRatio", 1.0f);
  path.singleTrack = Tweak(device, "ImstSingleTrack", 1) != 0;
  // Dividing by 1920 turns a tuned value in pixels of a picture that wide into picture widths, the
  // unit of the vectors. The merge and motion thresholds below are treated the same way; 2.5
  // becomes about 0.0013.
  path.stillThreshold = Tweak(device, "ImstStillThreshold", 0.0f) / 1920;
  path.weightPathByModel = Tweak(device, "ImstWeightPathByModel", true);
  path.mergeThreshold = Tweak(device, "ImstMergeThreshold", 2.5f) / 1920;
  path.strengthAdapt = Tweak(device, "ImstStrengthAdapt", true);
  path.strengthRise = Tweak(device, "ImstStrengthRise", 0.05f);
  path.strengthFall = Tweak(device, "ImstStrengthFall", 0.05f);
  path.strengthOvershoot = Tweak(device, "ImstStrengthOvershoot", 0.25f);
  path.modelMinPercent = Tweak(device, "ImstModelMinPercent", 2.0f);
  path.coverageMinPercent = Tweak(device, "ImstCoverageMinPercent", 80.0f);
  path.oneModelMotionTest = Tweak(device, "ImstOneModelMotionTest", true);
  path.motionThreshold = Tweak(device, "ImstMotionThreshold", 1.0f) / 1920;
  // The sigmas and the ramp divide.
  path.sigmas[0] = std::max(Tweak(device, "ImstScaleSigma", 8u), 1u);
  path.sigmas[1] = std::max(Tweak(device, "ImstAngleSigma", preset.shiftSigma), 1u);
  // Both shift axes read the same tweak, so they are smoothed alike, while their limits below are
  // tuned apart.
  path.sigmas[2] = std::max(Tweak(device, "ImstShiftSigma", preset.shiftSigma), 1u);
  path.sigmas[3] = std::max(Tweak(device, "ImstShiftSigma", preset.shiftSigma), 1u);
  path.pathDegree = Tweak(device, "ImstPathDegree", 2);
  path.pathIterations = Tweak(device, "ImstPathIterations", 813u);
  path.rampLength = std::max(Tweak(device, "ImstRampLength", 30), 1);
  path.dropFailedModels = Tweak(device, "ImstDropFailedModels", false);
  path.cutScore = Tweak(device, "ImstCutScore", 211);
  path.clamp = Tweak(device, "ImstClampEnable", true);
  path.limits[0] = Tweak(device, "ImstScaleLimit", preset.scaleAngleLimit);
  path.limits[1] = Tweak(device, "ImstAngleLimit", preset.scaleAngleLimit);
  path.limits[2] = Tweak(device, "ImstShiftXLimit", 1.0f);
  path.limits[3] = Tweak(device, "ImstShiftYLimit", 1.0f);
  path.shiftMargin = Tweak(device, "ImstShiftMargin", preset.shiftMargin);
  path.overlay = Tweak(device, tweak::kWarpFuseOverlay, false);
  // Read after the levels of this frame, so a change takes effect from the next read on.
  m_timingCheck = Tweak(device, "ImstTimingCheck", false);
}

Status OldivarImageStabilizationFilter::Execute(Device& device, const Surface& source,
                                                std::span<Surface* const> results,
                                                std::span<const MotionLevelParams> levels, uint32_t firstLevel,
                                                uint32_t lastLevel, MotionRecord& record, bool firstFrame,
                                                const Borders& borders, bool specialMode) {
  const FilterScope scope(device, FilterId::ImageStabilization);
  if (!ZYL_CHECK(lastLevel < levels.size() && lastLevel < results.size() && !levels.empty())) return Status::Fail;

  uint32_t count = 0;
  for (uint32_t l = firstLevel; l <= lastLevel; ++l) count += levels[l].candidateCount;
  // `AllocateResources` replaces only empty arrays, so they are dropped here to let them grow.
  if (count > m_vectors.size()) ReleaseResources(device);
  ZYL_TRY(AllocateResources(device, &source, count));
  m_vectorCount = count;
  // Both values go into every weight, so they must be set before the first read.
  m_minSadRange = Tweak(device, tweak::kImstMinSadRange, 8196u);
  m_flaggedConfidenceCap = Tweak(device, tweak::kImstFlaggedConfidenceCap, 0.0f);
  // The margins below divide by the size of level 0.
  if (!ZYL_CHECK(levels[0].width > 0 && levels[0].height > 0)) return Status::Fail;

  uint32_t offset = 0;
  for (uint32_t l = firstLevel; l <= lastLevel; ++l) {
    Surface* pResults = results[l];
    if (!ZYL_CHECK(pResults)) return Status::Fail;
    const MotionLevelParams& level = levels[l];
    // Each level is normalised by its own size, which makes vectors of different levels comparable
    // in one array.
    m_levelWidth = m_referenceWidth = level.width;
    m_levelHeight = m_referenceHeight = level.height;
    const auto w = static_cast<float>(level.width), h = static_cast<float>(level.height);
    // The extra border, given in pixels of level 0, scaled to this level, plus half a grid step. A
    // border of 64 at width 1920 is 16 at width 480, and with a step of 32 the margin is 32.
    const PointF margins = {w * record.extraBorder.x / static_cast<float>(levels[0].width) + level.gridStepX * 0.5f,
                            h * record.extraBorder.y / static_cast<float>(levels[0].height) + level.gridStepY * 0.5f};
    ZYL_TRY(ReadImstRawdata(device, *pResults, level.candidateCount, offset, margins));
    offset += level.candidateCount;
  }
  // The fit and the smoothing work at the size of level 0, not of the level read last.
  m_levelWidth = m_referenceWidth = levels[0].width;
  m_levelHeight = m_referenceHeight = levels[0].height;

  ReadSettings(device, record);
  ReadFitSettings(device);
  FitAndSmooth(device, record, {.firstFrame = firstFrame, .borders = borders, .specialMode = specialMode});
  return Status::Ok;
}

// The smoothing takes `m_fit` as the fit has just left it, so the two steps cannot change places.
void OldivarImageStabilizationFilter::FitAndSmooth(Device&, MotionRecord& record, const FrameFacts& frame) {
  m_fitSettings.referenceWidth = m_referenceWidth;
  m_fitSettings.levelWidth = m_levelWidth;
  // The array may be longer than this frame needs; entries past `m_vectorCount` are left from
  // earlier reads.
  const std::span vectors(m_vectors.data(), m_vectorCount);
  Timed(m_frameTimes, 0, [&] {
    stabilization::FitCameraMotion(vectors, {m_previousVectors.data(), m_previousVectors.size()}, m_previousCount,
                                   m_fitSettings, m_exp, m_fit);
  });
  Timed(m_frameTimes, 1, [&] {
    m_path.SmoothCameraPath(m_pathSettings,
                            {.fit = m_fit,
                             .modelCount = m_modelCount,
                             .firstFrame = frame.firstFrame,
                             .borderAccepted = frame.borders.accepted,
                             .borderAny = frame.borders.any,
                             .changeScore = frame.borders.changeScore,
                             .centre = m_centre,
                             .zoom = m_zoom},
                            record);
  });
}

// Overwrites `m_vectors` from the start. Without `fit`, `m_levelModel` keeps the last fitted
// shift, and predictions go on using that one.
Status OldivarImageStabilizationFilter::FitLevelMotion(Device& device, Surface& results, const MotionLevelParams& level,
                                                       bool fit) {
  const uint32_t count = level.candidateCount;
  if (count > m_vectors.size()) ReleaseResources(device);
  ZYL_TRY(AllocateResources(device, nullptr, count));
  m_levelWidth = m_referenceWidth = level.width;
  m_levelHeight = m_referenceHeight = level.height;
  m_minSadRange = Tweak(device, tweak::kImstMinSadRange, 8196u);
  m_flaggedConfidenceCap = Tweak(device, tweak::kImstFlaggedConfidenceCap, 0.0f);
  m_vectorCount = count;
  // The status is carried out of the lambda, whose own return would not leave this method.
  Status read = Status::Ok;
  Timed(m_levelTimes, 0, [&] { read = ReadImstRawdataSW(device, results, count, 0, {.capFlagged = true}); });
  ZYL_TRY(read);
  if (fit) {
    Timed(m_levelTimes, 1, [&] {
      m_levelModel = stabilization::FitLevelMotion({m_vectors.data(), count}, level.width);
    });
  }
  return Status::Ok;
}

// With a coarser level of another number, `m_levelModel` must already hold that level's fit. The
// model is in picture widths, so it carries over to a level of another size.
void OldivarImageStabilizationFilter::GenMEPredictedLocations(MotionLevelParams& level,
                                                              const MotionLevelParams* coarser,
                                                              MotionCandidateBuffer& buffer) const {
  constexpr int32_t kGridStep = 32;
  buffer.Clear();
  const auto bx = static_cast<int32_t>(level.blocksX), by = static_cast<int32_t>(level.blocksY);
  if (!coarser) {
    level.candidateCount = level.blocksX * level.blocksY;
    // One position in the middle of each 32-pixel cell: 16, 48, 80 and so on.
    for (int32_t row = 0; row < by; ++row)
      for (int32_t col = 0; col < bx; ++col) buffer.Add({{16 + kGridStep * col, 16 + kGridStep * row}, {}});
    return;
  }
  if (coarser->level == level.level) {
    // The loops include the far edge, so this grid has one column and one row more than the level
    // has blocks: 4 x 2 blocks give 15 positions, with x from 0 to 128.
    for (int32_t row = 0; row <= by; ++row)
      for (int32_t col = 0; col <= bx; ++col) buffer.Add({{kGridStep * col, kGridStep * row}, {}});
    return;
  }

  // The coarser level's shift, taken to this level's blocks.
  const auto [tx, a, c, ty, b, d] = m_levelModel;
  const auto w = static_cast<float>(level.width), h = static_cast<float>(level.height);
  // The ratio of the two levels' shapes, which differ when sizes are rounded: 960 x 544 over 480 x
  // 270 gives about 0.993. It takes y into the coarser level's proportions, and the division by it
  // in `dy` takes the result back.
  const float r = static_cast<float>(level.width * coarser->height) / static_cast<float>(level.height * coarser->width);
  for (int32_t row = 0; row < by; ++row) {
    for (int32_t col = 0; col < bx; ++col) {
      const int32_t x = kGridStep * col + static_cast<int32_t>(level.blockWidth / 2);
      const int32_t y = kGridStep * row + static_cast<int32_t>(level.blockHeight / 2);
      const float u = static_cast<float>(x + 16) / w - 0.5f;
      const float v = static_cast<float>(y + 16) / w - h / (2 * w);
      // Both the moved and the unmoved position are rounded to whole pixels before the difference
      // is taken. Adding 0.5 and flooring rounds negative values in the same direction as positive
      // ones, which a bare cast would not.
      const auto dx = static_cast<int32_t>(std::floor((u * a + tx + v * c * r) * w + 0.5f) - std::floor(w * u + 0.5f));
      const auto dy =
          static_cast<int32_t>(std::floor(((v * d * r + u * b + ty) / r) * w + 0.5f) - std::floor(w * v + 0.5f));
      // The start moves against the predicted shift, so that start plus shift lands on the grid
      // position again. The move is limited to half a grid step, while the stored motion stays
      // whole: with a plain shift of 0.03 at width 960, `dx` is 29, the start is x - 15, and the
      // motion is still 29.
      buffer.Add({{x - std::clamp(dx, -16, 15), y - std::clamp(dy, -16, 15)}, {dx, dy}});
    }
  }
}

}  // namespace zyl
