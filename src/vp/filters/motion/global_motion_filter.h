// Block motion between consecutive frames by hierarchical block matching on an image pyramid, one search direction
// at a time. From the coarsest level to the finest, each searched level fits a global motion model to a 2-D histogram
// of the coarser level's vectors, searches its blocks from that model and from the previous frame's field, takes the
// 3 x 3 median and carries the field to the next finer level. The previous frame's pyramids stay as the history and
// the second image; all fitting stays on the GPU.
#pragma once

#include <array>
#include <memory>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/pyramid.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion/motion_vectors_field.h"

namespace zyl {

class MoravelMotionEstimationVer2Filter : public VpFilter {
 public:
  enum class Direction : uint32_t { Forward = 0, Backward = 1 };
  static constexpr uint32_t kMostLevels = 5;

  ~MoravelMotionEstimationVer2Filter() override;
  void ReleaseResources(Device& device) override;

  // Searches one direction of the newest pair. `pDone`, when given, tells whether a search was attempted: not before
  // the second frame.
  Status Execute(Device& device, Surface* pSceneChange, Direction direction, bool* pDone);
  // Five searched levels with half pixels on each, or four without them.
  void SetSearchMode(bool fiveLevels);
  // The frame must live until two more have been prepared.
  Status PrepareFrame(Device& device, Surface& frame);
  PyramidStorage* GetImagePyramid() const { return m_imagePyramid[m_current].get(); }
  // Of the newest pair; entry 0 holds the field of 8 x 8 blocks.
  VectorFieldPyramid* GetVectorsPyramid(Direction direction) const {
    return m_vectorsPyramid[static_cast<uint32_t>(direction)][m_current].get();
  }
  void ResetFrameCounter() { m_frameCount = 0; }

  uint32_t GetLevelCount() const { return m_levels; }
  uint32_t GetSearchLevelCount() const { return m_searchLevels; }
  uint32_t GetFrameCount() const { return m_frameCount; }
  void SetMedianFilter(bool enable) { m_useMedianFilter = enable; }

 private:
  Status AllocateResources(Device& device, Surface& frame);
  Status AllocateBuffers(Device& device);
  void ReleaseSizeDependentResources(Device& device);
  Status CreateVectorsPyramid(Device& device, std::unique_ptr<VectorFieldPyramid>* pOut) const;
  Status ProcessLevel(Device& device, VectorFieldPyramid& fields, VectorFieldPyramid& history, Surface* pCoefficients,
                      Surface* pSceneChange, uint32_t level, Direction direction);
  Status SearchGlobalMotionModelSimple(Device& device, Surface& vectors, uint32_t rangeX, uint32_t rangeY,
                                       uint32_t level, Surface* pCoefficients);

  LazyFilter<PyramidScalerFilter> m_pyramidScaler;
  uint32_t m_frameCount = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint32_t m_allocatedLevels = 0;
  bool m_build8x8Level = true;
  bool m_useMedianFilter = true;
  uint32_t m_halfPelMode = 0;  // 0 every level, 1 level 0 only, 2 all but level 0, else none
  uint32_t m_levels = kMostLevels;
  uint32_t m_searchLevels = kMostLevels;
  uint32_t m_current = 0;
  std::array<std::unique_ptr<PyramidStorage>, 2> m_imagePyramid;
  std::array<std::array<std::unique_ptr<VectorFieldPyramid>, 2>, 2> m_vectorsPyramid;  // [direction][ping-pong]
  std::unique_ptr<VectorFieldPyramid> m_tempVectorsPyramid;
  std::array<WorkSurface, 2> m_globalCoeffs;  // by direction
  WorkSurface m_sumWeight;
  std::array<WorkSurface, kMostLevels> m_histogram;
  WorkSurface m_numGroups;
  WorkSurface m_maxGroups;
  WorkSurface m_forceOccurSceneChange;  // a record that says "cut", for the first frames
};

}  // namespace zyl
