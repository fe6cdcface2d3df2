// Dense block motion between the two newest frames, in both directions, by a coarse-to-fine search over image
// pyramids: at each level a predictive block search, a 3 x 3 median and the carrying of the vectors to the next finer
// level as its prediction. Forward fields hold, for the blocks of the newest frame, where their content lies in the
// previous one; backward fields the reverse. The user owns the field pyramids.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "core/blt/blt_filters.h"
#include "vp/filters/base/lazy_filter.h"
#include "vp/filters/base/pyramid.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion/motion_vectors_field.h"

namespace zyl {

class MoravelMotionEstimationFullSearchFilter : public VpFilter {
 public:
  // Seen from the direction being searched: its own pyramid, the other direction's, and the two of the previous frame.
  struct FieldPyramids {
    VectorFieldPyramid* pForward = nullptr;
    VectorFieldPyramid* pBackward = nullptr;
    VectorFieldPyramid* pPreviousForward = nullptr;
    VectorFieldPyramid* pPreviousBackward = nullptr;
  };

  void ReleaseResources(Device& device) override;
  // Makes the frame's image pyramid; the frame must live until two more have been added.
  Status AddFrame(Device& device, Surface& frame);
  // All levels but the finest, and with `earlyForwardLevel0` the search of the finest forward level too. With fewer
  // than two frames it does nothing. `pSceneChange` holds the detector's record, or is null.
  Status Execute(Device& device, const FieldPyramids& fields, Surface* pSceneChange, const RectF* pSourceRect,
                 bool earlyForwardLevel0);
  // The rest of the finest level. `Fail` when no Execute is pending.
  Status FinishLevelZero(Device& device);
  // Forgets the frames, and an Execute whose pyramids are about to go.
  void ResetHistory();

  Status CreateVectorFieldPyramid(Device& device, uint32_t width, uint32_t height, uint32_t levels,
                                  std::unique_ptr<VectorFieldPyramid>* pOut);

  uint32_t GetFrameCount() const { return m_frameCount; }
  // Level `level` of the newest frame's pyramid.
  Surface* GetImage(uint32_t level) const;

 private:
  enum class Direction : uint32_t { Forward = 0, Backward = 1 };
  // 0 the whole level; 1 the search alone; 2 the rest after a search alone.
  enum class Mode : uint32_t { Whole = 0, SearchOnly = 1, AfterSearch = 2 };

  Status AllocateResources(Device& device, Surface& frame, uint32_t levels);
  Status FullSearch(Device& device, const FieldPyramids& fields, uint32_t level, Direction direction, Mode mode);

  LazyFilter<PyramidScalerFilter> m_pyramidScaler;
  bool m_allocated = false;
  uint32_t m_frameCount = 0;
  uint32_t m_frameWidth = 0;
  uint32_t m_frameHeight = 0;
  bool m_useFineLevel = true;
  bool m_useMedian = true;
  bool m_useHistory = true;
  bool m_useAdvancedScaleAll = true;
  uint32_t m_levels = 4;
  uint32_t m_pyramidIndex = 0;
  std::array<std::unique_ptr<PyramidStorage>, 2> m_imagePyramid;
  std::unique_ptr<VectorFieldPyramid> m_scratchFields;
  bool m_earlyForwardLevel0 = false;
  bool m_finishPending = false;
  FieldPyramids m_savedFields;
  Surface* m_pSceneChangeSurface = nullptr;
  WorkSurface m_forceOccurSceneChange;  // a record that always says "cut"
  std::optional<RectF> m_searchRect;
};

}  // namespace zyl
