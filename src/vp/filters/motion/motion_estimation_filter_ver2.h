// The second version of the front of image stabilisation. In its stabilisation mode it searches the pyramid coarse to
// fine as the first version does, but the motion model predicts each finer level's candidates on the GPU, and the
// finest level's results are kept in two surfaces, so that the stabiliser reads the previous frame's without waiting.
// Its fine modes search a halving pyramid from the full picture in small blocks, for the motion vectors alone. The
// first version's flow stays available behind a switch.
#pragma once

#include "core/owned.h"
#include "vp/filters/motion/image_stabilization_filter_ver2.h"
#include "vp/filters/motion/motion_estimation_filter.h"
#include "vp/filters/motion/motion_model_filter.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class OldivarBorderDetectFilterVer2;

class OldivarMotionEstimationFilterVer2 : public OldivarMotionEstimationFilter {
 public:
  // The searches of the fine modes, with their blocks.
  enum class SearchMode : uint32_t { Stabilisation = 0, Blocks16 = 1, Blocks8 = 2, Blocks8Alternative = 3 };

  OldivarMotionEstimationFilterVer2();
  ~OldivarMotionEstimationFilterVer2() override;

  Status Execute(Device& device, Surface& picture, MotionRecord& motion, bool discontinuity) override;
  void ReleaseResources(Device& device) override;

  // One level's search. In single-level mode (the self-test's) the pyramid is made for `image` alone and searched on
  // its grid; `smallBlocks` then searches 16-pixel blocks.
  Status SearchLevel(Device& device, Surface& results, Surface& image, uint32_t level, const LevelCall& call);

  // Locks and unlocks a candidate surface, which waits until the GPU is done with it.
  static Status SyncCandidateSurface(Device& device, Surface& candidates);

  const OldivarImageStabilizationFilterVer2* StabilizerVer2() const { return m_stabilizerVer2.get(); }
  SearchMode GetSearchMode() const { return m_searchMode; }
  Surface* GetResultSurface(uint32_t level) const { return m_resultSurfaces[level]; }

 private:
  // What the pyramid was made for.
  struct Allocation {
    Size source;
    uint32_t blockSize = 0;
    int32_t baseWidth = 0, baseHeight = 0;
    uint32_t top = 0, bottom = 0;
    friend bool operator==(const Allocation&, const Allocation&) = default;
  };

  // Which searches the modes and the tuning tool ask for.
  struct Wanted {
    bool firstVersion = false;  // the first generation's estimation in place of this one
    bool stabilize = false;
    bool special = false;
    bool fine = false;
    bool halfPel = false;
  };

  bool IsFineMode(const Device& device) const;
  // Kept while the modes stay the same: most frames ask for nothing, and find that out from a dozen questions.
  const Wanted& Want(const Device& device);
  Status AllocatePyramid(Device& device, Surface& source);
  Status AllocateFinePyramid(Device& device, Surface& source);
  Status AllocateLevelSurfacesVer2(Device& device);
  Status WriteLevelParameters(Device& device, bool raiseCounts);
  Status PredictAndSearch(Device& device, bool firstFrame);
  Status DetectBordersVer2(Device& device, MotionRecord& record, OldivarImageStabilizationFilter::Borders& borders);
  uint32_t SearchRange(const Device& device) const;

  std::optional<uint64_t> m_wantedModes;  // the version of the modes that m_wanted follows
  Wanted m_wanted;
  std::unique_ptr<OldivarBorderDetectFilterVer2> m_borderDetectorVer2;
  std::unique_ptr<OldivarImageStabilizationFilterVer2> m_stabilizerVer2;
  std::array<std::unique_ptr<OldivarMotionSearchFilterVer2>, kLevels> m_searchesVer2{};
  std::unique_ptr<OldivarMotionModelFilter> m_motionModel;
  std::unique_ptr<OldivarMotionSearchHPelFilter> m_halfPelFilter;
  Owned<FrcMvfFilter> m_vectorField;  // cleans each searched level's vectors, when they are exported
  std::array<MotionCandidateList, kLevels> m_lists;
  std::array<WorkSurface, kLevels> m_parameters;
  std::array<WorkSurface, 2> m_bottomPair;
  uint32_t m_pairIndex = 0;

  Allocation m_allocation;
  uint32_t m_blockSize = 32;
  int32_t m_baseWidth = 1, m_baseHeight = 1;
  SearchMode m_searchMode = SearchMode::Stabilisation;
  uint32_t m_level0Outputs = 1;
  bool m_halfPel = false;
};

}  // namespace zyl
