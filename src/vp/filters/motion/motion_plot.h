// A debug aid: draws the motion vectors of one searched pyramid level over that level's picture, which then shows the
// vector field in place of the picture.
#pragma once

#include <cstdint>

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"

namespace zyl {

struct MotionLevelParams;
class OldivarMotionSearchFilter;

class OldivarMotionEstimationPlot {
 public:
  ~OldivarMotionEstimationPlot();

  // Draws over `image`. A search, when given, keeps the picture from before the drawing as its reference.
  Status Execute(Device& device, Surface& image, Surface& results, OldivarMotionSearchFilter* pSearch,
                 const MotionLevelParams& level);
  Status AllocateResources(Device& device, uint32_t width, uint32_t height);
  void ReleaseResources(Device& device);

 private:
  uint32_t m_width = 0, m_height = 0;
  uint32_t m_columns = 0, m_rows = 0;
  uint32_t m_vectorCount = 0;
  uint32_t m_mode = 2;
  uint32_t m_dim = 0, m_bright = 0;
  WorkSurface m_plot;
  ConstantBuffer m_dispatch;
  ConstantBuffer m_data;
};

}  // namespace zyl
