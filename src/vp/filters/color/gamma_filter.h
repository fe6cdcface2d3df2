// Static gamma on an NV12 picture, in place: each RGB channel raised to the control centre's power by one kernel.
#pragma once

#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/color_filters.h"

namespace zyl {

class MoravelGammaFilter final : public GammaFilter {
 public:
  // The whole picture is processed; `rect` plays no part.
  Status Execute(Device& device, Surface& dst, Surface& src, const RectF& rect, float exponent,
                 const VideoProcessParamsBlt& blt) override;
  void ReleaseResources(Device& device) override;

 private:
  // Makes both matrices before the first frame, so that a failure names the one that could not be made.
  Status AllocateResources(Device& device);
  // The YUV-to-RGB matrix carries the blit's ProcAmp; the way back does not. Each is written only when it changed,
  // and kept only once it was written.
  Status UpdateMatrices(Device& device, const VideoProcessParamsBlt& blt, const Surface& src);

  ConstantBuffer m_cscMatrix{48};
  ConstantBuffer m_cscMatrixInv{48};
};

}  // namespace zyl
