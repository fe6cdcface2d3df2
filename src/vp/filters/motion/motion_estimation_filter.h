// The front of image stabilisation on the pixel-shader chips. Once a frame it builds an image pyramid of the luma,
// block-searches its coarser levels coarse to fine, each level's fit predicting where the next finer one searches,
// and hands the finest searched level to the image-stabilisation filter, which writes the frame's transforms.
#pragma once

#include <array>
#include <memory>

#include "shaders/block_search_records.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion/border_detect_filter.h"
#include "vp/filters/motion/image_stabilization_filter.h"
#include "vp/filters/motion/motion_plot.h"
#include "vp/filters/motion/motion_search_filter.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class OldivarMotionEstimationFilter : public MotionEstimationFilter {
 public:
  static constexpr uint32_t kLevels = 10;

  ~OldivarMotionEstimationFilter() override;

  // `discontinuity` restarts the motion history.
  Status Execute(Device& device, Surface& picture, MotionRecord& motion, bool discontinuity) override;
  void ReleaseResources(Device& device) override;

  // The pyramid as it was last made: level 0 is the picture.
  std::span<const MotionLevelParams> Levels() const { return {m_levels.data(), m_levelCount + 1}; }
  uint32_t TopLevel() const { return m_topLevel; }
  uint32_t BottomLevel() const { return m_bottomLevel; }
  const OldivarImageStabilizationFilter* Stabilizer() const { return m_stabilizer.get(); }
  const OldivarBorderDetectFilter* BorderDetector() const { return m_borderDetector.get(); }

  // One level's search. In single-level mode (the self-test's) the pyramid is made for `image` alone and the level is
  // searched within a pixel, from its own grid, or from the plain grid of block centres with `gridOnly`.
  // `smallBlocks` is the second version's.
  struct LevelCall {
    bool firstFrame = false;
    bool singleLevel = false;
    bool gridOnly = false;
    bool smallBlocks = false;
  };
  Status SearchLevel(Device& device, Surface& results, Surface& image, uint32_t level, const LevelCall& call);

 protected:
  // The picture and the tuning that the pyramid was made for.
  struct Geometry {
    Size source;
    Size base;
    uint32_t top = 0;
    uint32_t bottom = 0;
    friend bool operator==(const Geometry&, const Geometry&) = default;
  };

  static Size GetPyramidBaseSize(const Device& device);
  // The provisional level of the k-th size from the coarsest, before the levels are numbered and scaled.
  using LevelRule = MotionLevelParams (*)(const void* pContext, uint32_t k, uint32_t width, uint32_t height);
  // Sizes from `baseHeight` rows, doubling while the picture is more than 2.7 times larger, then the picture itself.
  void BuildPyramid(Size source, uint32_t baseHeight, LevelRule rule, const void* pContext);
  // A requested level, within the pyramid.
  static uint32_t ClampLevel(int32_t level, uint32_t levelCount);
  // The levels searched in a pyramid just built: the coarsest to the last but one unless tuned otherwise, with the
  // coarsest given a row and a column more of candidates.
  void ChoosePyramidLevels(const Device& device);
  // The levels searched: `top` and `bottom` unless tuned otherwise, within the pyramid and the bottom no higher.
  void ChooseLevels(const Device& device, uint32_t top, uint32_t bottom);
  Status AllocateResources(Device& device, Surface& source);
  Status AllocateLevelSurfaces(Device& device);
  Status PrepareSource(Device& device, Surface& source);
  // Coarse to fine, each level's fit predicting where the next finer one searches.
  Status SearchLevels(Device& device, bool firstFrame);
  Status DetectBorders(Device& device, OldivarImageStabilizationFilter::Borders& borders);

  std::array<MotionLevelParams, kLevels> m_levels{};
  std::array<std::unique_ptr<OldivarMotionSearchFilter>, kLevels> m_searches{};
  std::array<WorkSurface, kLevels> m_images;  // level 0 is the caller's picture, and is not kept here
  std::array<Surface*, kLevels> m_pyramid{};
  std::array<WorkSurface, kLevels> m_results;
  std::array<Surface*, kLevels> m_resultSurfaces{};
  std::array<WorkSurface, kLevels> m_candidates;
  MotionCandidateBuffer m_candidateBuffer;
  std::unique_ptr<OldivarImageStabilizationFilter> m_stabilizer;
  std::unique_ptr<OldivarBorderDetectFilter> m_borderDetector;
  std::unique_ptr<OldivarMotionEstimationPlot> m_plot;  // made when the tuning tool asks for it

  Geometry m_geometry;
  uint32_t m_levelCount = kLevels - 1;  // the index of the coarsest level
  uint32_t m_topLevel = kLevels - 1;    // the coarsest level searched
  uint32_t m_bottomLevel = 0;           // the finest level searched
  bool m_started = false;
};

}  // namespace zyl
