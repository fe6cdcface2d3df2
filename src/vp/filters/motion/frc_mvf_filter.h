// The vector-field filter: two compute passes over a field of block-search results, the first filtering it into a
// work surface of the same shape, the second storing the result back into the field.
#pragma once

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/base/work_surface.h"
#include "vp/filters/motion_filters.h"

namespace zyl {

// The two passes: each reads the input plane and writes the output plane, over groups of 16 x 4 blocks.
struct MoravelFRCMvfShader {
  static Status Pass135(Device& device, const Plane& output, const Plane& input, const Plane& constants0,
                        const Plane& constants1, uint32_t groupsX, uint32_t groupsY);
  static Status Pass151(Device& device, const Plane& output, const Plane& input, const Plane& constants0,
                        const Plane& constants1, uint32_t groupsX, uint32_t groupsY);
};

class MoravelFRCMvfFilter : public FrcMvfFilter {
 public:
  ~MoravelFRCMvfFilter() override;
  void ReleaseResources(Device& device) override;
  // The field keeps its content when the first pass cannot run.
  Status Execute(Device& device, Surface& field, uint32_t blocksX, uint32_t blocksY) override;

 private:
  Status AllocateResources(Device& device, Surface& field);

  WorkSurface m_workSurface;
  ConstantBuffer m_gridConstants;
  ConstantBuffer m_sizeConstants;
};

}  // namespace zyl
