// The high-quality scaler of two-plane YUV: compute programs of two to eight taps, chosen by the scaling mode.
#pragma once

#include "core/blt/blt_filters.h"
#include "gpu/launch.h"
#include "vp/filters/base/constant_buffer.h"
#include "vp/filters/scaling/polyphase_table.h"
#include "vp/filters/scaling/scaler_job.h"

namespace zyl {

// Jobs have a two-plane source and rectangles that are not empty. A mode that the chip has no program for fails.
class MoravelContentAdaptiveScalingFilter : public VpFilter {
 public:
  Status NV12toNV12(Device& device, const ScalerJob& job, ScalingMode mode);
  // A P010 source gets 4 x 4 taps in every mode.
  Status YUVtoRGB32(Device& device, const ScalerJob& job, const CscMatrix& matrix, ScalingMode mode);

  // One plane each, by the polyphase kernels.
  Status NV12toNV12Y8x8(Device& device, const ScalerJob& job);
  Status NV12toNV12UV4x4(Device& device, const ScalerJob& job);

  void ReleaseResources(Device& device) override;

 private:
  struct Program;

  static const Program* FindProgram(ScalingMode mode, bool toRgb);
  // These two write the buffers that the program needs, and add them to `call`.
  Status Initialize(Device& device, const ScalerJob& job, const Program& program, DispatchCall& call);
  Status UpdateCoefficients(Device& device, Float2 ratio, const Program& program, DispatchCall& call);
  Status P010Csc44(Device& device, const ScalerJob& job);

  ConstantBuffer m_dispatchConstants;
  ConstantBuffer m_mainConstants;
  ConstantBuffer m_colorConstants{256};
  PolyphaseTable m_horizontal;
  PolyphaseTable m_vertical;
  PolyphaseTable m_chromaHorizontal;
  PolyphaseTable m_chromaVertical;
};

}  // namespace zyl
