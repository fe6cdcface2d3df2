// Turns the block vectors that the motion search leaves in its result surfaces into one stabilising transform for each
// of the newest frames. While the search runs coarse to fine it fits each finished level and predicts where the next
// finer level should search; after it, it fits the camera motion of the frame and smooths the camera path. All its
// work is on the CPU, on locked surfaces.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "runtime/memory.h"
#include "runtime/stopwatch.h"
#include "shaders/block_search_records.h"
#include "vp/filters/motion/camera_path.h"
#include "vp/filters/motion/stabilization_fit.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class Device;
class Surface;

// The search positions of one level, which the search uploads. It holds room for the largest level searched.
class MotionCandidateBuffer {
 public:
  Status Allocate(uint32_t capacity);
  void Clear() { m_count = 0; }
  // False when the buffer is full.
  bool Add(const MotionCandidate& candidate);

  std::span<const MotionCandidate> Candidates() const { return {m_entries.data(), m_count}; }
  uint32_t Capacity() const { return static_cast<uint32_t>(m_entries.size()); }

 private:
  HeapArray<MotionCandidate> m_entries;
  uint32_t m_count = 0;
};

// The search positions of one level for the second version's search, one entry for each block in row order. An
// entry holds `repeat` candidates, which the search reads one after another from the entry's start.
class MotionCandidateList {
 public:
  struct Entry {
    MotionCandidate candidate;
    int32_t repeat = 0;
    int32_t index = 0;  // the entry's running number
  };

  Status Allocate(uint32_t capacity);
  void Release() { *this = {}; }
  void SetGrid(int32_t columns, int32_t rows);

  std::span<Entry> Entries() { return {m_entries.data(), m_entries.size()}; }
  std::span<const Entry> Entries() const { return {m_entries.data(), m_entries.size()}; }
  // The entries of the grid, as far as the list holds them.
  std::span<const Entry> Used() const;
  int32_t Columns() const { return m_columns; }
  int32_t Rows() const { return m_rows; }

 private:
  HeapArray<Entry> m_entries;
  int32_t m_columns = 0;
  int32_t m_rows = 0;
};

class OldivarImageStabilizationFilter : public VpFilter {
 public:
  // What the border detector said of the frame.
  struct Borders {
    bool accepted = false;
    bool any = false;
    uint32_t changeScore = 0;
  };

  ~OldivarImageStabilizationFilter() override = default;

  // Reads levels [firstLevel, lastLevel] of the results, fits and smooths, and writes the record. `specialMode` has
  // the shake analysis tell the control centre what it found.
  Status Execute(Device& device, const Surface& source, std::span<Surface* const> results,
                 std::span<const MotionLevelParams> levels, uint32_t firstLevel, uint32_t lastLevel,
                 MotionRecord& record, bool firstFrame, const Borders& borders, bool specialMode = false);
  // Reads one level's results and, when asked, fits the shift that predicts the next level.
  Status FitLevelMotion(Device& device, Surface& results, const MotionLevelParams& level, bool fit);
  // The candidates of `level`: a plain grid without a coarser level, the top level's grid when `coarser` is `level`
  // itself, and else the grid moved by the coarser level's fit. Writes the count into the level.
  void GenMEPredictedLocations(MotionLevelParams& level, const MotionLevelParams* coarser,
                               MotionCandidateBuffer& buffer) const;

  void ReleaseResources(Device& device) override;

  const stabilization::CameraFit& GetCameraFit() const { return m_fit; }
  const stabilization::LevelModel& GetLevelModel() const { return m_levelModel; }

  // The CPU time of the frame's camera fit and path smoothing, and of a level's read and fit; kept only while the
  // tuning tool asks for it, and told to nobody.
  using StopwatchPair = std::array<Stopwatch, 2>;
  const std::optional<StopwatchPair>& GetFrameTimes() const { return m_frameTimes; }
  const std::optional<StopwatchPair>& GetLevelTimes() const { return m_levelTimes; }

 protected:
  struct ReadOptions {
    bool compand = false;
    bool capFlagged = false;
    // Vectors of blocks this near the picture's edges are read, but not valid.
    std::optional<PointF> margins;
    stabilization::MotionHistogram* pHistogram = nullptr;
  };
  // The frame as the fit and the smoothing see it.
  struct FrameFacts {
    bool firstFrame = false;
    Borders borders;
    bool specialMode = false;
  };

  Status AllocateResources(const Device& device, const Surface* sample, uint32_t count);
  // Reads the records and leaves the surface unlocked, whoever locked it.
  virtual Status ReadImstRawdataSW(Device& device, Surface& results, uint32_t count, uint32_t offset,
                                   const ReadOptions& options);
  Status ReadLockedRecords(const Surface& results, uint32_t count, uint32_t offset, const ReadOptions& options);
  // The read of a level after the search; `margins` are in pixels of the level.
  virtual Status ReadImstRawdata(Device& device, Surface& results, uint32_t count, uint32_t offset,
                                 const PointF& margins);
  virtual void ReadSettings(const Device& device, MotionRecord& record);
  virtual void FitAndSmooth(Device& device, MotionRecord& record, const FrameFacts& frame);
  void ReadFitSettings(const Device& device);

  uint32_t m_vectorCount = 0;
  uint32_t m_strengthLevel = 1;
  uint32_t m_levelWidth = 0, m_levelHeight = 0;
  uint32_t m_referenceWidth = 0, m_referenceHeight = 0;
  uint32_t m_minSadRange = 8196;
  float m_flaggedConfidenceCap = 0;

  HeapArray<stabilization::StabVector> m_vectors;
  HeapArray<stabilization::StabVector> m_previousVectors;
  uint32_t m_previousCount = 0;

  stabilization::LevelModel m_levelModel = {0, 1, 0, 0, 0, 1};
  stabilization::CameraFit m_fit;
  stabilization::CameraPath m_path;
  stabilization::ExpTable m_exp;

  stabilization::FitSettings m_fitSettings;
  stabilization::PathSettings m_pathSettings;
  float m_zoom = 1;
  uint32_t m_centre = 0;
  uint32_t m_modelCount = 2;

  bool m_timingCheck = false;
  std::optional<StopwatchPair> m_frameTimes;
  std::optional<StopwatchPair> m_levelTimes;
};

}  // namespace zyl
