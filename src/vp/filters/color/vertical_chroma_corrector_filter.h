// Mends the chroma of an NV12 picture that was upsampled across the wrong rows: chroma that alternates from row to row
// where the luma does not is drawn towards its neighbours, by the control centre's strength.
#pragma once

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/color_filters.h"

namespace zyl {

class MoravelVerticalChromaCorrectorFilter final : public VerticalChromaCorrectorFilter {
 public:
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& srcRect) override;
  void ReleaseResources(Device& device) override;

 private:
  Status AllocateResources(Device& device, const Surface& src);

  ConstantBuffer m_grid;       // the dispatch block
  ConstantBuffer m_arguments;  // pitch, the rectangle's size and the strength
  bool m_gridWritten = false;  // since the buffers were made
  bool m_argumentsWritten = false;
  std::optional<Size> m_size;  // of the source the grid was made for
  uint32_t m_lumaPitch = 0;
  uint32_t m_globalX = 0;
  uint32_t m_globalY = 0;
};

}  // namespace zyl
