// Doubles a two-plane YUV picture along its edges and converts it to RGB, in two kernels.
#pragma once

#include "core/blt/blt_filters.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/scaling/scaler_job.h"

namespace zyl {

class MoravelDirectionalScalingFilter : public VpFilter {
 public:
  // Whether the tuning tool wants the picture shown half with this filter and half without.
  static bool IsDemonstrated(const Device& device);

  // The destination rectangle is twice the source's, and both begin in the top row.
  Status NV12toRGBDirectional(Device& device, const ScalerJob& job, const CscMatrix& matrix);
  void ReleaseResources(Device& device) override;

 private:
  Status CheckState(Device& device, const ScalerJob& job, const CscMatrix& matrix);

  ConstantBuffer m_colorConstants{256};
  WorkSurface m_transposed;  // the luma between the two kernels
};

}  // namespace zyl
