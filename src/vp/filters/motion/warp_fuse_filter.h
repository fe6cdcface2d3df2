// The output stage of image stabilisation: keeps the last seven source frames, warps the one that the motion record
// shows with its transform, and fills the border that the warp uncovers from its neighbours, nearest first.
#pragma once

#include <array>
#include <memory>

#include "core/owned.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion/logo_manager_filter.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

class WarpFuseShader;

class OldivarWarpFuseFilter : public WarpFuseFilter {
 public:
  static constexpr uint32_t kFrames = 7;

  ~OldivarWarpFuseFilter() override;

  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, const MotionRecord& motion,
                 const VideoProcessParamsBlt& blt) override;
  void ReleaseResources(Device& device) override;

  // The part of each edge that the fusion does not trust, by the picture's height: 0 to 24 rows, even.
  static float ComputeBorderWidth(const RectF& rect);
  // The list positions by their distance from `centre`, the lower first at equal distance.
  static std::array<uint32_t, kFrames> OrderAround(uint32_t centre);

 private:
  // The frames that a pass reads, newest first, and whether the source is still to be kept after it.
  struct History {
    std::array<Surface*, kFrames> frames{};
    bool copyAfter = false;
  };

  // Draws the stabiliser's status and flag words as bars and marks in the lower right corner of `rect`.
  static void DrawOverlay(Device& device, Plane& luma, const RectF& rect, const MotionRecord& record);

  Status AllocateResources(Device& device, const Surface& source);
  Status UpdateHistory(Device& device, Surface& source, const MotionRecord& motion, bool delayHistory,
                       History& history);

  Owned<WarpFuseShader> m_shader;
  std::array<WorkSurface, kFrames> m_ring;
  std::array<bool, kFrames> m_valid{};
  Size m_size;
  RectF m_lastRect;
  uint32_t m_writeIndex = 0;
  bool m_allocated = false;
  WorkSurface m_filterTable;
};

// The filter that the pipeline makes; it adds the stabilisation logo where the later stabiliser asks for it.
class OldivarWarpFuseFilterVer2 : public OldivarWarpFuseFilter {
 public:
  ~OldivarWarpFuseFilterVer2() override;

  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect, const MotionRecord& motion,
                 const VideoProcessParamsBlt& blt) override;
  void ReleaseResources(Device& device) override;

 private:
  std::unique_ptr<OldivarLogoManagerFilter> m_logoManager;
};

}  // namespace zyl
