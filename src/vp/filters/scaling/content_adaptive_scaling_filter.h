// The high-quality scaler of two-plane YUV: compute programs of two to eight taps, chosen by the scaling mode.
#pragma once

#include <array>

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

  // What the constants and coefficients were written for.
  struct State {
    const Program* pProgram = nullptr;  // the mode, the output and the 2:1 variant
    RectF dstRect;
    RectF srcRect;
    int32_t edgeTweak = 0;
    float inverseGamma = 1;
    std::array<float, 12> colorConstants = {};
    Float2 chromaOffset;
    uint32_t flip = 0;

    bool operator==(const State&) const = default;
  };

  static const Program* FindProgram(ScalingMode mode, bool toRgb);
  // Clears `m_initialized` when the call's state is not the one the buffers were written for.
  void CheckState(Device& device, const ScalerJob& job, const Program& program, const CscMatrix* pMatrix);
  // Writes the buffers that the program needs.
  Status Initialize(Device& device, const ScalerJob& job, const Program& program, const CscMatrix* pMatrix);
  // Adds the buffers to `call`, with the grid.
  void Bind(const ScalerJob& job, const Program& program, DispatchCall& call) const;
  Status UpdateCoefficients(Device& device, Float2 ratio, const Program& program);
  Status P010Csc44(Device& device, const ScalerJob& job);

  ConstantBuffer m_dispatchConstants;
  ConstantBuffer m_mainConstants;
  ConstantBuffer m_colorConstants{256};
  PolyphaseTable m_horizontal;
  PolyphaseTable m_vertical;
  PolyphaseTable m_chromaHorizontal;
  PolyphaseTable m_chromaVertical;
  State m_state;
  bool m_initialized = false;  // the buffers hold what `m_state` asks for
};

}  // namespace zyl
